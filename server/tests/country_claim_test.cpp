// The country stored with a save: the server's own lookup wins over a differing claim where it knows the
// caller's address; on the LAN, or where it does not know the address, the claim stands.
#include "content_bounds.h"
#include "country_lookup.h"
#include "opaque_id.h"
#include "rank_index.h"
#include "ranking.h"
#include "ranking_endpoint.h"
#include "rate_limiter.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace pairpile::server::testing {
namespace {

const std::string v4Database = "/usr/share/GeoIP/GeoIP.dat";
const std::string v6Database = "/usr/share/GeoIP/GeoIPv6.dat";

TEST(CountryClaim, TheLookupWinsWhereItKnowsTheCaller) {
    if (!std::filesystem::exists(v4Database) || !std::filesystem::exists(v6Database))
        GTEST_SKIP() << "geoip-database is not installed";
    ScratchDir dir;
    Ranking ranking(openSqlitePlayerRecords((dir.path() / "ranking.db").string(), {}, {.create = true}),
                    makeMemoryRankIndex());
    const OpaqueIds ids(OpaqueIds::randomKey());
    RateLimiter perDevice(1000), newPlayers(1000, std::chrono::hours(1));
    const CountryLookup countries(v4Database, v6Database, "FR");  // what the LAN is told, not known
    ContentBounds bounds((std::filesystem::create_directories(dir.path() / "packs"), dir.path() / "packs"));
    RankingEndpoint endpoint(ranking, ids, perDevice, newPlayers, countries, bounds);

    const struct {
        const char* from;
        const char* claimedName;
        const char* claimedCode;
        const char* storedName;
        const char* storedCode;
    } cases[] = {
        {"193.99.144.80", "United States", "us", "Germany", "de"},  // a German address heading the US board
        {"::ffff:193.99.144.80", "United States", "US", "Germany", "de"},
        {"2001:4860:4860::8888", "Germany", "de", "United States", "us"},
        {"193.99.144.80", "", "", "Germany", "de"},                  // no claim at all
        {"193.99.144.80", "Deutschland", "de", "Deutschland", "de"},  // the same country in other words
        {"192.168.1.20", "Italy", "it", "Italy", "it"},              // the LAN: the claim stands
        {"127.0.0.1", "Italy", "it", "Italy", "it"},
        {"2001:db8::1", "Italy", "it", "Italy", "it"},               // unknown to the lookup
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const auto id = "device-" + std::to_string(++n);
        auto player = record("getGlobalAndLocalPosition", id, 5, 0, c.claimedCode);
        player["country"] = c.claimedName;
        Request request{http::verb::post, "/handler_api.php/", 11};
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = "Player=" + formEncode(player.dump());
        request.prepare_payload();
        const auto reply = std::get<TextReply>(endpoint.serve(request, Peer{net::ip::make_address(c.from)}));
        ASSERT_EQ(reply.result(), http::status::ok) << reply.body();
        const auto lists = nlohmann::json::parse(reply.body());
        // The caller's own row in its local list: the list of the country stored.
        bool found = false;
        for (const auto& row : lists["Local"]) {
            if (row["playerId"] != id) continue;
            found = true;
            EXPECT_EQ(row["country"], c.storedName);
            EXPECT_EQ(row["countryCode"], c.storedCode);
        }
        EXPECT_TRUE(found) << reply.body();
    }
}

}  // namespace
}  // namespace pairpile::server::testing
