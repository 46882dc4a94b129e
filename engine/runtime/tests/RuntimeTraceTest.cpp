// The running game's actors reach the real trace through the world seam:
// ray casts with their surface, box tests and sweeps, the collection
// queries, sight and the tree's bounds.
#include <functional>

#include "engine/runtime/tests/RuntimeTestSupport.h"
#include "engine/runtime/tests/TraceFixture.h"

namespace {

using Engine::PhysActor;

class RuntimeTraceTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        InitRuntime();
        MakeMapInPlace();
        TraceTest::BuildWorldGroup(runtime->mapFile);
        runtime->mapFile.FinishVertexBuffer();
        runtime->trace.Setup();
        looker = AddCapsule(Geom::Vec3(10, 16, 3));
        standing = AddCapsule(Geom::Vec3(20, 16, 3));
        runtime->trace.UpdateTree();
    }
    PhysActor* AddCapsule(const Geom::Vec3& origin)
    {
        auto* actor = AddToMap<PhysActor>(PhysActor::StaticClass());
        actor->origin = actor->movement.origin = actor->movement.prevOrigin = origin;
        return actor;
    }

    PhysActor* looker = nullptr;
    PhysActor* standing = nullptr;
};

TEST_F(RuntimeTraceTest, RaysReportTheSurfaceAndTheActorHit)
{
    ASSERT_EQ(Engine::ActorWorld::Current(), runtime);
    // The ladder wall at x = 40.
    const Engine::ActorWorld::HitRecord wall =
        looker->Raycast(Geom::Vec3(35, 22, 2), Geom::Vec3(45, 22, 2), 0x1f, nullptr);
    ASSERT_TRUE(wall.hit);
    EXPECT_NEAR(wall.fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(wall.point.x, 40.0f, 1e-4f);
    EXPECT_GE(wall.surface, 0);
    EXPECT_NE(wall.surfaceFlags & PF_LADDER, 0u);
    EXPECT_NEAR(std::fabs(wall.normal.x), 1.0f, 1e-5f);
    EXPECT_EQ(wall.actor.Get(), nullptr);

    const Engine::ActorWorld::HitRecord capsule =
        looker->Raycast(Geom::Vec3(10, 16, 3), Geom::Vec3(30, 16, 3), 0x1f, nullptr);
    ASSERT_TRUE(capsule.hit);
    EXPECT_EQ(capsule.actor.Get(), standing);
    EXPECT_EQ(capsule.surface, -1);
}

TEST_F(RuntimeTraceTest, BoxTestsSweepsAndCollectionsAnswerFromTheTrace)
{
    EXPECT_TRUE(looker->TestCapsuleAt(Geom::Vec3(40, 22, 2), 0.5f, 1.0f, 0x1f)) << "inside the ladder wall";
    EXPECT_FALSE(looker->TestCapsuleAt(Geom::Vec3(30, 22, 3), 0.5f, 1.0f, 0x1f));

    Engine::ActorWorld& world = *runtime;
    const Geom::Ray3 towards(looker->movement.origin, Geom::Vec3(20, 0, 0));
    const Engine::ActorWorld::BoxHit met = world.TraceBox(looker->ActorBox(), towards, 1.0f, 0x1f, looker);
    ASSERT_TRUE(met.hit);
    EXPECT_EQ(met.actor.Get(), standing);
    EXPECT_LT(met.fraction, 0.5f);

    Geom::Vec3 velocity(20, 0, 0);
    const Geom::Vec3 end = world.SweepAndTouch(looker->ActorBox(), towards, velocity, 1.0f,
                                               0x1f | Engine::ActorWorld::kSweepNoTouch, looker, nullptr);
    EXPECT_LT(end.x, 19.0f);
    EXPECT_GT(end.x, 18.0f);

    Array<Ref<Core::Object>> found;
    looker->GetActorsInRadius(11.0f, found);
    ASSERT_EQ(found.count, 1);
    EXPECT_EQ(found[0].Get(), standing);
    EXPECT_EQ(looker->CanSee(Name("Engine::PhysActor")).Get(), standing);

    // Bounds grown through the seam reach the shared tree; a removal empties the node.
    standing->movement.origin = Geom::Vec3(20, 16, 30);
    standing->UpdateTreeBounds();
    EXPECT_TRUE(runtime->trace.actorTree.nodes[standing->treeSlot].box.ContainsBox(standing->GetSweptBounds()));
    world.RemoveActor(standing->treeSlot);
    found.Clear();
    looker->GetActorsInRadius(11.0f, found);
    EXPECT_TRUE(found.IsEmpty());
}

// Letting the map's objects go (an unload, or a load that failed after the
// old objects were dropped) takes them out of the trace too: its actor tree
// would name destroyed actors, and its static models name model files that
// the model definitions unloaded.
TEST_F(RuntimeTraceTest, ObjectsLetGoLeaveTheTraceWithThem)
{
    const Geom::Vec3 crateAt(30, 30, 2);
    const Geom::Box3 everywhere(Geom::Vec3(-1e4f, -1e4f, -1e4f), Geom::Vec3(1e4f, 1e4f, 1e4f));
    ModelDef* def = runtime->renderer.modelDefs.AddDefinition(String("crate"));
    struct Row {
        const char* what;
        std::function<void()> letGo;
        bool worldStays;                             // the map's geometry is still traced
    };
    const Row rows[] = {
        {"unload keeping resources", [this] { runtime->UnloadMap(true); }, true},
        {"unload", [this] { runtime->UnloadMap(false); }, true},
        {"a load of a missing file", [this] { EXPECT_FALSE(runtime->LoadMap(String("no/such.cmap"), false)); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (runtime->mapFile.groups.IsEmpty()) {
            TraceTest::BuildWorldGroup(runtime->mapFile);
            runtime->mapFile.FinishVertexBuffer();
        }
        if (!runtime->mapFile.mapInfo)
            MakeMapInPlace();
        def->model = TraceTest::MakeCrateModel();
        auto* crate = AddToMap<Engine::Actor>(Engine::Actor::StaticClass());
        crate->renderInfo.modelName = String("crate");
        crate->origin = crateAt;
        runtime->trace.Setup();
        AddCapsule(Geom::Vec3(10, 16, 3));
        runtime->trace.UpdateTree();
        ASSERT_EQ(runtime->trace.staticModels.count, 1);
        Trace::ActorList found;
        runtime->trace.GetActorsInBox(everywhere, found, nullptr);
        ASSERT_FALSE(found.IsEmpty());

        row.letGo();
        ASSERT_EQ(runtime->trace.staticModels.count, 0);
        runtime->trace.GetActorsInBox(everywhere, found, nullptr);
        EXPECT_TRUE(found.IsEmpty());
        // Straight down onto the crate's top: only the terrain below it is met, when any.
        TraceHit hit;
        runtime->trace.Raycast(hit, Geom::Ray3(crateAt + Geom::Vec3(0, 0, 4), Geom::Vec3(0, 0, -1)), 10.0f,
                               TraceTest::kAllShapes, nullptr);
        EXPECT_EQ(hit.hit, row.worldStays);
        EXPECT_EQ(hit.triangle >= 0, row.worldStays);
    }
}

}  // namespace
