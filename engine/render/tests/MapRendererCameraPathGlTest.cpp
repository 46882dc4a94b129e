// Whole host frames along a camera path through the generated grid of 36
// rooms with kActors actors filed into its leaves: with 1 and 4 job workers,
// with visibility started early by SetView and run inline by RenderScene,
// every frame draws without a GL error and collects the same visible polys
// and actors in all four runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Actor.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/tests/GridCameraPath.h"
#include "engine/render/tests/VisibilityTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

using namespace VisibilityTestSupport;

namespace {

constexpr int32_t kFrames = 1000;
constexpr int32_t kActors = 500;

struct FrameSets {
    std::vector<int32_t> polys;                      // ascending, as VisiblePolys lists them
    std::vector<int32_t> actors;                     // the actors' creation numbers, ascending

    bool operator==(const FrameSets&) const = default;
};

}  // namespace

class MapRendererCameraPathGlTest : public HeadlessHostTest {
protected:
    // The grid loaded by a host with that many workers and that form of
    // visibility, the actors made and filed. False without GL.
    bool Start(int32_t workers, bool early)
    {
        settings.runtime.jobThreadCount = workers;
        settings.earlyVisibility = early;
        StartHost();
        if (!host)
            return false;
        FixtureMapBuilder builder;
        EXPECT_TRUE(FixtureMaps::DescribeGrid(builder, 36));
        const String path = folder.Path("grid.cmap");
        EXPECT_TRUE(builder.Build() && builder.Save(path));
        EXPECT_TRUE(host->LoadMap(path));
        AddActors();
        return true;
    }
    // Seeded cubes of 4 to 24 units half size in the rooms, each filed into
    // the leaves it touches.
    void AddActors()
    {
        MapFile& file = host->GetRuntime()->mapFile;
        std::mt19937 random(500);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        numbers.clear();
        for (int32_t a = 0; a < kActors; ++a) {
            const Geom::Box3 room = file.leafs[int32_t(random() % uint32_t(file.leafs.count))].bounds;
            auto* actor = static_cast<Engine::Actor*>(
                file.mapHeap->CreateObject(Engine::Actor::StaticClass()->className, false));
            for (int32_t axis = 0; axis < 3; ++axis)
                actor->origin[axis] = room.minv[axis] + unit(random) * (room.maxv[axis] - room.minv[axis]);
            const float half = 4.0f + unit(random) * 20.0f;
            actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-half, -half, -half), Geom::Vec3(half, half, half));
            actor->UpdateRenderTransform();
            EXPECT_FALSE(actor->renderInfo.leaves.IsEmpty()) << "actor " << a;
            numbers[actor] = a;
        }
    }
    FrameSets Collected() const
    {
        const MapRenderer& map = host->GetRuntime()->renderer.mapRenderer;
        FrameSets sets{VisiblePolys(map), {}};
        for (const VisibleActor& entry : map.visibleActors)
            sets.actors.push_back(numbers.at(entry.actor));
        std::sort(sets.actors.begin(), sets.actors.end());
        return sets;
    }

    TestFolder folder;
    std::unordered_map<const Engine::Actor*, int32_t> numbers;
};

TEST_F(MapRendererCameraPathGlTest, EveryFrameCollectsTheSameSetsWithOneAndFourWorkersEarlyAndInline)
{
    struct Run {
        int32_t workers;
        bool early;
    };
    const Run runs[] = {{1, false}, {1, true}, {4, false}, {4, true}};
    std::vector<FrameSets> first;
    int32_t framesWithActors = 0;
    for (const Run& run : runs) {
        if (!Start(run.workers, run.early))
            return;
        const std::string name = std::to_string(run.workers) + " workers, early " + std::to_string(run.early);
        std::vector<FrameSets> frames;
        for (int32_t f = 0; f < kFrames; ++f) {
            host->RunFrame(GridCameraPath::CameraAt(f, kFrames), 1.0f / 60.0f);
            frames.push_back(Collected());
            framesWithActors += !frames.back().actors.empty();
        }
        EXPECT_TRUE(host->TakeGlErrors().IsEmpty()) << name;
        if (first.empty())
            first = frames;
        for (int32_t f = 0; f < kFrames; ++f)
            EXPECT_TRUE(frames[size_t(f)] == first[size_t(f)]) << name << ", frame " << f;
        HeadlessHostTest::TearDown();
    }
    EXPECT_GT(framesWithActors, 4 * kFrames / 2) << "the path sees actors";
}
