// The typed profile: each field read from and written to the preferences store.
#include "profile/profile.h"

#include "platform/engine/engine.h"
#include "profile/keys.h"
#include "profile/timestamp.h"

namespace pairpile {

namespace {

// Gives typed access to the player's saved fields, keeping no copies: each getter reads the
// preferences store and each setter writes it at once, so all Profile objects over one store
// agree. The small helpers turn a field into its stored key and handle integers, texts and time
// stamps kept as text. load() must run before play, as it gives an empty profile its first coins
// and level. The "IfUnset" methods add defaults without touching a value that is already there.
constexpr int kStartCoins = 20;
// Shared by load() and level(), so a level read before load() has run agrees with the one load()
// writes.
constexpr int kFirstLevel = 1;

// Lower-cases ASCII letters only, so the result does not depend on the machine's locale.
std::string asciiLower(std::string_view text) {
    // "PL" becomes "pl"; bytes outside A to Z, such as those of UTF-8 letters, pass unchanged.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A missing entry reads as 0, so callers cannot tell it from a stored 0; where that matters, the
// presence test of the "IfUnset" helpers is used.
int readInt(const pp::Prefs& prefs, Field field) { return prefs.getInt(storedKey(field)); }
void writeInt(pp::Prefs& prefs, Field field, int value) { prefs.setInt(storedKey(field), value); }

// Keeps a missing text apart from a stored empty one: only the first gives nullopt.
std::optional<std::string> readText(const pp::Prefs& prefs, Field field) {
    if (!prefs.has(storedKey(field))) return std::nullopt;
    return prefs.getText(storedKey(field));
}
void writeText(pp::Prefs& prefs, Field field, std::string_view text) { prefs.setText(storedKey(field), text); }

// A missing stamp gives nullopt, so it is not mistaken for a stamp of 0 ms.
std::optional<double> readStamp(const pp::Prefs& prefs, Field field) {
    const auto text = readText(prefs, field);
    if (!text) return std::nullopt;
    return parseTimeStamp(*text);
}
void writeStamp(pp::Prefs& prefs, Field field, double ms) { writeText(prefs, field, formatTimeStamp(ms)); }

// Tests presence, not content: an empty text already stored is kept.
void writeTextIfUnset(pp::Prefs& prefs, Field field, std::string_view text) {
    if (!prefs.has(storedKey(field))) writeText(prefs, field, text);
}
// A stored 0 counts as set, so a player's "off" survives a default of 1.
void writeIntIfUnset(pp::Prefs& prefs, Field field, int value) {
    if (!prefs.has(storedKey(field))) writeInt(prefs, field, value);
}

} // namespace

// Prefers the store this profile was given and otherwise asks the current engine on each call, so
// an engine must exist by then.
pp::Prefs& Profile::store() const { return store_ ? *store_ : pp::Engine::current().prefs(); }

// A new profile gets 20 coins and level 1. Running it again changes nothing: the level is then 1,
// so a player who has spent every coin is not given 20 more.
void Profile::load() {
    pp::Prefs& prefs = store();
    // Any non-zero int of these is progress; zeros and other types are as good as missing.
    const bool empty = readInt(prefs, Field::Coins) == 0 && readInt(prefs, Field::Level) == 0 &&
                       readInt(prefs, Field::Stars) == 0;
    // Emptiness is worked out before any write; with level 1 stored first, the profile would no
    // longer look empty and would get no coins.
    if (empty) writeInt(prefs, Field::Coins, kStartCoins);
    // Separate from the coins, so a profile with stars or coins but no level gets a level and
    // keeps its balance.
    if (readInt(prefs, Field::Level) == 0) writeInt(prefs, Field::Level, kFirstLevel);
}

std::optional<std::string> Profile::name() const { return readText(store(), Field::Name); }
void Profile::setName(std::string_view name) { writeText(store(), Field::Name, name); }

// Hides a level of 0 without storing anything; only load() and setLevel() write the field.
int Profile::level() const {
    const int level = readInt(store(), Field::Level);
    return level == 0 ? kFirstLevel : level;
}
void Profile::setLevel(int level) { writeInt(store(), Field::Level, level); }

int Profile::stars() const { return readInt(store(), Field::Stars); }
void Profile::setStars(int stars) { writeInt(store(), Field::Stars, stars); }

int Profile::coins() const { return readInt(store(), Field::Coins); }
void Profile::setCoins(int coins) { writeInt(store(), Field::Coins, coins); }
// The parameter hides the method of the same name, hence this->. A negative amount takes coins
// away: 20 with -5 leaves 15.
void Profile::addCoins(int coins) { setCoins(this->coins() + coins); }

std::optional<std::string> Profile::country() const { return readText(store(), Field::Country); }
void Profile::setCountry(std::string_view country) { writeText(store(), Field::Country, country); }
std::optional<std::string> Profile::countryCode() const { return readText(store(), Field::CountryCode); }
// Lower-cased on the way in, so readers can compare codes without caring about case.
void Profile::setCountryCode(std::string_view code) { writeText(store(), Field::CountryCode, asciiLower(code)); }
// Removes the entries rather than emptying them, so country() and countryCode() return nullopt
// again, as in a new profile.
void Profile::forgetCountry() {
    pp::Prefs& prefs = store();
    for (const Field field : {Field::Country, Field::CountryCode})
        if (prefs.has(storedKey(field))) prefs.remove(storedKey(field));
}

int Profile::rankingPosition() const { return readInt(store(), Field::RankingPosition); }
void Profile::setRankingPosition(int position) { writeInt(store(), Field::RankingPosition, position); }
// A missing text, or one other than "yes", reads as unchanged.
bool Profile::positionChanged() const { return readText(store(), Field::PositionChanged) == "yes"; }
void Profile::setPositionChanged(bool changed) { writeText(store(), Field::PositionChanged, changed ? "yes" : "no"); }

// Any non-zero value counts as given, unlike the sound and vibration switches, which need exactly
// 1.
bool Profile::startingGoodsGiven() const { return readInt(store(), Field::StartingGoodsGiven) != 0; }
void Profile::setStartingGoodsGiven(bool given) { writeInt(store(), Field::StartingGoodsGiven, given ? 1 : 0); }

int Profile::pendingStars() const { return readInt(store(), Field::PendingStars); }
void Profile::setPendingStars(int stars) { writeInt(store(), Field::PendingStars, stars); }

int Profile::lastChestLevel() const { return readInt(store(), Field::LastChestLevel); }
void Profile::setLastChestLevel(int level) { writeInt(store(), Field::LastChestLevel, level); }

int Profile::hints() const { return readInt(store(), Field::Hints); }
void Profile::setHints(int hints) { writeInt(store(), Field::Hints, hints); }

int Profile::freezes() const { return readInt(store(), Field::Freezes); }
void Profile::setFreezes(int freezes) { writeInt(store(), Field::Freezes, freezes); }

int Profile::starChestsOpened() const { return readInt(store(), Field::StarChestsOpened); }
void Profile::setStarChestsOpened(int count) { writeInt(store(), Field::StarChestsOpened, count); }

int Profile::packsRevealed() const { return readInt(store(), Field::PacksRevealed); }
void Profile::setPacksRevealed(int packs) { writeInt(store(), Field::PacksRevealed, packs); }

// The only fractional field, so it goes straight to the store's float calls; readInt() and
// writeInt() would not keep the fraction.
float Profile::packProgress() const { return store().getFloat(storedKey(Field::PackProgress)); }
void Profile::setPackProgress(float percent) { store().setFloat(storedKey(Field::PackProgress), percent); }

int Profile::videosLeft() const { return readInt(store(), Field::VideosLeft); }
void Profile::setVideosLeft(int count) { writeInt(store(), Field::VideosLeft, count); }

std::optional<double> Profile::videoPackRefilledAtMs() const { return readStamp(store(), Field::VideoPackRefilledAt); }
void Profile::setVideoPackRefilledAtMs(double ms) { writeStamp(store(), Field::VideoPackRefilledAt, ms); }
// Starts the wait at nowMs on the first call only; later calls leave the stamp alone, so repeating
// them does not push the refill back.
void Profile::startVideoPackClockIfUnset(double nowMs) {
    writeTextIfUnset(store(), Field::VideoPackRefilledAt, formatTimeStamp(nowMs));
}

std::optional<double> Profile::freeTimeTakenAtMs() const { return readStamp(store(), Field::FreeTimeTakenAt); }
void Profile::setFreeTimeTakenAtMs(double ms) { writeStamp(store(), Field::FreeTimeTakenAt, ms); }
// Stores 0 ms, not the current time, so the time elapsed since this stamp is as long as the clock
// allows. The free-coin stamp below starts the same way.
void Profile::storeFreeTimeStampIfUnset() { writeTextIfUnset(store(), Field::FreeTimeTakenAt, formatTimeStamp(0.0)); }

std::optional<double> Profile::freeCoinTakenAtMs() const { return readStamp(store(), Field::FreeCoinTakenAt); }
void Profile::setFreeCoinTakenAtMs(double ms) { writeStamp(store(), Field::FreeCoinTakenAt, ms); }
void Profile::storeFreeCoinStampIfUnset() { writeTextIfUnset(store(), Field::FreeCoinTakenAt, formatTimeStamp(0.0)); }

// 0 stands both for a missing entry and for no saved level, so callers need no separate presence
// test.
int Profile::savedLevelSeconds() const { return readInt(store(), Field::SavedLevelSeconds); }
void Profile::setSavedLevelSeconds(int seconds) { writeInt(store(), Field::SavedLevelSeconds, seconds); }
int Profile::savedLevelStars() const { return readInt(store(), Field::SavedLevelStars); }
void Profile::setSavedLevelStars(int stars) { writeInt(store(), Field::SavedLevelStars, stars); }

// Exactly 1 means on. A missing entry reads as off until storeSoundDefaultIfUnset() has stored the
// default.
bool Profile::soundOn() const { return readInt(store(), Field::Sound) == 1; }
void Profile::setSoundOn(bool on) { writeInt(store(), Field::Sound, on ? 1 : 0); }
void Profile::storeSoundDefaultIfUnset() { writeIntIfUnset(store(), Field::Sound, 1); }

bool Profile::vibrationOn() const { return readInt(store(), Field::Vibration) == 1; }
void Profile::setVibrationOn(bool on) { writeInt(store(), Field::Vibration, on ? 1 : 0); }
// Call it before the first read of vibrationOn(), or a new profile stays silent; a stored 0 is
// left as the player's choice.
void Profile::storeVibrationDefaultIfUnset() { writeIntIfUnset(store(), Field::Vibration, 1); }

} // namespace pairpile
