#include "core/Core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Mutex.h"
#include "core/NameTable.h"
#include "core/Pool.h"
#include "core/String.h"

namespace {

// Whether the pools were shut down is visible on a pool that holds a block.
struct PoolProbe {
    Pool pool{"CoreTest", 16, 4, 4};
    PoolProbe() { element = pool.Alloc(); }
    ~PoolProbe() { pool.Free(element); }
    bool ShutDown() { return pool.BlockCount() == 0; }
    void* element;
};

TEST(Core, OnlyTheBalancingShutdownTearsDown)
{
    ASSERT_EQ(Core::UserCount(), 0);
    Core::Init(nullptr);
    Mutex* mutex = Core::GlobalMutex();
    ASSERT_NE(mutex, nullptr);
    Core::Init(nullptr);
    Core::Init(nullptr);
    EXPECT_EQ(Core::UserCount(), 3);
    EXPECT_EQ(Core::GlobalMutex(), mutex) << "nested starts only count";

    PoolProbe probe;
    Core::Shutdown();
    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), 1);
    EXPECT_EQ(Core::GlobalMutex(), mutex);
    EXPECT_FALSE(probe.ShutDown());

    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0);
    EXPECT_EQ(Core::GlobalMutex(), nullptr);
    EXPECT_TRUE(probe.ShutDown());
    probe.element = nullptr;
}

TEST(Core, FirstInitAnnouncesTheHeapOnce)
{
    int32_t before = Memory::HeapUsers();
    Core::Init(nullptr);
    EXPECT_EQ(Memory::HeapUsers(), before + 1);
    Core::Init(nullptr);
    EXPECT_EQ(Memory::HeapUsers(), before + 1);
    Core::Shutdown();
    Core::Shutdown();
    EXPECT_EQ(Memory::HeapUsers(), before + 1) << "the heap stays in service after shut-down";
}

TEST(Core, UnbalancedShutdownOnlyCounts)
{
    ASSERT_EQ(Core::UserCount(), 0);
    PoolProbe probe;
    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), -1);
    EXPECT_FALSE(probe.ShutDown());
    EXPECT_EQ(Core::GlobalMutex(), nullptr);

    Core::Init(nullptr);                              // back to 0: no start either
    EXPECT_EQ(Core::UserCount(), 0);
    EXPECT_EQ(Core::GlobalMutex(), nullptr);
}

TEST(Core, StartsAgainAfterFullShutdown)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Core::Init(nullptr);
        Mutex* mutex = Core::GlobalMutex();
        ASSERT_NE(mutex, nullptr);
        {
            MutexLock lock(mutex);
            PoolProbe probe;
            EXPECT_FALSE(probe.ShutDown());
        }
        Core::Shutdown();
        EXPECT_EQ(Core::GlobalMutex(), nullptr);
        EXPECT_EQ(Core::UserCount(), 0);
    }
}

}  // namespace

namespace {

// Bound to an object, the callback needs no pooled holder, so it outlives the
// pools that the shut-down frees.
struct LineRecorder {
    std::vector<std::string> lines;
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
};

TEST(Core, LogsItsStartAndItsShutDown)
{
    ASSERT_EQ(Core::UserCount(), 0);
    Core::Init(nullptr);
    ASSERT_NE(Log::Get(), nullptr);
    ASSERT_NE(NameTable::Global(), nullptr);
    LineRecorder recorder;
    LogCallback callback = LogCallback::FromMethod(&recorder, &LineRecorder::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    Core::Init(nullptr);
    Core::Shutdown();
    EXPECT_TRUE(recorder.lines.empty()) << "nested calls only count";
    Core::Shutdown();
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_EQ(recorder.lines[0], "shutting down Core");
    EXPECT_EQ(Log::Get(), nullptr) << "lines after the shut-down are dropped";
    EXPECT_EQ(NameTable::Global(), nullptr);
}

}  // namespace
