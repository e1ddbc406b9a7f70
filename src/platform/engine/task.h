// Tasks: C++20 coroutines owned by a component, resumed by the engine between frames.
//
//   Task blink() { while (true) { co_await seconds(0.5); flip(); } }
//   startTask(blink(), "blink");
//
// Rules
// - Starting a task runs its first step at once, up to its first wait.
// - nextFrame() resumes after the per-frame steps of the next frame; endOfFrame() after this
//   frame's drawing; seconds(t) once t seconds of game time have passed (a time scale of 0
//   stops it); until(pred) in the first frame whose per-frame pass finds pred() true.
// - `co_await otherTask()` runs that task inline and continues when it ends.
// - A task ends when its object is destroyed or deactivated; it is never resumed after that.
// - A task is move-only and has a single resumer: the engine.
#pragma once

#include "platform/engine/coroutine.h"
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace pp {

class Task {
public:
    struct promise_type {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Final {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                    auto next = h.promise().continuation;
                    return next ? next : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Final{};
        }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    std::coroutine_handle<promise_type> handle() const { return handle_; }

    // Awaiting a task from another task runs it inline.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
        handle_.promise().continuation = parent;
        return handle_;
    }
    void await_resume() {
        if (handle_ && handle_.promise().error) std::rethrow_exception(handle_.promise().error);
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    std::coroutine_handle<promise_type> handle_;
};

// What a suspended task waits for. Awaiters fill it in; the scheduler reads it.
enum class WaitKind { None, NextFrame, EndOfFrame, Seconds, Until };

namespace detail {
// Records the wait of the task being run now. Returns false when no task of the engine is
// running (a task used outside startTask), in which case the awaiter does not suspend.
bool registerWait(std::coroutine_handle<> resume, WaitKind kind, double seconds,
                  std::function<bool()> predicate);
} // namespace detail

struct WaitAwaiter {
    WaitKind kind;
    double seconds = 0;
    std::function<bool()> predicate;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
        return detail::registerWait(h, kind, seconds, std::move(predicate));
    }
    void await_resume() const noexcept {}
};

inline WaitAwaiter nextFrame() { return {WaitKind::NextFrame}; }
inline WaitAwaiter endOfFrame() { return {WaitKind::EndOfFrame}; }
inline WaitAwaiter seconds(double t) { return {WaitKind::Seconds, t}; }
inline WaitAwaiter until(std::function<bool()> predicate) { return {WaitKind::Until, 0, std::move(predicate)}; }

} // namespace pp
