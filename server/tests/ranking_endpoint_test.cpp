// The ranking requests over HTTP: answers, JSON shapes, hidden device ids, refusals, rate limits and
// many clients at once.
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

namespace pairpile::server::testing {
namespace {

using json = nlohmann::json;

// Runs a server on a local port and checks its answers to real HTTP requests for a player's
// position and for the two ranking lists. A test first adjusts the limits in the shared settings,
// then calls start(), because the server is built from those settings. The helpers each open a
// fresh connection and post a player record. Both kinds of request save that record before
// answering, so even asking for the lists adds or updates the caller, and the expected sizes and
// positions count it.
class RankingEndpointTest : public ::testing::Test {
protected:
    // Packs up to level 1000: the levels these tests claim are within what the server has.
    RankingEndpointTest() : settings_(testSettings(dir_)) { dir_.write("packs/levelPack_981.pak", "pack"); }
    // Kept out of the constructor so that a test can change settings_ first. Until it runs server_
    // is null, and position() and lists() dereference it.
    void start() { server_ = std::make_unique<RunningServer>(settings_); }

    // Saves the record and returns the body read as a number. The status check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value, so after a refusal
    // std::stoll still runs and throws if the body does not start with a number.
    std::int64_t position(const std::string& id, int level, int star, const std::string& code = "de") {
        Client client(server_->port());
        const auto r = postPlayer(client, record("getChangedPosition", id, level, star, code));
        EXPECT_EQ(r.result(), http::status::ok) << r.body();
        return std::stoll(r.body());
    }

    // The plain json type sorts object keys, so the result serves for looking up values but not
    // for checking the order in which they were sent.
    json lists(const std::string& id, int level, int star, const std::string& code = "de") {
        Client client(server_->port());
        const auto r = postPlayer(client, record("getGlobalAndLocalPosition", id, level, star, code));
        EXPECT_EQ(r.result(), http::status::ok) << r.body();
        EXPECT_EQ(r[http::field::content_type], "application/json");
        return json::parse(r.body());
    }

    // Declared first because the constructor passes it to testSettings(). Members are destroyed in
    // reverse order, so the server is gone before its settings and directory.
    ScratchDir dir_;
    Settings settings_;
    std::unique_ptr<RunningServer> server_;
};

TEST_F(RankingEndpointTest, ChangedPositionAnswersTheGlobalPositionAsADecimal) {
    settings_.rateDevice = 1000;
    start();
    EXPECT_EQ(position("alice", 10, 5), 1);
    EXPECT_EQ(position("bob", 12, 0), 1);
    EXPECT_EQ(position("carol", 10, 5), 2);  // shares with alice
    // The same score as before, but bob has since gone ahead with level 12, so alice is now
    // second.
    EXPECT_EQ(position("alice", 10, 5), 2);
    // Three players are ahead and two of them share position 2, so the next position is 4, not 3.
    // The different country does not matter to the global position.
    EXPECT_EQ(position("dave", 3, 0, "fr"), 4);
}

TEST_F(RankingEndpointTest, ListsHaveTheGamesShapeAndHideOtherDeviceIds) {
    settings_.rateDevice = 1000;
    start();
    std::vector<std::string> ids;
    // Levels fall from 50 to 36, so device-i stands at global position i + 1, and the odd numbers
    // form the French list.
    for (int i = 0; i < 15; ++i) {
        ids.push_back("device-" + std::to_string(i));
        position(ids.back(), 50 - i, 0, i % 2 ? "fr" : "de");
    }
    Client client(server_->port());
    // Level 37 is 50 - 13, the score device-13 already has, so asking leaves it at position 14.
    const auto r = postPlayer(client, record("getGlobalAndLocalPosition", "device-13", 37, 0, "fr"));
    ASSERT_EQ(r.result(), http::status::ok);
    // Key order as the game's reader expects it.
    EXPECT_EQ(r.body().find("{\"Global\":["), 0u) << r.body();
    EXPECT_NE(r.body().find("],\"Local\":["), std::string::npos);
    // ordered_json keeps the keys as they were sent. Plain json would sort them and the comparison
    // with keys below would fail.
    const auto answer = nlohmann::ordered_json::parse(r.body());

    const auto& global = answer["Global"];
    ASSERT_EQ(global.size(), 14u);  // top ten, then 11..12 above, the caller 13, 14 below
    const std::vector<std::string> keys = {"playerId", "name",        "level",   "star",
                                           "coins",    "country",     "countryCode", "position"};
    std::set<std::string> opaque;
    for (std::size_t i = 0; i < global.size(); ++i) {
        const auto& row = global[i];
        std::vector<std::string> rowKeys;
        for (const auto& [key, value] : row.items()) rowKeys.push_back(key);
        EXPECT_EQ(rowKeys, keys);
        EXPECT_TRUE(row["level"].is_number_integer());
        EXPECT_TRUE(row["position"].is_number_integer());
        const auto position = row["position"].get<int>();
        // Position 11 lies between the top ten and the two rows above the caller, so it is left
        // out: row 9 has position 10, row 10 has position 12 and row 13 has position 15.
        EXPECT_EQ(position, i < 10 ? static_cast<int>(i) + 1 : static_cast<int>(i) + 2);
        const auto id = row["playerId"].get<std::string>();
        if (position == 14) {
            EXPECT_EQ(id, "device-13");  // the caller sees its own id
        } else {
            EXPECT_EQ(id.size(), 32u);
            EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
            opaque.insert(id);
        }
    }
    EXPECT_EQ(opaque.size(), 13u);  // one distinct stand-in per player
    for (const auto& other : ids) {
        if (other == "device-13") continue;
        // The quotes make this match a whole id; without them device-1 would be found inside
        // device-13. The search covers the full body, so the local list is checked too.
        EXPECT_EQ(r.body().find("\"" + other + "\""), std::string::npos) << other;
    }

    // Stand-ins are stable: the same player is shown with the same id to every caller.
    const auto again = lists("device-0", 50, 0);
    // Row 1 is device-1 in both answers, asked for once by device-13 and once by device-0.
    EXPECT_EQ(again["Global"][1]["playerId"], global[1]["playerId"]);

    const auto& local = answer["Local"];
    ASSERT_EQ(local.size(), 7u);  // the fr players device-1, 3, ..., 13
    for (std::size_t i = 0; i < local.size(); ++i) {
        EXPECT_EQ(local[i]["countryCode"], "fr");
        EXPECT_EQ(local[i]["position"], static_cast<int>(i) + 1);
    }
    EXPECT_EQ(local.back()["playerId"], "device-13");
}

TEST_F(RankingEndpointTest, NamesWithQuotesAndSqlComeBackLiterally) {
    start();
    const std::string name = "Bobby\"'); DELETE FROM players; --";
    auto tricky = record("getChangedPosition", "tricky", 9, 9);
    // The first 24 characters still hold both kinds of quote, the closing bracket and the
    // semicolon.
    tricky["name"] = name.substr(0, 24);
    // Decoding the form twice would turn %26 into &, and an & sent unescaped would end the field
    // early.
    tricky["country"] = "O'Land \"quoted\" %26 & =";
    Client client(server_->port());
    ASSERT_EQ(postPlayer(client, tricky).result(), http::status::ok);
    const auto answer = lists("other", 2, 1);
    ASSERT_EQ(answer["Global"].size(), 2u);
    EXPECT_EQ(answer["Global"][0]["name"], name.substr(0, 24));
    EXPECT_EQ(answer["Global"][0]["country"], "O'Land \"quoted\" %26 & =");
}

TEST_F(RankingEndpointTest, ANameWithControlCharactersIsCleanedAndAnswered) {
    start();
    auto player = record("getChangedPosition", "c1-name", 9, 9);
    // Two C1 control characters and a right-to-left override. In UTF-8 none of their bytes is
    // below 0x20, so a check for low bytes alone would miss them.
    player["name"] = "Ann\u0085\u009a\u202e";
    Client client(server_->port());
    ASSERT_EQ(postPlayer(client, player).result(), http::status::ok);
    const auto answer = lists("other", 2, 1);
    ASSERT_EQ(answer["Global"].size(), 2u);
    EXPECT_EQ(answer["Global"][0]["name"], "Ann");
}

TEST_F(RankingEndpointTest, RefusesBadRequestsAndStoresNothingFromThem) {
    settings_.rateDevice = 1000;
    start();
    // Level 99 with 99 stars would lead the ranking, so a record stored by mistake would show in
    // the list at the end.
    const auto good = record("getChangedPosition", "intruder", 99, 99);
    auto badLevel = good;
    badLevel["level"] = -1;
    auto unknown = good;
    unknown["requestName"] = "dropEverything";
    struct Case {
        std::string body;
        std::string contentType;
        http::status status;
    };
    const std::string form = "application/x-www-form-urlencoded";
    // The bodies go from missing or broken form data, through cut-off JSON and a bad percent
    // escape, to well-formed records with one wrong value and a repeated field. The last two rows
    // send a valid body, so only the content type can cause their refusal.
    for (const auto& c : std::vector<Case>{
             {"", form, http::status::bad_request},
             {"Name=x", form, http::status::bad_request},
             {"Player=", form, http::status::bad_request},
             {"Player=not%20json", form, http::status::bad_request},
             {"Player=%7B%22a%22%3A1", form, http::status::bad_request},
             {"Player=%zz", form, http::status::bad_request},
             {"Player=" + formEncode(badLevel.dump()), form, http::status::bad_request},
             {"Player=" + formEncode(unknown.dump()), form, http::status::bad_request},
             {"Player=" + formEncode(good.dump()) + "&Player=" + formEncode(good.dump()), form,
              http::status::bad_request},
             {"Player=" + formEncode(good.dump()), "application/json", http::status::unsupported_media_type},
             {"Player=" + formEncode(good.dump()), "text/plain", http::status::unsupported_media_type},
         }) {
        Client client(server_->port());
        const auto r = client.post("/handler_api.php/", c.body, c.contentType);
        EXPECT_EQ(r.result(), c.status) << c.body.substr(0, 80);
    }
    Client client(server_->port());
    EXPECT_EQ(client.get("/handler_api.php/").result(), http::status::method_not_allowed);

    // Over 16 KiB: refused before it is read.
    const auto big = client.post("/handler_api.php/", "Player=" + std::string(17 * 1024, 'x'));
    EXPECT_EQ(big.result(), http::status::payload_too_large);

    // This request stores honest itself, so exactly one row means that nothing above was kept.
    const auto answer = lists("honest", 1, 0);
    ASSERT_EQ(answer["Global"].size(), 1u);
    EXPECT_EQ(answer["Global"][0]["playerId"], "honest");
}

TEST_F(RankingEndpointTest, LimitsEachDeviceStrictly) {
    settings_.rateDevice = 5;
    start();
    Client client(server_->port());
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(postPlayer(client, record("getChangedPosition", "eager", 2, i)).result(), http::status::ok);
    // The sixth request carries star 9 while the accepted ones carried 0 to 4, so the list at the
    // end would show 9 if the refusal had been stored.
    const auto refused = postPlayer(client, record("getChangedPosition", "eager", 2, 9));
    EXPECT_EQ(refused.result(), http::status::too_many_requests);
    EXPECT_GE(std::stoi(std::string(refused[http::field::retry_after])), 1);
    // Another device behind the same address is not held back.
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "calm", 2, 1)).result(), http::status::ok);
    // The refused request did not count as a record.
    EXPECT_EQ(lists("calm", 2, 1)["Global"][0]["star"], 4);
}

TEST_F(RankingEndpointTest, LimitsEachAddressGenerously) {
    settings_.rateAddress = 20;
    start();
    Client client(server_->port());
    int accepted = 0;
    Response last;
    for (int i = 0; i < 25; ++i) {
        // A new id each time keeps every device at one request, so the limit per device cannot be
        // what refuses them.
        last = postPlayer(client, record("getChangedPosition", "nat-" + std::to_string(i), 2, 1));
        if (last.result() == http::status::ok) ++accepted;
    }
    EXPECT_EQ(accepted, 20);
    EXPECT_EQ(last.result(), http::status::too_many_requests);
    EXPECT_FALSE(last[http::field::retry_after].empty());
    // Sent from the address that has just used up its allowance.
    EXPECT_EQ(client.get("/health").result(), http::status::ok);  // health checks are never limited
}

TEST_F(RankingEndpointTest, LimitsNewPlayersPerAddressAndCapsTheStore) {
    // Three new players from the first address and one from the second fill the store of four, so
    // both limits are reached in one test.
    settings_.rateNewPlayers = 3;
    settings_.maxPlayers = 4;
    start();
    // Different loopback addresses let one machine appear as several callers.
    Client client(server_->port(), "127.0.0.2");
    // All three have the same score and share position 1. That is why made-up-0 is answered 1
    // again later, although it then sends fewer stars: a lower save keeps the stored score.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(postPlayer(client, record("getChangedPosition", "made-up-" + std::to_string(i), 2, 1)).result(),
                  http::status::ok);
    // Made-up ids buy nothing more: the address has had its new players for the hour.
    const auto refused = postPlayer(client, record("getGlobalAndLocalPosition", "made-up-3", 2, 1));
    EXPECT_EQ(refused.result(), http::status::too_many_requests);
    EXPECT_GE(std::stoi(std::string(refused[http::field::retry_after])), 60);
    // Players it already has are served, and another address may bring its own.
    EXPECT_EQ(postPlayer(client, record("getChangedPosition", "made-up-0", 2, 0)).body(), "1");
    Client other(server_->port(), "127.0.0.3");
    EXPECT_EQ(postPlayer(other, record("getChangedPosition", "neighbour", 1, 0)).result(), http::status::ok);

    // The store holds four players: a fifth is told so, the four go on.
    Client third(server_->port(), "127.0.0.4");
    const auto full = postPlayer(third, record("getChangedPosition", "one-too-many", 1, 0));
    // A full store answers 503 rather than 429, since this address has not used up its own
    // allowance.
    EXPECT_EQ(full.result(), http::status::service_unavailable);
    EXPECT_EQ(full.body(), "the ranking holds as many players as it may\n");
    EXPECT_FALSE(full[http::field::retry_after].empty());
    // The neighbour is already stored, so it is served and may raise its score although the store
    // is full.
    EXPECT_EQ(lists("neighbour", 9, 9)["Global"].size(), 4u);
}

TEST_F(RankingEndpointTest, ManyClientsAtOnceLoseNoUpdate) {
    settings_.rateDevice = 1000;
    // All 100 clients share one address and send 400 requests, so the limits on requests, new
    // players and connections per address must all be out of the way.
    settings_.rateAddress = 1000000;
    settings_.rateNewPlayers = 1000;
    settings_.maxConnectionsPerAddress = 1000;
    settings_.threads = 4;
    start();
    constexpr int clients = 100;
    constexpr int rounds = 5;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // c is copied because the loop goes on changing it. The rest may be captured by reference,
        // as the threads are joined before those variables go away.
        threads.emplace_back([&, c] {
            // An exception leaving a thread's function would end the whole test program, so it is
            // counted as a failure instead.
            try {
                Client client(server_->port());
                for (int round = 2; round <= rounds; ++round) {  // from level 2: stars need a level won
                    const auto kind = round % 2 ? "getChangedPosition" : "getGlobalAndLocalPosition";
                    // The star stays at c while the level rises with each round, so each save is
                    // an improvement and the last one, at level 5, must be what remains.
                    const auto r = postPlayer(client, record(kind, "c" + std::to_string(c), round, c, c % 2 ? "fr" : "de"));
                    if (r.result() != http::status::ok) ++failures;
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures, 0);

    // Every client's last record is there: level `rounds`, star = its number, so c99 leads.
    const auto answer = lists("c0", rounds, 0, "de");
    // c0 repeats its own score and stands last at 100, so the top ten are followed by two rows
    // above it and its own, with none below.
    ASSERT_EQ(answer["Global"].size(), 10u + 3u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(answer["Global"][i]["level"], rounds);
        EXPECT_EQ(answer["Global"][i]["star"], clients - 1 - i);
        EXPECT_EQ(answer["Global"][i]["position"], i + 1);
    }
    EXPECT_EQ(answer["Global"].back()["playerId"], "c0");
    EXPECT_EQ(answer["Global"].back()["position"], clients);
    // The even numbers are the German players, 50 of them, and c0 has the fewest stars there too.
    EXPECT_EQ(answer["Local"].back()["position"], clients / 2);
}

}  // namespace
}  // namespace pairpile::server::testing
