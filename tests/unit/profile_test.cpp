// The profile: the key table, the typed store helpers, Player with its quirks and first start,
// the shared statics and tables, and the time-stamp texts.
#include "platform/engine/engine.h"
#include "platform/engine/object.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "support/game_state.h"
#include "app/statics_dump.h"
#include "profile/timestamp.h"
#include "ranking/network.h"
#include "rewards/coins_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pairpile {
namespace {

constexpr double kStampMs = 1734900000000.25;

// An engine on an empty in-memory store and a scripted device "id-1".
class ProfileTest : public ::testing::Test {
protected:
    ProfileTest() : engine_(makeServices()) {}

    static pp::Services makeServices() {
        pp::Services services;
        auto device = std::make_unique<pp::ScriptedDevice>("id-1");
        device->setClockMs(kStampMs);
        services.device = std::move(device);
        return services;
    }

    pp::Prefs& prefs() { return engine_.prefs(); }
    pp::ScriptedDevice& device() { return static_cast<pp::ScriptedDevice&>(engine_.device()); }

    // Loads a scene holding one Player and runs a frame, so that its start() has run.
    void startPlayerScene() {
        engine_.addScene(2, [](pp::Scene& s) { s.create("Player").add<Player>(); });
        engine_.loadSceneNow(2);
        engine_.frame(0.02);
    }

    pp::Engine engine_;
    Player player_;  // needs no scene: it only reads and writes the store
};

// ---- key table

TEST(KeyTable, EveryIdentifierIsStoredUnderTheNameOfTheOneBefore) {
    struct Case {
        Id id;
        std::string_view key;
    };
    const std::vector<Case> cases = {
        {Id::PlayerId, "PlayerId"},
        {Id::PlayerName, "PlayerId"},
        {Id::PlayerLevel, "PlayerName"},
        {Id::PlayerStar, "PlayerLevel"},
        {Id::PlayerCoins, "PlayerStar"},
        {Id::PlayerCountry, "PlayerCoins"},
        {Id::PlayerCountryCode, "PlayerCountry"},
        {Id::PlayerPosition, "PlayerCoutryCode"},
        {Id::PlayerFirstStart, "PlayerPosition"},
        {Id::PlayerTmpStar, "PlayerFirstStart"},
        {Id::PlayerLastBonusLevel, "PlayerTmpStar"},
        {Id::PlayerLight, "PlayerLastBonusLevel"},
        {Id::PlayerStopTime, "PlayerLight"},
        {Id::PlayerStarBonuseCounter, "PlayerStopTime"},
        {Id::PlayerLastNewPack, "PlayerStarBonuseCounter"},
        {Id::PlayerCurrentNewPackProgress, "PlayerLastNewPack"},
        {Id::PlayerShowAds, "PlayerCurrentNewPackProgress"},
        {Id::PlayerCountVideoAds, "PlayerShowAds"},
        {Id::PlayerLastGotRewardVideoPack, "PlayerCountVideoAds"},
        {Id::PlayerLastGotFreeTime, "PlayerLastGotRewardVideoPack"},
        {Id::PlayerSavedGameTime, "PlayerLastGotFreeTime"},
        {Id::PlayerSavedGameStar, "PlayerSavedGameTime"},
        {Id::PositionIsChanged, "PlayerSavedGameStar"},
        {Id::LastGotFreeCoin, "PositionIsChanged"},
        {Id::SoundButton, "LastGotFreeCoin"},
        {Id::VolumeUp, "SoundButton"},
        {Id::Vibration, "VolumeUp"},
    };
    for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
        EXPECT_EQ(static_cast<int>(cases[i].id), i);
        EXPECT_EQ(KeyTable::key(cases[i].id), cases[i].key) << "id " << i;
        EXPECT_EQ(KeyTable::Key[i], cases[i].key) << "entry " << i;
    }
    ASSERT_EQ(KeyTable::Key.size(), 28u);
    EXPECT_EQ(KeyTable::Key[27], "Vibration");
}

// ---- Save and Load

TEST_F(ProfileTest, Vector3IsThreeFloatsUnderSuffixedKeys) {
    Save::saveVector3("7_3_position", {1.5f, 4.5f, -0.8f});

    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positionx"), 1.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positiony"), 4.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positionz"), -0.8f);
    EXPECT_FALSE(prefs().has("7_3_position"));
    EXPECT_EQ(Load::loadVector3("7_3_position"), pp::Vec3(1.5f, 4.5f, -0.8f));

    Load::deleteVector3("7_3_position");
    EXPECT_TRUE(prefs().entries().empty());
}

TEST_F(ProfileTest, Vector3WithoutItsXEntryIsAbsentAndNotDeleted) {
    prefs().setFloat("kyy", 2.0f);
    prefs().setFloat("kyz", 3.0f);
    prefs().setFloat("k2x", 5.0f);  // x alone: y and z read as 0

    EXPECT_EQ(Load::loadVector3("ky"), pp::Vec3(0.0f));
    EXPECT_EQ(Load::loadVector3("k2"), pp::Vec3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(Load::loadVector3("never"), pp::Vec3(0.0f));

    Load::deleteVector3("ky");
    EXPECT_TRUE(prefs().has("kyy"));
    EXPECT_TRUE(prefs().has("kyz"));
}

TEST_F(ProfileTest, LoadReadsMissingKeysAndOtherTypesAsDefaults) {
    prefs().setInt("int", 1);
    prefs().setInt("zero", 0);
    prefs().setFloat("float", 2.5f);
    prefs().setText("text", "hello");
    prefs().setText("empty", "");

    struct Case {
        const char* key;
        int asInt;
        float asFloat;
        std::optional<std::string> asText;
    };
    const std::vector<Case> cases = {
        {"missing", 0, 0.0f, std::nullopt},
        {"int", 1, 0.0f, ""},  // present whatever its type: the empty text, not absent
        {"zero", 0, 0.0f, ""},
        {"float", 0, 2.5f, ""},
        {"text", 0, 0.0f, "hello"},
        {"empty", 0, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Load::loadInt(c.key), c.asInt);
        EXPECT_EQ(Load::loadFloat(c.key), c.asFloat);
        EXPECT_EQ(Load::loadText(c.key), c.asText);
    }
}

TEST_F(ProfileTest, DeleteTextRemovesAKeyOfAnyType) {
    prefs().setInt("SoundButton", 1);
    Load::deleteText("SoundButton");
    Load::deleteText("missing");
    EXPECT_FALSE(prefs().has("SoundButton"));
}

// ---- Player: keys and plain properties

TEST_F(ProfileTest, IntPropertiesUseTheirKeyAndReadZeroWhenMissing) {
    struct Case {
        const char* property;
        std::string_view key;
        std::function<int(const Player&)> get;
        std::function<void(Player&, int)> set;
    };
    const std::vector<Case> cases = {
        {"Star", "PlayerLevel", &Player::Star, &Player::setStar},
        {"Coins", "PlayerStar", &Player::Coins, &Player::setCoins},
        {"Position", "PlayerCoutryCode", &Player::Position, &Player::setPosition},
        {"FirstStart", "PlayerPosition", &Player::FirstStart, &Player::setFirstStart},
        {"TmpStar", "PlayerFirstStart", &Player::TmpStar, &Player::setTmpStar},
        {"LastBonusLevel", "PlayerTmpStar", &Player::LastBonusLevel, &Player::setLastBonusLevel},
        {"Light", "PlayerLastBonusLevel", &Player::Light, &Player::setLight},
        {"StopTime", "PlayerLight", &Player::StopTime, &Player::setStopTime},
        {"StarBonuseCounter", "PlayerStopTime", &Player::StarBonuseCounter, &Player::setStarBonuseCounter},
        {"LastNewsPack", "PlayerStarBonuseCounter", &Player::LastNewsPack, &Player::setLastNewsPack},
        {"CountVideoAds", "PlayerShowAds", &Player::CountVideoAds, &Player::setCountVideoAds},
        {"SavedGameTime", "PlayerLastGotFreeTime", &Player::SavedGameTime, &Player::setSavedGameTime},
        {"SavedGameStar", "PlayerSavedGameTime", &Player::SavedGameStar, &Player::setSavedGameStar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        prefs().removeAll();
        EXPECT_EQ(c.get(player_), 0);
        EXPECT_TRUE(prefs().entries().empty()) << "a plain getter writes nothing";

        c.set(player_, 37);
        EXPECT_EQ(prefs().getInt(c.key), 37);
        EXPECT_EQ(prefs().entries().size(), 1u);
        EXPECT_EQ(c.get(player_), 37);

        prefs().setText(c.key, "37");  // another type reads as the default
        EXPECT_EQ(c.get(player_), 0);
    }
}

TEST_F(ProfileTest, TextPropertiesUseTheirKeyAndReadAbsentWhenMissing) {
    struct Case {
        const char* property;
        std::string_view key;
        std::function<std::optional<std::string>(const Player&)> get;
        std::function<void(Player&, std::string_view)> set;
    };
    const std::vector<Case> cases = {
        {"Name", "PlayerId", &Player::Name, &Player::setName},
        {"Country", "PlayerCoins", &Player::Country, &Player::setCountry},
        {"CountryCode", "PlayerCountry", &Player::CountryCode, &Player::setCountryCode},
        {"LastGotFreeTime", "PlayerLastGotRewardVideoPack", &Player::LastGotFreeTime, &Player::setLastGotFreeTime},
        {"LastGotFreeCoin", "PositionIsChanged", &Player::LastGotFreeCoin, &Player::setLastGotFreeCoin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        prefs().removeAll();
        EXPECT_EQ(c.get(player_), std::nullopt);

        c.set(player_, "");
        EXPECT_EQ(c.get(player_), "") << "the empty text is not absent";

        c.set(player_, "abc 12,5");  // stored as given, malformed stamps included
        EXPECT_EQ(prefs().getText(c.key), "abc 12,5");
        EXPECT_EQ(c.get(player_), "abc 12,5");
        EXPECT_EQ(prefs().entries().size(), 1u);
    }
}

TEST_F(ProfileTest, NewPackProgressIsAFloatUnderPlayerLastNewPack) {
    EXPECT_EQ(player_.CurrentNewPackProgress(), 0.0f);
    player_.setCurrentNewPackProgress(45.0f);
    EXPECT_EQ(prefs().getFloat("PlayerLastNewPack"), 45.0f);
    EXPECT_EQ(player_.CurrentNewPackProgress(), 45.0f);
}

TEST_F(ProfileTest, TwoPlayersShareTheStore) {
    Player other;
    player_.setCoins(120);
    player_.setName("Ann");
    EXPECT_EQ(other.Coins(), 120);
    EXPECT_EQ(other.Name(), "Ann");
}

// ---- Player: the quirks

TEST_F(ProfileTest, LevelNeverReadsZeroAndStoresOneWhenItWouldHave) {
    struct Case {
        const char* stored;
        std::function<void(pp::Prefs&)> prepare;
        int expected;
    };
    const std::vector<Case> cases = {
        {"missing", [](pp::Prefs&) {}, 1},
        {"0", [](pp::Prefs& p) { p.setInt("PlayerName", 0); }, 1},
        {"a text", [](pp::Prefs& p) { p.setText("PlayerName", "7"); }, 1},
        {"7", [](pp::Prefs& p) { p.setInt("PlayerName", 7); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        prefs().removeAll();
        c.prepare(prefs());
        EXPECT_EQ(player_.Level(), c.expected);
        EXPECT_EQ(prefs().getInt("PlayerName"), c.expected);
        EXPECT_FALSE(prefs().has("PlayerLevel")) << "Level lives under PlayerName";
    }

    player_.setLevel(0);
    EXPECT_EQ(player_.Level(), 1);
    EXPECT_EQ(prefs().getInt("PlayerName"), 1);
}

TEST_F(ProfileTest, RewardVideoPackStampIsNowWhenMissingAndThenStays) {
    const std::string first = player_.LastGotRewardVideoPack();
    EXPECT_EQ(first, "1734900000000.25");
    EXPECT_EQ(prefs().getText("PlayerCountVideoAds"), first);

    device().advanceMs(5000);
    EXPECT_EQ(player_.LastGotRewardVideoPack(), first);

    player_.setLastGotRewardVideoPack("not a stamp");
    EXPECT_EQ(player_.LastGotRewardVideoPack(), "not a stamp");
}

TEST_F(ProfileTest, CountryCodeIsStoredLowerCased) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DE", "de"}, {"de", "de"}, {"Gb", "gb"}, {"", ""}, {"U1-X", "u1-x"}};
    for (const auto& [given, stored] : cases) {
        player_.setCountryCode(given);
        EXPECT_EQ(prefs().getText("PlayerCountry"), stored) << given;
        EXPECT_EQ(player_.CountryCode(), stored) << given;
    }
}

TEST_F(ProfileTest, PlayerIdComesFromTheDeviceAndNeverFromTheStore) {
    player_.setName("Ann");  // under "PlayerId"
    EXPECT_EQ(player_.PlayerId(), "id-1");
    EXPECT_EQ(prefs().getText("PlayerId"), "Ann");
    EXPECT_EQ(prefs().entries().size(), 1u);
}

// ---- Player: first start

TEST_F(ProfileTest, FirstStartGivesAnEmptyProfileCoinsAndLevelOne) {
    startPlayerScene();
    EXPECT_EQ(prefs().getInt("PlayerStar"), 20);  // Coins
    EXPECT_EQ(prefs().getInt("PlayerName"), 1);   // Level
    EXPECT_FALSE(prefs().has("PlayerLevel"));     // Star stays missing
    EXPECT_EQ(prefs().entries().size(), 2u);
}

TEST_F(ProfileTest, FirstStartLeavesAProfileWithProgressAlone) {
    struct Case {
        const char* profile;
        std::vector<std::pair<const char*, int>> ints;
    };
    const std::vector<Case> cases = {
        {"coins", {{"PlayerStar", 3}}},
        {"a level", {{"PlayerName", 4}}},
        {"stars only", {{"PlayerLevel", 5}}},
        {"negative coins", {{"PlayerStar", -10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        prefs().removeAll();
        for (const auto& [key, value] : c.ints) prefs().setInt(key, value);
        const auto before = prefs().entries().size();

        engine_.addScene(2, [](pp::Scene& s) { s.create("Player").add<Player>(); });
        engine_.loadSceneNow(2);
        engine_.frame(0.02);

        EXPECT_EQ(prefs().entries().size(), before) << "nothing written";
        for (const auto& [key, value] : c.ints) EXPECT_EQ(prefs().getInt(key), value);
    }
}

TEST_F(ProfileTest, FirstStartTreatsZerosAndOtherTypesAsEmpty) {
    prefs().setInt("PlayerStar", 0);        // Coins 0
    prefs().setText("PlayerName", "5");     // Level of the wrong type
    prefs().setFloat("PlayerLevel", 9.0f);  // Star of the wrong type
    startPlayerScene();
    EXPECT_EQ(prefs().getInt("PlayerStar"), 20);
    EXPECT_EQ(prefs().getInt("PlayerName"), 1);
}

TEST_F(ProfileTest, ALevelReadBeforeFirstStartCostsTheStartingCoins) {
    EXPECT_EQ(player_.Level(), 1);
    startPlayerScene();
    EXPECT_FALSE(prefs().has("PlayerStar"));
}

TEST_F(ProfileTest, StarsOnlyProfileGetsItsLevelFromTheFirstRead) {
    prefs().setInt("PlayerLevel", 5);
    startPlayerScene();
    EXPECT_FALSE(prefs().has("PlayerName"));
    EXPECT_FALSE(prefs().has("PlayerStar"));

    Player* inScene = engine_.scene()->findObjectOfType<Player>();
    ASSERT_NE(inScene, nullptr);
    EXPECT_EQ(inScene->Level(), 1);
    EXPECT_EQ(prefs().getInt("PlayerName"), 1);
    EXPECT_EQ(inScene->Coins(), 0);
}

// ---- statics: tables and helpers

TEST(StaticTables, LevelTimes) {
    ASSERT_EQ(pairpile::tune::kLevelTimes.size(), 112u);
    const std::vector<std::pair<int, int>> cases = {
        {1, 60}, {2, 30}, {6, 30}, {7, 420}, {8, 480}, {13, 780}, {19, 1140}, {20, 1200}, {21, 1200}, {112, 1200}};
    for (const auto& [level, seconds] : cases)
        EXPECT_EQ(pairpile::tune::kLevelTimes[level - 1], seconds) << "level " << level;
}

TEST(StaticTables, NewPacksLevel) {
    ASSERT_EQ(pairpile::tune::kNewPackLevels.size(), 1114u);
    const std::vector<std::pair<int, int>> cases = {{0, 2}, {1, 12}, {2, 32}, {3, 42}, {4, 62}, {5, 82}, {1113, 22242}};
    for (const auto& [index, level] : cases) EXPECT_EQ(pairpile::tune::kNewPackLevels[index], level) << "index " << index;
}

TEST(StaticHelpers, FormatStarText) {
    struct Case {
        int star;
        const char* counter;
        const char* remainder;
    };
    const std::vector<Case> cases = {
        {0, "0/1000", "0"},
        {250, "250/1000", "250"},
        {999, "999/1000", "999"},
        {1000, "1000/1000", "0"},
        {1001, "1001/2000", "1"},
        {1250, "1250/2000", "250"},
        {2000, "2000/1000", "0"},
        {INT_MAX, "2147483647/2147484000", "647"},  // the next thousand does not overflow
    };
    for (const Case& c : cases) {
        const pairpile::StarTexts texts = pairpile::starChestTexts(c.star);
        EXPECT_EQ(texts.counter, c.counter) << c.star;
        EXPECT_EQ(texts.remainder, c.remainder) << c.star;
    }
}

TEST(StaticHelpers, ConvertTimeToMs) {
    using namespace std::chrono;
    using Ticks = duration<long long, std::ratio<1, 10'000'000>>;
    const pp::Clock::time_point epoch{};
    struct Case {
        const char* what;
        pp::Clock::time_point time;
        double ms;
    };
    const std::vector<Case> cases = {
        {"the epoch", epoch, 0.0},
        {"1.5 s later", epoch + milliseconds(1500), 1500.0},
        {"a tick", epoch + Ticks(1), 0.0001},
        {"below a tick", epoch + milliseconds(1) + nanoseconds(150), 1.0001},
        {"just before the epoch", epoch - nanoseconds(150), -0.0002},
        {"today, last tick kept", epoch + Ticks(17'349'000'000'002'501LL), 1734900000000.2501},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(pairpile::stampOf(c.time), c.ms) << c.what;
}

TEST_F(ProfileTest, CheckConnectInternetAsksTheDevice) {
    EXPECT_TRUE(pairpile::serverReachable(engine_));
    device().setReachable(false);
    EXPECT_FALSE(pairpile::serverReachable(engine_));
}

// ---- the play state and the driver's dump of it

TEST_F(ProfileTest, EachSceneStartsWithFreshPlayState) {
    engine_.addScene(2, [](pp::Scene& s) { s.create("7"); });
    engine_.loadSceneNow(2);
    PlayState& first = testing_support::play();
    first.stars = 40;
    first.hintFlying = true;
    first.edge.left = true;
    engine_.loadSceneNow(2);
    const PlayState& next = testing_support::play();
    EXPECT_EQ(next.stars, 0);
    EXPECT_FALSE(next.hintFlying);
    EXPECT_FALSE(next.edge.left);
}

TEST_F(ProfileTest, DoorSlotReadsNoneOnceItsObjectIsDestroyed) {
    engine_.addScene(2, [](pp::Scene& s) {
        s.create("7");
        pairpile::pileTable(s).doors = &s.create("floor").add<pairpile::Doors>(pairpile::Doors::Parts{});
    });
    engine_.loadSceneNow(2);
    pp::Object* seven = engine_.scene()->find("7");
    ASSERT_NE(seven, nullptr);
    testing_support::doors().place(pairpile::Doors::Side::Left, *seven);
    EXPECT_EQ(dumpStatics(engine_)["GameStaticClass"]["objectInLeftDoor"], "7");

    engine_.scene()->destroy(*seven);
    engine_.frame(0.02);
    EXPECT_EQ(testing_support::doors().left(), nullptr);
    EXPECT_TRUE(dumpStatics(engine_)["GameStaticClass"]["objectInLeftDoor"].is_null());
}

TEST_F(ProfileTest, DumpListsEveryFieldButTheTables) {
    const nlohmann::json dump = dumpStatics(engine_);
    const nlohmann::json& game = dump.at("GameStaticClass");
    const nlohmann::json& statics = dump.at("StaticClass");
    for (const char* field :
         {"tmpStar", "objectX", "objectZ", "mouseX", "mouseZ", "touchLeft", "touchRight", "touchTop", "touchBottom",
          "clickedLightBtn", "objectInLeftDoor", "objectInRightDoor", "magnetDistance", "baseUrl", "baseUrlAndroid",
          "initLevelIsFinish", "supportMail", "LevelProgressStart", "LevelProgressEnd", "firstClickToObject",
          "adsIsStart", "countShowedAdsOnTimeGame", "bonuseStopTime", "memoryIsCleared"})
        EXPECT_TRUE(game.contains(field)) << field;
    for (const char* field : {"playSoundOnClickBtn", "timePauseFreeCoin", "timePauseFreeTime", "timeRewardAdsPack",
                              "starCountForEffect", "fistStartGame", "rankingRetryAt"})
        EXPECT_TRUE(statics.contains(field)) << field;
    EXPECT_FALSE(game.contains("levelTimes"));
    EXPECT_FALSE(game.contains("newPacksLevel"));

    EXPECT_EQ(game["magnetDistance"].get<double>(), 1.7) << "floats dump as written";
    EXPECT_EQ(game["LevelProgressStart"].get<double>(), 0.085);
    EXPECT_EQ(game["bonuseStopTime"], 20);
    EXPECT_EQ(statics["fistStartGame"], true);
    EXPECT_EQ(statics["timePauseFreeCoin"].get<double>(), 2.16e7);
}

// ---- time-stamp texts

TEST(TimeStampText, WritesFifteenSignificantDigitsWithoutTrailingZeros) {
    const std::vector<std::pair<double, const char*>> cases = {
        {kStampMs, "1734900000000.25"},
        {1734900000000.5, "1734900000000.5"},
        {1734900000000.0, "1734900000000"},
        {1734900000000.123456, "1734900000000.12"},
        {1500.0, "1500"},
        {1500.25, "1500.25"},
        {0.0, "0"},
        {21'600'000.0, "21600000"},
        {-2500.5, "-2500.5"},
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(formatTimeStamp(ms), text) << ms;
        const std::optional<double> back = parseTimeStamp(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(formatTimeStamp(*back), text) << "the text reads back as the same number";
    }
    for (const double ms : {kStampMs, 1500.25, 0.0, -2500.5, 1734900000000.0}) {
        EXPECT_EQ(parseTimeStamp(formatTimeStamp(ms)), ms) << ms;
    }
}

TEST(TimeStampText, ReadsOtherWritingsOfTheSameNumber) {
    const std::vector<std::pair<const char*, double>> cases = {
        {"1700000000000,25", 1700000000000.25},  // written where "," is the decimal separator
        {"12,5", 12.5},
        {" 1500 ", 1500.0},
        {"1500.", 1500.0},
        {"1E+15", 1e15},
        {"1e15", 1e15},
        {"-0", 0.0},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parseTimeStamp(text), ms) << text;
}

TEST(TimeStampText, RefusesMalformedStamps) {
    for (const char* text : {"", "   ", "abc", "1e999", "-1e999", "NaN", "nan", "inf", "-Infinity", "12.5x", "x12",
                             "1,700,000", "1,5.0", "1.2.3", "0x10", "+", "-", ",", "."})
        EXPECT_EQ(parseTimeStamp(text), std::nullopt) << '"' << text << '"';
}

TEST(TimeStampText, IgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma locale installed";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const std::string localePrinted = printed;
    const std::string text = formatTimeStamp(kStampMs);
    const auto back = parseTimeStamp("1500.25");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(localePrinted, "1,5") << "the locale did not take";
    EXPECT_EQ(text, "1734900000000.25");
    EXPECT_EQ(back, 1500.25);
}

TEST_F(ProfileTest, NowTimeStampFollowsTheDeviceClock) {
    EXPECT_EQ(nowTimeStampText(), "1734900000000.25");
    device().setClockMs(1500.0);
    EXPECT_DOUBLE_EQ(nowMs(), 1500.0);
}

} // namespace
} // namespace pairpile
