/*
 * Checks what Set, Reset and Wait promise for the two kinds of Event, first in one thread and then
 * with several. Wait gets 0 to poll, a limit in milliseconds, or -1 in threads that a later Set
 * releases, and returns whether it got a signal. The threads use the Event and the counters of the
 * test's stack frame by reference, so they must be joined before it ends.
 */
#include "core/threads/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Polls until the count reaches want or ten seconds pass.
bool ReachesCount(const std::atomic<int>& count, int want)
{
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (count.load() < want && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Loads once more, so a count that arrives during the last sleep still passes.
    return count.load() >= want;
}

TEST(Event, ZeroWaitOnAClearEventReturnsFalseAtOnce)
{
    for (bool autoReset : {true, false}) {
        Event event(autoReset);
        ASSERT_TRUE(event.IsValid());
        auto start = Clock::now();
        EXPECT_FALSE(event.Wait(0));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    }
}

TEST(Event, SignalIsKeptOrTakenByKind)
{
    const struct {
        bool autoReset;
        bool secondWait;                             // after one Set and one successful wait
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.autoReset ? "auto reset" : "manual reset");
        Event event(c.autoReset);
        event.Set();
        EXPECT_TRUE(event.Wait(0)) << "a Set without waiter stays until a wait takes it";
        // An auto reset event was cleared by the first wait; a manual reset one stays set until
        // Reset.
        EXPECT_EQ(event.Wait(0), c.secondWait);
        event.Set();
        event.Reset();
        EXPECT_FALSE(event.Wait(0));
    }
}

TEST(Event, TimedWaitTimesOut)
{
    Event event(true);
    auto start = Clock::now();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Event, TimedWaitSeesASetFromAnotherThread)
{
    Event event(true);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.Set();
    });
    EXPECT_TRUE(event.Wait(10000));
    setter.join();
}

TEST(Event, AutoResetSignalReleasesExactlyOneWaiter)
{
    Event event(true);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            event.Wait(-1);
            ++released;
        });
    // May run before a thread has reached Wait: the signal is kept, and one of the three takes it
    // later.
    event.Set();
    ASSERT_TRUE(ReachesCount(released, 1));
    // Leaves time for a second, wrong release to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(released.load(), 1);
    event.Set();
    // Waiting for the count before the next Set matters: a Set on an event still set would add
    // nothing, and one thread would wait forever.
    ASSERT_TRUE(ReachesCount(released, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released.load(), 2);
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_FALSE(event.Wait(0)) << "every signal was taken";
}

// Signals that arrive while the other side is still watching for them (a
// quick ping-pong) are each taken by exactly one wait, as those that find it
// asleep.
TEST(Event, QuickPingPongTakesEverySignalOnce)
{
    constexpr int kRounds = 5000;
    Event ping(true);
    Event pong(true);
    int answered = 0;
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            ping.Wait(-1);
            ++answered;
            pong.Set();
        }
    });
    int seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        ping.Set();
        if (pong.Wait(10000))
            ++seen;
        // A plain int is enough: the other thread writes it before pong.Set, and this one reads it
        // after pong.Wait has taken that signal.
        EXPECT_EQ(answered, seen);
    }
    other.join();
    EXPECT_EQ(seen, kRounds);
    EXPECT_FALSE(ping.Wait(0));
    EXPECT_FALSE(pong.Wait(0));
}

TEST(Event, ManualResetSignalReleasesEveryWaiter)
{
    Event event(false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            event.Wait(-1);
            ++released;
        });
    event.Set();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.Wait(0));
}

}  // namespace
