// One game per data folder: a second one says so and leaves the first one's profile alone.
#include "platform/folder_lock.h"
#include "platform/prefs.h"
#include "support/run_driver.h"
#include "profile/keys.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

TEST(DataFolderLock, HeldUntilReleasedAndAgainAfterwards) {
    const auto dir = testing_support::freshDataDir("folder-lock");
    auto first = pp::FolderLock::take(dir);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->held());
    // Both takes happen in this one process, so the lock has to refuse a second holder here too,
    // not just one in another process.
    EXPECT_FALSE(pp::FolderLock::take(dir)) << "a second holder while the first holds it";
    first.reset();
    // The lock taken here is a temporary that ends with the statement, so the folder is free again
    // before it is removed.
    EXPECT_TRUE(pp::FolderLock::take(dir)) << "the folder stays locked after its holder let go";
    std::filesystem::remove_all(dir);
}

TEST(DataFolderLock, ASecondGameOnTheFolderSaysItIsRunningAndWritesNothing) {
    const auto dir = testing_support::freshDataDir("second-game");
    // The test itself stands in for the first game by holding the lock for as long as the driver
    // runs.
    const auto held = pp::FolderLock::take(dir);  // the first game
    ASSERT_TRUE(held);
    // Level 9 gives the second game something to store, so getting past the lock would show as a
    // prefs.db.
    const auto run = testing_support::runDriver(
        dir, nlohmann::json{{"prefs", {{std::string(pairpile::storedKey(pairpile::Field::Level)), {{"int", 9}}}}}, {"steps", {{{"frames", 2}}}}}, {"--scene", "0"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("already running"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "prefs.db")) << "the second game opened the profile";
    std::filesystem::remove_all(dir);
}
