// The machine's device id: kept across runs, restored from its copy when the id file is lost.
#include "platform/device.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Checks that a device id survives the loss of its file through a copy kept beside it, and that a
// new id appears only when both are unusable. Each idIn() call makes a new device object on the
// same path, standing in for another run of the program. The test damages the file, asks again,
// then compares the id, the files and the drained log lines.
std::string idIn(const fs::path& idFile) { return pp::makeSystemDevice(idFile.string())->deviceId(); }

// Gives an empty string for a missing or empty file, which then fails the comparison with an id.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

TEST(DeviceId, ALostOrUnreadableIdFileIsRestoredFromItsCopyAndOnlyANewIdIsNew) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("pairpile-device-id-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path idFile = dir / "device-id";
    const fs::path copy = dir / "device-id.copy";
    pp::log::init(false);
    pp::log::drain();

    const std::string id = idIn(idFile);
    EXPECT_EQ(firstLine(idFile), id);
    EXPECT_EQ(firstLine(copy), id) << "no copy kept beside the profile";
    EXPECT_EQ(idIn(idFile), id);
    // Drops what creating the first id may have logged, so the line counts below are exact.
    pp::log::drain();

    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
    };
    const Case cases[] = {
        {"id file deleted", [](const fs::path& f) { fs::remove(f); }},
        {"id file emptied", [](const fs::path& f) { std::ofstream(f, std::ios::trunc); }},
        {"id file garbage", [](const fs::path& f) { std::ofstream(f, std::ios::trunc) << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case relies on the previous one having restored the file. The streams are
        // temporaries, so the damage is on disk before the id is read.
        c.damage(idFile);
        EXPECT_EQ(idIn(idFile), id);
        EXPECT_EQ(firstLine(idFile), id) << "the id file was not restored";
        const auto lines = pp::log::drain();
        // Must stop the test on failure, since the next line indexes the list.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("restored"), std::string::npos) << lines[0];
    }

    // Nothing left to restore from: a new id, and a log line that says what it costs.
    std::ofstream(idFile, std::ios::trunc) << "x";
    fs::remove(copy);
    const std::string fresh = idIn(idFile);
    EXPECT_NE(fresh, id);
    const auto lines = pp::log::drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning: ")) << lines[0];
    EXPECT_NE(lines[0].find("new id"), std::string::npos) << lines[0];
    EXPECT_EQ(firstLine(copy), fresh);
    fs::remove_all(dir);
}
