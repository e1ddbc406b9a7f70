// The player profile: each property read from and written to the preferences store.
#include "profile/player.h"

#include "platform/engine/engine.h"
#include "profile/keys.h"
#include "profile/timestamp.h"

namespace pairpile {

namespace {

constexpr int kStartCoins = 20;
constexpr int kFirstLevel = 1;

std::string_view key(Id id) { return KeyTable::key(id); }

bool holdsNonZeroInt(const pp::Prefs& prefs, Id id) { return prefs.has(key(id)) && prefs.getInt(key(id)) != 0; }

// Lower-cases ASCII letters only, so the result does not depend on the machine's locale.
std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

void Player::start() {
    const pp::Prefs& prefs = pp::Engine::current().prefs();
    if (holdsNonZeroInt(prefs, Id::PlayerCoins)) return;
    if (holdsNonZeroInt(prefs, Id::PlayerLevel)) return;
    if (holdsNonZeroInt(prefs, Id::PlayerStar)) return;
    Save::saveInt(key(Id::PlayerCoins), kStartCoins);
    Save::saveInt(key(Id::PlayerLevel), kFirstLevel);
}

std::optional<std::string> Player::Name() const { return Load::loadText(key(Id::PlayerName)); }
void Player::setName(std::string_view name) { Save::saveText(key(Id::PlayerName), name); }

int Player::Level() const {
    if (Load::loadInt(key(Id::PlayerLevel)) == 0) Save::saveInt(key(Id::PlayerLevel), kFirstLevel);
    return Load::loadInt(key(Id::PlayerLevel));
}
void Player::setLevel(int level) { Save::saveInt(key(Id::PlayerLevel), level); }

int Player::Star() const { return Load::loadInt(key(Id::PlayerStar)); }
void Player::setStar(int star) { Save::saveInt(key(Id::PlayerStar), star); }

int Player::Coins() const { return Load::loadInt(key(Id::PlayerCoins)); }
void Player::setCoins(int coins) { Save::saveInt(key(Id::PlayerCoins), coins); }

std::string Player::PlayerId() const { return pp::Engine::current().device().deviceId(); }

std::optional<std::string> Player::Country() const { return Load::loadText(key(Id::PlayerCountry)); }
void Player::setCountry(std::string_view country) { Save::saveText(key(Id::PlayerCountry), country); }

std::optional<std::string> Player::CountryCode() const { return Load::loadText(key(Id::PlayerCountryCode)); }
void Player::setCountryCode(std::string_view code) { Save::saveText(key(Id::PlayerCountryCode), asciiLower(code)); }

int Player::Position() const { return Load::loadInt(key(Id::PlayerPosition)); }
void Player::setPosition(int position) { Save::saveInt(key(Id::PlayerPosition), position); }

int Player::FirstStart() const { return Load::loadInt(key(Id::PlayerFirstStart)); }
void Player::setFirstStart(int firstStart) { Save::saveInt(key(Id::PlayerFirstStart), firstStart); }

int Player::TmpStar() const { return Load::loadInt(key(Id::PlayerTmpStar)); }
void Player::setTmpStar(int tmpStar) { Save::saveInt(key(Id::PlayerTmpStar), tmpStar); }

int Player::LastBonusLevel() const { return Load::loadInt(key(Id::PlayerLastBonusLevel)); }
void Player::setLastBonusLevel(int level) { Save::saveInt(key(Id::PlayerLastBonusLevel), level); }

int Player::Light() const { return Load::loadInt(key(Id::PlayerLight)); }
void Player::setLight(int light) { Save::saveInt(key(Id::PlayerLight), light); }

int Player::StopTime() const { return Load::loadInt(key(Id::PlayerStopTime)); }
void Player::setStopTime(int stopTime) { Save::saveInt(key(Id::PlayerStopTime), stopTime); }

int Player::StarBonuseCounter() const { return Load::loadInt(key(Id::PlayerStarBonuseCounter)); }
void Player::setStarBonuseCounter(int count) { Save::saveInt(key(Id::PlayerStarBonuseCounter), count); }

int Player::LastNewsPack() const { return Load::loadInt(key(Id::PlayerLastNewPack)); }
void Player::setLastNewsPack(int pack) { Save::saveInt(key(Id::PlayerLastNewPack), pack); }

float Player::CurrentNewPackProgress() const { return Load::loadFloat(key(Id::PlayerCurrentNewPackProgress)); }
void Player::setCurrentNewPackProgress(float progress) {
    Save::saveFloat(key(Id::PlayerCurrentNewPackProgress), progress);
}

int Player::CountVideoAds() const { return Load::loadInt(key(Id::PlayerCountVideoAds)); }
void Player::setCountVideoAds(int count) { Save::saveInt(key(Id::PlayerCountVideoAds), count); }

std::string Player::LastGotRewardVideoPack() const {
    const std::string_view k = key(Id::PlayerLastGotRewardVideoPack);
    if (auto stored = Load::loadText(k)) return *stored;
    std::string now = nowTimeStampText();
    Save::saveText(k, now);
    return now;
}
void Player::setLastGotRewardVideoPack(std::string_view stamp) {
    Save::saveText(key(Id::PlayerLastGotRewardVideoPack), stamp);
}

std::optional<std::string> Player::LastGotFreeTime() const { return Load::loadText(key(Id::PlayerLastGotFreeTime)); }
void Player::setLastGotFreeTime(std::string_view stamp) { Save::saveText(key(Id::PlayerLastGotFreeTime), stamp); }

int Player::SavedGameTime() const { return Load::loadInt(key(Id::PlayerSavedGameTime)); }
void Player::setSavedGameTime(int seconds) { Save::saveInt(key(Id::PlayerSavedGameTime), seconds); }

int Player::SavedGameStar() const { return Load::loadInt(key(Id::PlayerSavedGameStar)); }
void Player::setSavedGameStar(int star) { Save::saveInt(key(Id::PlayerSavedGameStar), star); }

std::optional<std::string> Player::LastGotFreeCoin() const { return Load::loadText(key(Id::LastGotFreeCoin)); }
void Player::setLastGotFreeCoin(std::string_view stamp) { Save::saveText(key(Id::LastGotFreeCoin), stamp); }

} // namespace pairpile
