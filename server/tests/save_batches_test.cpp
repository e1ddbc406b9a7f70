// Group commit: saves that arrive while the store is busy go together, each answered with its own place.
#include "save_batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pairpile::server {
namespace {

PlayerRecord player(const std::string& id, std::int64_t level, std::int64_t star) {
    return {id, "name " + id, level, star, 0, "Germany", "de"};
}

// A remote store in memory that can hold each batch at its start until let go, and keeps the batches it
// was given.
class HeldRecords : public PlayerRecords {
public:
    void saveAll(std::vector<BatchedSave>& saves, const BatchCommit& beforeCommit) override {
        {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            auto& ids = batches.emplace_back();
            for (auto& s : saves) {
                ids.push_back(s.player.playerId);
                const auto row = rows.find(s.player.playerId);
                s.saved.key = row == rows.end() ? ++keys_ : row->second.key;
                if (row != rows.end()) s.saved.before = row->second.now;
                s.saved.now = {s.player.level, s.player.star, ++reached_, s.player.countryCode,
                               row == rows.end() ? 1 : row->second.now.revision + 1};
            }
        }
        try {
            beforeCommit(saves);
        } catch (...) {
            for (auto& s : saves) s.refused = std::current_exception();
            return;
        }
        const std::lock_guard lock(mutex_);
        for (const auto& s : saves)
            if (!s.refused) rows[s.player.playerId] = s.saved;
    }
    SavedPlayer save(const PlayerRecord&, const std::function<void(const SavedPlayer&)>&) override {
        throw std::logic_error("saves go in batches");
    }
    std::vector<StoredPlayer> load(const std::vector<std::int64_t>&) override { return {}; }
    void forEachStanding(const std::function<void(std::int64_t, const Standing&)>&) override {}
    std::int64_t seed(std::int64_t) override { return 0; }
    bool remote() const override { return true; }

    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void letGo() {
        const std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    void waitForBatches(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }

    // Read once the saves are done.
    std::vector<std::vector<std::string>> batches;
    std::map<std::string, SavedPlayer> rows;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int started_ = 0;
    std::int64_t reached_ = 0;
    std::int64_t keys_ = 0;
};

// The in-process index; its batch number `failing` (1 the first) fails.
class FailingIndex : public RankIndex {
public:
    int failing = 0;

    void place(std::int64_t key, const std::optional<Standing>& before, const Standing& now) override {
        inner_->place(key, before, now);
    }
    std::vector<std::optional<std::int64_t>> placeAndFindAll(const std::vector<Move>& moves) override {
        if (++calls_ == failing) throw std::runtime_error("index unreachable");
        return RankIndex::placeAndFindAll(moves);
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
    bool startRebuild() override { return false; }
    void finishRebuild() override {}

private:
    std::unique_ptr<RankIndex> inner_ = makeMemoryRankIndex();
    int calls_ = 0;
};

struct NewPlayerRefused {};

// One batch at a time, the first held: the saves started after it queue behind it.
class SaveBatchesTest : public ::testing::Test {
protected:
    // Starts a save on a thread of its own; its place (0 when refused) and what refused it are kept.
    void start(const PlayerRecord& p, std::function<void()> onNewPlayer = {}) {
        auto& slot = *results_.emplace_back(std::make_unique<Result>());
        slot.onNewPlayer = std::move(onNewPlayer);
        threads_.emplace_back([this, p, &slot] {
            try {
                slot.position = batches_.save(p, slot.onNewPlayer).position.value();
            } catch (...) {
                slot.refused = std::current_exception();
            }
        });
    }
    // The first save, held in its batch, then the others queued behind it, then all let go.
    void runQueuedBehindAHeldBatch(const PlayerRecord& first, const std::function<void()>& queueOthers) {
        records_.hold();
        start(first);
        records_.waitForBatches(1);
        queueOthers();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (batches_.queued() < results_.size() - 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(batches_.queued(), results_.size() - 1);
        records_.letGo();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    struct Result {
        std::function<void()> onNewPlayer;
        std::int64_t position = 0;
        std::exception_ptr refused;
    };

    HeldRecords records_;
    FailingIndex index_;
    SaveBatches batches_{records_, index_, 1};
    std::vector<std::unique_ptr<Result>> results_;
    std::vector<std::thread> threads_;
};

TEST_F(SaveBatchesTest, SavesArrivingWhileTheStoreIsBusyGoTogetherEachToldItsOwnPlace) {
    runQueuedBehindAHeldBatch(player("a", 5, 0), [&] {
        start(player("b", 7, 0));
        start(player("c", 3, 0));
        start(player("d", 6, 0));
        start(player("b", 8, 0));  // b twice: the later save goes in the batch after, over the first
    });
    ASSERT_EQ(records_.batches.size(), 3u);
    EXPECT_EQ(records_.batches[0], (std::vector<std::string>{"a"}));
    EXPECT_EQ(records_.batches[1].size(), 3u);
    EXPECT_EQ(records_.batches[2], (std::vector<std::string>{"b"}));
    // Each place is read after its whole batch moved: b first, d, a, c.
    std::vector<std::int64_t> positions;
    for (const auto& r : results_) positions.push_back(r->position);
    EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 1, 4, 2, 1}));
    EXPECT_EQ(records_.rows["b"].now.revision, 2);
    EXPECT_EQ(index_.size(allPlayers), 4u);
}

TEST_F(SaveBatchesTest, ANewPlayerKeptOutLeavesTheRestOfItsBatchStored) {
    runQueuedBehindAHeldBatch(player("x", 1, 0), [&] {
        start(player("n1", 2, 0));
        start(player("n2", 3, 0), [] { throw NewPlayerRefused{}; });
        start(player("n3", 4, 0));
    });
    ASSERT_EQ(records_.batches.size(), 2u);
    EXPECT_EQ(records_.batches[1].size(), 3u);
    EXPECT_EQ(results_[1]->position, 2);  // n3, n1, x: n2 is not among them
    EXPECT_EQ(results_[3]->position, 1);
    ASSERT_TRUE(results_[2]->refused);
    EXPECT_THROW(std::rethrow_exception(results_[2]->refused), NewPlayerRefused);
    EXPECT_EQ(records_.rows.count("n2"), 0u);
    EXPECT_EQ(index_.size(allPlayers), 3u);
}

TEST_F(SaveBatchesTest, AnIndexThatFailsKeepsItsWholeBatchOutAndTheNextBatchGoesOn) {
    index_.failing = 2;
    runQueuedBehindAHeldBatch(player("x", 1, 0), [&] {
        start(player("y", 2, 0));
        start(player("z", 3, 0));
    });
    ASSERT_EQ(records_.batches.size(), 2u);
    EXPECT_EQ(records_.batches[1].size(), 2u);
    for (const auto i : {1, 2}) {
        ASSERT_TRUE(results_[i]->refused);
        EXPECT_THROW(std::rethrow_exception(results_[i]->refused), std::runtime_error);
    }
    EXPECT_EQ(records_.rows.count("y") + records_.rows.count("z"), 0u);
    EXPECT_EQ(batches_.save(player("z", 3, 0), {}).position, 1);
    EXPECT_FALSE(records_.rows["z"].before);
    EXPECT_EQ(index_.size(allPlayers), 2u);
}

// Gathering, on a batch thread of its own: how long a batch waits for more saves.
class SaveBatchesGathering : public ::testing::Test {
protected:
    using Position = std::optional<std::int64_t>;
    std::future<Position> saveSoon(SaveBatches& batches, const std::string& id) {
        return std::async(std::launch::async, [&batches, id] { return batches.save(player(id, 1, 0), {}).position; });
    }
    static bool ready(std::future<Position>& save) {
        return save.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
    static bool queuedReach(SaveBatches& batches, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (batches.queued() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return batches.queued() == count;
    }
    // A batch of three saves, queued behind a held batch of one.
    void batchOfThree(SaveBatches& batches, const std::string& prefix) {
        records_.hold();
        std::vector<std::future<Position>> saves;
        saves.push_back(saveSoon(batches, prefix + "0"));
        records_.waitForBatches(++started_);
        for (const auto* id : {"1", "2", "3"}) saves.push_back(saveSoon(batches, prefix + id));
        EXPECT_TRUE(queuedReach(batches, 3));
        records_.letGo();
        for (auto& s : saves) EXPECT_TRUE(ready(s));
        ++started_;
        ASSERT_EQ(records_.batches.back().size(), 3u);
    }
    std::vector<std::string> lastBatch() {
        auto ids = records_.batches.back();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    HeldRecords records_;
    FailingIndex index_;
    int started_ = 0;
};

TEST_F(SaveBatchesGathering, ABatchWaitsForAsManySavesAsTheLargestRecentOneAndALoneSaveForNone) {
    SaveBatches batches(records_, index_, 1, std::chrono::hours(1));
    // Alone on a quiet server: it goes at once, not when the hour is up.
    auto lone = saveSoon(batches, "a");
    ASSERT_TRUE(ready(lone));
    ++started_;
    batchOfThree(batches, "b");
    // Now batches wait for three: two saves stay queued until the third comes, then go together.
    auto f = saveSoon(batches, "f");
    auto g = saveSoon(batches, "g");
    EXPECT_TRUE(queuedReach(batches, 2));
    auto h = saveSoon(batches, "h");
    for (auto* s : {&f, &g, &h}) ASSERT_TRUE(ready(*s));
    EXPECT_EQ(lastBatch(), (std::vector<std::string>{"f", "g", "h"}));
}

TEST_F(SaveBatchesGathering, TheWindowEndsABatchThatWaitsForMoreSavesThanCome) {
    SaveBatches batches(records_, index_, 1, std::chrono::milliseconds(20));
    batchOfThree(batches, "b");
    auto lone = saveSoon(batches, "v");
    ASSERT_TRUE(ready(lone));
    EXPECT_EQ(lone.get(), 1);
    EXPECT_EQ(lastBatch(), (std::vector<std::string>{"v"}));
}

TEST_F(SaveBatchesGathering, SavesQueuedWhenTheBatchesStopAreStoredAndAnswered) {
    auto batches = std::make_unique<SaveBatches>(records_, index_, 2, std::chrono::hours(1));
    std::atomic<int> stored{0}, refused{0};
    const auto count = [&](const SaveBatches::Outcome& outcome, std::exception_ptr why) {
        ++(why || !outcome.position ? refused : stored);
    };
    records_.hold();
    batches->submit(player("x", 1, 0), {}, count);
    records_.waitForBatches(1);
    for (const auto* id : {"y", "z"}) batches->submit(player(id, 2, 0), {}, count);
    // Held in a batch or queued while the batch threads stop.
    std::thread stopping([&] { batches.reset(); });
    records_.letGo();
    stopping.join();
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(records_.rows.size(), 3u);
}

}  // namespace
}  // namespace pairpile::server
