// The download panel's percentage, the support mail link, and how a pack's template entry
// becomes an object kind.
#include "level/support_mail.h"
#include "level/load_level_asset_by_url.h"
#include "level/pack_templates.h"
#include "platform/log.h"

#include <gtest/gtest.h>

using pairpile::mailtoUrl;
using pairpile::percentText;

// The 0.125 and 0.375 cases are exact in binary, so they are true ties: 12.5 goes down to 12 and
// 37.5 goes up to 38, the even neighbour both times. Rounding halves up would already fail with
// 13. A download at 0.999 reads 100 % before it is complete.
TEST(DownloadPercentage, RoundsToTheNearestWholeNumberWithHalvesToEven) {
    const struct {
        double fraction;
        const char* shown;
    } cases[] = {{0.0, "0 %"},     {0.125, "12 %"}, {0.375, "38 %"}, {0.37, "37 %"},
                 {0.005, "0 %"},   {0.015, "2 %"},  {0.999, "100 %"}, {1.0, "100 %"}};
    for (const auto& c : cases) EXPECT_EQ(percentText(c.fraction), c.shown) << c.fraction;
}

TEST(SupportMail, TheLinkForLevel57) {
    // The bare line feed in the subject has to come out as %0D%0A, the line break form mailto
    // links use.
    EXPECT_EQ(mailtoUrl("help@pairpile.example", "Error \n Level: 57", "Error on load level asset"),
              "mailto:help@pairpile.example?subject=Error%20%0D%0A%20Level%3A%2057"
              "&body=Error%20on%20load%20level%20asset");
}

TEST(SupportMail, NothingInTheTextsCanAddOrEndAField) {
    // The @ of the address stays as it is while & and = around it are escaped. The body already
    // holds \r\n, which must give one %0D%0A and not a second carriage return.
    const std::string url = mailtoUrl("a&cc=x@y.example", "s?&body=x#y", "100% = done\r\n&to=z");
    EXPECT_EQ(url, "mailto:a%26cc%3Dx@y.example?subject=s%3F%26body%3Dx%23y"
                   "&body=100%25%20%3D%20done%0D%0A%26to%3Dz");
    // Exactly the two fields the game writes.
    EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1);
    EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 1);
    EXPECT_EQ(url.find(' '), std::string::npos);
}

TEST(SupportMail, NonAsciiBytesArePercentEncoded) {
    // The letter ü is the two bytes C3 BC in UTF-8, and each byte gets its own escape, so the
    // expectation relies on this source being read as UTF-8.
    EXPECT_EQ(mailtoUrl("x@y.example", "Fehler ü", "é"), "mailto:x@y.example?subject=Fehler%20%C3%BC&body=%C3%A9");
}

namespace {

// Mass 0.5 and the sphere collider differ from the 1.0 and Hull expected for an unknown kind, so a
// test can tell a value taken from the kind from a fallback.
pairpile::ObjectCatalogue catalogue() {
    return pairpile::ObjectCatalogue::parse(R"({"kinds": [
        {"id": "ball", "mass": 0.5, "collider": "sphere", "friction": 0.4,
         "parts": [{"shape": "sphere", "size": [0.6, 0.6, 0.6], "color": [1, 0, 0]}]}]})",
                                            "test catalogue");
}

} // namespace

TEST(PackTemplateKind, TheKindFillsWhatTheTemplateLeavesOut) {
    const auto kinds = catalogue();
    pairpile::TemplateSpec tpl;
    tpl.kind = "ball";
    auto kind = pairpile::packKind(tpl, kinds, "41_1.tpl");
    ASSERT_TRUE(kind);
    EXPECT_FLOAT_EQ(kind->mass, 0.5f);
    EXPECT_EQ(kind->collider, pairpile::KindCollider::Sphere);
    ASSERT_EQ(kind->parts.size(), 1u);
    EXPECT_EQ(kind->parts[0].color, pp::Vec3(1, 0, 0));

    // Recoloured parts, another collider and mass replace the kind's; its friction stays.
    tpl.parts = {{"box", pp::Vec3(0.5f), 0.0f, pp::Vec3(0, 0, 1), pp::Vec3(0.0f), pp::Vec3(0.0f)}};
    tpl.collider = pairpile::TemplateCollider::Box;
    tpl.mass = 2.0f;
    kind = pairpile::packKind(tpl, kinds, "41_1.tpl");
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->parts.at(0).shape, "box");
    EXPECT_EQ(kind->parts.at(0).color, pp::Vec3(0, 0, 1));
    EXPECT_EQ(kind->collider, pairpile::KindCollider::Box);
    EXPECT_FLOAT_EQ(kind->mass, 2.0f);
    EXPECT_FLOAT_EQ(kind->friction, 0.4f);
}

TEST(PackTemplateKind, AnUnknownKindNeedsPartsOfItsOwn) {
    pp::log::init(false);
    // Earlier log lines are thrown away here, so that a match below can only come from this
    // packKind call.
    pp::log::drain();
    const auto kinds = catalogue();
    pairpile::TemplateSpec tpl;
    tpl.kind = "dragon";
    EXPECT_FALSE(pairpile::packKind(tpl, kinds, "41_7.tpl"));
    bool logged = false;
    for (const auto& line : pp::log::drain()) logged = logged || line.find("41_7.tpl") != std::string::npos;
    EXPECT_TRUE(logged);

    tpl.parts = {{"cone", pp::Vec3(0.4f), 0.0f, pp::Vec3(0, 1, 0), pp::Vec3(0.0f), pp::Vec3(0.0f)}};
    const auto kind = pairpile::packKind(tpl, kinds, "41_7.tpl");
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->parts.at(0).shape, "cone");
    // Neither the template nor the catalogue gives a mass or collider here, so these are
    // packKind's fallbacks.
    EXPECT_FLOAT_EQ(kind->mass, 1.0f);
    EXPECT_EQ(kind->collider, pairpile::KindCollider::Hull);
}
