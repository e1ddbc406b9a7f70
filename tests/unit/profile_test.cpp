// The profile: the stored key strings, the typed fields and the load at a scene's start, the
// snapshot's vectors, the shared statics and tables, and the time-stamp texts.
#include "platform/engine/engine.h"
#include "platform/engine/object.h"
#include "platform/prefs.h"
#include "profile/keys.h"
#include "profile/player.h"
#include "profile/profile.h"
#include "support/game_state.h"
#include "app/statics_dump.h"
#include "profile/timestamp.h"
#include "ranking/network.h"
#include "rewards/coins_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pairpile {
namespace {

constexpr double kStampMs = 1734900000000.25;

// An engine on an empty in-memory store and a scripted device "id-1".
class ProfileTest : public ::testing::Test {
protected:
    // The services are built by a static function because no member of the fixture exists yet when
    // engine_ is being initialised.
    ProfileTest() : engine_(makeServices()) {}

    static pp::Services makeServices() {
        pp::Services services;
        // Kept under its concrete type until the clock is set, since setClockMs is called on the
        // scripted type. The move afterwards leaves this pointer null, so set up the device before
        // it.
        auto device = std::make_unique<pp::ScriptedDevice>("id-1");
        device->setClockMs(kStampMs);
        services.device = std::move(device);
        return services;
    }

    pp::Prefs& prefs() { return engine_.prefs(); }
    // The cast is unchecked. It holds because makeServices() installs a ScriptedDevice; a fixture
    // that puts in another device type must change this accessor too.
    pp::ScriptedDevice& device() { return static_cast<pp::ScriptedDevice&>(engine_.device()); }

    // Loads a scene holding one Player and runs a frame, so that its start() has run.
    void startPlayerScene() {
        // Scene number 2 is registered afresh on each call, so a test may call this in a loop,
        // changing the store between calls, and get a new Player loading from it each time.
        engine_.addScene(2, [](pp::Scene& s) { s.create("Player").add<Player>(); });
        engine_.loadSceneNow(2);
        engine_.frame(0.02);
    }

    // Declared before profile_, so the engine and its store exist when the profile is constructed
    // and outlive it on destruction. Swapping the two members would reverse that.
    pp::Engine engine_;
    Profile profile_;  // needs no scene: it only reads and writes the store
};

// ---- the stored format

// The key string of every field as profiles on disk and in the browser hold it. A change here
// loses every player's progress: fix the code, not this table.
TEST(StoredKeys, EachFieldKeepsTheKeyStringItIsStoredUnder) {
    const std::vector<std::pair<Field, std::string_view>> stored = {
        {Field::Name, "PlayerId"},
        {Field::Level, "PlayerName"},
        {Field::Stars, "PlayerLevel"},
        {Field::Coins, "PlayerStar"},
        {Field::Country, "PlayerCoins"},
        {Field::CountryCode, "PlayerCountry"},
        {Field::RankingPosition, "PlayerCoutryCode"},
        {Field::StartingGoodsGiven, "PlayerPosition"},
        {Field::PendingStars, "PlayerFirstStart"},
        {Field::LastChestLevel, "PlayerTmpStar"},
        {Field::Hints, "PlayerLastBonusLevel"},
        {Field::Freezes, "PlayerLight"},
        {Field::StarChestsOpened, "PlayerStopTime"},
        {Field::PacksRevealed, "PlayerStarBonuseCounter"},
        {Field::PackProgress, "PlayerLastNewPack"},
        {Field::VideosLeft, "PlayerShowAds"},
        {Field::VideoPackRefilledAt, "PlayerCountVideoAds"},
        {Field::FreeTimeTakenAt, "PlayerLastGotRewardVideoPack"},
        {Field::SavedLevelSeconds, "PlayerLastGotFreeTime"},
        {Field::SavedLevelStars, "PlayerSavedGameTime"},
        {Field::PositionChanged, "PlayerSavedGameStar"},
        {Field::FreeCoinTakenAt, "PositionIsChanged"},
        {Field::Sound, "LastGotFreeCoin"},
        {Field::Vibration, "VolumeUp"},
    };
    for (const auto& [field, key] : stored) EXPECT_EQ(storedKey(field), key) << "field " << static_cast<int>(field);
    // Checks the table against the enum's numbering: 24 rows end at Vibration, which must then
    // have the value 23. Dropping a row from the middle leaves 23 rows against 24 and fails,
    // although the loop above would still pass.
    EXPECT_EQ(static_cast<int>(stored.back().first) + 1, static_cast<int>(stored.size())) << "a field left out";
}

// A store that counts what is written to it, to show which calls write.
class CountingPrefs final : public pp::Prefs {
public:
    // Counts calls, not changes: removing a key that is absent or storing an equal value still
    // adds one. A write that is undone straight away therefore shows here, though not in
    // entries().
    int writes = 0;
    // Hands out a pointer into the map, or null for an absent key. Map nodes stay put, so the
    // pointer survives writes to other keys but not the removal of its own.
    const pp::PrefValue* value(std::string_view key) const override {
        const auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    void put(std::string_view key, pp::PrefValue value) override {
        ++writes;
        // The view is copied into an owning string because the map outlives the caller's text. An
        // existing key gets the new value along with its type, so one key holds one value.
        values_.insert_or_assign(std::string(key), std::move(value));
    }
    void remove(std::string_view key) override {
        ++writes;
        // Looks the key up first and erases by iterator, which accepts a string_view without
        // building a string and does nothing for an absent key.
        if (const auto it = values_.find(key); it != values_.end()) values_.erase(it);
    }
    void removeAll() override {
        ++writes;
        values_.clear();
    }
    std::vector<pp::PrefEntry> entries() const override {
        // The list comes out in key order, as the map is walked from its start, and holds copies,
        // so later writes do not alter it.
        std::vector<pp::PrefEntry> all;
        for (const auto& [key, value] : values_) all.push_back({key, value});
        return all;
    }
    void flush() override {}

private:
    // The transparent std::less<> is what lets find() above take a string_view directly.
    std::map<std::string, pp::PrefValue, std::less<>> values_;
};

// Every getter once, so that a getter that writes shows in the store.
void readEverything(const Profile& p) {
    (void)p.name(), (void)p.level(), (void)p.stars(), (void)p.coins(), (void)p.country(), (void)p.countryCode();
    (void)p.rankingPosition(), (void)p.positionChanged(), (void)p.startingGoodsGiven(), (void)p.pendingStars();
    (void)p.lastChestLevel(), (void)p.hints(), (void)p.freezes(), (void)p.starChestsOpened(), (void)p.packsRevealed();
    (void)p.packProgress(), (void)p.videosLeft(), (void)p.videoPackRefilledAtMs(), (void)p.freeTimeTakenAtMs();
    (void)p.freeCoinTakenAtMs(), (void)p.savedLevelSeconds(), (void)p.savedLevelStars(), (void)p.soundOn();
    (void)p.vibrationOn();
}

// Uses its own store rather than the fixture's engine, passing it to the profile's constructor so
// that each write goes through the counter.
TEST(TypedProfile, ReadingAFreshProfileWritesNothing) {
    CountingPrefs store;
    const Profile profile(store);
    readEverything(profile);
    // The second pass runs after each getter has been called once, so it also catches a write that
    // depends on an earlier read.
    readEverything(profile);
    EXPECT_EQ(store.writes, 0);
    // Reading must not create entries: the load at a scene's start and the IfUnset calls decide by
    // what is stored, and a default left behind by a getter would change their answer.
    EXPECT_TRUE(store.entries().empty());
    EXPECT_EQ(profile.level(), 1) << "no level reads as the first";
    EXPECT_FALSE(profile.videoPackRefilledAtMs()) << "never refilled";
}

// The file a profile of the earlier build left on disk (its menu run on a profile holding every
// field): this build reads each field as that build wrote it, and writing the same values
// through the typed profile gives the same entries, byte for byte, so that build reads ours.
TEST(TypedProfile, ReadsAndWritesTheStoredFileOfTheEarlierBuild) {
    // The process id in the name keeps test processes that run at the same time from sharing a
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("profile_fixture_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left; copy_file reports an error
    // when its target already exists.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The store is opened on a copy, so that nothing done through it can alter the fixture in the
    // source tree.
    std::filesystem::copy_file(std::filesystem::path(PAIRPILE_SOURCE_DIR) / "tests/fixtures/profile/prefs.db", dir / "prefs.db");
    const auto file = pp::openSqlitePrefs(dir / "prefs.db");
    ASSERT_EQ(file->unsavedReason(), "");
    const Profile stored(*file);

    // The spaces around the name are part of the value: neither the store nor the getter trims
    // them.
    EXPECT_EQ(stored.name(), " Ann ");
    EXPECT_EQ(stored.level(), 10);
    EXPECT_EQ(stored.stars(), 9);
    EXPECT_EQ(stored.coins(), 67);
    EXPECT_EQ(stored.country(), "Germany");
    EXPECT_EQ(stored.countryCode(), "de");
    EXPECT_EQ(stored.rankingPosition(), 12);
    EXPECT_TRUE(stored.positionChanged());
    EXPECT_TRUE(stored.startingGoodsGiven());
    EXPECT_EQ(stored.pendingStars(), 0);
    EXPECT_EQ(stored.lastChestLevel(), 10);
    EXPECT_EQ(stored.hints(), 6);
    EXPECT_EQ(stored.freezes(), 4);
    EXPECT_EQ(stored.starChestsOpened(), 1);
    EXPECT_EQ(stored.packsRevealed(), 2);
    // Exact comparison is sound here because 37.5 has an exact binary form, as has the .25 of the
    // stamp below.
    EXPECT_EQ(stored.packProgress(), 37.5f);
    EXPECT_EQ(stored.videosLeft(), 10);
    EXPECT_EQ(stored.videoPackRefilledAtMs(), 1734900000000.25);
    EXPECT_EQ(stored.freeTimeTakenAtMs(), 1734800000000.0);
    // A stored zero stamp reads as 0.0, which differs from the absent result that a missing stamp
    // gives.
    EXPECT_EQ(stored.freeCoinTakenAtMs(), 0.0);
    EXPECT_EQ(stored.savedLevelSeconds(), 90);
    EXPECT_EQ(stored.savedLevelStars(), 3);
    // The fixture has no sound entry, so the writing half below leaves the sound setter out.
    // Calling it would add an entry and break the size comparison.
    EXPECT_FALSE(stored.soundOn()) << "never stored";
    EXPECT_TRUE(stored.vibrationOn());

    const auto written = pp::openMemoryPrefs();
    Profile ours(*written);
    ours.setName(" Ann ");
    ours.setLevel(10);
    ours.setStars(9);
    ours.setCoins(67);
    ours.setCountry("Germany");
    // Given in capitals on purpose: the setter lower-cases it, and the entry must come out as the
    // "de" read above.
    ours.setCountryCode("DE");
    ours.setRankingPosition(12);
    ours.setPositionChanged(true);
    ours.setStartingGoodsGiven(true);
    ours.setPendingStars(0);
    ours.setLastChestLevel(10);
    ours.setHints(6);
    ours.setFreezes(4);
    ours.setStarChestsOpened(1);
    ours.setPacksRevealed(2);
    ours.setPackProgress(37.5f);
    ours.setVideosLeft(10);
    ours.setVideoPackRefilledAtMs(1734900000000.25);
    ours.setFreeTimeTakenAtMs(1734800000000.0);
    // Stores the zero stamp through the call that fills in a default. The store is still without
    // that key here, so the default is written.
    ours.storeFreeCoinStampIfUnset();
    ours.setSavedLevelSeconds(90);
    ours.setSavedLevelStars(3);
    ours.setVibrationOn(true);

    const auto expected = file->entries();
    const auto actual = written->entries();
    // Stops the test on a difference in size, since the loop indexes both lists by the length of
    // the expected one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key);
        // Entries are paired by position, so both stores must list their keys in the same order as
        // well as hold the same ones.
        EXPECT_EQ(actual[i].key, expected[i].key);
        EXPECT_EQ(actual[i].value.type, expected[i].value.type);
        // All the value's members are compared whatever its type, so a setter must also leave the
        // members its type does not use equal to those read from the file.
        EXPECT_EQ(actual[i].value.i, expected[i].value.i);
        EXPECT_EQ(actual[i].value.f, expected[i].value.f);
        EXPECT_EQ(actual[i].value.text, expected[i].value.text);
    }
    std::filesystem::remove_all(dir);
}

// ---- the snapshot's vectors

TEST_F(ProfileTest, Vector3IsThreeFloatsUnderSuffixedKeys) {
    // Save and Load take no store; the checks through prefs() show that they work on the engine's.
    // The key itself gets no entry, only its three suffixed forms do.
    Save::saveVector3("7_3_position", {1.5f, 4.5f, -0.8f});

    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positionx"), 1.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positiony"), 4.5f);
    EXPECT_FLOAT_EQ(prefs().getFloat("7_3_positionz"), -0.8f);
    EXPECT_FALSE(prefs().has("7_3_position"));
    EXPECT_EQ(Load::loadVector3("7_3_position"), pp::Vec3(1.5f, 4.5f, -0.8f));

    Load::deleteVector3("7_3_position");
    // An empty store proves that the delete removed all three parts and that the load before it
    // added nothing.
    EXPECT_TRUE(prefs().entries().empty());
}

// The x entry alone decides whether a vector is present. Under "ky" the stored y and z are ignored
// and the result is (0, 0, 0) rather than (0, 2, 3).
TEST_F(ProfileTest, Vector3WithoutItsXEntryIsAbsentAndNotDeleted) {
    prefs().setFloat("kyy", 2.0f);
    prefs().setFloat("kyz", 3.0f);
    prefs().setFloat("k2x", 5.0f);  // x alone: y and z read as 0

    EXPECT_EQ(Load::loadVector3("ky"), pp::Vec3(0.0f));
    EXPECT_EQ(Load::loadVector3("k2"), pp::Vec3(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(Load::loadVector3("never"), pp::Vec3(0.0f));

    // The delete applies the same test on x as the load, so y and z without an x stay in the
    // store.
    Load::deleteVector3("ky");
    EXPECT_TRUE(prefs().has("kyy"));
    EXPECT_TRUE(prefs().has("kyz"));
}

// ---- the typed fields

TEST_F(ProfileTest, CountsReadZeroWhenMissingOrOfAnotherType) {
    // Runs each whole-number field through the same steps by way of member pointers. Level is left
    // out because it reads 1 when missing, and PackProgress because it is a float.
    struct Case {
        Field field;
        std::function<int(const Profile&)> get;
        std::function<void(Profile&, int)> set;
    };
    const std::vector<Case> cases = {
        {Field::Stars, &Profile::stars, &Profile::setStars},
        {Field::Coins, &Profile::coins, &Profile::setCoins},
        {Field::RankingPosition, &Profile::rankingPosition, &Profile::setRankingPosition},
        {Field::PendingStars, &Profile::pendingStars, &Profile::setPendingStars},
        {Field::LastChestLevel, &Profile::lastChestLevel, &Profile::setLastChestLevel},
        {Field::Hints, &Profile::hints, &Profile::setHints},
        {Field::Freezes, &Profile::freezes, &Profile::setFreezes},
        {Field::StarChestsOpened, &Profile::starChestsOpened, &Profile::setStarChestsOpened},
        {Field::PacksRevealed, &Profile::packsRevealed, &Profile::setPacksRevealed},
        {Field::VideosLeft, &Profile::videosLeft, &Profile::setVideosLeft},
        {Field::SavedLevelSeconds, &Profile::savedLevelSeconds, &Profile::setSavedLevelSeconds},
        {Field::SavedLevelStars, &Profile::savedLevelStars, &Profile::setSavedLevelStars},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(storedKey(c.field));
        // Each case starts from an empty store; otherwise the check for exactly one entry would
        // count the keys of the cases before it.
        prefs().removeAll();
        EXPECT_EQ(c.get(profile_), 0);

        c.set(profile_, 37);
        EXPECT_EQ(prefs().getInt(storedKey(c.field)), 37);
        EXPECT_EQ(prefs().entries().size(), 1u) << "one field, one key";
        EXPECT_EQ(c.get(profile_), 37);

        // Replaces the number with a text under the same key. The getter goes by the stored type
        // and does not parse, so "37" reads as 0.
        prefs().setText(storedKey(c.field), "37");
        EXPECT_EQ(c.get(profile_), 0);
    }
}

// A text has three outcomes: a missing key gives no value, a stored text gives itself, even when
// empty, and a value of another type gives the empty text. Callers that test only for presence
// will take the last one as present.
TEST_F(ProfileTest, TextsReadAbsentWhenMissingAndKeepTheEmptyText) {
    struct Case {
        Field field;
        std::function<std::optional<std::string>(const Profile&)> get;
        std::function<void(Profile&, std::string_view)> set;
    };
    const std::vector<Case> cases = {
        {Field::Name, &Profile::name, &Profile::setName},
        {Field::Country, &Profile::country, &Profile::setCountry},
        {Field::CountryCode, &Profile::countryCode, &Profile::setCountryCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(storedKey(c.field));
        prefs().removeAll();
        EXPECT_EQ(c.get(profile_), std::nullopt);
        c.set(profile_, "");
        EXPECT_EQ(c.get(profile_), "") << "the empty text is not absent";
        // Has no capitals, so the lower-casing done for the country code leaves it unchanged and
        // one text serves all three fields.
        c.set(profile_, "ab 12,5");
        EXPECT_EQ(c.get(profile_), "ab 12,5");
        prefs().setInt(storedKey(c.field), 3);
        EXPECT_EQ(c.get(profile_), "") << "present, of another type";
    }
}

// A stamp is kept as text, not as a number, and goes through the same parser as the tests at the
// end. An unreadable text and a missing key give the same absent result.
TEST_F(ProfileTest, StampsAreStoredAsTheirTextAndOnesThatDoNotReadAreAbsent) {
    struct Case {
        Field field;
        std::function<std::optional<double>(const Profile&)> get;
        std::function<void(Profile&, double)> set;
    };
    const std::vector<Case> cases = {
        {Field::VideoPackRefilledAt, &Profile::videoPackRefilledAtMs, &Profile::setVideoPackRefilledAtMs},
        {Field::FreeTimeTakenAt, &Profile::freeTimeTakenAtMs, &Profile::setFreeTimeTakenAtMs},
        {Field::FreeCoinTakenAt, &Profile::freeCoinTakenAtMs, &Profile::setFreeCoinTakenAtMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(storedKey(c.field));
        prefs().removeAll();
        EXPECT_EQ(c.get(profile_), std::nullopt);
        c.set(profile_, kStampMs);
        EXPECT_EQ(prefs().getText(storedKey(c.field)), "1734900000000.25");
        EXPECT_EQ(c.get(profile_), kStampMs);
        prefs().setText(storedKey(c.field), "1700000000000,5");  // a comma locale's writing
        EXPECT_EQ(c.get(profile_), 1700000000000.5);
        prefs().setText(storedKey(c.field), "not a stamp");
        EXPECT_EQ(c.get(profile_), std::nullopt);
    }
}

// A flag is on only for the whole number 1. Other non-zero numbers such as 2 are off, and so is
// the text "1", so code that stores a flag must write exactly that number.
TEST_F(ProfileTest, FlagsAreOnOnlyForWhatTheGameStoresForOn) {
    struct Case {
        const char* stored;
        std::function<void(pp::Prefs&, std::string_view)> prepare;
        bool on;
    };
    const std::vector<Case> cases = {
        {"missing", [](pp::Prefs&, std::string_view) {}, false},
        {"1", [](pp::Prefs& p, std::string_view k) { p.setInt(k, 1); }, true},
        {"0", [](pp::Prefs& p, std::string_view k) { p.setInt(k, 0); }, false},
        {"2", [](pp::Prefs& p, std::string_view k) { p.setInt(k, 2); }, false},
        {"a text", [](pp::Prefs& p, std::string_view k) { p.setText(k, "1"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        prefs().removeAll();
        c.prepare(prefs(), storedKey(Field::Sound));
        c.prepare(prefs(), storedKey(Field::Vibration));
        EXPECT_EQ(profile_.soundOn(), c.on);
        EXPECT_EQ(profile_.vibrationOn(), c.on);
    }
    // Switching off writes a 0 instead of removing the key. The entry has to remain, or the next
    // storeSoundDefaultIfUnset() would switch the sound on again.
    profile_.setSoundOn(false);
    profile_.setVibrationOn(true);
    EXPECT_EQ(prefs().getInt(storedKey(Field::Sound)), 0);
    EXPECT_EQ(prefs().getInt(storedKey(Field::Vibration)), 1);

    // The ranking's note is on for "yes" alone: the developer panel's "No" and "no" are off.
    for (const auto& [text, on] : std::vector<std::pair<const char*, bool>>{{"yes", true}, {"no", false}, {"No", false}}) {
        // This flag is kept as a text, unlike the two above, and the comparison is exact.
        prefs().setText(storedKey(Field::PositionChanged), text);
        EXPECT_EQ(profile_.positionChanged(), on) << text;
    }
    profile_.setPositionChanged(true);
    EXPECT_EQ(prefs().getText(storedKey(Field::PositionChanged)), "yes");
    profile_.setPositionChanged(false);
    EXPECT_EQ(prefs().getText(storedKey(Field::PositionChanged)), "no");
}

// The first half runs each call on an empty store, where sound and vibration become on, two stamps
// become 0 and the video clock takes the time passed in. The second half repeats most of them on a
// filled store, where they must change nothing.
TEST_F(ProfileTest, DefaultsAreStoredOnlyWhereNothingIsOfAnyType) {
    profile_.storeSoundDefaultIfUnset();
    profile_.storeVibrationDefaultIfUnset();
    profile_.storeFreeTimeStampIfUnset();
    profile_.storeFreeCoinStampIfUnset();
    profile_.startVideoPackClockIfUnset(kStampMs);
    EXPECT_TRUE(profile_.soundOn());
    EXPECT_TRUE(profile_.vibrationOn());
    EXPECT_EQ(profile_.freeTimeTakenAtMs(), 0.0);
    EXPECT_EQ(profile_.freeCoinTakenAtMs(), 0.0);
    EXPECT_EQ(profile_.videoPackRefilledAtMs(), kStampMs);

    // What is there stays, even a value that does not read.
    profile_.setSoundOn(false);
    prefs().setText(storedKey(Field::Vibration), "off");
    prefs().setText(storedKey(Field::FreeCoinTakenAt), "yesterday");
    // Passes a time five seconds later; the stamp must still be kStampMs at the end, so calling
    // this again does not restart the clock.
    profile_.startVideoPackClockIfUnset(kStampMs + 5000.0);
    profile_.storeSoundDefaultIfUnset();
    profile_.storeVibrationDefaultIfUnset();
    profile_.storeFreeCoinStampIfUnset();
    EXPECT_FALSE(profile_.soundOn());
    EXPECT_EQ(prefs().getText(storedKey(Field::Vibration)), "off");
    EXPECT_EQ(prefs().getText(storedKey(Field::FreeCoinTakenAt)), "yesterday");
    EXPECT_EQ(profile_.videoPackRefilledAtMs(), kStampMs);
}

// The 1 is supplied on reading: a missing level, a stored 0 and a value of another type all read
// as the first level, while the store keeps what it had.
TEST_F(ProfileTest, LevelReadsOneForNoneOrZeroWithoutStoringIt) {
    EXPECT_EQ(profile_.level(), 1);
    profile_.setLevel(0);
    EXPECT_EQ(profile_.level(), 1);
    prefs().setText(storedKey(Field::Level), "7");
    EXPECT_EQ(profile_.level(), 1);
    EXPECT_EQ(prefs().getText(storedKey(Field::Level)), "7") << "a read leaves the store alone";
    profile_.setLevel(7);
    EXPECT_EQ(profile_.level(), 7);
}

// Spending is an addition of a negative amount: 20 + 15 - 30 leaves 5.
TEST_F(ProfileTest, CoinsAddUpAndSpend) {
    profile_.setCoins(20);
    profile_.addCoins(15);
    profile_.addCoins(-30);
    EXPECT_EQ(profile_.coins(), 5);
}

// Only letters change, so "U1-X" becomes "u1-x", and the empty code is stored as an empty text
// rather than treated as absent.
TEST_F(ProfileTest, CountryCodeIsStoredLowerCasedAndForgottenWithTheCountry) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DE", "de"}, {"de", "de"}, {"Gb", "gb"}, {"", ""}, {"U1-X", "u1-x"}};
    for (const auto& [given, stored] : cases) {
        profile_.setCountryCode(given);
        EXPECT_EQ(profile_.countryCode(), stored) << given;
    }
    profile_.setCountry("Germany");
    profile_.forgetCountry();
    EXPECT_FALSE(profile_.country());
    EXPECT_FALSE(profile_.countryCode());
    // The country and its code are the only keys this test has stored, so an empty store shows
    // that forgetCountry() removes both entries and does not just blank them.
    EXPECT_TRUE(prefs().entries().empty());
}

TEST_F(ProfileTest, TwoProfilesShareTheStore) {
    // Created before the values are written, so it can see them only by reading the shared store
    // on each call. A copy taken at construction would fail here.
    Player other;
    profile_.setCoins(120);
    profile_.setName("Ann");
    EXPECT_EQ(other.coins(), 120);
    EXPECT_EQ(other.name(), "Ann");
}

TEST_F(ProfileTest, TheDeviceIdComesFromTheDeviceAndNeverFromTheStore) {
    Player player;
    player.setName("Ann");
    EXPECT_EQ(player.deviceId(), "id-1");
    // The single entry is the name; asking for the device id has not stored it.
    EXPECT_EQ(prefs().entries().size(), 1u);
}

// ---- the load at a scene's start

TEST_F(ProfileTest, LoadGivesAnEmptyProfileCoinsAndLevelOne) {
    startPlayerScene();
    EXPECT_EQ(profile_.coins(), 20);
    EXPECT_EQ(profile_.level(), 1);
    EXPECT_EQ(prefs().entries().size(), 2u) << "coins and level, the stars stay missing";
}

// The starting 20 coins go only to a profile without coins, level or stars. Any of these counts as
// progress, even -10 coins, and then only a missing level is filled in: stars alone end with 2
// entries, the stars and the level, and coins still read 0.
TEST_F(ProfileTest, LoadLeavesProgressAloneAndGivesALevelOnlyWhereNoneIs) {
    struct Case {
        const char* profile;
        std::function<void(Profile&)> prepare;
        int coins;
        std::size_t entries;
    };
    const std::vector<Case> cases = {
        {"coins", [](Profile& p) { p.setCoins(3); }, 3, 2},
        {"a level", [](Profile& p) { p.setLevel(4); }, 0, 1},
        {"stars only", [](Profile& p) { p.setStars(5); }, 0, 2},
        {"negative coins", [](Profile& p) { p.setCoins(-10); }, -10, 2},
        {"a level read first", [](Profile& p) { (void)p.level(); }, 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        prefs().removeAll();
        c.prepare(profile_);
        startPlayerScene();
        EXPECT_EQ(profile_.coins(), c.coins);
        EXPECT_GE(profile_.level(), 1);
        // Reads the raw entry beside the getter, because level() returns 1 even when nothing is
        // stored and could not show that the load wrote it.
        EXPECT_EQ(prefs().getInt(storedKey(Field::Level)), profile_.level()) << "the level is stored";
        EXPECT_EQ(prefs().entries().size(), c.entries);
    }
}

// The load judges progress by what the fields read as, not by which keys exist. Zero coins, a
// level kept as text and stars kept as a float all read as nothing, so the profile gets the full
// start.
TEST_F(ProfileTest, LoadTreatsZerosAndOtherTypesAsEmpty) {
    prefs().setInt(storedKey(Field::Coins), 0);
    prefs().setText(storedKey(Field::Level), "5");
    prefs().setFloat(storedKey(Field::Stars), 9.0f);
    startPlayerScene();
    EXPECT_EQ(profile_.coins(), 20);
    EXPECT_EQ(profile_.level(), 1);
}

// ---- statics: tables and helpers

TEST(StaticTables, LevelTimes) {
    // The table is indexed by level minus one. The samples sit around the changes: 60 s, then 30
    // s, from level 7 sixty seconds per level (7 gives 420, 19 gives 1140), and 1200 s from level
    // 20 on.
    ASSERT_EQ(pairpile::tune::kLevelTimes.size(), 112u);
    const std::vector<std::pair<int, int>> cases = {
        {1, 60}, {2, 30}, {6, 30}, {7, 420}, {8, 480}, {13, 780}, {19, 1140}, {20, 1200}, {21, 1200}, {112, 1200}};
    for (const auto& [level, seconds] : cases)
        EXPECT_EQ(pairpile::tune::kLevelTimes[level - 1], seconds) << "level " << level;
}

TEST(StaticTables, NewPacksLevel) {
    // The last sample ties the length to the spacing: from index 5 at level 82, 1108 further steps
    // of 20 give 82 + 22160 = 22242 at index 1113.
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
    // Between two thousands the counter shows the next one as its goal and the remainder is what
    // lies above the last: 1250 gives "1250/2000" and "250". For INT_MAX the goal 2147484000 no
    // longer fits an int, so it needs a wider type.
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

// The stamp counts whole ticks of 100 ns, 10,000 to the millisecond, rounding down. 150 ns past 1
// ms is one tick, 1.0001, while 150 ns before the epoch becomes minus two ticks, -0.0002; cutting
// towards zero would give -0.0001.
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
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since values such as 0.0001 have no
    // exact binary form.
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
    // Fetched again after the load: the reference taken above belongs to the scene that has been
    // replaced and must not be used from here on.
    const PlayState& next = testing_support::play();
    EXPECT_EQ(next.stars, 0);
    EXPECT_FALSE(next.hintFlying);
    EXPECT_FALSE(next.edge.left);
}

TEST_F(ProfileTest, DoorSlotReadsNoneOnceItsObjectIsDestroyed) {
    engine_.addScene(2, [](pp::Scene& s) {
        s.create("7");
        // Gives the scene's table a pointer to a Doors component without parts, which is enough
        // for placing an object and reading the slot.
        pairpile::pileTable(s).doors = &s.create("floor").add<pairpile::Doors>(pairpile::Doors::Parts{});
    });
    engine_.loadSceneNow(2);
    pp::Object* seven = engine_.scene()->find("7");
    ASSERT_NE(seven, nullptr);
    testing_support::doors().place(pairpile::Doors::Side::Left, *seven);
    EXPECT_EQ(dumpStatics(engine_)["GameStaticClass"]["objectInLeftDoor"], "7");

    engine_.scene()->destroy(*seven);
    // A frame runs between the destroy and the checks, so the test promises an empty slot from the
    // next frame on, not directly after the call. The pointer seven must not be used any more.
    engine_.frame(0.02);
    EXPECT_EQ(testing_support::doors().left(), nullptr);
    EXPECT_TRUE(dumpStatics(engine_)["GameStaticClass"]["objectInLeftDoor"].is_null());
}

TEST_F(ProfileTest, DumpListsEveryFieldButTheTables) {
    // No scene has been loaded, so the dump must list its fields without any play state to read
    // them from.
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

    // A float 1.7 widened to double is 1.7000000476837158, which would fail this exact comparison.
    // The dump therefore has to give the short decimal value.
    EXPECT_EQ(game["magnetDistance"].get<double>(), 1.7) << "floats dump as written";
    EXPECT_EQ(game["LevelProgressStart"].get<double>(), 0.085);
    EXPECT_EQ(game["bonuseStopTime"], 20);
    EXPECT_EQ(statics["fistStartGame"], true);
    EXPECT_EQ(statics["timePauseFreeCoin"].get<double>(), 2.16e7);
}

// ---- time-stamp texts

TEST(TimeStampText, WritesFifteenSignificantDigitsWithoutTrailingZeros) {
    // Thirteen digits before the point leave room for two after it, so .123456 is cut to .12,
    // while a short number like 1500.25 is written whole.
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
        // Compares texts, not numbers, because the input may have lost digits:
        // 1734900000000.123456 does not come back, but its text ".12" form must stay the same when
        // read and written again.
        EXPECT_EQ(formatTimeStamp(*back), text) << "the text reads back as the same number";
    }
    // These values fit in fifteen digits, so here the number itself must survive the trip exactly.
    for (const double ms : {kStampMs, 1500.25, 0.0, -2500.5, 1734900000000.0}) {
        EXPECT_EQ(parseTimeStamp(formatTimeStamp(ms)), ms) << ms;
    }
}

// A single comma counts as the decimal point, so "12,5" is 12.5 and not 125. Spaces around the
// number, a trailing point and an exponent in either case are accepted too.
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

// The whole text must be one finite decimal number. A second separator is refused, so "1,700,000"
// is not read as grouped thousands, and "1e999" is refused for overflowing rather than read as
// infinity.
TEST(TimeStampText, RefusesMalformedStamps) {
    for (const char* text : {"", "   ", "abc", "1e999", "-1e999", "NaN", "nan", "inf", "-Infinity", "12.5x", "x12",
                             "1,700,000", "1,5.0", "1.2.3", "0x10", "+", "-", ",", "."})
        EXPECT_EQ(parseTimeStamp(text), std::nullopt) << '"' << text << '"';
}

TEST(TimeStampText, IgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the text setlocale returns may be overwritten by the next call to
    // it. The copy is needed to restore the locale below.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma locale installed";
    char printed[16];
    // Serves as a control: printf follows the locale, so "1,5" shows that the comma was really in
    // force while the stamps were written and read.
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const std::string localePrinted = printed;
    const std::string text = formatTimeStamp(kStampMs);
    const auto back = parseTimeStamp("1500.25");
    // The locale belongs to the whole process, so it is restored before any check. A failing
    // ASSERT leaves the test at once and would otherwise pass the comma on to later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(localePrinted, "1,5") << "the locale did not take";
    EXPECT_EQ(text, "1734900000000.25");
    EXPECT_EQ(back, 1500.25);
}

TEST_F(ProfileTest, NowTimeStampFollowsTheDeviceClock) {
    EXPECT_EQ(nowTimeStampText(), "1734900000000.25");
    // Moving the clock shows in the very next call, so the time is read from the device each time
    // and not kept from the first one.
    device().setClockMs(1500.0);
    EXPECT_DOUBLE_EQ(nowMs(), 1500.0);
}

} // namespace
} // namespace pairpile
