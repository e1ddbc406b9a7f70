// Signal: a list of callbacks that something publishes to, and whoever cares subscribes to.
//
//   pp::Signal<int> scored;
//   pp::Subscription s = scored.subscribe([](int n) { ... });   // heard while `s` lives
//   scored.emit(3);
//
// Rules
// - A subscription ends when its Subscription is destroyed or reset, whichever of the signal
//   and the subscriber goes first: either may outlive the other.
// - emit() calls the subscribers in the order they subscribed. One that subscribes during an
//   emit is first heard at the next; one that ends during an emit is not called after.
// - Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace pp {

// Ends its subscription when destroyed. A copy (a component instanced from a template) holds
// no subscription: it subscribes for itself.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            end_ = std::exchange(other.end_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) {}
    Subscription& operator=(const Subscription&) {
        reset();
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
        if (auto end = std::exchange(end_, nullptr)) end();
    }
    explicit operator bool() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

template <class... Args>
class Signal {
public:
    Signal() = default;
    // A copy (a component instanced from a template) starts with no subscribers.
    Signal(const Signal&) {}
    Signal& operator=(const Signal&) { return *this; }

    [[nodiscard]] Subscription subscribe(std::function<void(Args...)> callback) {
        const int id = list_->next++;
        list_->entries.push_back({id, std::make_shared<std::function<void(Args...)>>(std::move(callback))});
        return Subscription([weak = std::weak_ptr<List>(list_), id] {
            if (auto list = weak.lock()) std::erase_if(list->entries, [id](const Entry& e) { return e.id == id; });
        });
    }

    void emit(Args... args) const {
        const auto entries = list_->entries;  // a callback may subscribe or end one
        for (const Entry& e : entries) {
            const bool live = std::any_of(list_->entries.begin(), list_->entries.end(),
                                          [&e](const Entry& now) { return now.id == e.id; });
            if (live) (*e.callback)(args...);
        }
    }

    std::size_t subscribers() const { return list_->entries.size(); }

private:
    struct Entry {
        int id;
        std::shared_ptr<std::function<void(Args...)>> callback;
    };
    struct List {
        int next = 0;
        std::vector<Entry> entries;
    };
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

} // namespace pp
