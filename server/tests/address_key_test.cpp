// Callers are counted by address, IPv6 by its /64: hopping between the addresses of one /64 buys
// nothing, neither requests nor new players.
#include "address_key.h"
#include "content_bounds.h"
#include "country_endpoint.h"
#include "country_lookup.h"
#include "health.h"
#include "opaque_id.h"
#include "pack_files.h"
#include "rank_index.h"
#include "ranking.h"
#include "ranking_endpoint.h"
#include "rate_limiter.h"
#include "routes.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace pairpile::server::testing {
namespace {

// An IPv4 address is its own key, also when it arrives mapped into IPv6. Other IPv6 addresses keep
// their first four groups, so a change in the fourth group gives a new key and a change after it
// does not.
TEST(AddressKey, GroupsIpv6ByItsSlash64) {
    const auto key = [](const char* text) { return addressKey(net::ip::make_address(text)); };
    EXPECT_EQ(key("203.0.113.7"), "203.0.113.7");
    EXPECT_NE(key("203.0.113.7"), key("203.0.113.8"));
    EXPECT_EQ(key("::ffff:203.0.113.7"), "203.0.113.7");
    EXPECT_EQ(key("2001:db8:1:2::1"), "2001:db8:1:2::/64");
    EXPECT_EQ(key("2001:db8:1:2:ffff:eeee:dddd:cccc"), key("2001:db8:1:2::1"));
    EXPECT_NE(key("2001:db8:1:3::1"), key("2001:db8:1:2::1"));
}

// The request handling of the server, called with peers that no loopback socket could have.
class OneSlash64Test : public ::testing::Test {
protected:
    // The comma expression creates the packs folder before PackFiles is given its path. The limits
    // are set apart so that each test meets only its own: 20 requests an address, 5 new players an
    // hour, and 1000 for perDevice_, far above what is sent here.
    OneSlash64Test()
        : packs_((std::filesystem::create_directories(dir_.path() / "packs"), dir_.path() / "packs")),
          ranking_(openSqlitePlayerRecords(":memory:"), makeMemoryRankIndex()),
          ids_(OpaqueIds::randomKey()),
          perDevice_(1000),
          newPlayers_(5, std::chrono::hours(1)),
          perAddress_(20),
          countries_("", "", ""),
          bounds_(dir_.path() / "packs"),
          endpoint_(ranking_, ids_, perDevice_, newPlayers_, countries_, bounds_),
          country_(countries_),
          routes_(packs_, endpoint_, country_, perAddress_, health_) {}

    // Hands the request straight to the routes with `from` as the peer, and returns only the
    // status.
    http::status send(http::verb verb, const std::string& target, const std::string& body, const std::string& from) {
        Request request{verb, target, 11};
        request.set(http::field::host, "a");
        if (!body.empty()) {
            request.set(http::field::content_type, "application/x-www-form-urlencoded");
            request.body() = body;
            // Sets Content-Length from the body, so it has to follow the assignment.
            request.prepare_payload();
        }
        const auto reply = routes_.handle(request, Peer{net::ip::make_address(from)});
        // The reply is a variant; the generic lambda reads the status from whichever kind it
        // holds.
        return std::visit([](const auto& r) { return r.result(); }, reply);
    }

    // Members are built in this order, not that of the initializer list: the folder comes before
    // what reads it, and the routes come last because they take the others.
    ScratchDir dir_;
    PackFiles packs_;
    Ranking ranking_;
    OpaqueIds ids_;
    RateLimiter perDevice_, newPlayers_, perAddress_;
    CountryLookup countries_;
    ContentBounds bounds_;
    RankingEndpoint endpoint_;
    CountryEndpoint country_;
    HealthChecks health_;
    Routes routes_;
};

// The packs folder is empty, so what counts as answered is any status but 429, not a pack
// delivered. Of 200 callers that differ only in the last group, 20 get through, the limit given to
// perAddress_.
TEST_F(OneSlash64Test, SharesOneRequestAllowance) {
    int answered = 0;
    for (int i = 1; i <= 200; ++i)
        if (send(http::verb::get, "/Plindo/levelPack_1.pak", "", "2001:db8:1:2::" + std::to_string(i)) !=
            http::status::too_many_requests)
            ++answered;
    EXPECT_EQ(answered, 20);
    // The neighbouring /64 still has its own allowance.
    EXPECT_NE(send(http::verb::get, "/Plindo/levelPack_1.pak", "", "2001:db8:1:3::1"), http::status::too_many_requests);
}

// Each post names a new player and comes from a different fifth group, still inside one /64.
// Fifteen posts stay under the 20 requests allowed, so the refusals after the fifth come from the
// new-player limit.
TEST_F(OneSlash64Test, SharesOneNewPlayerAllowance) {
    int stored = 0;
    for (int i = 1; i <= 15; ++i) {
        const auto body =
            "Player=" + formEncode(record("getChangedPosition", "fake-" + std::to_string(i), 2, 1).dump());
        if (send(http::verb::post, "/handler_api.php/", body, "2001:db8:1:2:" + std::to_string(i) + "::1") ==
            http::status::ok)
            ++stored;
    }
    EXPECT_EQ(stored, 5);
    // One more new player from another /64 is stored, so the limit is held by address and not for
    // the whole server.
    const auto body = "Player=" + formEncode(record("getChangedPosition", "elsewhere", 2, 1).dump());
    EXPECT_EQ(send(http::verb::post, "/handler_api.php/", body, "2001:db8:1:3::1"), http::status::ok);
}

}  // namespace
}  // namespace pairpile::server::testing
