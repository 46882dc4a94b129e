// A thousand frames of a busy map: actors ticking, scheduling asynchronous
// ticks, deleting themselves and spawning others every frame, at one and at
// eight workers; nothing may deadlock, and everything the run allocated is
// given back once the Runtime and the modules are gone.
#include <gtest/gtest.h>

#include "core/tests/LiveBytes.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/tests/MapTestSupport.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

constexpr int32_t kSoakActors = 500;
constexpr int32_t kSoakFrames = 1000;

String WriteSoakMap(const TestFolder& folder)
{
    MapFile map;
    MapTest::BuildSmallMap(map);
    const MapBytes bytes = MapTest::SaveMap(map, false);
    folder.Write("soak.cmap", std::string(bytes.begin(), bytes.end()));
    return folder.Path("soak.cmap");
}

// Each frame one actor deletes itself and another spawns one, so the
// population stays; every other actor asks for an asynchronous tick.
void RunSoak(int32_t workers, const String& mapPath)
{
    StartRuntimeModules();
    JobSystem::Global()->Start(workers);
    Runtime* runtime = Runtime::Create();
    runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(runtime->LoadMap(mapPath, false));
    Core::Package& heap = *runtime->mapFile.mapHeap;
    const int32_t firstActor = heap.children.count;
    for (int32_t i = 0; i < kSoakActors; ++i) {
        auto* actor = static_cast<TickProbeActor*>(heap.CreateObject(TickProbeActor::staticClass->className, false));
        actor->asyncRequests = i % 2;
    }
    {
        RuntimeFrameDriver frames(*runtime);
        TickProbeActor* spawner = nullptr;
        frames.input = [&] {
            const int32_t actors = heap.children.count - firstActor;
            const int32_t doomed = frames.frames * 7 % actors;
            const int32_t spawning = (doomed + 1 + frames.frames * 13 % (actors - 1)) % actors;
            static_cast<TickProbeActor*>(heap.children[firstActor + doomed])->deleteInTick = true;
            spawner = static_cast<TickProbeActor*>(heap.children[firstActor + spawning]);
            spawner->spawnInTick = true;
        };
        frames.afterTick = [&] { spawner->spawnInTick = false; };
        frames.RunFrames(kSoakFrames, 1.0f / 60.0f);
    }
    EXPECT_EQ(heap.children.count, firstActor + kSoakActors);
    Runtime::Destroy();
    StopRuntimeModules();
}

}  // namespace

TEST(RuntimeSoakTest, BusyFramesAtOneAndEightWorkersGiveBackEverything)
{
    const TestFolder folder;
    String mapPath;
    {
        StartRuntimeModules();
        mapPath = WriteSoakMap(folder);
        StopRuntimeModules();
    }
    for (int32_t workers : {1, 8}) {
        SCOPED_TRACE(workers);
        if (LiveHeapBytes() < 0) {                   // counted only where the sanitizer counts
            RunSoak(workers, mapPath);
            continue;
        }
        EXPECT_EQ(LiveBytesKeptBy([&] { RunSoak(workers, mapPath); }), 0);
    }
}
