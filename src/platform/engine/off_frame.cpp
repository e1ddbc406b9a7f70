// Off-frame work: a thread per work, joined before the program ends, or inline where there
// are no threads.
#include "platform/engine/off_frame.h"

#include "platform/engine/engine.h"

#ifndef __EMSCRIPTEN__
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace pp {

#ifdef __EMSCRIPTEN__

void runOffFrame(std::function<void()> work) {
    // The page has no threads: the work runs here, in the frame that asked for it.
    work();
}

void finishOffFrameWork() {}

#else

namespace {

// Threads are joined, not detached: one still running when the program exits would meet the
// libraries' exit clean-up (the hashing library's, the logger's) half way through its work.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

struct Workers {
    std::mutex mutex;
    std::vector<Worker> running;
};

Workers& workers() {
    static auto* all = new Workers;  // never destroyed: a late worker may still reach it
    return *all;
}

} // namespace

void runOffFrame(std::function<void()> work) {
    Workers& all = workers();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), ended]() mutable {
        work();
        work = nullptr;  // what it owned goes before it counts as ended
        ended->store(true, std::memory_order_release);
    });
    const std::lock_guard lock(all.mutex);
    // Ended ones are joined as new work comes, so the list stays as short as the work running.
    std::erase_if(all.running, [](Worker& w) {
        if (!w.ended->load(std::memory_order_acquire)) return false;
        w.thread.join();
        return true;
    });
    all.running.push_back({std::move(thread), std::move(ended)});
}

void finishOffFrameWork() {
    Workers& all = workers();
    std::vector<Worker> running;
    {
        const std::lock_guard lock(all.mutex);
        running.swap(all.running);
    }
    for (Worker& w : running) w.thread.join();
}

#endif

namespace detail {
void dispatchOffFrame(std::function<void()> work) {
    if (Engine::exists()) Engine::current().runOffFrame(std::move(work));
    else runOffFrame(std::move(work));
}
} // namespace detail

} // namespace pp
