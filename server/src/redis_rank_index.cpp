// Rank index shared by several server processes: Redis sorted sets.
//
// Layout, under the prefix "pairpile:rank:":
//   all          sorted set of every player
//   cc:<code>    sorted set of the players of one country code
//   players      hash key -> "<revision> <member> <country code>", the player's current entry
//   ready        set once the index has been filled from the records
//   rebuilding   short-lived lock held by the process that fills it
// A member is "<reached, 20 digits>:<key>" and its score -(level * 2^31 + star), so that ascending order
// is the ranking order, equal scores falling back to the member text, which is the arrival order. Scores
// stay below 2^51 and are exact in Redis's doubles. Every update runs as one script that drops the
// player's previous entry first and ignores revisions older than the stored one, so any mix of processes
// and replays leaves exactly one, newest, entry per player. The update of a request also answers the
// player's place in the same script: one round trip instead of five. Each thread takes a connection of
// its own from a small pool, so requests never queue behind one another's round trips.
#include "rank_index.h"

#include <hiredis.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pairpile::server {

namespace {

constexpr const char* prefix = "pairpile:rank:";

constexpr const char* placeScript = R"lua(
local key, revision, score, member, country = ARGV[1], tonumber(ARGV[2]), ARGV[3], ARGV[4], ARGV[5]
local stored = redis.call('HGET', KEYS[1], key)
if stored then
  local storedRevision, storedMember, storedCountry = string.match(stored, '^(%d+) (%S+) ?(.*)$')
  if tonumber(storedRevision) > revision then return 0 end
  redis.call('ZREM', KEYS[2], storedMember)
  if storedCountry ~= '' then redis.call('ZREM', KEYS[3] .. storedCountry, storedMember) end
end
redis.call('ZADD', KEYS[2], score, member)
if country ~= '' then redis.call('ZADD', KEYS[3] .. country, score, member) end
redis.call('HSET', KEYS[1], key, revision .. ' ' .. member .. ' ' .. country)
return 1
)lua";

// The same update (skipped for an older revision), then {ordinal, players with a better score} of the
// player's current entry in the list of all players.
constexpr const char* placeAndFindScript = R"lua(
local key, revision, score, member, country = ARGV[1], tonumber(ARGV[2]), ARGV[3], ARGV[4], ARGV[5]
local stored = redis.call('HGET', KEYS[1], key)
local newer = true
if stored then
  local storedRevision, storedMember, storedCountry = string.match(stored, '^(%d+) (%S+) ?(.*)$')
  if tonumber(storedRevision) > revision then
    newer = false
    member = storedMember
  else
    redis.call('ZREM', KEYS[2], storedMember)
    if storedCountry ~= '' then redis.call('ZREM', KEYS[3] .. storedCountry, storedMember) end
  end
end
if newer then
  redis.call('ZADD', KEYS[2], score, member)
  if country ~= '' then redis.call('ZADD', KEYS[3] .. country, score, member) end
  redis.call('HSET', KEYS[1], key, revision .. ' ' .. member .. ' ' .. country)
end
local rank = redis.call('ZRANK', KEYS[2], member)
local current = newer and score or redis.call('ZSCORE', KEYS[2], member)
return {rank, redis.call('ZCOUNT', KEYS[2], '-inf', '(' .. current)}
)lua";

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

class RedisRankIndex : public RankIndex {
public:
    explicit RedisRankIndex(const std::string& url) : address_(parseUrl(url)) { release(connect()); }

    bool concurrent() const override { return true; }

    void place(std::int64_t key, const std::optional<Standing>&, const Standing& now) override {
        Lease redis(*this);
        runScript(redis, placeScript, placeSha_, key, now);
    }

    std::optional<Place> placeAndFind(std::int64_t key, const std::optional<Standing>&, const Standing& now) override {
        Lease redis(*this);
        const auto reply = runScript(redis, placeAndFindScript, placeAndFindSha_, key, now);
        if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 || reply->element[0]->type != REDIS_REPLY_INTEGER)
            return std::nullopt;
        return Place{static_cast<std::size_t>(reply->element[0]->integer), reply->element[1]->integer + 1};
    }

    void placeAll(const std::vector<std::pair<std::int64_t, Standing>>& players) override {
        if (players.empty()) return;
        Lease redis(*this);
        const auto sha = scriptSha(redis, placeScript, placeSha_);
        // Pipelined: every command is sent before the first answer is read.
        for (const auto& [key, now] : players) {
            const auto args = scriptArguments("EVALSHA", sha, key, now);
            std::vector<const char*> argv;
            std::vector<std::size_t> lengths;
            for (const auto& a : args) {
                argv.push_back(a.data());
                lengths.push_back(a.size());
            }
            if (redisAppendCommandArgv(redis.context.get(), static_cast<int>(argv.size()), argv.data(),
                                       lengths.data()) != REDIS_OK)
                throw std::runtime_error("Redis: cannot queue a command");
        }
        std::string error;
        for (std::size_t i = 0; i < players.size(); ++i) {
            void* answer = nullptr;
            if (redisGetReply(redis.context.get(), &answer) != REDIS_OK) {
                const std::string message = redis.context->errstr;
                redis.context.reset();
                throw std::runtime_error("Redis: " + message);
            }
            const Reply reply(static_cast<redisReply*>(answer));
            if (reply->type == REDIS_REPLY_ERROR && error.empty()) error.assign(reply->str, reply->len);
        }
        if (!error.empty()) throw std::runtime_error("Redis: " + error);
    }

    std::size_t size(std::string_view list) override {
        Lease redis(*this);
        const auto reply = command(redis, "ZCARD %s", listKey(list).c_str());
        return static_cast<std::size_t>(reply->integer);
    }

    std::optional<Place> placeOf(std::string_view list, std::int64_t key) override {
        Lease redis(*this);
        const auto stored =
            command(redis, "HGET %s %s", (std::string(prefix) + "players").c_str(), std::to_string(key).c_str());
        if (stored->type != REDIS_REPLY_STRING) return std::nullopt;
        const std::string entry(stored->str, stored->len);
        const auto first = entry.find(' ');
        const auto second = entry.find(' ', first + 1);
        const auto memberText = entry.substr(first + 1, second - first - 1);
        const auto listName = listKey(list);
        const auto rank = command(redis, "ZRANK %s %s", listName.c_str(), memberText.c_str());
        if (rank->type != REDIS_REPLY_INTEGER) return std::nullopt;
        const auto scoreReply = command(redis, "ZSCORE %s %s", listName.c_str(), memberText.c_str());
        if (scoreReply->type != REDIS_REPLY_STRING) return std::nullopt;
        return Place{static_cast<std::size_t>(rank->integer),
                     positionOf(redis, listName, std::string(scoreReply->str, scoreReply->len))};
    }

    std::vector<RankedKey> slice(std::string_view list, std::size_t from, std::size_t count) override {
        std::vector<RankedKey> keys;
        if (count == 0) return keys;
        Lease redis(*this);
        const auto listName = listKey(list);
        const auto range = command(redis, "ZRANGE %s %lld %lld WITHSCORES", listName.c_str(),
                                   static_cast<long long>(from), static_cast<long long>(from + count - 1));
        for (std::size_t i = 0; i + 1 < range->elements; i += 2) {
            const auto* m = range->element[i];
            const auto* s = range->element[i + 1];
            keys.push_back({keyOfMember(std::string_view(m->str, m->len)),
                            positionOf(redis, listName, std::string(s->str, s->len))});
        }
        return keys;
    }

    bool startRebuild() override {
        Lease redis(*this);
        const auto ready = command(redis, "EXISTS %s", (std::string(prefix) + "ready").c_str());
        if (ready->integer == 1) return false;
        const auto lock = command(redis, "SET %s 1 NX PX 60000", (std::string(prefix) + "rebuilding").c_str());
        if (lock->type == REDIS_REPLY_STATUS) return true;
        // Another process is filling the index: wait for it rather than doing the same work twice.
        for (int tries = 0; tries < 600; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (command(redis, "EXISTS %s", (std::string(prefix) + "ready").c_str())->integer == 1) return false;
        }
        return true;
    }

    void finishRebuild() override {
        Lease redis(*this);
        command(redis, "SET %s 1", (std::string(prefix) + "ready").c_str());
        command(redis, "DEL %s", (std::string(prefix) + "rebuilding").c_str());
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

    // Players with a strictly better (smaller) score, plus one.
    std::int64_t positionOf(Lease& redis, const std::string& list, const std::string& scoreText) {
        const auto better = command(redis, "ZCOUNT %s -inf (%s", list.c_str(), scoreText.c_str());
        return better->integer + 1;
    }

    static std::vector<std::string> scriptArguments(const char* verb, const std::string& script, std::int64_t key,
                                                    const Standing& now) {
        return {verb,
                script,
                "3",
                std::string(prefix) + "players",
                std::string(prefix) + "all",
                std::string(prefix) + "cc:",
                std::to_string(key),
                std::to_string(now.revision),
                score(now),
                member(key, now),
                now.countryCode};
    }

    // The script's SHA once Redis holds it (loaded again after a restart of Redis).
    std::string scriptSha(Lease& redis, const char* script, std::string& cached) {
        {
            const std::lock_guard lock(poolMutex_);
            if (!cached.empty()) return cached;
        }
        const auto loaded = raw(redis, "SCRIPT LOAD %s", script);
        const std::lock_guard lock(poolMutex_);
        cached.assign(loaded->str, loaded->len);
        return cached;
    }

    Reply runScript(Lease& redis, const char* script, std::string& cached, std::int64_t key, const Standing& now) {
        auto reply = argv(redis, scriptArguments("EVALSHA", scriptSha(redis, script, cached), key, now));
        if (reply->type == REDIS_REPLY_ERROR && std::string_view(reply->str, reply->len).rfind("NOSCRIPT", 0) == 0)
            reply = argv(redis, scriptArguments("EVAL", script, key, now));
        if (reply->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(reply->str, reply->len));
        return reply;
    }

    // Every argument passed as itself, never parsed out of a command line.
    Reply argv(Lease& redis, const std::vector<std::string>& args) {
        if (!redis.context) redis.context = connect();
        std::vector<const char*> pointers;
        std::vector<std::size_t> lengths;
        for (const auto& a : args) {
            pointers.push_back(a.data());
            lengths.push_back(a.size());
        }
        Reply reply(static_cast<redisReply*>(
            redisCommandArgv(redis.context.get(), static_cast<int>(args.size()), pointers.data(), lengths.data())));
        if (!reply) {
            const std::string message = redis.context->errstr;
            redis.context.reset();  // broken connection: the next call reconnects
            throw std::runtime_error("Redis: " + message);
        }
        return reply;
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

    template <typename... Args>
    Reply raw(Lease& redis, const char* format, Args... args) {
        Reply reply(static_cast<redisReply*>(redisCommand(redis.context.get(), format, args...)));
        if (!reply) {
            const std::string message = redis.context->errstr;
            redis.context.reset();  // broken connection: the next call reconnects
            throw std::runtime_error("Redis: " + message);
        }
        if (reply->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(reply->str, reply->len));
        return reply;
    }

    template <typename... Args>
    Reply command(Lease& redis, const char* format, Args... args) {
        if (!redis.context) redis.context = connect();
        return raw(redis, format, args...);
    }

    RedisAddress address_;
    std::mutex poolMutex_;
    std::vector<Context> idle_;
    std::string placeSha_;
    std::string placeAndFindSha_;
};

}  // namespace

std::unique_ptr<RankIndex> makeRedisRankIndex(const std::string& url) { return std::make_unique<RedisRankIndex>(url); }

}  // namespace pairpile::server
