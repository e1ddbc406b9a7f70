// Off-frame work held back until the test lets it go, for an engine's Services::offFrame: the
// test sees frames come while the work has not run, then releases it.
//
//   testing_support::HeldWork held;          // made before the engine, so it outlives it
//   services.offFrame = held.runner();
//   ... frames ...; EXPECT_EQ(held.handedOver(), 1); held.release();
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testing_support {

class HeldWork {
public:
    HeldWork() = default;
    HeldWork(const HeldWork&) = delete;
    HeldWork& operator=(const HeldWork&) = delete;
    ~HeldWork() {
        release();
        for (auto& t : threads_) t.join();
    }

    // Each work waits on a thread of its own until release().
    std::function<void(std::function<void()>)> runner() {
        return [this](std::function<void()> work) {
            const std::lock_guard lock(mutex_);
            ++handedOver_;
            threads_.emplace_back([this, work = std::move(work)] {
                {
                    std::unique_lock wait(mutex_);
                    open_.wait(wait, [this] { return released_; });
                }
                work();
            });
        };
    }

    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        open_.notify_all();
    }

    int handedOver() {
        const std::lock_guard lock(mutex_);
        return handedOver_;
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool released_ = false;
    int handedOver_ = 0;
    std::vector<std::thread> threads_;
};

} // namespace testing_support
