/*
 * Exercises the reference-counted start and stop of Core: the first Init builds the services,
 * nested calls only change the count, and the Shutdown that brings it to zero removes them. The
 * state is global to the process, so each test has to leave the user count at zero, and several
 * assert that on entry. Pools, the log, its file and the global pointers serve as visible signs of
 * whether a tear-down took place. The log file tests also replace the processor query, so that the
 * expected text does not depend on the machine.
 */
#include "core/system/Core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/io/AppPaths.h"
#include "core/system/CVarTable.h"
#include "core/reflect/ClassRegistry.h"
#include "core/threads/JobSystem.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/memory/Memory.h"
#include "core/threads/Mutex.h"
#include "core/text/NameTable.h"
#include "core/threads/ParallelFor.h"
#include "core/memory/Pool.h"
#include "core/text/String.h"
#include "core/system/System.h"
#include "core/threads/Thread.h"
#include "core/system/Timer.h"
#include "core/io/Vfs.h"
#include "core/os/OsProcessors.h"

namespace {

// Whether the pools were shut down is visible on a pool that holds a block.
struct PoolProbe {
    Pool pool{"CoreTest", 16, 4, 4};
    PoolProbe() { element = pool.Alloc(); }
    ~PoolProbe() { pool.Free(element); }
    // The element taken in the constructor keeps a block in the pool, so a count of zero can only
    // come from a shut-down.
    bool ShutDown() { return pool.BlockCount() == 0; }
    void* element;
};

// Three starts need three stops: the count goes 3, 2, 1 with the same mutex and a live pool, and
// only the step to 0 clears both.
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
    // The block behind the element went with the shut-down, so the destructor must not hand the
    // old pointer to Free.
    probe.element = nullptr;
}

// Counts are compared with the value on entry because the heap stays registered after a shut-down,
// so an earlier test may already have raised the number.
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

TEST(Core, UnbalancedShutdownIsIgnored)
{
    ASSERT_EQ(Core::UserCount(), 0);
    // The probe takes its block while Core is not running, so it shows that the extra Shutdown
    // calls leave the pools alone.
    PoolProbe probe;
    Core::Shutdown();
    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0) << "not driven negative";
    EXPECT_FALSE(probe.ShutDown());
    EXPECT_EQ(Core::GlobalMutex(), nullptr);

    // Had the count gone to -2, this start would bring it to -1 and nothing would be built.
    Core::Init(nullptr);                              // still starts
    EXPECT_EQ(Core::UserCount(), 1);
    EXPECT_NE(Core::GlobalMutex(), nullptr);
    Core::Shutdown();
    EXPECT_EQ(Core::UserCount(), 0);
    EXPECT_EQ(Core::GlobalMutex(), nullptr);
    EXPECT_TRUE(probe.ShutDown());
    probe.element = nullptr;
}

TEST(Core, StartsAgainAfterFullShutdown)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Core::Init(nullptr);
        Mutex* mutex = Core::GlobalMutex();
        ASSERT_NE(mutex, nullptr);
        {
            // The inner block releases the lock and frees the probe's element before Shutdown
            // removes the mutex and the pools' blocks.
            MutexLock lock(mutex);
            PoolProbe probe;
            EXPECT_FALSE(probe.ShutDown());
        }
        Core::Shutdown();
        EXPECT_EQ(Core::GlobalMutex(), nullptr);
        EXPECT_EQ(Core::UserCount(), 0);
    }
}

TEST(Core, LogsItsStartAndItsShutDown)
{
    ASSERT_EQ(Core::UserCount(), 0);
    Core::Init(nullptr);
    ASSERT_NE(Log::Get(), nullptr);
    ASSERT_NE(NameTable::Global(), nullptr);
    // Added after the first Init, so the start-up lines are already past. The recorder has to
    // outlive the final Shutdown, which still sends it a line.
    LogLineRecorder recorder;
    LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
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

namespace {

// The processor counts a test wants Core::Init to find.
ProcessorCounts g_stubCounts = {0, 0};
// The query is passed as a plain function without arguments, so the wanted counts reach it through
// the global.
ProcessorCounts StubProcessors() { return g_stubCounts; }

// Fixes the counts for the length of a test, then gives the system its
// query back (and the real counts to whoever reads them next).
class StubbedProcessors {
public:
    StubbedProcessors(int32_t physical, int32_t logical)
    {
        g_stubCounts = {physical, logical};
        System::SetProcessorQuery(&StubProcessors);
    }
    ~StubbedProcessors()
    {
        // The system query must be back in place before detection runs again, or the stubbed
        // counts would be read once more.
        System::SetProcessorQuery(nullptr);
        System::DetectProcessors();
    }
};

// Two random numbers in the name keep files from parallel or earlier runs apart.
std::string UniqueName(const char* stem)
{
    std::random_device entropy;
    return std::string(stem) + std::to_string(entropy()) + std::to_string(entropy());
}

// A file that cannot be opened reads as an empty string, so comparing with expected text fails
// instead of crashing. Binary mode keeps line ends as written.
std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Core, StartUpBuildsEveryServiceAndShutDownRemovesThem)
{
    ASSERT_EQ(Core::UserCount(), 0);
    // Selects the coarse clock first, so the high-resolution check after Init proves that start-up
    // switched it.
    Timer::SetTickSource(&Timer::MillisecondTicks, Timer::MillisecondFrequency(), false);
    EXPECT_EQ(CVars::s_soundvol.value, 0) << "no defaults before start-up";
    Core::Init(nullptr);
    EXPECT_TRUE(Timer::IsHighResolution());
    EXPECT_NE(AppPaths::Get(), nullptr);
    EXPECT_NE(Log::Get(), nullptr);
    EXPECT_NE(Thread::CurrentContext(), nullptr);
    EXPECT_EQ(Thread::CurrentIndex(), 0);
    EXPECT_NE(NameTable::Global(), nullptr);
    ASSERT_NE(ClassRegistry::Get(), nullptr);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Core::Object")), nullptr);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Core::Package")), nullptr);
    EXPECT_NE(CVarRegistry::Get(), nullptr);
    // The same variable read 0 before Init and reads 0 again after Shutdown, so this value shows
    // that the registry applies defaults and later takes them back.
    EXPECT_EQ(CVars::s_soundvol.value, 100);
    EXPECT_EQ(CVars::i_gamepad_deadzone.value, 0.25f);
    EXPECT_NE(Vfs::Get(), nullptr);
    ASSERT_NE(JobSystem::Global(), nullptr);
    EXPECT_FALSE(JobSystem::Global()->IsStarted()) << "workers start with the first job";
    EXPECT_NE(ParallelForContext::Global(), nullptr);
    Core::Shutdown();

    EXPECT_EQ(ParallelForContext::Global(), nullptr);
    EXPECT_EQ(JobSystem::Global(), nullptr);
    EXPECT_EQ(Vfs::Get(), nullptr);
    EXPECT_EQ(CVarRegistry::Get(), nullptr);
    EXPECT_EQ(CVars::s_soundvol.value, 0);
    EXPECT_EQ(ClassRegistry::Get(), nullptr);
    EXPECT_EQ(NameTable::Global(), nullptr);
    EXPECT_EQ(Thread::CurrentContext(), nullptr);
    EXPECT_EQ(Log::Get(), nullptr);
    EXPECT_EQ(AppPaths::Get(), nullptr);
}

TEST(Core, LogFileHoldsTheTranscriptWithTheCoreCountsFound)
{
    // A count of zero means unknown and its line is left out: {2, 0} logs only the physical cores
    // and {0, 0} neither.
    struct Case {
        int32_t physical, logical;
        const char* startLines;
    };
    const Case cases[] = {
        {4, 8, "Core initialized\nNumber of physical cores: 4\nNumber of logical cores: 8\n"},
        {0, 0, "Core initialized\n"},
        {2, 0, "Core initialized\nNumber of physical cores: 2\n"},
        {0, 3, "Core initialized\nNumber of logical cores: 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startLines);
        // Must exist before Init, which reads the counts. Its destructor runs at the end of the
        // loop pass, after Shutdown.
        StubbedProcessors stub(c.physical, c.logical);
        const std::string name = UniqueName("CoreTest-") + ".log";
        ASSERT_EQ(Core::UserCount(), 0);
        Core::Init(name.c_str());
        const std::filesystem::path file = std::string(AppPaths::GetUserFolder().CStr()) + name;
        // Holds for the {0, 0} case too, so an unknown count is not kept as zero.
        EXPECT_GE(System::LogicalCoreCount(), 1) << "the job system always has a worker";
        LogLine::Print("between");
        Core::Shutdown();
        // The log is gone by now; the comparison below shows that this line did not reach the
        // file.
        LogLine::Print("after the shut-down");
        EXPECT_EQ(ReadWhole(file), std::string(c.startLines) + "between\nshutting down Core\n");
        std::filesystem::remove(file);
    }
}

TEST(Core, NestedStartsOpenTheLogFileOnce)
{
    const std::string name = UniqueName("CoreTest-") + ".log";
    // Unknown counts keep the core lines out, so the expected text is the same on every machine.
    StubbedProcessors stub(0, 0);
    Core::Init(name.c_str());
    const std::filesystem::path file = std::string(AppPaths::GetUserFolder().CStr()) + name;
    Core::Init(nullptr);
    Core::Init("ignored.log");
    Core::Shutdown();
    Core::Shutdown();
    LogLine::Print("still running");
    // Read while the log is still open, so each line must have reached the file by the time Print
    // returns. Two of the three users have left, yet no shut-down line is there.
    EXPECT_EQ(ReadWhole(file), "Core initialized\nstill running\n");
    Core::Shutdown();
    EXPECT_EQ(ReadWhole(file), "Core initialized\nstill running\nshutting down Core\n");
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "ignored.log"));
    std::filesystem::remove(file);
}

TEST(Core, LogFileInAMissingFolderIsSilentlyLeftOut)
{
    const std::string folder = UniqueName("CoreTest-missing-");
    // Capturing starts before Init, so a complaint printed while opening the file would show up.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Core::Init((folder + "/core.log").c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::filesystem::path where = std::string(AppPaths::GetUserFolder().CStr()) + folder;
    ASSERT_NE(Log::Get(), nullptr) << "the core runs without the file";
    // The file would be attached as a log callback; none is registered when it cannot be opened.
    EXPECT_EQ(Log::Get()->CallbackCount(), 0);
    Core::Shutdown();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    // The missing folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
