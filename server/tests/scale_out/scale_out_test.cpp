// Several server processes on one PostgreSQL database and one Redis rank index. Runs when
// PAIRPILE_TEST_POSTGRES and PAIRPILE_TEST_REDIS name test services (server/scripts/test-services).
#include "ranking.h"
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <hiredis.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <map>
#include <tuple>

extern char** environ;

namespace pairpile::server::testing {
namespace {

using Rows = std::vector<std::pair<std::string, std::int64_t>>;

// Checks that rankings opened separately on one database and one Redis index behave as a single
// ranking. The fixture empties both stores, then the tests open separate Ranking, PlayerRecords or
// server objects inside this one process, which meet only in those two services. Saves go in
// through one object and are read back through another, or come from several threads at once.
// Where lists could not show a leftover entry or a half-undone row, a test reads the players table
// or the Redis sets directly. The expected positions are one more than the number of strictly
// better scores, with equal scores listed by arrival.
Rows idsAndPositions(const std::vector<RankedPlayer>& rows) {
    Rows out;
    for (const auto& r : rows) out.emplace_back(r.player.playerId, r.position);
    return out;
}

// Fixes coins and country name, so the tests vary just the score and the country code.
PlayerRecord player(const std::string& id, std::int64_t level, std::int64_t star, const std::string& code = "de") {
    return {id, "name " + id, level, star, 1, "Country", code};
}

class ScaleOutTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here, so without both variables neither store is touched. Dropping
    // the table and its sequence means each test relies on the opening of the records to create
    // them again.
    void SetUp() override {
        const char* pg = std::getenv("PAIRPILE_TEST_POSTGRES");
        const char* redis = std::getenv("PAIRPILE_TEST_REDIS");
        if (!pg || !redis) GTEST_SKIP() << "no PAIRPILE_TEST_POSTGRES / PAIRPILE_TEST_REDIS services";
        postgres_ = pg;
        redis_ = redis;
        pqxx::connection connection(postgres_);
        pqxx::work work(connection);
        work.exec("DROP TABLE IF EXISTS players; DROP SEQUENCE IF EXISTS players_reached");
        // Without the commit the drop would be rolled back when work is destroyed, and rows of the
        // previous test would stay.
        work.commit();
        flushRedis();
    }

    void TearDown() override {
        // A test that took a store down and failed on the way leaves it up for the next.
        if (!postgres_.empty()) services("start");
    }

    // server/scripts/test-services with these arguments: "down postgres", "start", ...
    static void services(const std::string& arguments) {
        const auto command = std::string(PAIRPILE_TEST_SERVICES) + " " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // One Redis command on a connection of its own; its integer or text answer ("" for none).
    std::string redis(const std::vector<std::string>& command) {
        const auto rest = redis_.substr(std::string("redis://").size());
        const auto colon = rest.find(':');
        const auto slash = rest.find('/');
        redisContext* context =
            redisConnect(rest.substr(0, colon).c_str(), std::stoi(rest.substr(colon + 1, slash - colon - 1)));
        if (!context || context->err) {
            if (context) redisFree(context);
            return "";
        }
        freeReplyObject(redisCommand(context, "SELECT %s", rest.substr(slash + 1).c_str()));
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        for (const auto& a : command) {
            argv.push_back(a.data());
            lengths.push_back(a.size());
        }
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
        std::string out;
        if (reply && (reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS))
            out = std::string(reply->str, reply->len);
        if (reply && reply->type == REDIS_REPLY_INTEGER) out = std::to_string(reply->integer);
        freeReplyObject(reply);
        redisFree(context);
        return out;
    }

    // Whether both stores agree: every row in the list of all players and its country's with its own
    // entry, and no other entry.
    void expectIndexHoldsTheRows() {
        pqxx::connection connection(postgres_);
        pqxx::read_transaction read(connection);
        const auto rows = read.exec("SELECT id, level, star, reached, country_code FROM players");
        EXPECT_EQ(redis({"ZCARD", "pairpile:rank:all"}), std::to_string(rows.size()));
        std::map<std::string, std::size_t> perCountry;
        for (const auto& row : rows) {
            char member[64];
            std::snprintf(member, sizeof member, "%020lld:%s", static_cast<long long>(row[3].as<std::int64_t>()),
                          row[0].c_str());
            const auto score = std::to_string(-(row[1].as<std::int64_t>() * (1LL << 31) + row[2].as<std::int64_t>()));
            const auto code = row[4].as<std::string>();
            EXPECT_EQ(redis({"ZSCORE", "pairpile:rank:all", member}), score) << member;
            if (code.empty()) continue;
            ++perCountry[code];
            EXPECT_EQ(redis({"ZSCORE", "pairpile:rank:cc:" + code, member}), score) << member;
        }
        for (const auto& [code, count] : perCountry)
            EXPECT_EQ(redis({"ZCARD", "pairpile:rank:cc:" + code}), std::to_string(count)) << code;
    }

    void flushRedis() {
        // The test services use their own Redis database: "redis://host:port/15".
        const auto rest = redis_.substr(std::string("redis://").size());
        // With the scheme cut off, the first colon is the one before the port. For "host:6379/15"
        // colon is 4 and slash is 9, so the port is the 4 characters from 5 on and the database is
        // 15.
        const auto colon = rest.find(':');
        const auto slash = rest.find('/');
        const auto host = rest.substr(0, colon);
        const int port = std::stoi(rest.substr(colon + 1, slash - colon - 1));
        // Without a slash the database is 0, and the port's length above becomes so large that
        // substr simply takes the rest of the text.
        const int db = slash == std::string::npos ? 0 : std::stoi(rest.substr(slash + 1));
        redisContext* context = redisConnect(host.c_str(), port);
        ASSERT_TRUE(context && !context->err);
        // SELECT holds for this connection, so it must come before FLUSHDB, which empties the
        // selected database and no other.
        freeReplyObject(redisCommand(context, "SELECT %d", db));
        freeReplyObject(redisCommand(context, "FLUSHDB"));
        redisFree(context);
    }

    // Each call builds its own record store and index object, so two results can learn of each
    // other's saves only through the services.
    std::unique_ptr<Ranking> openRanking() {
        return std::make_unique<Ranking>(openPostgresPlayerRecords(postgres_), makeRedisRankIndex(redis_));
    }

    std::string postgres_;
    std::string redis_;
};

TEST_F(ScaleOutTest, TwoProcessesShareOneRanking) {
    auto a = openRanking();
    auto b = openRanking();
    EXPECT_EQ(a->record(player("x", 5, 10)), 1);
    EXPECT_EQ(b->record(player("y", 5, 10)), 1);  // equal score: shared, behind x
    EXPECT_EQ(b->record(player("z", 7, 0, "fr")), 1);
    // Three players have a better score, so w is 4th: the tie of x and y takes up two positions.
    EXPECT_EQ(a->record(player("w", 1, 0)), 4);
    EXPECT_EQ(a->record(player("x", 5, 10)), 2);  // same score again keeps its arrival

    // Saves w unchanged through the other ranking. The local list holds the caller's country and
    // counts positions afresh: z is "fr", so x and y move from 2 to 1 and w from 4 to 3.
    const auto lists = b->recordAndList(player("w", 1, 0));
    EXPECT_EQ(idsAndPositions(lists.global), (Rows{{"z", 1}, {"x", 2}, {"y", 2}, {"w", 4}}));
    EXPECT_EQ(idsAndPositions(lists.local), (Rows{{"x", 1}, {"y", 1}, {"w", 3}}));

    const std::string tricky = "O'Neil \"); DROP TABLE players; --";
    // The first 24 characters still hold the quotes, the bracket and the semicolon. Level 9 beats
    // z's 7, so q must come first in the global list, and q2 with level 0 is the only other "ci"
    // player.
    a->record({"q", tricky.substr(0, 24), 9, 9, 5, "Côte d'Ivoire", "ci"});
    const auto seen = b->recordAndList(player("q2", 0, 0, "ci"));
    EXPECT_EQ(seen.global.front().player.name, tricky.substr(0, 24));
    EXPECT_EQ(seen.local.front().player.country, "Côte d'Ivoire");

    // Moving country takes the player out of the old list in every process.
    a->record(player("y", 5, 10, "fr"));
    // With y gone from the "de" list, w moves up from 3 to 2.
    EXPECT_EQ(idsAndPositions(b->recordAndList(player("w", 1, 0)).local), (Rows{{"x", 1}, {"w", 2}}));
}

// Six threads share three rankings, two threads each. Even threads save the even players and odd
// threads the odd ones, so each player is written through all three rankings: p0, for example, by
// threads 0, 2 and 4 on rankings 0, 2 and 1.
TEST_F(ScaleOutTest, ConcurrentSavesKeepOneNewestEntryPerPlayer) {
    std::vector<std::unique_ptr<Ranking>> processes;
    for (int i = 0; i < 3; ++i) processes.push_back(openRanking());
    constexpr int players = 40;
    constexpr int rounds = 15;
    constexpr int writers = 6;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    std::barrier lastRound(writers);
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            auto& ranking = *processes[t % processes.size()];
            for (int round = 0; round < rounds; ++round) {
                // No thread starts the last round before the others have finished the one before
                // it. Otherwise a late save with level 13 could land after a final one and leave
                // the player on the wrong level.
                if (round + 1 == rounds) lastRound.arrive_and_wait();
                for (int p = t % 2; p < players; p += 2) {
                    // An exception leaving a thread's function would end the whole test program,
                    // and a writer that stopped early would leave the others waiting at the
                    // barrier. Failures are counted here and checked after the joins.
                    try {
                        // Threads of different processes write the same players; in the last round, which
                        // all start together, every write of player p says level 100 + p.
                        const auto level = round + 1 == rounds ? 100 + p : round;
                        // The star differs by thread, so which star remains depends on timing. The
                        // checks below do not need it, since the final levels 100 to 139 are all
                        // different.
                        ranking.record(player("p" + std::to_string(p), level, t, p % 2 ? "fr" : "de"));
                    } catch (const std::exception&) {
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures, 0);

    const auto lists = processes[0]->recordAndList(player("p0", 100, 0, "de"));
    ASSERT_EQ(lists.global.size(), 10u + 3u);  // one entry per player: the caller is 40th of 40
    for (int i = 0; i < 10; ++i) {
        // Row 0 is p39 with level 139, and row 9 is p30 with level 130.
        EXPECT_EQ(lists.global[i].player.playerId, "p" + std::to_string(players - 1 - i));
        EXPECT_EQ(lists.global[i].player.level, 100 + players - 1 - i);
        EXPECT_EQ(lists.global[i].position, i + 1);
    }
    EXPECT_EQ(lists.global.back().player.playerId, "p0");
    EXPECT_EQ(lists.global.back().position, players);
    // The 20 even players are the "de" ones, and p0 is the last of them.
    EXPECT_EQ(lists.local.back().position, players / 2);
}

// Two processes racing on one player, with new scores and countries, must leave Redis holding exactly
// the standing of the row's last revision, in the list of all players and in the right country.
TEST_F(ScaleOutTest, RacingSavesOfOnePlayerLeaveBothStoresOnTheLastSave) {
    auto a = openRanking();
    auto b = openRanking();
    constexpr int players = 4;
    constexpr int saves = 150;
    std::atomic<int> failures{0};
    std::barrier start(2);
    // Both sides run through the same players and levels in the same order and differ in the star,
    // so they keep meeting on the same rows with different scores.
    auto writer = [&](Ranking& ranking, int side) {
        start.arrive_and_wait();
        for (int n = 0; n < saves; ++n) {
            try {
                // Every save a new score, and sometimes a new country, so each one moves the entry.
                const auto code = (n / 7) % 2 ? "fr" : "de";
                // The code changes every 7 saves while the players repeat every 4. Save 6 puts r2
                // in "de" and save 10 puts it in "fr", so its entry has to leave one country set
                // for the other.
                ranking.record(player("r" + std::to_string(n % players), n, side, code));
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(writer, std::ref(*a), 1);
    std::thread second(writer, std::ref(*b), 2);
    first.join();
    second.join();
    ASSERT_EQ(failures, 0);

    // Both writers have been joined, so rows and index are at rest and can be compared without
    // going through a Ranking.
    pqxx::connection connection(postgres_);
    pqxx::read_transaction read(connection);
    const auto rows = read.exec("SELECT id, level, star, reached, country_code, revision FROM players");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(players));

    const auto rest = redis_.substr(std::string("redis://").size());
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    redisContext* context =
        redisConnect(rest.substr(0, colon).c_str(), std::stoi(rest.substr(colon + 1, slash - colon - 1)));
    ASSERT_TRUE(context && !context->err);
    freeReplyObject(redisCommand(context, "SELECT %s", rest.substr(slash + 1).c_str()));
    // Gives string and integer replies as text and turns everything else, such as the nil for a
    // missing member, into an empty string, which then fails the comparison with a number. A
    // format with one %s leaves a2 unused.
    auto text = [&](const char* format, const std::string& a1, const std::string& a2 = "") {
        auto* reply = static_cast<redisReply*>(redisCommand(context, format, a1.c_str(), a2.c_str()));
        std::string out = reply && reply->type == REDIS_REPLY_STRING ? std::string(reply->str, reply->len) : "";
        if (reply && reply->type == REDIS_REPLY_INTEGER) out = std::to_string(reply->integer);
        freeReplyObject(reply);
        return out;
    };
    // A member's name contains the arrival number, so an entry left behind by an earlier score
    // would be a second member and raise this count above 4.
    EXPECT_EQ(text("ZCARD %s", "pairpile:rank:all"), std::to_string(players));
    for (const auto& row : rows) {
        const auto key = row[0].as<std::string>();
        const auto level = row[1].as<std::int64_t>();
        const auto star = row[2].as<std::int64_t>();
        const auto code = row[4].as<std::string>();
        char member[64];
        // Redis orders members of equal score by their bytes. Padding the arrival to 20 digits
        // makes that the order of arrival: unpadded, "10" would sort before "9".
        std::snprintf(member, sizeof member, "%020lld:%s", static_cast<long long>(row[3].as<std::int64_t>()),
                      key.c_str());
        SCOPED_TRACE("player key " + key);
        // The score is negated so that the best player comes first in ascending order, and the
        // factor 2^31 lets one level outweigh any star below 2^31. Level 149 with star 2 gives
        // -(149 * 2147483648 + 2) = -319975063554, well within the whole numbers a double holds
        // exactly.
        EXPECT_EQ(text("ZSCORE %s %s", "pairpile:rank:all", member), std::to_string(-(level * (1LL << 31) + star)));
        EXPECT_EQ(text("ZSCORE %s %s", "pairpile:rank:cc:" + code, member),
                  text("ZSCORE %s %s", "pairpile:rank:all", member));
    }
    // Each player was just found in the set of its row's country, so a sum of 4 leaves no room for
    // a stale entry in the other set.
    EXPECT_EQ(std::stoi(text("ZCARD %s", "pairpile:rank:cc:de")) + std::stoi(text("ZCARD %s", "pairpile:rank:cc:fr")),
              players);
    redisFree(context);
}

TEST_F(ScaleOutTest, EmptyIndexIsRebuiltFromTheRecords) {
    {
        // The block closes this ranking before the flush, so the index can be filled again only by
        // the one opened afterwards.
        auto ranking = openRanking();
        ranking->record(player("b", 5, 1));
        ranking->record(player("c", 5, 1));
        ranking->record(player("a", 6, 0));
    }
    flushRedis();
    auto restarted = openRanking();
    // The players b and c have equal scores, so listing b first shows that the arrival order came
    // back from the stored rows.
    EXPECT_EQ(idsAndPositions(restarted->recordAndList(player("d", 1, 0)).global),
              (Rows{{"a", 1}, {"b", 2}, {"c", 2}, {"d", 4}}));
}

// A save the index refuses leaves the row as it was, also once the same connection has saved again.
TEST_F(ScaleOutTest, ASaveTheIndexRefusesLeavesItsRowAsItWas) {
    // Uses the record store alone. The function passed to save takes the place of the index
    // update, and an exception from it is the refusal.
    auto records = openPostgresPlayerRecords(postgres_);
    const auto ok = [](const SavedPlayer&) {};
    const auto key = records->save(player("kept", 5, 1), ok).key;
    // The exception must reach the caller as well as undo the row.
    EXPECT_THROW(records->save(player("kept", 9, 9), [](const SavedPlayer&) { throw std::runtime_error("refused"); }),
                 std::runtime_error);
    // A second save on the same store: had the refused one left its change pending, this commit
    // could carry it along.
    records->save(player("other", 1, 0), ok);
    const auto rows = records->load({key});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].record.level, 5);
    EXPECT_EQ(rows[0].record.star, 1);
    // What save reports as the state before is the level 5 that was kept, not the refused 9.
    EXPECT_EQ(records->save(player("kept", 6, 0), ok).before->level, 5);
}

// A batch keeps out only the saves refused in it: a known player's row is back as it was, every column,
// and a new player's row is not there. Text with the marks of an array literal is stored as sent.
TEST_F(ScaleOutTest, ABatchKeepsOutOnlyTheSavesRefusedInIt) {
    auto records = openPostgresPlayerRecords(postgres_);
    const auto ok = [](const SavedPlayer&) {};
    records->save({"kept", "before", 5, 1, 7, "Here", "de"}, ok);
    records->save({"moved", "m", 2, 0, 1, "Here", "de"}, ok);
    pqxx::connection connection(postgres_);
    // Reads through a connection of its own, so it sees just what has been committed. The columns
    // come back as text in the order of the SELECT, with 5 the country code, 6 the arrival and 7
    // the revision; an unknown player gives an empty vector.
    const auto row = [&](const std::string& id) {
        pqxx::read_transaction read(connection);
        const auto rows = read.exec_params("SELECT name, level, star, coins, country, country_code, reached, revision "
                                           "FROM players WHERE player_id = $1",
                                           id);
        std::vector<std::string> columns;
        if (!rows.empty())
            for (const auto& field : rows[0]) columns.push_back(field.c_str());
        return columns;
    };
    const auto kept = row("kept");
    // Quote, backslash, braces and comma all have a meaning inside a PostgreSQL array literal, as
    // does the bare word NULL, which serves as a name below.
    const std::string odd = "a\"b\\c{d},e";
    std::vector<BatchedSave> saves{{{"kept", "after", 9, 9, 8, "There", "fr"}, {}, nullptr},
                                   {{"moved", odd, 3, 0, 2, "C", "fr"}, {}, nullptr},
                                   {{"fresh", "NULL", 1, 1, 1, "X", ""}, {}, nullptr},
                                   {{"refused", "n", 1, 1, 1, "X", "de"}, {}, nullptr}};
    // The function gets the whole batch in the order given and refuses single saves by setting
    // their refused field. Throwing would not say which save was meant.
    records->saveAll(saves, [](std::vector<BatchedSave>& made) {
        made[0].refused = std::make_exception_ptr(std::runtime_error("kept out"));
        made[3].refused = std::make_exception_ptr(std::runtime_error("kept out"));
    });
    EXPECT_TRUE(saves[0].refused);
    EXPECT_FALSE(saves[1].refused);
    EXPECT_FALSE(saves[2].refused);
    EXPECT_TRUE(saves[3].refused);
    // Compares all eight columns, so a refused save may not leave even a new arrival or revision
    // behind.
    EXPECT_EQ(row("kept"), kept);
    EXPECT_TRUE(row("refused").empty());
    EXPECT_EQ(row("moved")[0], odd);
    EXPECT_EQ(row("fresh")[0], "NULL");
    EXPECT_EQ(row("fresh")[5], "");
    // A player already stored has a state before the save, and a new one has none. The assertion
    // guards the access on the next line.
    ASSERT_TRUE(saves[1].saved.before);
    EXPECT_EQ(saves[1].saved.before->level, 2);
    EXPECT_FALSE(saves[2].saved.before);
    const auto again = records->save({"kept", "again", 5, 1, 7, "Here", "de"}, ok);
    ASSERT_TRUE(again.before);
    EXPECT_EQ(again.before->reached, std::stoll(kept[6]));
    EXPECT_EQ(again.now.reached, again.before->reached);  // the same score: the arrival stays
    // One above the revision from before the batch, so the refused save used up no number.
    EXPECT_EQ(again.now.revision, std::stoll(kept[7]) + 1);
}

// Batches of two processes on the same players, in opposite orders, wait for each other rather than
// deadlock (which the database would break by failing one of them).
TEST_F(ScaleOutTest, BatchesMeetingOnTheSamePlayersInAnyOrderAllGoThrough) {
    auto a = openPostgresPlayerRecords(postgres_);
    auto b = openPostgresPlayerRecords(postgres_);
    constexpr int players = 20;
    constexpr int rounds = 30;
    std::atomic<int> refused{0};
    std::barrier start(2);
    const auto writer = [&](PlayerRecords& records, bool upwards) {
        start.arrive_and_wait();
        for (int round = 0; round < rounds; ++round) {
            std::vector<BatchedSave> saves;
            for (int p = 0; p < players; ++p) {
                // With 20 players one side goes from b0 to b19 and the other from b19 to b0, the
                // classic way to make two transactions wait for each other's rows.
                const auto n = upwards ? p : players - 1 - p;
                saves.push_back({player("b" + std::to_string(n), round, upwards), {}, nullptr});
            }
            records.saveAll(saves, [](std::vector<BatchedSave>&) {});
            for (const auto& s : saves) refused += s.refused != nullptr;
        }
    };
    std::thread up(writer, std::ref(*a), true);
    std::thread down(writer, std::ref(*b), false);
    up.join();
    down.join();
    EXPECT_EQ(refused, 0);
    pqxx::connection connection(postgres_);
    pqxx::read_transaction read(connection);
    // Each save raises its row's revision by one, starting from 1, so 2 * 30 * 20 = 1200 shows
    // that no save was lost.
    EXPECT_EQ(read.exec("SELECT sum(revision) FROM players")[0][0].as<int>(), 2 * rounds * players);
}

// A process filling an emptied index while another saves: the saves are refused until it is filled (or
// wait for the filling), so no entry read before a save lands after it.
TEST_F(ScaleOutTest, SavesDuringARebuildLeaveOneEntryPerPlayer) {
    constexpr int players = 30;
    auto saving = openRanking();
    for (int p = 0; p < players; ++p) saving->record(player("s" + std::to_string(p), 0, p, p % 2 ? "fr" : "de"));
    std::atomic<bool> rebuilt{false};
    std::atomic<int> failures{0};
    std::thread saver([&] {
        for (int n = 1; !rebuilt || n < 200; ++n) {
            try {
                saving->record(player("s" + std::to_string(n % players), n, n % 7, n % 3 ? "fr" : "de"));
            } catch (const SaveRefused&) {
                // The index is being filled: the client comes back later.
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });
    for (int round = 0; round < 3; ++round) {
        flushRedis();
        openRanking();
    }
    rebuilt = true;
    saver.join();
    ASSERT_EQ(failures, 0);
    const auto index = makeRedisRankIndex(redis_);
    EXPECT_EQ(index->size(allPlayers), static_cast<std::size_t>(players));
    EXPECT_EQ(index->size("de") + index->size("fr"), static_cast<std::size_t>(players));
}

// The same saves in the embedded ranking and the scaled-out one give the same lists, ties and the rows
// around a caller below the top included.
TEST_F(ScaleOutTest, ListsMatchTheEmbeddedRanking) {
    auto shared = openRanking();
    Ranking embedded(openSqlitePlayerRecords(":memory:"), makeMemoryRankIndex());
    // The second saves of b and a lower their scores into the tie at level 4. Eight players are
    // better, so k, l, m, b and a all share position 9.
    const std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::string>> saves{
        {"a", 9, 1, "de"}, {"b", 8, 0, "de"}, {"c", 8, 0, "fr"}, {"d", 8, 0, "de"}, {"e", 7, 5, "de"},
        {"f", 7, 5, "fr"}, {"g", 6, 0, "de"}, {"h", 5, 0, "de"}, {"i", 5, 0, "de"}, {"j", 5, 0, "fr"},
        {"k", 4, 0, "de"}, {"l", 4, 0, "de"}, {"m", 4, 0, "de"}, {"n", 3, 0, ""},   {"o", 2, 0, "de"},
        {"b", 4, 0, "de"}, {"a", 4, 0, "fr"}, {"p", 1, 0, "de"}};
    for (const auto& [id, level, star, code] : saves) {
        SCOPED_TRACE("save of " + id);
        const auto p = player(id, level, star, code);
        // Comparing after each save names the first one where the two rankings part.
        EXPECT_EQ(shared->record(p), embedded.record(p));
    }
    for (const auto& id : {"l", "m", "o", "p", "a", "n"}) {
        SCOPED_TRACE(std::string("lists of ") + id);
        // Searches from the end, because a and b were saved twice: a must be asked for with level
        // 4 and "fr", its current state. Saving an unchanged score keeps the arrival, so asking
        // does not disturb the ties.
        const auto it = std::find_if(saves.rbegin(), saves.rend(), [&](const auto& s) { return std::get<0>(s) == id; });
        const auto p = player(id, std::get<1>(*it), std::get<2>(*it), std::get<3>(*it));
        const auto mine = embedded.recordAndList(p);
        const auto theirs = shared->recordAndList(p);
        EXPECT_EQ(idsAndPositions(theirs.global), idsAndPositions(mine.global));
        EXPECT_EQ(idsAndPositions(theirs.local), idsAndPositions(mine.local));
    }
}

TEST_F(ScaleOutTest, ABulkLoadReachesAnIndexThatCountedItselfFilled) {
    openRanking();  // an empty ranking: the index is marked filled
    constexpr std::int64_t count = 300;
    // Seeding writes to the records and not to the index, which is already marked filled. A
    // repeated seed finds its players there and adds none.
    auto records = openPostgresPlayerRecords(postgres_);
    ASSERT_EQ(records->seed(count), count);
    EXPECT_EQ(records->seed(count), 0);
    // The last argument, true, is given so that the index is filled from the records in spite of
    // its mark.
    Ranking seeded(std::move(records), makeRedisRankIndex(redis_), true);
    auto other = openRanking();  // a second process sees the same positions
    const auto someone = seedPlayer(77);
    std::int64_t better = 0;
    for (std::int64_t n = 1; n <= count; ++n) {
        const auto p = seedPlayer(n);
        // Pairs compare by level first and by star on equal levels. The comparison is strict, so
        // players tied with seed-77 do not push its position down.
        better += std::pair(p.level, p.star) > std::pair(someone.level, someone.star);
    }
    EXPECT_EQ(seeded.record(someone), better + 1);
    const auto lists = other->recordAndList(someone);
    // The row is looked up by id because below the top rows its place in the list is not its
    // position.
    const auto row = std::find_if(lists.global.begin(), lists.global.end(),
                                  [](const RankedPlayer& r) { return r.player.playerId == "seed-77"; });
    ASSERT_NE(row, lists.global.end());
    EXPECT_EQ(row->position, better + 1);
}

TEST_F(ScaleOutTest, TwoServersOverHttpSeeTheSameLists) {
    ScratchDir dir;
    auto settings = testSettings(dir);
    // Replaces the SQLite file of the test settings, so both servers work on the shared stores.
    settings.db = postgres_;
    settings.rank = redis_;
    settings.rateDevice = 1000;
    settings.rateAddress = 1000000;
    RunningServer first(settings);
    RunningServer second(settings);

    constexpr int clients = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            try {
                Client client(c % 2 ? first.port() : second.port());
                // The star is the client's number, so the 40 scores differ and the order is known
                // whichever server saves first.
                const nlohmann::json record = {{"requestName", "getChangedPosition"}, {"ranking", 0},
                                               {"playerId", "h" + std::to_string(c)}, {"name", "n"},
                                               {"level", 3},  {"star", c},  {"coins", 0},
                                               {"country", "Germany"}, {"countryCode", "de"}, {"position", 0}};
                std::string body = "Player=";
                for (const char ch : record.dump()) {
                    char escaped[4];
                    // Escapes each byte, whether it needs it or not: "{" becomes "%7B". The cast
                    // keeps bytes above 127 from being widened to negative numbers, and the buffer
                    // holds three characters and the closing zero.
                    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(ch));
                    body += escaped;
                }
                if (client.post("/handler_api.php/", body).result() != http::status::ok) ++failures;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures, 0);

    auto ranking = openRanking();
    // Repeats the score h0 already has, the lowest of the 40, so h39 leads and the caller is the
    // last row at position 40.
    const auto lists = ranking->recordAndList(player("h0", 3, 0));
    ASSERT_EQ(lists.global.size(), 13u);
    EXPECT_EQ(lists.global.front().player.playerId, "h" + std::to_string(clients - 1));
    EXPECT_EQ(lists.global.back().position, clients);
}

// The Redis index, with a hook run once Redis has taken a batch's moves and before the database commits.
class HookedIndex : public RankIndex {
public:
    explicit HookedIndex(std::unique_ptr<RankIndex> inner) : inner_(std::move(inner)) {}
    // Runs `hook` once, after the next batch's moves.
    void arm(std::function<void()> hook) { afterMoves_ = std::move(hook); }
    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        inner_->place(key, before, now);
    }
    void placeAll(const std::vector<std::pair<std::int64_t, Standing>>& players) override { inner_->placeAll(players); }
    std::vector<std::optional<std::int64_t>> placeAndFindAll(const std::vector<Move>& moves) override {
        auto positions = inner_->placeAndFindAll(moves);
        if (afterMoves_) std::exchange(afterMoves_, nullptr)();
        return positions;
    }
    void undo(const std::vector<Move>& moves) override { inner_->undo(moves); }
    std::size_t size(std::string_view list) override { return inner_->size(list); }
    std::map<std::string, std::size_t> sizes() override { return inner_->sizes(); }
    std::optional<Place> placeOf(std::string_view list, std::int64_t key, const Standing& standing) override {
        return inner_->placeOf(list, key, standing);
    }
    std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) override {
        return inner_->slice(list, from, count);
    }
    bool startRebuild() override { return inner_->startRebuild(); }
    void clear() override { inner_->clear(); }
    void finishRebuild() override { inner_->finishRebuild(); }
    bool concurrent() const override { return true; }
    bool remote() const override { return true; }

private:
    std::unique_ptr<RankIndex> inner_;
    std::function<void()> afterMoves_;
};

// PostgreSQL crashes after Redis took a save and before its commit: the save is refused, and the index
// lists neither the new player nor the known one's new score. Once the database is back, the saves on
// the connections pooled before the crash go through.
TEST_F(ScaleOutTest, ADatabaseCrashBeforeTheCommitLeavesNoGhostInTheIndex) {
    {
        auto ranking = openRanking();
        for (const auto& id : {"a", "b", "c"}) ranking->record(player(id, 3, 0));
    }
    auto hooked = std::make_unique<HookedIndex>(makeRedisRankIndex(redis_));
    auto& index = *hooked;
    Ranking ranking(openPostgresPlayerRecords(postgres_), std::move(hooked));
    // Several connections pooled: saves side by side.
    std::vector<std::thread> warm;
    for (int t = 0; t < 4; ++t)
        warm.emplace_back([&, t] { ranking.record(player("w" + std::to_string(t), 1, t)); });
    for (auto& t : warm) t.join();
    index.arm([&] { services("down postgres"); });
    EXPECT_THROW(ranking.record(player("b", 9, 9)), SaveRefused);
    EXPECT_THROW(ranking.record(player("new", 8, 0)), SaveRefused);  // the database is down: at once
    services("start");
    expectIndexHoldsTheRows();
    for (int n = 0; n < 8; ++n) EXPECT_EQ(ranking.record(player("after" + std::to_string(n), 20, n)), 1);
    EXPECT_EQ(ranking.record(player("b", 9, 9)), 9);
    expectIndexHoldsTheRows();
}

// An entry the store does not hold (left by a crash, say) is gone once a process starts.
TEST_F(ScaleOutTest, AStartingProcessRemovesIndexEntriesTheStoreDoesNotHold) {
    {
        auto ranking = openRanking();
        for (const auto& id : {"a", "b", "c"}) ranking->record(player(id, 3, 0));
    }
    redis({"ZADD", "pairpile:rank:all", "-9000000000", "00000000000000000099:999"});
    redis({"ZADD", "pairpile:rank:cc:zz", "-9000000000", "00000000000000000099:999"});
    auto restarted = openRanking();
    expectIndexHoldsTheRows();
    EXPECT_EQ(redis({"EXISTS", "pairpile:rank:cc:zz"}), "0");
    EXPECT_EQ(restarted->record(player("d", 4, 0)), 1);
}

// Redis restarted empty or flushed under two running servers: they notice it, saves are answered 503 with
// Retry-After (and /health says why) while the index is filled again, by one process, then go on with
// every player listed.
TEST_F(ScaleOutTest, AnIndexThatLostItsDataIsFilledAgainWhileSavesWait) {
    for (const std::string lose : {"flush", "restart"}) {
        SCOPED_TRACE(lose);
        SetUp();
        ScratchDir dir;
        auto settings = testSettings(dir);
        settings.db = postgres_;
        settings.rank = redis_;
        settings.rateDevice = 100000;
        settings.rateNewPlayers = 100000;
        RunningServer first(settings);
        RunningServer second(settings);
        Client one(first.port());
        Client two(second.port());
        for (int p = 0; p < 6; ++p)
            ASSERT_EQ(postPlayer(p % 2 ? one : two, record("getChangedPosition", "p" + std::to_string(p), 5, p)).result(),
                      http::status::ok);

        if (lose == "flush") {
            flushRedis();
        } else {
            services("down redis");
            services("start");
        }
        // Held as a filling process would hold it, so that the time in between can be seen.
        ASSERT_EQ(redis({"SET", "pairpile:rank:rebuilding", "1", "PX", "30000"}), "OK");
        for (auto* client : {&one, &two}) {
            Response refused;
            for (int tries = 0; tries < 3; ++tries) {  // a connection the restart broke may refuse first
                refused = postPlayer(*client, record("getChangedPosition", "p1", 6, 0));
                if (refused.result() == http::status::service_unavailable) break;
            }
            EXPECT_EQ(refused.result(), http::status::service_unavailable) << refused.body();
            EXPECT_FALSE(refused[http::field::retry_after].empty());
            const auto health = client->get("/health");
            EXPECT_EQ(health.result(), http::status::service_unavailable);
            EXPECT_NE(health.body().find("Redis"), std::string::npos) << health.body();
        }
        redis({"DEL", "pairpile:rank:rebuilding"});
        Response saved;
        for (int tries = 0; tries < 100; ++tries) {
            saved = postPlayer(one, record("getChangedPosition", "p1", 6, 0));
            if (saved.result() == http::status::ok) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(saved.result(), http::status::ok);
        EXPECT_EQ(saved.body(), "1");
        for (int tries = 0; tries < 100 && postPlayer(two, record("getChangedPosition", "p7", 1, 0)).result() !=
                                              http::status::ok;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(two.get("/health").result(), http::status::ok);
        expectIndexHoldsTheRows();
        EXPECT_EQ(redis({"ZCARD", "pairpile:rank:all"}), "7");
    }
}

// A store down: saves get 503 with Retry-After, /health 503 naming it; once it is back, health says so
// and no save fails on a connection pooled before.
TEST_F(ScaleOutTest, AStoreThatIsDownIsReportedAndRefusedUntilItIsBack) {
    for (const std::string store : {"postgres", "redis"}) {
        SCOPED_TRACE(store);
        SetUp();
        ScratchDir dir;
        auto settings = testSettings(dir);
        settings.db = postgres_;
        settings.rank = redis_;
        settings.rateDevice = 100000;
        settings.rateNewPlayers = 100000;
        RunningServer server(settings);
        std::vector<std::unique_ptr<Client>> clients;
        for (int c = 0; c < 6; ++c) clients.push_back(std::make_unique<Client>(server.port()));
        const auto saveOnEach = [&](int level) {
            std::vector<std::thread> threads;
            std::vector<http::status> answers(clients.size());
            for (std::size_t c = 0; c < clients.size(); ++c)
                threads.emplace_back([&, c] {
                    answers[c] =
                        postPlayer(*clients[c], record("getChangedPosition", "c" + std::to_string(c), level, 0)).result();
                });
            for (auto& t : threads) t.join();
            return answers;
        };
        for (const auto status : saveOnEach(1)) ASSERT_EQ(status, http::status::ok);

        services("down " + store);
        for (int n = 0; n < 20; ++n) {
            const auto refused = postPlayer(*clients[0], record("getChangedPosition", "c0", 2 + n, 0));
            ASSERT_EQ(refused.result(), http::status::service_unavailable) << refused.body();
            EXPECT_FALSE(refused[http::field::retry_after].empty());
        }
        const auto health = clients[1]->get("/health");
        EXPECT_EQ(health.result(), http::status::service_unavailable);
        EXPECT_NE(health.body().find(store == "postgres" ? "PostgreSQL" : "Redis"), std::string::npos) << health.body();
        EXPECT_NE(health.body().find("cannot be reached"), std::string::npos) << health.body();

        services("start");
        if (store == "redis") {
            // It came back empty: filled again from the database first.
            for (int tries = 0; tries < 200 && clients[1]->get("/health").result() != http::status::ok; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else {
            for (int tries = 0; tries < 200 && clients[1]->get("/health").result() != http::status::ok; ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(clients[1]->get("/health").result(), http::status::ok);
        for (const auto status : saveOnEach(50)) EXPECT_EQ(status, http::status::ok);
        expectIndexHoldsTheRows();
    }
}

// Server processes killed while saves stream in: every save they answered is in both stores, and once
// a process starts, the stores agree.
TEST_F(ScaleOutTest, AKilledServerProcessLosesNoAnsweredSave) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() / "packs");
    const auto start = [&](int n) {
        const auto portFile = dir.path() / ("port" + std::to_string(n));
        std::vector<std::string> args{PAIRPILE_SERVER_BINARY, "--listen", "127.0.0.1:0", "--packs",
                                      (dir.path() / "packs").string(), "--db", postgres_, "--rank", redis_,
                                      "--port-file", portFile.string(), "--id-key", "0123456789abcdef0123456789abcdef",
                                      "--rate-device", "100000", "--rate-new-players", "1000000", "--rate-address",
                                      "100000000", "--access-log", "false", "--log-level", "error"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        unsigned short port = 0;
        for (int tries = 0; tries < 1000 && port == 0; ++tries) {
            std::ifstream(portFile) >> port;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::pair(pid, port);
    };
    for (int round = 0; round < 2; ++round) {
        const auto [pid, port] = start(round);
        ASSERT_NE(port, 0);
        // Each client raises its own player's level and keeps the last level answered.
        constexpr int clients = 12;
        std::vector<int> answered(clients, 0);
        std::atomic<bool> go{true};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c, port = port] {
                try {
                    Client client(port);
                    for (int level = 1; go; ++level) {
                        const auto id = "k" + std::to_string(round) + "-" + std::to_string(c);
                        if (postPlayer(client, record("getChangedPosition", id, level, 0)).result() == http::status::ok)
                            answered[c] = level;
                    }
                } catch (const std::exception&) {
                    // The connection died with the server.
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        go = false;
        for (auto& t : threads) t.join();

        pqxx::connection connection(postgres_);
        pqxx::read_transaction read(connection);
        for (int c = 0; c < clients; ++c) {
            const auto id = "k" + std::to_string(round) + "-" + std::to_string(c);
            ASSERT_GT(answered[c], 0) << id;
            const auto rows = read.exec_params("SELECT level FROM players WHERE player_id = $1", id);
            ASSERT_EQ(rows.size(), 1u) << id;
            EXPECT_GE(rows[0][0].as<int>(), answered[c]) << id;
        }
        read.commit();
        // A save killed between Redis's update and its commit left an entry the store does not hold, which
        // the next process to start takes out.
        openRanking();
        expectIndexHoldsTheRows();
    }
}

}  // namespace
}  // namespace pairpile::server::testing
