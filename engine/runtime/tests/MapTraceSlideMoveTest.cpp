// The slide move on the fixture world: floors keep the horizontal part of a
// move, walls stop it under kTraceStopAtWall, a 60-degree wedge makes it
// follow the crease, ladders report their normal, and the velocity clip
// damps an upward result.
#include <cmath>

#include "core/containers/StackArray.h"
#include "engine/runtime/tests/TraceFixture.h"

using namespace TraceTest;

namespace {

struct ClipCase {
    const char* name;
    Geom::Vec3 v;
    Geom::Vec3 n;
    Geom::Vec3 clipped;                          // ClipVelocity
    float dampedZ;                               // ClipVelocityDamped
};

// (1, 0, -0.75075) scaled back to length 1.
const float kTiltedLength = std::sqrt(1.0f + 0.75075f * 0.75075f);

const ClipCase kClips[] = {
    // A floor changes z only: -1 + 1.001, then damped by 1 - 0.2 x 1.001.
    {"floor", {1, 0, -1}, {0, 0, 1}, {1, 0, 0.001f}, 0.001f * (1.0f - 0.2002f)},
    // A wall: v - n x (v . n) x 1.001 points down, so it stays undamped.
    {"wall", {1, 0, -1}, {-0.8f, 0, 0.6f}, {1 - 0.8f * 1.4014f, 0, -1 + 0.6f * 1.4014f}, -1 + 0.6f * 1.4014f},
    // A tilted floor lowers z by 0.6006 / 0.8; the longer result is scaled back.
    {"tilted floor", {1, 0, 0}, {0.6f, 0, 0.8f}, {1.0f / kTiltedLength, 0, -0.75075f / kTiltedLength},
     -0.75075f / kTiltedLength},
};

TEST(ClipVelocityTest, ClipsAndDampsAsTheCasesSay)
{
    for (const ClipCase& c : kClips) {
        SCOPED_TRACE(c.name);
        const Geom::Vec3 clipped = MapTrace::ClipVelocity(c.v, c.n, 0.708f);
        EXPECT_NEAR(clipped.x, c.clipped.x, 1e-5f);
        EXPECT_NEAR(clipped.y, c.clipped.y, 1e-5f);
        EXPECT_NEAR(clipped.z, c.clipped.z, 1e-5f);
        EXPECT_LE(clipped.Length(), c.v.Length() * (1.0f + 1e-6f));
        Geom::Vec3 v = c.v;
        EXPECT_NEAR(MapTrace::ClipVelocityDamped(v, c.n, 0.708f), c.dampedZ, 1e-6f);
        EXPECT_NEAR(v.x, c.clipped.x, 1e-5f);
    }
    // The caller's floor limit decides what is a floor: one lifts z.
    EXPECT_GT(MapTrace::ClipVelocity({1, 0, -1}, {-0.8f, 0, 0.6f}, 0.5f).z, 0.0f);
}

class SlideMoveTest : public TraceWorldTest {
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        brush = AddBrush(Geom::Vec3(30, 30, 2.5f), Geom::Vec3(0, 0, 0));   // top at z = 4
        mover = AddCapsule(Geom::Vec3(20, 16, 3), 0.4f, 0.9f);
        standing = AddCapsule(Geom::Vec3(23, 16, 3), 0.5f, 1.0f);
        trigger = AddCapsule(Geom::Vec3(21.5f, 16, 3), 0.3f, 1.0f, true);
        trace->Setup();
        BuildActorTree();
    }
    void TearDown() override
    {
        touched.Clear();   // the references go before the engine does
        TraceWorldTest::TearDown();
    }

    Geom::Vec3 Slide(const Geom::Vec3& start, const Geom::Vec3& move, uint32_t flags,
                     Geom::Vec3* ground = nullptr, const Engine::Actor* self = nullptr)
    {
        velocity = move;
        Geom::Vec3 end;
        const Geom::Vec3 result =
            trace->SlideMove(end, touched, kQueryBox, Geom::Ray3(start, move), velocity, 1.0f, flags, self, ground);
        EXPECT_EQ(end, result);
        return result;
    }

    Engine::Brush* brush = nullptr;
    Engine::PhysActor* mover = nullptr;
    Engine::PhysActor* standing = nullptr;
    Engine::PhysActor* trigger = nullptr;
    StackArray<Ref<Engine::PhysActor>, 64> touched;
    Geom::Vec3 velocity;
};

TEST_F(SlideMoveTest, AZeroMoveStaysAndTouchesNobody)
{
    touched.Add(Ref<Engine::PhysActor>(standing));
    Geom::Vec3 ground(1, 1, 1);
    const Geom::Vec3 start(23, 16, 3);
    EXPECT_EQ(Slide(start, Geom::Vec3(0, 0, 0), kAllShapes, &ground), start);
    EXPECT_TRUE(touched.IsEmpty());
    EXPECT_EQ(ground, Geom::Vec3(0, 0, 0));
}

TEST_F(SlideMoveTest, AStartInsideAWallThatStaysBlockedGoesNowhere)
{
    // The capsule overlaps the wall x = 0 and every move keeps it there: along
    // the wall, along it and down, straight up.
    const Geom::Vec3 inside(0.1f, 25, 3);
    for (const Geom::Vec3& move : {Geom::Vec3(0, 1, 0), Geom::Vec3(0, 0.5f, -0.5f), Geom::Vec3(0, 0, 1)}) {
        SCOPED_TRACE(testing::Message() << move.x << " " << move.y << " " << move.z);
        EXPECT_EQ(Slide(inside, move, kAllShapes), inside);
        EXPECT_TRUE(touched.IsEmpty());
    }
}

TEST_F(SlideMoveTest, AFloorKeepsTheHorizontalPart)
{
    // Down onto the brush's top, 4 high: the move's 0.5 along x survives.
    for (uint32_t extra : {0u, uint32_t(kTraceStopAtWall)}) {
        const Geom::Vec3 end = Slide(Geom::Vec3(30, 29.5f, 5.5f), Geom::Vec3(0.5f, 0, -2), kAllShapes | extra);
        EXPECT_NEAR(end.x, 30.5f, 2e-3f);
        EXPECT_GT(end.z, 4.9f - 1e-3f);
        EXPECT_LT(end.z, 5.0f);
        EXPECT_GE(velocity.z, 0.0f);
        EXPECT_NEAR(velocity.x, 0.5f, 1e-6f);
        ASSERT_EQ(touched.count, 1);
        EXPECT_EQ(touched[0].Get(), brush);
    }
}

TEST_F(SlideMoveTest, AWallStopsAMoveThatAsksForIt)
{
    const Geom::Vec3 start(46, 25, 3);
    EXPECT_EQ(Slide(start, Geom::Vec3(3, 1, 0), kAllShapes | kTraceStopAtWall), start);
    const Geom::Vec3 end = Slide(start, Geom::Vec3(3, 1, 0), kAllShapes);
    EXPECT_NEAR(end.x, 47.6f, 0.05f);
    EXPECT_GT(end.y, 25.9f);
    EXPECT_NEAR(velocity.x, 0.0f, 0.01f);
}

TEST_F(SlideMoveTest, AWedgeOfSixtyDegreesMakesTheMoveFollowItsEdge)
{
    // The capsule wedges at 0.4 / sin 30 = 0.8 before the apex, then rises along the edge.
    const Geom::Vec3 start(41.5f, 40.0f, 3.0f);
    const Geom::Vec3 end = Slide(start, Geom::Vec3(4, 0.2f, 1.0f), kAllShapes);
    EXPECT_NEAR(end.x, kWedgeApex.x - 0.8f, 0.06f);
    EXPECT_NEAR(end.y, kWedgeApex.y, 0.05f);
    EXPECT_GT(end.z, start.z + 0.3f);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(velocity.y, 0.0f, 1e-4f);
    EXPECT_EQ(Slide(start, Geom::Vec3(4, 0.2f, 1.0f), kAllShapes | kTraceStopAtWall), start);
}

TEST_F(SlideMoveTest, OnlyALadderSetsTheGroundNormal)
{
    Geom::Vec3 ground(1, 1, 1);
    Slide(Geom::Vec3(38, 22, 3), Geom::Vec3(3, 0, 0), kAllShapes, &ground);
    EXPECT_EQ(std::fabs(ground.x), 1.0f);
    EXPECT_EQ(ground.y, 0.0f);
    Slide(Geom::Vec3(46, 25, 3), Geom::Vec3(3, 0, 0), kAllShapes, &ground);
    EXPECT_EQ(ground, Geom::Vec3(0, 0, 0));
}

TEST_F(SlideMoveTest, TouchedActorsAreListedOnceAndNeverTheMover)
{
    Slide(mover->movement.origin, Geom::Vec3(4, 0, 0), kAllShapes, nullptr, mover);
    ASSERT_EQ(touched.count, 2);
    EXPECT_EQ(touched[0].Get(), trigger);
    EXPECT_EQ(touched[1].Get(), standing);
    for (const Ref<Engine::PhysActor>& actor : touched)
        EXPECT_NE(actor.Get(), mover);
}

}  // namespace
