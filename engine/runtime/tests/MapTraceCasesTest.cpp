// Worked cases of the map trace's queries on the fixture world: the sweeps'
// stops, pull-back and end check, the flags, triggers, the triangle records,
// the static models and the per-thread actor tree.
#include <algorithm>

#include "engine/runtime/tests/TraceFixture.h"

using namespace TraceTest;

namespace {

// What stopped the sweep: a triangle of the world, the capsule actor, or
// nothing (a start inside a wall stops at 0 without a triangle).
enum class Met { kNothing, kWorld, kCapsule };

struct SweepCase {
    const char* name;
    Geom::Vec3 start;
    Geom::Vec3 move;
    float maxFraction;
    uint32_t flags;
    bool hit;
    float fraction;
    Met met;
};

// Capsule actors of the cases: one at (15, 20, 3); the triggers at x = 10 and 13.
const SweepCase kSweeps[] = {
    {"open space", {20, 25, 3}, {1, 0, 0}, 2.0f, kTraceWorld, false, 2.0f, Met::kNothing},
    // Its centre stops at 47.6 on the wall x = 48: t 7.6, pulled back by 0.025.
    {"wall, raw", {40, 25, 3}, {1, 0, 0}, 20.0f, kTraceWorld | kTraceRawFraction, true, 7.575f, Met::kWorld},
    {"wall, long direction clamps at 0", {40, 25, 3}, {100, 0, 0}, 1.0f, kTraceWorld | kTraceRawFraction, true, 0.0f,
     Met::kWorld},
    {"start inside a wall", {0.1f, 25, 3}, {0, 1, 0}, 1.0f, kTraceWorld, true, 0.0f, Met::kNothing},
    // The capsule is met when the centres come within 0.9: t 9.1, past two triggers.
    {"capsule", {5, 20, 3}, {1, 0, 0}, 20.0f, kTraceWorld | kTraceCapsules | kTraceRawFraction, true, 9.075f,
     Met::kCapsule},
    {"actors only", {5, 20, 3}, {1, 0, 0}, 20.0f, kTraceCapsules | kTraceRawFraction, true, 9.075f, Met::kCapsule},
    {"actors only, through the wall", {46, 25, 3}, {1, 0, 0}, 5.0f, kTraceCapsules | kTraceRawFraction, false, 5.0f,
     Met::kNothing},
    {"no collide and portal pass", {24, 7, 2}, {4, 0, 0}, 1.0f, kTraceWorld | kTraceRawFraction, false, 1.0f,
     Met::kNothing},
};

class MapTraceCasesTest : public TraceWorldTest {
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        capsule = AddCapsule(Geom::Vec3(15, 20, 3), 0.5f, 1.0f);
        triggers[0] = AddCapsule(Geom::Vec3(10, 20, 3), 0.5f, 1.0f, true);
        triggers[1] = AddCapsule(Geom::Vec3(13, 20, 3), 0.5f, 1.0f, true);
        trace->Setup();
        BuildActorTree();
    }

    Engine::PhysActor* capsule = nullptr;
    Engine::PhysActor* triggers[2] = {};
};

TEST_F(MapTraceCasesTest, SweepsStopWhereTheCasesSay)
{
    for (const SweepCase& c : kSweeps) {
        SCOPED_TRACE(c.name);
        TraceHit hit;
        trace->TraceBox(hit, kQueryBox, Geom::Ray3(c.start, c.move), c.maxFraction, c.flags, nullptr);
        EXPECT_EQ(hit.hit, c.hit);
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
        EXPECT_EQ(hit.actor.Get(), c.met == Met::kCapsule ? capsule : nullptr);
        EXPECT_EQ(hit.triangle >= 0, c.met == Met::kWorld);
    }
}

TEST_F(MapTraceCasesTest, WithoutAMapOrGroupsNothingIsHit)
{
    MapFile empty;
    for (MapFile* source : {static_cast<MapFile*>(nullptr), &empty}) {
        MapTrace bare;
        bare.SetMap(source);
        bare.Setup();
        TraceHit hit;
        hit.fraction = 0.5f;
        bare.TraceBox(hit, kQueryBox, Geom::Ray3(Geom::Vec3(1, 1, 1), Geom::Vec3(1, 0, 0)), 1.0f, 0xF, nullptr);
        EXPECT_FALSE(hit.hit);
        EXPECT_EQ(hit.fraction, 0.0f);
        bare.Raycast(hit, Geom::Ray3(Geom::Vec3(1, 1, 1), Geom::Vec3(1, 0, 0)), 1.0f, 0xF, nullptr);
        EXPECT_FALSE(hit.hit);
        EXPECT_EQ(hit.fraction, 0.0f);
        EXPECT_FALSE(bare.TestBox(kQueryBox, Geom::Vec3(1, 1, 1), 0xF, nullptr));
    }
}

TEST_F(MapTraceCasesTest, TheEndCheckBacksOffToSixtyThreeSixtyFourths)
{
    // At 0.96 the centre is 0.32 from the wall x = 48, at 63/64 of it 0.44.
    TraceHit hit;
    hit.fraction = 0.96f;
    trace->FindFreeFraction(kQueryBox, Geom::Ray3(Geom::Vec3(40, 25, 3), Geom::Vec3(8, 0, 0)), hit, kTraceWorld, nullptr);
    EXPECT_FLOAT_EQ(hit.fraction, 0.96f * 63.0f / 64.0f);
    EXPECT_FALSE(hit.hit);
    // Blocked all the way back: six bisections find nothing free.
    hit.fraction = 0.5f;
    trace->FindFreeFraction(kQueryBox, Geom::Ray3(Geom::Vec3(0.1f, 25, 3), Geom::Vec3(0, 1, 0)), hit, kTraceWorld, nullptr);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.fraction, 0.0f);
}

TEST_F(MapTraceCasesTest, TriggersAreCrossedAndTheLastOneReported)
{
    TraceHit hit;
    const uint32_t flags = kTraceWorld | kTraceCapsules | kTraceRawFraction;
    trace->TraceBox(hit, kQueryBox, Geom::Ray3(Geom::Vec3(5, 20, 3), Geom::Vec3(1, 0, 0)), 20.0f, flags, nullptr);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.actor.Get(), capsule);
    EXPECT_EQ(hit.trigger.Get(), triggers[1]);
    // Stopping short of the second trigger reports the first.
    trace->TraceBox(hit, kQueryBox, Geom::Ray3(Geom::Vec3(5, 20, 3), Geom::Vec3(1, 0, 0)), 6.0f, flags, nullptr);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.trigger.Get(), triggers[0]);
    EXPECT_FLOAT_EQ(hit.fraction, 6.0f);
    // Triggers never make an overlap.
    EXPECT_FALSE(trace->TestBox(kQueryBox, Geom::Vec3(10, 20, 3), flags, nullptr));
    EXPECT_TRUE(trace->TestBox(kQueryBox, Geom::Vec3(15, 20, 3), flags, nullptr));
    EXPECT_FALSE(trace->TestBox(kQueryBox, Geom::Vec3(15, 20, 3), flags, capsule));
}

TEST_F(MapTraceCasesTest, RaysMeetCapsulesAndHonourTheFlags)
{
    TraceHit hit;
    trace->Raycast(hit, Geom::Ray3(Geom::Vec3(15, 20, 3), Geom::Vec3(1, 0, 0)), 1.0f, kTraceCapsules, nullptr);
    EXPECT_TRUE(hit.hit);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.actor.Get(), capsule);
    // A poly whose second flag word has PF_NO_VIS_RAYCAST stops a ray unless
    // the query asks to skip it.
    const Geom::Ray3 ray(Geom::Vec3(28, 7, 2), Geom::Vec3(2, 0, 0));
    trace->Raycast(hit, ray, 1.0f, kTraceWorld, nullptr);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f);
    EXPECT_EQ(hit.flags2, uint32_t(PF_NO_VIS_RAYCAST >> 32));
    EXPECT_EQ(std::fabs(hit.normal.x), 1.0f);
    trace->Raycast(hit, ray, 1.0f, kTraceWorld | kTraceSkipNoVisRaycast, nullptr);
    EXPECT_FALSE(hit.hit);
    EXPECT_EQ(hit.fraction, 1.0f);
}

TEST_F(MapTraceCasesTest, TriangleRecordsOwnTheirFirstCornersAndEdges)
{
    // The first terrain cell is the quad (0, 1, 2), (0, 2, 3).
    EXPECT_EQ(trace->triangles[0].ownership, 0x3Fu);
    EXPECT_EQ(trace->triangles[1].ownership, 0x34u);
    uint32_t flags = 1, flags2 = 1;
    trace->GetTriangleFlags(-1, flags, flags2);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(flags2, 0u);
    // A PF_NO_COLLIDE triangle has no corners, plane or ownership.
    for (const TraceTriangle& record : trace->triangles)
        if (record.flags & PF_NO_COLLIDE) {
            EXPECT_EQ(record.corners[0], -1);
            EXPECT_EQ(record.ownership, 0u);
            EXPECT_EQ(record.plane.n.LengthSq(), 0.0f);
        }
}

TEST_F(MapTraceCasesTest, StepToContactReachesTheMaximumOrTheWall)
{
    EXPECT_EQ(trace->StepToContact(kQueryBox, Geom::Ray3(Geom::Vec3(20, 25, 3), Geom::Vec3(1, 0, 0)), 2.0f, kTraceWorld,
                                   nullptr),
              2.0f);
    // Steps of 0.8 / 2; the capsule touches the wall x = 48 beyond 7.6.
    const float step = 0.4f;
    const float f = trace->StepToContact(kQueryBox, Geom::Ray3(Geom::Vec3(40, 25, 3), Geom::Vec3(1, 0, 0)), 20.0f,
                                         kTraceWorld, nullptr);
    EXPECT_LE(f, 7.6f);
    EXPECT_GE(f, 7.6f - step / 64.0f);
}

TEST_F(MapTraceCasesTest, AThreadTreeReplacesTheSharedOneForSweepsOnly)
{
    Engine::PhysActor* elsewhere = AddCapsule(Geom::Vec3(15, 30, 3), 0.5f, 1.0f);
    MapTrace::ActorTree island;
    BuildActorTree(island, {elsewhere});
    const uint32_t flags = kTraceCapsules | kTraceRawFraction;
    const Geom::Ray3 towardsShared(Geom::Vec3(5, 20, 3), Geom::Vec3(1, 0, 0));
    const Geom::Ray3 towardsIsland(Geom::Vec3(5, 30, 3), Geom::Vec3(1, 0, 0));
    TraceHit hit;
    MapTrace::SetThreadTree(&island);
    EXPECT_FALSE(trace->TraceBox(hit, kQueryBox, towardsShared, 20.0f, flags, nullptr).hit);
    EXPECT_EQ(trace->TraceBox(hit, kQueryBox, towardsIsland, 20.0f, flags, nullptr).actor.Get(), elsewhere);
    EXPECT_TRUE(trace->TestBox(kQueryBox, Geom::Vec3(15, 30, 3), flags, nullptr));
    EXPECT_EQ(trace->Raycast(hit, towardsShared, 20.0f, flags, nullptr).actor.Get(), capsule);
    EXPECT_FALSE(trace->Raycast(hit, towardsIsland, 20.0f, flags, nullptr).hit);
    MapTrace::SetThreadTree(nullptr);
    EXPECT_EQ(trace->TraceBox(hit, kQueryBox, towardsShared, 20.0f, flags, nullptr).actor.Get(), capsule);
}

class StaticModelTest : public TraceWorldTest {};

TEST_F(StaticModelTest, InstancesOfOneModelShareItsCallbacksAndAreAllHit)
{
    AddCrateDefinition();
    PlaceCrate({{15, 35, 2}, {0, 0, 0}, 1.0f});
    PlaceCrate({{35, 12, 2}, {30, 0, 0}, 2.0f});
    Engine::Actor* unknown = PlaceCrate({{20, 20, 2}, {0, 0, 0}, 1.0f});
    unknown->renderInfo.modelName = String("no such model");
    trace->Setup();
    ASSERT_EQ(trace->staticModels.count, 2);
    EXPECT_EQ(trace->staticModels[0].model, trace->staticModels[1].model);
    const std::vector<std::string> lines = Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "found 2 static models"), lines.end());
    // A ray down onto each crate's top: the first 1 above its origin, the
    // second 2 above (scaled).
    const struct {
        Geom::Vec3 above;
        float top;
    } crates[] = {{{15, 35, 6}, 3.0f}, {{35, 12, 6}, 4.0f}};
    for (const auto& c : crates) {
        TraceHit hit;
        trace->Raycast(hit, Geom::Ray3(c.above, Geom::Vec3(0, 0, -1)), 10.0f, kTraceWorld, nullptr);
        ASSERT_TRUE(hit.hit);
        EXPECT_NEAR(hit.point.z, c.top, 1e-4f);
        EXPECT_EQ(hit.triangle, -1);
        EXPECT_EQ(hit.flags, uint32_t(PF_USABLE));
        EXPECT_NEAR(std::fabs(hit.normal.z), 1.0f, 1e-5f);
        trace->TraceBox(hit, kQueryBox, Geom::Ray3(c.above, Geom::Vec3(0, 0, -1)), 10.0f,
                        kTraceWorld | kTraceRawFraction, nullptr);
        ASSERT_TRUE(hit.hit);
        EXPECT_NEAR(hit.point.z, c.top + 0.9f, 1e-4f);
        EXPECT_TRUE(trace->TestBox(kQueryBox, Geom::Vec3(c.above.x, c.above.y, c.top + 0.85f), kTraceWorld, nullptr));
        EXPECT_FALSE(trace->TestBox(kQueryBox, Geom::Vec3(c.above.x, c.above.y, c.top + 0.95f), kTraceWorld, nullptr));
    }
}

}  // namespace
