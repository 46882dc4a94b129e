/*
 * Checks which threads the mutex, spin lock and read-write mutex admit and when. Helper threads
 * try or take a lock while the main thread holds it, or the other way round, and report through
 * captured variables that are read after a join or are atomic. The contention tests increment a
 * plain int under the lock, so a failure to exclude shows up as lost counts.
 */
#include "core/threads/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(Mutex, DisabledNeverBlocks)
{
    Mutex mutex(false);
    // The thread ends without unlocking. An enabled mutex would stay held and the TryLock below
    // would fail.
    std::thread other([&] { mutex.Lock(); });
    other.join();
    EXPECT_TRUE(mutex.TryLock());
    mutex.Lock();
    mutex.Unlock();
}

TEST(Mutex, EnabledIsReentrantAndExcludesOtherThreads)
{
    Mutex mutex;
    // The lock is taken twice by this thread, so it is free for others only after two Unlock
    // calls.
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock());
    bool otherGotIt = true;
    std::thread other([&] { otherGotIt = mutex.TryLock(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    mutex.Unlock();
    mutex.Unlock();
    std::thread again([&] { otherGotIt = mutex.TryLock(); if (otherGotIt) mutex.Unlock(); });
    again.join();
    EXPECT_TRUE(otherGotIt);
}

// Short sections taken again and again (waiters mostly get the lock without
// sleeping) and a holder that keeps it long (waiters sleep): both exclude.
TEST(Mutex, CountsExactlyUnderContentionAndWaitsOutALongHolder)
{
    Mutex mutex;
    int counter = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 20000; ++i) {
                MutexLock outer(mutex);
                // Locks a second time on the same thread; a mutex that is not reentrant would hang
                // here.
                MutexLock inner(mutex);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);

    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    bool sawRelease = false;
    std::thread holder([&] {
        MutexLock hold(mutex);
        held = true;
        std::this_thread::sleep_for(50ms);
        released = true;
    });
    // Waits until the holder really has the lock; otherwise this thread could take it first and
    // see released still false.
    while (!held)
        std::this_thread::yield();
    {
        MutexLock wait(mutex);
        // Read while holding the lock. The holder sets released before its MutexLock ends, so
        // getting in implies true.
        sawRelease = released;
    }
    holder.join();
    EXPECT_TRUE(sawRelease);
}

TEST(Mutex, SkippedLockerLeavesTheLockUntouched)
{
    Mutex mutex;
    SpinLock spin;
    {
        // Passing true makes both scopes skip locking, and their destructors must then not unlock
        // either.
        MutexLock locker(&mutex, true);
        SpinLockScope scope(&spin, true);
        bool free = false;
        std::thread other([&] { free = mutex.TryLock(); if (free) mutex.Unlock(); });
        other.join();
        EXPECT_TRUE(free);
        EXPECT_EQ(*spin.Word(), 0u);
    }
    EXPECT_EQ(*spin.Word(), 0u);
}

TEST(SpinLock, TryLockOnHeldLockFailsAtOnce)
{
    SpinLock lock;
    EXPECT_TRUE(lock.TryLock());
    // Unlike Mutex, the spin lock is not reentrant: even its own holder is turned away.
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
    EXPECT_EQ(*lock.Word(), 0u);
}

TEST(SpinLock, CountsExactlyUnderContention)
{
    SpinLock lock;
    int counter = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 100000; ++i) {
                SpinLockScope scope(lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 400000);
}

TEST(ReadWriteMutex, ReadersShareWritersWaitAndReadersWaitForWriter)
{
    ReadWriteMutex rw;
    std::atomic<int> stage{0};
    std::atomic<bool> writerIn{false};

    auto reader = [&](int releaseAt) {
        ReadLock lock(rw);
        stage.fetch_add(1);
        // Each reader stays inside until stage reaches 3. The two readers only bring it to 2, so
        // the main thread decides when they leave.
        while (stage.load() < releaseAt)
            std::this_thread::yield();
    };
    // Two readers hold the lock together (neither leaves until both are in).
    std::thread r1(reader, 3), r2(reader, 3);
    while (stage.load() < 2)
        std::this_thread::yield();

    std::thread writer([&] {
        WriteLock lock(rw);
        writerIn = true;
        std::this_thread::sleep_for(50ms);
        writerIn = false;
    });
    // Gives the writer time to reach the lock while both readers still hold it.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(writerIn.load());
    stage = 3;  // readers leave
    r1.join();
    r2.join();
    while (!writerIn.load())
        std::this_thread::yield();

    // Starts as true so that only a reader that ran can clear it. The writer resets writerIn
    // before unlocking, so a reader let in after it reads false.
    bool sawWriter = true;
    std::thread r3([&] {
        ReadLock lock(rw);
        sawWriter = writerIn.load();
    });
    r3.join();
    writer.join();
    EXPECT_FALSE(sawWriter);
}

}  // namespace
