// The settings that reach the window and the network: multisampling by name or by samples, a bad value
// logged once and taken as auto; the country lookup that follows the server.
#include "app/settings.h"
#include "platform/log.h"

#include <gtest/gtest.h>

namespace {

// The setter takes each of these values, even "lots"; judging them is left to multisampling(),
// which answers -1 for auto and for whatever it cannot use.
TEST(MultisamplingSetting, AutoOrSamplesAndAnythingElseIsAutoWithALogLine) {
    pp::log::init(false);
    const struct {
        const char* value;
        int samples;
        bool logged;
    } cases[] = {
        {"auto", -1, false}, {"0", 0, false}, {"4", 4, false}, {"8", 8, false},
        {"-2", -1, true},    {"2.5", -1, true}, {"lots", -1, true}, {"", -1, true},
    };
    EXPECT_EQ(pairpile::multisampling(pairpile::Settings{}), -1) << "the default is auto";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        pairpile::Settings settings;
        std::string error;
        ASSERT_TRUE(settings.set("msaa", c.value, error)) << error;
        // Empties the log first, so that the count below covers the multisampling() call alone and
        // not lines left by set() or an earlier case.
        pp::log::drain();
        EXPECT_EQ(pairpile::multisampling(settings), c.samples);
        EXPECT_EQ(pp::log::drain().size(), c.logged ? 1u : 0u);
    }
}

} // namespace

TEST(CountryLookupSetting, FollowsTheServerUnlessGivenItsOwnAddress) {
    // The two middle server rows differ only in the trailing slash and must give one address, with
    // no doubled or missing slash before "country". In the last row the geolocation value is used
    // whole, with nothing appended.
    const struct {
        const char* server;      // nullptr: the default
        const char* geolocation; // nullptr: the default
        const char* lookup;
    } cases[] = {
        {nullptr, nullptr, "http://127.0.0.1:8642/country"},
        {"https://play.example.org/", nullptr, "https://play.example.org/country"},
        {"https://play.example.org", nullptr, "https://play.example.org/country"},
        {"https://play.example.org/", "https://geo.example.net/where", "https://geo.example.net/where"},
    };
    for (const auto& c : cases) {
        // A null pointer cannot be made into a std::string, so "-" stands for a setting left at
        // its default.
        SCOPED_TRACE(std::string(c.server ? c.server : "-") + " " + (c.geolocation ? c.geolocation : "-"));
        pairpile::Settings settings;
        std::string error;
        if (c.server) ASSERT_TRUE(settings.set("server", c.server, error)) << error;
        if (c.geolocation) ASSERT_TRUE(settings.set("geolocation", c.geolocation, error)) << error;
        EXPECT_EQ(pairpile::countryLookupAddress(settings), c.lookup);
    }
}
