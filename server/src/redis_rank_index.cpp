// Rank index shared by several server processes: Redis sorted sets.
//
// Layout, under the prefix "pairpile:rank:":
//   all          sorted set of every player
//   cc:<code>    sorted set of the players of one country code
//   ready        set once the index has been filled from the records
//   rebuilding   short-lived lock held by the process that fills it
// A member is "<reached, 20 digits>:<key>" and its score -(level * 2^31 + star), so that ascending order
// is the ranking order, equal scores falling back to the member text, which is the arrival order. Scores
// stay below 2^51 and are exact in Redis's doubles.
//
// An update is plain commands in one MULTI/EXEC, sent in one write, for one player or a batch of them:
// drop each entry the records held before (they hand it back from the same statement that writes the new
// one), add the new one, and for requests count who is ahead of each player once all have moved. The
// records hold the players' rows locked until the update has answered, so the updates of one player reach
// Redis in the order of its saves and no revision check is needed here. An update whose outcome is
// unknown (the connection broke) is undone before the error goes up: the records then roll back, and the
// index must hold what they hold. Each thread takes a connection of its own from a small pool.
#include "rank_index.h"

#include <hiredis.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace pairpile::server {

namespace {

constexpr const char* prefix = "pairpile:rank:";

struct ReplyFree {
    void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

struct ContextFree {
    void operator()(redisContext* context) const { redisFree(context); }
};

struct RedisAddress {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string password;
    int database = 0;
};

RedisAddress parseUrl(const std::string& url) {
    static constexpr std::string_view scheme = "redis://";
    if (url.compare(0, scheme.size(), scheme) != 0) throw std::runtime_error("--rank must be redis://host:port");
    std::string rest = url.substr(scheme.size());
    RedisAddress address;
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        const auto credentials = rest.substr(0, at);
        const auto colon = credentials.find(':');
        address.password = colon == std::string::npos ? credentials : credentials.substr(colon + 1);
        rest = rest.substr(at + 1);
    }
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        const auto db = rest.substr(slash + 1);
        if (!db.empty()) {
            const auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), address.database);
            if (ec != std::errc{} || end != db.data() + db.size()) throw std::runtime_error("bad Redis database number");
        }
        rest = rest.substr(0, slash);
    }
    if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        const auto port = rest.substr(colon + 1);
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
        if (ec != std::errc{} || end != port.data() + port.size()) throw std::runtime_error("bad Redis port");
        rest = rest.substr(0, colon);
    }
    if (!rest.empty()) address.host = rest;
    return address;
}

std::string member(std::int64_t key, const Standing& s) {
    char text[48];
    std::snprintf(text, sizeof text, "%020lld:%lld", static_cast<long long>(s.reached), static_cast<long long>(key));
    return text;
}

std::string score(const Standing& s) { return std::to_string(-(s.level * 2147483648LL + s.star)); }

std::int64_t keyOfMember(std::string_view text) {
    const auto colon = text.find(':');
    std::int64_t key = 0;
    if (colon != std::string_view::npos) std::from_chars(text.data() + colon + 1, text.data() + text.size(), key);
    return key;
}

std::string listKey(std::string_view list) {
    return list == allPlayers ? std::string(prefix) + "all" : std::string(prefix) + "cc:" + std::string(list);
}

using Context = std::unique_ptr<redisContext, ContextFree>;
using Command = std::vector<std::string>;

// The connection broke with commands sent: whether Redis ran them is unknown.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RedisRankIndex : public RankIndex {
public:
    explicit RedisRankIndex(const std::string& url) : address_(parseUrl(url)) { release(connect()); }

    bool concurrent() const override { return true; }
    bool remote() const override { return true; }

    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        update({{key, before, now}}, false);
    }

    std::optional<std::int64_t> placeAndFind(std::int64_t key, const std::optional<Standing>& before,
                                             const Standing& now) override {
        return placeAndFindAll({{key, before, now}})[0];
    }

    std::vector<std::optional<std::int64_t>> placeAndFindAll(const std::vector<Move>& moves) override {
        std::vector<std::optional<std::int64_t>> positions(moves.size());
        if (moves.empty()) return positions;
        const auto done = update(moves, true);
        // MULTI/EXEC: the last reply holds the answers of every queued command, the counts last.
        const auto* answers = done.back().get();
        if (answers->elements < moves.size()) return positions;
        const auto first = answers->elements - moves.size();
        for (std::size_t i = 0; i < moves.size(); ++i)
            if (const auto* better = answers->element[first + i]; better->type == REDIS_REPLY_INTEGER)
                positions[i] = better->integer + 1;
        return positions;
    }

    // A rebuild: the records hold saves back meanwhile, so plain additions in large batches do.
    void placeAll(const std::vector<std::pair<std::int64_t, Standing>>& players) override {
        if (players.empty()) return;
        constexpr std::size_t perCommand = 1000;
        std::map<std::string, Command> byList;
        std::vector<Command> commands;
        const auto add = [&](const std::string& list, const std::string& s, const std::string& m) {
            auto& command = byList[list];
            if (command.empty()) command = {"ZADD", list};
            command.push_back(s);
            command.push_back(m);
            if (command.size() >= 2 + 2 * perCommand) commands.push_back(std::exchange(command, {}));
        };
        for (const auto& [key, now] : players) {
            const auto s = score(now);
            const auto m = member(key, now);
            add(listKey(allPlayers), s, m);
            if (!now.countryCode.empty()) add(listKey(now.countryCode), s, m);
        }
        for (auto& [list, command] : byList)
            if (!command.empty()) commands.push_back(std::move(command));
        Lease redis(*this);
        for (const auto& reply : pipeline(redis, commands))
            if (reply->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(reply->str, reply->len));
    }

    std::size_t size(std::string_view list) override {
        Lease redis(*this);
        const auto reply = pipeline(redis, {{"ZCARD", listKey(list)}});
        return reply[0]->type == REDIS_REPLY_INTEGER ? static_cast<std::size_t>(reply[0]->integer) : 0;
    }

    std::optional<Place> placeOf(std::string_view list, std::int64_t key, const Standing& standing) override {
        Lease redis(*this);
        const auto name = listKey(list);
        const auto replies = pipeline(redis, {{"ZRANK", name, member(key, standing)},
                                              {"ZCOUNT", name, "-inf", "(" + score(standing)}});
        if (replies[0]->type != REDIS_REPLY_INTEGER || replies[1]->type != REDIS_REPLY_INTEGER) return std::nullopt;
        return Place{static_cast<std::size_t>(replies[0]->integer), replies[1]->integer + 1};
    }

    // Within a slice the positions follow from the scores: a score unlike the one before it has everyone
    // above it strictly better. Only the first entry of a slice below the top needs its count.
    std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        if (count == 0) return keys;
        Lease redis(*this);
        const auto name = listKey(list);
        const auto range = std::move(pipeline(redis, {{"ZRANGE", name, std::to_string(from), std::to_string(from + count - 1),
                                             "WITHSCORES"}})[0]);
        if (range->type != REDIS_REPLY_ARRAY || range->elements < 2) return keys;
        const auto text = [](const redisReply* r) { return std::string(r->str, r->len); };
        std::int64_t first = 1;
        if (from > 0) {
            const auto better = pipeline(redis, {{"ZCOUNT", name, "-inf", "(" + text(range->element[1])}});
            if (better[0]->type != REDIS_REPLY_INTEGER) return keys;
            first = better[0]->integer + 1;
        }
        for (std::size_t i = 0; i + 1 < range->elements; i += 2) {
            const auto* m = range->element[i];
            const auto position = i == 0 ? first
                                  : text(range->element[i + 1]) == text(range->element[i - 1])
                                      ? keys.back().position
                                      : static_cast<std::int64_t>(from + i / 2 + 1);
            keys.push_back({keyOfMember(std::string_view(m->str, m->len)), position});
        }
        return keys;
    }

    bool startRebuild() override {
        Lease redis(*this);
        const auto ready = std::string(prefix) + "ready";
        if (pipeline(redis, {{"EXISTS", ready}})[0]->integer == 1) return false;
        const auto lock = pipeline(redis, {{"SET", std::string(prefix) + "rebuilding", "1", "NX", "PX", "60000"}});
        if (lock[0]->type == REDIS_REPLY_STATUS) return true;
        // Another process is filling the index: wait for it rather than doing the same work twice.
        for (int tries = 0; tries < 600; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pipeline(redis, {{"EXISTS", ready}})[0]->integer == 1) return false;
        }
        return true;
    }

    void finishRebuild() override {
        Lease redis(*this);
        pipeline(redis, {{"SET", std::string(prefix) + "ready", "1"}, {"DEL", std::string(prefix) + "rebuilding"}});
    }

private:
    // A connection taken from the pool for one call; a broken one (reset) is not given back.
    struct Lease {
        explicit Lease(RedisRankIndex& index) : index(index), context(index.take()) {}
        ~Lease() { index.release(std::move(context)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        RedisRankIndex& index;
        Context context;
    };

    // Makes the moves in one MULTI/EXEC, counting the players ahead of each after all of them when `find`.
    // Returns every reply, EXEC's last.
    std::vector<Reply> update(const std::vector<Move>& moves, bool find) {
        const auto all = listKey(allPlayers);
        std::vector<Command> commands{{"MULTI"}};
        for (const auto& [key, before, now] : moves) {
            const auto m = member(key, now);
            if (before) {
                const auto old = member(key, *before);
                if (old != m) commands.push_back({"ZREM", all, old});
                if (!before->countryCode.empty() && (old != m || before->countryCode != now.countryCode))
                    commands.push_back({"ZREM", listKey(before->countryCode), old});
            }
            const auto s = score(now);
            commands.push_back({"ZADD", all, s, m});
            if (!now.countryCode.empty()) commands.push_back({"ZADD", listKey(now.countryCode), s, m});
        }
        if (find)
            for (const auto& [key, before, now] : moves)
                commands.push_back({"ZCOUNT", all, "-inf", "(" + score(now)});
        commands.push_back({"EXEC"});
        Lease redis(*this);
        std::vector<Reply> replies;
        try {
            replies = pipeline(redis, commands);
        } catch (const Broken& e) {
            undo(moves);
            throw;
        }
        const auto* done = replies.back().get();
        if (done->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(done->str, done->len));
        if (done->type != REDIS_REPLY_ARRAY) throw std::runtime_error("Redis: the update was not run");
        for (std::size_t i = 0; i < done->elements; ++i)
            if (done->element[i]->type == REDIS_REPLY_ERROR)
                throw std::runtime_error("Redis: " + std::string(done->element[i]->str, done->element[i]->len));
        return replies;
    }

    // Puts each player's entry back where `before` has it, whatever part of the moves ran.
    void undo(const std::vector<Move>& moves) {
        const auto all = listKey(allPlayers);
        std::vector<Command> commands{{"MULTI"}};
        for (const auto& [key, before, now] : moves) {
            const auto m = member(key, now);
            commands.push_back({"ZREM", all, m});
            if (!now.countryCode.empty()) commands.push_back({"ZREM", listKey(now.countryCode), m});
            if (before) {
                const auto old = member(key, *before);
                commands.push_back({"ZADD", all, score(*before), old});
                if (!before->countryCode.empty())
                    commands.push_back({"ZADD", listKey(before->countryCode), score(*before), old});
            }
        }
        commands.push_back({"EXEC"});
        try {
            Lease redis(*this);
            pipeline(redis, commands);
        } catch (const std::exception& e) {
            spdlog::error("ranking index (Redis): an update of {} players may be left half done: {}", moves.size(),
                          e.what());
        }
    }

    Context take() {
        {
            const std::lock_guard lock(poolMutex_);
            if (!idle_.empty()) {
                auto context = std::move(idle_.back());
                idle_.pop_back();
                return context;
            }
        }
        return connect();
    }

    void release(Context context) {
        if (!context) return;
        const std::lock_guard lock(poolMutex_);
        idle_.push_back(std::move(context));
    }

    // Sends every command before reading the first answer: one round trip. Every argument is passed as
    // itself, never parsed out of a command line. Throws Broken when the connection fails (it is then
    // dropped; the next call reconnects).
    std::vector<Reply> pipeline(Lease& redis, const std::vector<Command>& commands) {
        if (!redis.context) redis.context = connect();
        std::vector<const char*> pointers;
        std::vector<std::size_t> lengths;
        for (const auto& command : commands) {
            pointers.clear();
            lengths.clear();
            for (const auto& a : command) {
                pointers.push_back(a.data());
                lengths.push_back(a.size());
            }
            if (redisAppendCommandArgv(redis.context.get(), static_cast<int>(command.size()), pointers.data(),
                                       lengths.data()) != REDIS_OK)
                throw std::runtime_error("Redis: cannot queue a command");
        }
        std::vector<Reply> replies;
        replies.reserve(commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            void* answer = nullptr;
            if (redisGetReply(redis.context.get(), &answer) != REDIS_OK || !answer) {
                const std::string message = redis.context->errstr;
                redis.context.reset();
                throw Broken("Redis: " + message);
            }
            replies.emplace_back(static_cast<redisReply*>(answer));
        }
        return replies;
    }

    Context connect() {
        const timeval timeout{5, 0};
        Context context(redisConnectWithTimeout(address_.host.c_str(), address_.port, timeout));
        if (!context || context->err) {
            const std::string message = context ? context->errstr : "out of memory";
            throw std::runtime_error("cannot reach Redis at " + address_.host + ":" + std::to_string(address_.port) +
                                     ": " + message);
        }
        redisSetTimeout(context.get(), timeout);
        if (!address_.password.empty()) check(context, "AUTH %s", address_.password.c_str());
        if (address_.database != 0) check(context, "SELECT %d", address_.database);
        return context;
    }

    template <typename... Args>
    static void check(Context& context, const char* format, Args... args) {
        const Reply reply(static_cast<redisReply*>(redisCommand(context.get(), format, args...)));
        if (!reply) throw std::runtime_error("Redis: " + std::string(context->errstr));
        if (reply->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(reply->str, reply->len));
    }

    RedisAddress address_;
    std::mutex poolMutex_;
    std::vector<Context> idle_;
};

}  // namespace

std::unique_ptr<RankIndex> makeRedisRankIndex(const std::string& url) { return std::make_unique<RedisRankIndex>(url); }

}  // namespace pairpile::server
