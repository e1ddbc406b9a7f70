// Country lookup: the GeoIP databases for public callers, the setting for local ones, and the record.
#include "country_lookup.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pairpile::server::testing {
namespace {

// Tests the lookup by itself and then the answer at /country. Public addresses are looked up in
// two database files of the system, and that test is skipped when either is absent. Local
// addresses need no database: they get the country from the settings, or none. The endpoint tests
// run a server and call it over loopback, so their caller is a local one and the setting alone
// decides the answer.
const std::string v4Database = "/usr/share/GeoIP/GeoIP.dat";
const std::string v6Database = "/usr/share/GeoIP/GeoIPv6.dat";

TEST(CountryLookup, FindsPublicAddressesInTheDatabases) {
    if (!std::filesystem::exists(v4Database) || !std::filesystem::exists(v6Database))
        GTEST_SKIP() << "geoip-database is not installed";
    // The empty third argument leaves local callers without a country, which the last check of
    // this test relies on.
    const CountryLookup lookup(v4Database, v6Database, "");
    struct Case {
        const char* address;
        const char* code;
    };
    for (const auto& c : {Case{"8.8.8.8", "US"}, Case{"::ffff:8.8.8.8", "US"}, Case{"2001:4860:4860::8888", "US"},
                          Case{"193.99.144.80", "DE"}}) {
        const auto country = lookup.find(net::ip::make_address(c.address));
        ASSERT_TRUE(country) << c.address;
        EXPECT_EQ(country->code, c.code) << c.address;
        EXPECT_FALSE(country->name.empty());
        EXPECT_FALSE(country->continent.empty());
    }
    EXPECT_FALSE(lookup.find(net::ip::make_address("127.0.0.1")));  // local, and no country set
}

// With no database paths, the configured code is the one source of an answer. It is given as "de"
// and comes back as "DE", with the country's name and continent filled in.
TEST(CountryLookup, LocalAddressesGetTheConfiguredCountry) {
    const CountryLookup lookup("", "", "de");
    for (const char* local : {"127.0.0.1", "127.8.9.10", "10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1",
                              "169.254.3.4", "100.64.0.1", "::1", "fe80::1", "fd12:3456::1", "::ffff:192.168.0.9"}) {
        EXPECT_TRUE(CountryLookup::isLocal(net::ip::make_address(local))) << local;
        const auto country = lookup.find(net::ip::make_address(local));
        ASSERT_TRUE(country) << local;
        EXPECT_EQ(country->code, "DE");
        EXPECT_EQ(country->name, "Germany");
        EXPECT_EQ(country->continent, "Europe");
    }
    for (const char* public_ : {"172.32.0.1", "192.169.0.1", "100.128.0.1", "8.8.8.8", "2001:db8::1"})
        EXPECT_FALSE(CountryLookup::isLocal(net::ip::make_address(public_))) << public_;
    // A bad setting fails at construction, not at the first lookup: neither an unassigned
    // two-letter code nor a country name is taken.
    EXPECT_THROW(CountryLookup("", "", "XX"), std::runtime_error);
    EXPECT_THROW(CountryLookup("", "", "Germany"), std::runtime_error);
}

TEST(CountryEndpoint, AnswersTheFifteenFieldRecord) {
    ScratchDir dir;
    auto settings = testSettings(dir);
    settings.country = "DE";
    RunningServer server(settings);
    Client client(server.port());
    const auto r = client.get("/country");
    ASSERT_EQ(r.result(), http::status::ok);
    EXPECT_EQ(r[http::field::content_type], "application/json");
    // ordered_json keeps the fields as they were sent, so comparing the key list below checks
    // their order as well as their names.
    const auto record = nlohmann::ordered_json::parse(r.body());
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
        // Numbers such as lat and lon must be sent as strings too.
        EXPECT_TRUE(value.is_string()) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"businessName", "businessWebsite", "city", "continent", "country",
                                              "countryCode", "ipName", "ipType", "isp", "lat", "lon", "org", "query",
                                              "region", "status"}));
    EXPECT_EQ(record["country"], "Germany");
    EXPECT_EQ(record["countryCode"], "DE");
    EXPECT_EQ(record["query"], "127.0.0.1");
    EXPECT_EQ(record["status"], "success");
    EXPECT_EQ(client.post("/country", "x=1").result(), http::status::method_not_allowed);
}

// This test sets no country, so the loopback caller has none. The error still carries a JSON body,
// whose status field says "fail" where a found country says "success".
TEST(CountryEndpoint, UnknownCountryIsAnHttpError) {
    ScratchDir dir;
    RunningServer server(testSettings(dir));
    Client client(server.port());
    const auto r = client.get("/country");
    EXPECT_EQ(r.result(), http::status::not_found);
    EXPECT_EQ(nlohmann::json::parse(r.body())["status"], "fail");
}

}  // namespace
}  // namespace pairpile::server::testing
