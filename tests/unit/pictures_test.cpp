// The picture registry: names map to flags, generated pictures, folders and files, and a name
// can never reach outside its folder.
#include "content/pictures.h"
#include "platform/render/pictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace {

TEST(Pictures, NamesCannotLeaveTheirFolder) {
    const struct {
        const char* name;
        // A dot may sit inside a part, as in coin-2.x, but a part that is just . or .. is refused.
        // So are the empty parts left by a leading, doubled or trailing slash.
        bool valid;
    } cases[] = {
        {"flags/de", true},        {"UI/white_bg", true},    {"UI/icons/coin-2.x", true},
        {"", false},               {"/etc/passwd", false},   {"../secret", false},
        {"flags/../../etc/x", false}, {"flags/..", false},   {"flags/./de", false},
        {"flags//de", false},      {"flags/de/", false},     {"flags/d e", false},
        {"flags\\..\\x", false},   {"flags/de%2f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pp::Pictures::validName(c.name), c.valid) << c.name;
    pp::Pictures pictures;
    // The lookups must refuse such names themselves, without the caller running validName first.
    EXPECT_FALSE(pictures.pathOf("flags/../../../etc/passwd"));
    EXPECT_FALSE(pictures.load("../../etc/passwd"));
}

TEST(Pictures, FlagsResolveByCountryCodeInEitherCase) {
    const std::string de = "/usr/share/iso-flags-png-320x240/de.png";
    ASSERT_TRUE(std::filesystem::exists(de)) << "iso-flags-png-320x240 is not installed (scripts/install-deps)";
    pp::Pictures pictures;
    pairpile::addGamePictures(pictures);
    EXPECT_EQ(pictures.pathOf("flags/de"), de);
    EXPECT_EQ(pictures.pathOf("flags/DE"), de);
    const auto flag = pictures.load("flags/de");
    ASSERT_TRUE(flag);
    // Large enough to be drawn smaller, never blown up, at any window size.
    EXPECT_EQ(flag->width, 320);
    EXPECT_EQ(flag->height, 240);
    EXPECT_EQ(flag->rgba.size(), 320u * 240u * 4u);
    EXPECT_FALSE(pictures.load("flags/qq"));  // no flag drawn for it
}

TEST(Pictures, GeneratedFilesAndLongestFolderWin) {
    pp::Pictures pictures;
    const auto white = pictures.load("UI/white_bg");
    ASSERT_TRUE(white);
    for (const auto byte : white->rgba) EXPECT_EQ(byte, 255);

    pictures.addFolder("UI", "/ui");
    pictures.addFolder("UI/icons", "/icons");
    EXPECT_EQ(pictures.pathOf("UI/panel"), "/ui/panel.png");
    // Both folders match this name. The longer prefix wins and is cut off, otherwise the result
    // would be /ui/icons/coin.png.
    EXPECT_EQ(pictures.pathOf("UI/icons/coin"), "/icons/coin.png");
    // An entry for the exact name beats both folders, and its path is used as given, with no .png
    // appended.
    pictures.addFile("UI/icons/coin", "/elsewhere/gold.png");
    EXPECT_EQ(pictures.pathOf("UI/icons/coin"), "/elsewhere/gold.png");
    EXPECT_FALSE(pictures.load("UI/icons/coin")) << "a missing file reads as none";

    // Four different channel values, so swapped channels would fail the comparison below.
    pictures.addGenerated("UI/dot", [] { return pp::Picture{1, 1, {10, 20, 30, 40}}; });
    const auto dot = pictures.load("UI/dot");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->rgba, (std::vector<std::uint8_t>{10, 20, 30, 40}));
}

} // namespace

// Pictures the game draws on the CPU at every start are kept on disk for the next one, for the
// build that drew them; a broken file is drawn again, and only what is marked is kept.
TEST(Pictures, DrawnPicturesAreKeptOnDiskForTheNextStart) {
    const auto dir = std::filesystem::temp_directory_path() / ("pairpile-picture-cache-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    ::setenv("PAIRPILE_PICTURE_CACHE", dir.c_str(), 1);
    int drawn = 0;
    const auto draw = [&drawn] {
        ++drawn;
        pp::Picture p{3, 2, {}};
        for (int i = 0; i < 6; ++i) p.rgba.insert(p.rgba.end(), {std::uint8_t(i * 40), 7, 9, 255});
        return p;
    };
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "test_kept.an-older-build.rgba") << "stale";
    const auto start = [&] {  // each a registry of its own, as at a new start of the game
        pp::Pictures pictures;
        pictures.addGenerated("test/kept", draw, true);
        pictures.addGenerated("test/not-kept", draw);
        return std::make_pair(pictures.load("test/kept"), pictures.load("test/not-kept"));
    };
    const auto first = start();
    ASSERT_TRUE(first.first && first.second);
    EXPECT_EQ(drawn, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "test_kept.an-older-build.rgba"));
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(dir)) files.push_back(f.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("test_kept."));

    const auto second = start();
    EXPECT_EQ(drawn, 3) << "the kept picture was drawn again";
    ASSERT_TRUE(second.first);
    EXPECT_EQ(second.first->width, 3);
    EXPECT_EQ(second.first->rgba, first.first->rgba);

    std::filesystem::resize_file(files[0], 10);  // cut short, as by a crash of another start
    const auto third = start();
    EXPECT_EQ(drawn, 5);
    ASSERT_TRUE(third.first);
    EXPECT_EQ(third.first->rgba, first.first->rgba);
    ::unsetenv("PAIRPILE_PICTURE_CACHE");
    std::filesystem::remove_all(dir);
}
