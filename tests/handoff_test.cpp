// The pipeline's hand-off: a waiter sees a value that is there at once, does
// its other work while it looks, sleeps until the word it waits on changes,
// and is woken by a change of that word alone; waiters that share a word are
// woken one for each signal to one, and all by a signal to all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "convert/handoff.h"

namespace {

using namespace std::chrono_literals;

TEST(Handoff, AValueThatIsThereIsTakenAtOnce) {
    HandoffWord word{7};
    EXPECT_EQ(await_word(word, [](uint32_t v) { return v == 7; }), 7u);
}

// While it looks, the waiter does its other work, piece by piece; the last
// piece brings the value, which the next look takes.
TEST(Handoff, AWaiterDoesItsOtherWorkWhileItLooks) {
    HandoffWord word{0};
    int pieces = 0;
    uint32_t seen = await_word(
        word, [](uint32_t v) { return v == 1; },
        [&] {
            if (pieces == 5) return false;
            if (++pieces == 5) publish_word(word, 1);
            return true;
        });
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(pieces, 5);
}

// The waiter has long passed its spins when the value comes: it sleeps, and
// the change wakes it with the value.
TEST(Handoff, ASleepingWaiterIsWokenByTheChangeOfItsWord) {
    HandoffWord word{0};
    std::atomic<uint32_t> seen{0};
    std::thread waiter([&] { seen = await_word(word, [](uint32_t v) { return v == 3; }); });
    std::this_thread::sleep_for(50ms);
    publish_word(word, 1); // not what it waits for: it sleeps on
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen.load(), 0u);
    publish_word(word, 3);
    waiter.join();
    EXPECT_EQ(seen.load(), 3u);
}

// Two waiters on two words: each change reaches its own waiter only.
TEST(Handoff, EachWordWakesItsOwnWaiter) {
    HandoffWord first{0}, second{0};
    std::atomic<bool> first_done{false}, second_done{false};
    std::thread a([&] {
        await_word(first, [](uint32_t v) { return v != 0; });
        first_done = true;
    });
    std::thread b([&] {
        await_word(second, [](uint32_t v) { return v != 0; });
        second_done = true;
    });
    std::this_thread::sleep_for(50ms);
    publish_word(second, 1);
    b.join();
    EXPECT_TRUE(second_done);
    EXPECT_FALSE(first_done);
    publish_word(first, 1);
    a.join();
    EXPECT_TRUE(first_done);
}

// Waiters that share one word and take what a change brings from elsewhere
// (here, tokens): a signal to one wakes a sleeper to take the token, and a
// signal to all, at the end, wakes every one.
TEST(Handoff, ASharedWordWakesOneForEachSignalAndAllAtTheEnd) {
    HandoffWord word{0};
    std::atomic<int> tokens{0}, taken{0};
    std::atomic<bool> over{false};
    auto waiter = [&] {
        await_word(word, [&](uint32_t) {
            for (int t = tokens.load(); t > 0;)
                if (tokens.compare_exchange_weak(t, t - 1)) {
                    ++taken;
                    return true;
                }
            return over.load();
        });
    };
    std::thread a(waiter), b(waiter);
    std::this_thread::sleep_for(50ms); // both asleep
    ++tokens;
    signal_one(word);
    while (taken.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(taken.load(), 1); // one token, taken once
    over = true;
    signal_all(word);
    a.join();
    b.join();
    EXPECT_EQ(taken.load(), 1);
}

} // namespace
