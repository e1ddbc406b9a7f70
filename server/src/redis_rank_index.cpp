// Rank index shared by several server processes: Redis sorted sets.
//
// Layout, under the prefix "pairpile:rank:":
//   all          sorted set of every player
//   cc:<code>    sorted set of the players of one country code
//   ready        set once the index has been filled from the records: a Redis that restarted empty
//                or was flushed lacks it, which every update checks in the same transaction
//   rebuilding   lock held by the process that fills it, renewed as the filling goes on
//   checked      held for a while by the process that last compared the index with the records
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
// index must hold what they hold. Each thread takes a connection of its own from a small pool; a pooled
// connection whose socket the server closed (a restart) is dropped before use, and a Redis that cannot
// be reached is tried again with a growing pause (StoreReachability), calls refused meanwhile.
#include "rank_index.h"
#include "store_reachability.h"

#include <hiredis.h>
#include <spdlog/spdlog.h>

#include <algorithm>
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
struct Broken : IndexUnavailable {
    using IndexUnavailable::IndexUnavailable;
};

std::string replyText(const redisReply* reply) { return std::string(reply->str, reply->len); }

class RedisRankIndex : public RankIndex {
public:
    explicit RedisRankIndex(const std::string& url) : address_(parseUrl(url)) { release(connect()); }

    std::optional<std::string> problem() override { return reach_.problem(); }

    // Throws IndexLost when Redis answers without the index's mark of being filled.
    void probe() override {
        bool filled = true;
        try {
            Lease redis(*this);
            filled = pipeline(redis, {{"EXISTS", std::string(prefix) + "ready"}})[0]->integer == 1;
        } catch (const std::exception&) {
            // The reason is kept by reach_ when it was the connection; a broken one is tried anew next time.
        }
        if (!filled) throw IndexLost("ranking index (Redis) lost its data (restarted empty or flushed)");
    }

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
        commands.push_back({"PEXPIRE", rebuildingKey(), lockMillis});
        Lease redis(*this);
        for (const auto& reply : pipeline(redis, commands))
            if (reply->type == REDIS_REPLY_ERROR) throw IndexUnavailable("Redis: " + replyText(reply.get()));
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

    // The filler holds "rebuilding" for 30 s and renews it with every batch it places, so that a filler
    // that died is taken over within 30 s and a live one never is.
    bool startRebuild() override {
        Lease redis(*this);
        const auto ready = std::string(prefix) + "ready";
        for (;;) {
            if (pipeline(redis, {{"EXISTS", ready}})[0]->integer == 1) return false;
            const auto lock = pipeline(redis, {{"SET", rebuildingKey(), "1", "NX", "PX", lockMillis}});
            if (lock[0]->type == REDIS_REPLY_STATUS) return true;
            // Another process is filling the index: wait for it rather than doing the same work twice.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Every list of the index, and its mark of being filled.
    void clear() override {
        Lease redis(*this);
        std::vector<Command> drop{{"DEL", listKey(allPlayers), std::string(prefix) + "ready"}};
        for (const auto& code : countryLists(redis)) drop.push_back({"DEL", listKey(code)});
        for (const auto& reply : pipeline(redis, drop))
            if (reply->type == REDIS_REPLY_ERROR) throw IndexUnavailable("Redis: " + replyText(reply.get()));
    }

    void finishRebuild() override {
        Lease redis(*this);
        pipeline(redis, {{"SET", std::string(prefix) + "ready", "1"}, {"DEL", rebuildingKey()}});
    }

    std::map<std::string, std::size_t> sizes() override {
        Lease redis(*this);
        std::vector<std::string> lists{std::string(allPlayers)};
        for (auto& code : countryLists(redis)) lists.push_back(std::move(code));
        std::vector<Command> count;
        for (const auto& list : lists) count.push_back({"ZCARD", listKey(list)});
        const auto replies = pipeline(redis, count);
        std::map<std::string, std::size_t> sizes;
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (replies[i]->type != REDIS_REPLY_INTEGER) throw IndexUnavailable("Redis: a list cannot be counted");
            if (replies[i]->integer > 0) sizes[lists[i]] = static_cast<std::size_t>(replies[i]->integer);
        }
        return sizes;
    }

    void forEachEntry(std::string_view list, const std::function<void(std::int64_t, const Standing&)>& visit) override {
        Lease redis(*this);
        const auto name = listKey(list);
        std::string cursor = "0";
        do {
            const auto page = std::move(pipeline(redis, {{"ZSCAN", name, cursor, "COUNT", "5000"}})[0]);
            if (page->type != REDIS_REPLY_ARRAY || page->elements != 2)
                throw IndexUnavailable("Redis: a list cannot be read");
            cursor = replyText(page->element[0]);
            const auto* items = page->element[1];
            for (std::size_t i = 0; i + 1 < items->elements; i += 2) {
                const auto text = replyText(items->element[i]);
                const auto scored = -std::stoll(replyText(items->element[i + 1]));
                Standing s;
                s.level = scored / 2147483648LL;
                s.star = scored % 2147483648LL;
                s.reached = std::stoll(text.substr(0, text.find(':')));
                visit(keyOfMember(text), s);
            }
        } while (cursor != "0");
    }

    std::size_t repair(const std::vector<Listed>& drop,
                       const std::vector<std::pair<std::int64_t, Standing>>& players) override {
        std::vector<Command> commands;
        for (const auto& d : drop) commands.push_back({"ZREM", listKey(d.list), member(d.key, d.standing)});
        for (const auto& [key, now] : players) {
            commands.push_back({"ZADD", listKey(allPlayers), score(now), member(key, now)});
            if (!now.countryCode.empty())
                commands.push_back({"ZADD", listKey(now.countryCode), score(now), member(key, now)});
        }
        if (commands.empty()) return 0;
        Lease redis(*this);
        std::size_t changed = 0;
        for (const auto& reply : pipeline(redis, commands)) {
            if (reply->type == REDIS_REPLY_ERROR) throw IndexUnavailable("Redis: " + replyText(reply.get()));
            if (reply->type == REDIS_REPLY_INTEGER) changed += static_cast<std::size_t>(reply->integer);
        }
        return changed;
    }

    // Whether the process is the one to compare the index with the records now: one process in `every`.
    bool takeCheckTurn(std::chrono::milliseconds every) override {
        Lease redis(*this);
        const auto turn = pipeline(redis, {{"SET", std::string(prefix) + "checked", "1", "NX", "PX",
                                            std::to_string(every.count())}});
        return turn[0]->type == REDIS_REPLY_STATUS;
    }

private:
    static constexpr const char* lockMillis = "30000";
    static std::string rebuildingKey() { return std::string(prefix) + "rebuilding"; }

    // A connection taken from the pool for one call; a broken one (reset) is not given back.
    struct Lease {
        explicit Lease(RedisRankIndex& index) : index(index), context(index.take()) {}
        ~Lease() { index.release(std::move(context)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        RedisRankIndex& index;
        Context context;
    };

    // The codes of the country lists there are, found by SCAN (which never blocks Redis for long).
    std::vector<std::string> countryLists(Lease& redis) {
        const std::string pattern = std::string(prefix) + "cc:*";
        std::vector<std::string> codes;
        std::string cursor = "0";
        do {
            const auto page = std::move(pipeline(redis, {{"SCAN", cursor, "MATCH", pattern, "COUNT", "1000"}})[0]);
            if (page->type != REDIS_REPLY_ARRAY || page->elements != 2)
                throw IndexUnavailable("Redis: the country lists cannot be listed");
            cursor = replyText(page->element[0]);
            for (std::size_t i = 0; i < page->element[1]->elements; ++i)
                codes.push_back(replyText(page->element[1]->element[i]).substr(pattern.size() - 1));
        } while (cursor != "0");
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        return codes;
    }

    // Makes the moves in one MULTI/EXEC, counting the players ahead of each after all of them when `find`.
    // Returns every reply, EXEC's last.
    std::vector<Reply> update(const std::vector<Move>& moves, bool find) {
        const auto all = listKey(allPlayers);
        std::vector<Command> commands{{"MULTI"}, {"EXISTS", std::string(prefix) + "ready"}};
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
        if (done->type == REDIS_REPLY_ERROR) throw IndexUnavailable("Redis: " + replyText(done));
        if (done->type != REDIS_REPLY_ARRAY || done->elements == 0) throw IndexUnavailable("Redis: the update was not run");
        for (std::size_t i = 0; i < done->elements; ++i)
            if (done->element[i]->type == REDIS_REPLY_ERROR) {
                undo(moves);
                throw IndexUnavailable("Redis: " + replyText(done->element[i]));
            }
        // The moves went into an index that lost what it held: the filling starts by emptying it.
        if (done->element[0]->type != REDIS_REPLY_INTEGER || done->element[0]->integer != 1)
            throw IndexLost("ranking index (Redis) lost its data (restarted empty or flushed)");
        return replies;
    }

public:
    // Puts each player's entry back where `before` has it, whatever part of the moves ran.
    void undo(const std::vector<Move>& moves) override {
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

private:

    Context take() {
        for (;;) {
            Context context;
            {
                const std::lock_guard lock(poolMutex_);
                if (idle_.empty()) break;
                context = std::move(idle_.back());
                idle_.pop_back();
            }
            if (StoreReachability::stillOpen(context->fd)) return context;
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
                throw IndexUnavailable("Redis: cannot queue a command");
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
        if (const auto refused = reach_.refusal()) throw IndexUnavailable(*refused);
        const timeval timeout{5, 0};
        Context context(redisConnectWithTimeout(address_.host.c_str(), address_.port, timeout));
        if (!context || context->err) {
            const std::string message = context ? context->errstr : "out of memory";
            reach_.failed(address_.host + ":" + std::to_string(address_.port) + ": " + message);
            throw IndexUnavailable(*reach_.problem());
        }
        redisSetTimeout(context.get(), timeout);
        try {
            if (!address_.password.empty()) check(context, "AUTH %s", address_.password.c_str());
            if (address_.database != 0) check(context, "SELECT %d", address_.database);
        } catch (const std::exception& e) {
            reach_.failed(e.what());
            throw IndexUnavailable(*reach_.problem());
        }
        reach_.reached();
        return context;
    }

    template <typename... Args>
    static void check(Context& context, const char* format, Args... args) {
        const Reply reply(static_cast<redisReply*>(redisCommand(context.get(), format, args...)));
        if (!reply) throw std::runtime_error("Redis: " + std::string(context->errstr));
        if (reply->type == REDIS_REPLY_ERROR) throw std::runtime_error("Redis: " + std::string(reply->str, reply->len));
    }

    RedisAddress address_;
    StoreReachability reach_{"ranking index (Redis)"};
    std::mutex poolMutex_;
    std::vector<Context> idle_;
};

}  // namespace

std::unique_ptr<RankIndex> makeRedisRankIndex(const std::string& url) { return std::make_unique<RedisRankIndex>(url); }

}  // namespace pairpile::server
