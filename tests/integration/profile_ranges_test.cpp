// A tampered profile at start: every value out of its range is brought back into it before the
// first scene reads it, with one log line naming them all, and nothing else in the store moves.
#include "support/run_driver.h"

#include "profile/keys.h"
#include "profile/profile_ranges.h"

#include <gtest/gtest.h>

using nlohmann::json;
using pairpile::Field;

namespace {

std::string key(Field id) { return std::string(pairpile::storedKey(id)); }

struct ProfileRanges : ::testing::Test {
    std::filesystem::path dir = testing_support::freshDataDir(
        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }
    testing_support::DriverRun run(const json& script) {
        return testing_support::runDriver(dir, script, {"--set", "server=http://127.0.0.1:9/", "--set",
                                                        "geolocation=http://127.0.0.1:9/country"});
    }
    // Stores `stored` (the driver's prefs step, after start), then starts the game again on it.
    testing_support::DriverRun restartOn(const json& stored) {
        const auto made = run({{"prefs", stored}, {"steps", json::array()}});
        EXPECT_EQ(made.status, 0) << made.err;
        const auto again = run({{"steps", json::array({{{"frames", 1}}, {{"dump", "menu"}}})}});
        EXPECT_EQ(again.status, 0) << again.err;
        return again;
    }
};

int lines(const std::string& log, const std::string& part) {
    int n = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
}

} // namespace

TEST_F(ProfileRanges, ValuesOutOfRangeAreBroughtBackAtStartWithOneLogLine) {
    struct Case {
        Field id;
        json stored;
        json expected;
    };
    const Case cases[] = {
        {Field::Coins, {{"int", -5}}, {{"int", 0}}},
        {Field::Level, {{"int", -1}}, {{"int", 1}}},
        {Field::Stars, {{"int", -7}}, {{"int", 0}}},
        {Field::PendingStars, {{"int", -1}}, {{"int", 0}}},
        {Field::Hints, {{"int", -2}}, {{"int", 0}}},
        {Field::Freezes, {{"int", -2147483647 - 1}}, {{"int", 0}}},
        {Field::VideosLeft, {{"int", -3}}, {{"int", 0}}},
        {Field::SavedLevelSeconds, {{"int", 2000000000}}, {{"int", 1200}}},
        {Field::SavedLevelStars, {{"int", -4}}, {{"int", 0}}},
        {Field::LastChestLevel, {{"int", 50000}}, {{"int", pairpile::kHighestLevel}}},
        {Field::PackProgress, {{"float", 1e30}}, {{"float", 100.0}}},
        {Field::FreeCoinTakenAt, {{"text", "-5"}}, {{"text", "0"}}},
    };
    json stored = {{key(Field::StartingGoodsGiven), {{"int", 1}}}};  // no starting goods on top
    for (const auto& c : cases) stored[key(c.id)] = c.stored;
    const auto r = restartOn(stored);
    ASSERT_EQ(r.dumps.size(), 1u);
    const json& prefs = r.dumps[0]["prefs"];
    for (const auto& c : cases) EXPECT_EQ(prefs[key(c.id)], c.expected) << key(c.id);
    EXPECT_EQ(r.dumps[0]["ui"]["texts"]["TextCoins"], "0");
    EXPECT_EQ(r.dumps[0]["ui"]["texts"]["TextLevel"], "1");
    EXPECT_EQ(lines(r.err, "out of range, brought back"), 1) << r.err;
    EXPECT_NE(r.err.find(key(Field::Coins) + ": -5 -> 0"), std::string::npos) << r.err;
}

TEST_F(ProfileRanges, TheHighestLevelAndAStampPastTheClocksEndAreCapped) {
    const auto r = restartOn({{key(Field::Level), {{"int", 2147483647}}},
                              {key(Field::FreeTimeTakenAt), {{"text", "1e300"}}}});
    ASSERT_EQ(r.dumps.size(), 1u);
    const json& prefs = r.dumps[0]["prefs"];
    EXPECT_EQ(prefs[key(Field::Level)]["int"], pairpile::kHighestLevel);
    EXPECT_EQ(r.dumps[0]["ui"]["texts"]["TextLevel"], std::to_string(pairpile::kHighestLevel));
    const double stamp = std::stod(prefs[key(Field::FreeTimeTakenAt)]["text"].get<std::string>());
    EXPECT_GT(stamp, 1.5e12);  // now, by the machine's clock
    EXPECT_LT(stamp, 253402300800000.0);
}

// A profile in range, at its edges, and values the rule leaves alone (a stamp that is no
// number, a key holding another type) are not written and log nothing.
TEST_F(ProfileRanges, AProfileInRangeIsLeftAsItIs) {
    const json stored = {{key(Field::StartingGoodsGiven), {{"int", 1}}},
                         {key(Field::Coins), {{"int", 0}}},
                         {key(Field::Level), {{"int", pairpile::kHighestLevel}}},
                         {key(Field::SavedLevelSeconds), {{"int", 1200}}},
                         {key(Field::PackProgress), {{"float", 100.0}}},
                         {key(Field::Stars), {{"text", "-3"}}},
                         {key(Field::FreeCoinTakenAt), {{"text", "yesterday"}}}};
    const auto r = restartOn(stored);
    ASSERT_EQ(r.dumps.size(), 1u);
    const json& prefs = r.dumps[0]["prefs"];
    for (const auto& [k, v] : stored.items()) EXPECT_EQ(prefs[k], v) << k;
    EXPECT_EQ(lines(r.err, "out of range"), 0) << r.err;
}
