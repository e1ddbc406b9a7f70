// pp::Signal: the order subscribers hear in, subscriptions that end from either side, and
// changes made from inside an emit.
#include "platform/engine/signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using pp::Signal;
using pp::Subscription;

TEST(Signal, SubscribersHearInOrderUntilTheirSubscriptionEnds) {
    Signal<int> signal;
    std::vector<std::string> heard;
    Subscription a = signal.subscribe([&](int n) { heard.push_back("a" + std::to_string(n)); });
    std::optional<Subscription> b = signal.subscribe([&](int n) { heard.push_back("b" + std::to_string(n)); });
    signal.emit(1);
    b.reset();  // destroyed
    signal.emit(2);
    a.reset();
    signal.emit(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_EQ(signal.subscribers(), 0u);
}

TEST(Signal, EitherSideMayGoFirst) {
    Subscription outlives;
    {
        Signal<> signal;
        outlives = signal.subscribe([] {});
    }
    outlives.reset();  // the signal is gone: nothing to end, nothing touched

    int calls = 0;
    Signal<> signal;
    { Subscription gone = signal.subscribe([&] { ++calls; }); }
    signal.emit();
    EXPECT_EQ(calls, 0);
}

TEST(Signal, ChangesMadeDuringAnEmitTakeEffectAsTheRulesSay) {
    Signal<> signal;
    std::vector<std::string> heard;
    Subscription second;
    Subscription late;
    Subscription first = signal.subscribe([&] {
        heard.push_back("first");
        second.reset();  // ended before its turn: not called
        if (!late) late = signal.subscribe([&] { heard.push_back("late"); });
    });
    second = signal.subscribe([&] { heard.push_back("second"); });
    signal.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"first"})) << "a subscriber added during an emit waits for the next";
    signal.emit();
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first", "late"}));
}

TEST(Signal, CopiesStartWithoutSubscriptions) {
    // Components are instanced by copying: the copy must neither share the original's
    // subscribers nor end the original's subscription when it goes.
    int calls = 0;
    Signal<> original;
    Subscription kept = original.subscribe([&] { ++calls; });
    Signal<> copy = original;
    copy.emit();
    EXPECT_EQ(calls, 0);
    { Subscription copied = kept; }
    original.emit();
    EXPECT_EQ(calls, 1);
}
