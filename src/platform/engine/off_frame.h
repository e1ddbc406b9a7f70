// Off-frame work: what may take long (inflating a pack, parsing a large answer) runs beside the
// frames, and the task that waits for it resumes on the main thread with its result.
//
//   Task load() {
//       auto reading = pp::offFrame([file] { return readPack(file); });
//       auto read = co_await reading;                   // a later frame, on the main thread
//       apply(read);
//   }
//
// The awaiter is a named local, not a temporary of the co_await: GCC 12 can destroy a
// capturing lambda's temporary there before the work has taken it.
//
// Rules
// - The work starts when offFrame() is called and runs on a thread of its own (the engine's
//   Services::offFrame, when set, decides where instead); the engine's end waits for it. The
//   task resumes in the first frame whose per-frame pass finds the work ended; frames keep
//   coming meanwhile.
// - The work owns what it reads (capture by value) and touches no scene, engine or component:
//   its task may end with its object meanwhile, and then the work runs to its end and its
//   result is dropped.
// - The browser build has no threads: there the work runs inline, inside offFrame().
// - Awaited outside the engine's scheduler, the awaiting thread waits for the work in place.
// - What the work throws is thrown again at the co_await.
#pragma once

#include "platform/engine/task.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pp {

// Runs `work` off the main thread (inline in the browser build). The building block of
// offFrame(), also for work that reports its end by other means (the download cache).
void runOffFrame(std::function<void()> work);
// Waits for all work runOffFrame() started (the engine's end does, so none is cut off by the
// program's exit). Work is bounded by what it reads (a pack, a capped answer).
void finishOffFrameWork();

namespace detail {
// Through the running engine (Engine::runOffFrame) when there is one, else runOffFrame().
void dispatchOffFrame(std::function<void()> work);
} // namespace detail

template <class T>
class OffFrame {
public:
    template <class Work>
    explicit OffFrame(Work work) : state_(std::make_shared<State>()) {
        detail::dispatchOffFrame([state = state_, work = std::move(work)]() mutable {
            try {
                state->result.emplace(work());
            } catch (...) {
                state->error = std::current_exception();
            }
            state->done.store(true, std::memory_order_release);
#ifndef __EMSCRIPTEN__
            state->done.notify_all();
#endif
        });
    }

    bool await_ready() const noexcept { return state_->done.load(std::memory_order_acquire); }
    bool await_suspend(std::coroutine_handle<> task) {
        if (detail::registerWait(task, WaitKind::Until, 0,
                                 [state = state_] { return state->done.load(std::memory_order_acquire); }))
            return true;
#ifndef __EMSCRIPTEN__
        // The browser build has none of this: its work has ended inside offFrame() already.
        state_->done.wait(false, std::memory_order_acquire);
#endif
        return false;
    }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        return std::move(*state_->result);
    }

private:
    struct State {
        std::atomic<bool> done{false};
        std::optional<T> result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> state_;
};

template <class Work>
auto offFrame(Work work) {
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "off-frame work gives the task a result");
    return OffFrame<Result>(std::move(work));
}

} // namespace pp
