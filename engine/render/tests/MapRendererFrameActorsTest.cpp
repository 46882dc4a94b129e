// The frame's work on the visible actors, with a Runtime that has no
// device: actors too small on screen dropped (the entry moved into a
// dropped one's place tested too), the rest sorted farthest first, and a
// moved brush's group rewritten once per move before its polys are filed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/tests/TestFolder.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"

class MapRendererFrameActorsTest : public RuntimeMapRendererTest {
protected:
    void TearDown() override
    {
        actors.clear();
        RuntimeMapRendererTest::TearDown();
    }

    // A free actor (in no heap) at origin with a cube of half size radius / sqrt(3).
    Engine::Actor* AddActor(const Geom::Vec3& origin, float radius)
    {
        actors.emplace_back(ClassDesc::CreateInstance(Engine::Actor::StaticClass()));
        auto* actor = static_cast<Engine::Actor*>(actors.back().Get());
        actor->origin = origin;
        const float half = radius / 1.7320508f;
        const Geom::Vec3 extent(half, half, half);
        actor->renderInfo.box = Geom::Box3(origin - extent, origin + extent);
        return actor;
    }
    // A view from eye along +x (field of view 90, square), visibility
    // already run, the opaque world only.
    RenderView View(const Geom::Vec3& eye)
    {
        RenderView view;
        view.eye = eye;
        view.viewMatrix = Geom::Mat4::Identity;
        view.viewAxes = Geom::Mat4::Identity;
        view.projection.SetPerspective(90.0f, 1.0f, 1.0f, 4096.0f);
        view.cameraExtra = view.projection;
        view.viewProjection = view.projection;
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 64, 48);
        view.flags = RenderViewFlags::kVisibilityStarted | RenderViewFlags::kOpaqueWorldOnly;
        return view;
    }
    std::vector<Engine::Actor*> Visible() const
    {
        std::vector<Engine::Actor*> listed;
        for (const VisibleActor& entry : map->visibleActors)
            listed.push_back(entry.actor);
        return listed;
    }

    std::vector<Ref<Core::Object>> actors;
    TestFolder folder;
};

// At distance 300 a box of radius 1 covers 2/300 = 1/150 of the screen.
TEST_F(MapRendererFrameActorsTest, SmallActorsAreDroppedAndTheMovedInEntryIsTestedToo)
{
    const Geom::Vec3 eye(0.0f, 0.0f, 0.0f);
    Engine::Actor* under = AddActor(Geom::Vec3(300.0f, 0.0f, 0.0f), 0.99f);
    Engine::Actor* near = AddActor(Geom::Vec3(100.0f, 0.0f, 0.0f), 5.0f);
    Engine::Actor* middle = AddActor(Geom::Vec3(200.0f, 0.0f, 0.0f), 2.0f);
    Engine::Actor* over = AddActor(Geom::Vec3(300.0f, 0.0f, 0.0f), 1.01f);
    Engine::Actor* farUnder = AddActor(Geom::Vec3(600.0f, 0.0f, 0.0f), 1.5f);
    for (Engine::Actor* actor : {under, near, middle, over, farUnder})
        map->visibleActors.Add(VisibleActor{actor, 0.0f});
    runtime->renderer.ResetFrameStats();

    map->RenderMap(View(eye));

    EXPECT_EQ(Visible(), (std::vector<Engine::Actor*>{over, middle, near}));
    EXPECT_EQ(runtime->renderer.GetFrameStats().words[RenderFrameStats::kVisibleActorCount], 3u);
}

// Keys with many equal values and ranges above and below the insertion
// threshold; the result is the descending order of the squared distances.
TEST_F(MapRendererFrameActorsTest, VisibleActorsComeOutFarthestFirst)
{
    std::mt19937 random(7);
    for (const int32_t count : {2, 8, 9, 40, 300}) {
        actors.clear();
        map->visibleActors.Clear();
        std::vector<float> keys;
        for (int32_t i = 0; i < count; ++i) {
            const Geom::Vec3 origin(float(random() % 50) * 16.0f, float(random() % 3) * 8.0f, 0.0f);
            map->visibleActors.Add(VisibleActor{AddActor(origin, 1000.0f), -1.0f});
            keys.push_back(origin.LengthSq());
        }
        map->RenderMap(View(Geom::Vec3(0.0f, 0.0f, 0.0f)));
        ASSERT_EQ(map->visibleActors.count, count);
        std::sort(keys.begin(), keys.end(), [](float a, float b) { return a > b; });
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_EQ(map->visibleActors[i].sortKey, keys[size_t(i)]) << count << " " << i;
            EXPECT_EQ(map->visibleActors[i].sortKey, map->visibleActors[i].actor->origin.LengthSq());
        }
    }
}

// The brush's dirty byte makes the frame rewrite the group (its polys'
// bounds follow the brush) once; a frame without a move leaves them.
TEST_F(MapRendererFrameActorsTest, AMovedBrushsGroupIsRewrittenOnceBeforeItsPolysAreFiled)
{
    const String path = folder.Path("mover.cmap");
    File file;
    ASSERT_TRUE(FixtureMaps::Write(String("mover"), path));
    ASSERT_TRUE(file.Open(path, File::ModeRead, File::ShareRead));
    ASSERT_TRUE(runtime->mapFile.Load(file, false, false));
    map->mapFile = &runtime->mapFile;
    map->polyStamps.Resize(runtime->mapFile.polys.count);
    // The buckets as the map set-up makes them.
    const int32_t lists = (runtime->mapFile.lightmapPages.count + 1) * runtime->mapFile.vertexBufferSizes.count;
    map->materialBuckets.Resize(runtime->mapFile.strings.count);
    for (int32_t j = 0; j < map->materialBuckets.count; ++j) {
        map->materialBuckets[j].materialIndex = j;
        map->materialBuckets[j].drawLists.Resize(lists);
    }
    Engine::Brush* brush = nullptr;
    for (Core::Object* object : runtime->mapFile.mapHeap->children)
        if (object && object->IsA(Engine::Brush::StaticClass()))
            brush = static_cast<Engine::Brush*>(object);
    ASSERT_NE(brush, nullptr);
    ASSERT_EQ(brush->mapBrush, 1);
    ASSERT_TRUE(brush->IsVisibleNonCsg());
    brush->renderInfo.box = Geom::Box3(Geom::Vec3(-512, -512, -512), Geom::Vec3(512, 512, 512));
    brush->localToWorld = Geom::Mat4::Identity;
    brush->localToWorld.rows[3] = Geom::Vec4(0.0f, 0.0f, 100.0f, 1.0f);
    MapGroup& group = runtime->mapFile.groups[1];
    const Geom::Box3 marker(Geom::Vec3(1, 2, 3), Geom::Vec3(4, 5, 6));
    auto frame = [&] {
        map->visibleActors.Clear();
        map->visibleActors.Add(VisibleActor{brush, 0.0f});
        map->RenderMap(View(Geom::Vec3(-200.0f, 0.0f, 128.0f)));
    };

    // The group's vertices, relative to its origin, moved up by 100.
    const MapFile& loaded = runtime->mapFile;
    Geom::Box3 moved;
    for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
        const MapPoly& poly = loaded.polys[p];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (const int32_t vertex : loaded.triangles[t].vertices)
                moved.AddPoint(loaded.positions[loaded.packedVertices[vertex].position] + Geom::Vec3(0, 0, 100));
    }
    ASSERT_FALSE(moved.IsEmpty());

    group.dirty = 1;
    frame();
    EXPECT_EQ(group.dirty, 0);
    EXPECT_EQ(loaded.polys[group.firstPoly].bounds, moved);
    for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
        EXPECT_EQ(map->polyStamps[p], map->frameStamp) << p;
        runtime->mapFile.polys[p].bounds = marker;
    }

    frame();
    EXPECT_EQ(runtime->mapFile.polys[group.firstPoly].bounds, marker) << "no move, no rewrite";

    group.dirty = 1;
    frame();
    EXPECT_EQ(group.dirty, 0);
    EXPECT_EQ(loaded.polys[group.firstPoly].bounds, moved);
}
