// The picture registry: names map to flags, generated pictures, folders and files, and a name
// can never reach outside its folder.
#include "platform/render/pictures.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    EXPECT_EQ(pictures.pathOf("flags/de"), de);
    EXPECT_EQ(pictures.pathOf("flags/DE"), de);
    const auto flag = pictures.load("flags/de");
    // Stops the test here, since the checks below dereference the result.
    ASSERT_TRUE(flag);
    // Large enough to be drawn smaller, never blown up, at any window size.
    EXPECT_EQ(flag->width, 320);
    EXPECT_EQ(flag->height, 240);
    // Four bytes per pixel and no row padding: 320 * 240 * 4 = 307200.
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
