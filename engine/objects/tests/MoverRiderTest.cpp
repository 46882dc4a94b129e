// Engine::Mover's physics step with others around it: riders carried,
// actors pushed, and the step undone when one cannot be pushed; then a
// scene of doors and lifts run as the runtime runs them.
#include "engine/objects/tests/MoverTestSupport.h"

#include <cmath>

#include "geom/Mat3.h"

namespace {

using Engine::Mover;
using Engine::PhysActor;

constexpr Geom::Vec3 kOrigin{0.0f, 0.0f, 0.0f};

class MoverRiderTest : public MoverTestBase {
protected:
    // A brush-shaped mover of the given half extents at its first keyframe,
    // about to travel to the second in the given time.
    Mover* MakeTraveller(const Geom::Vec3& half, const Geom::Vec3& from, const Geom::Vec3& to, float moveTime)
    {
        Mover* mover = MakeMover();
        mover->renderInfo.localBox = Geom::Box3(-half, half);
        mover->numKeyframes = 2;
        mover->keyframes[0].origin = from;
        mover->keyframes[1].origin = to;
        mover->moveTime = moveTime;
        mover->movement.origin = mover->movement.prevOrigin = from;
        mover->StartOpening();
        return mover;
    }
    // A lift (4 x 4, 1 high, top at z 0.5) that rises 1 in one step of 0.1 s.
    Mover* MakeLift()
    {
        return MakeTraveller(Geom::Vec3(2.0f, 2.0f, 0.5f), kOrigin, Geom::Vec3(0.0f, 0.0f, 1.0f), 0.1f);
    }
    // A capsule standing on the lift's top, asleep.
    static Ref<PhysActor> MakeRider(Mover& lift, float x = 0.0f)
    {
        Ref<PhysActor> rider = MakeCapsule(Geom::Vec3(x, 0.0f, 1.5f));
        rider->movement.angles = Geom::Vec3(10.0f, 5.0f, 0.0f);
        rider->sleeping = true;
        Ride(lift, *rider);
        return rider;
    }
    static bool Flagged(const Core::Object& object) { return (object.flags & Core::Object::kFlagMovedByMover) != 0; }
};

TEST_F(MoverRiderTest, RiderRisesWithTheLift)
{
    Mover* lift = MakeLift();
    Ref<PhysActor> rider = MakeRider(*lift);
    Boxes().Add(*lift);
    Boxes().Add(*rider);
    lift->TickPhysics(0.1f);

    EXPECT_EQ(lift->movement.origin, Geom::Vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(rider->movement.origin, Geom::Vec3(0.0f, 0.0f, 2.5f));
    EXPECT_EQ(rider->movement.angles, Geom::Vec3(10.0f, 5.0f, 0.0f));
    EXPECT_TRUE(Flagged(*rider));
    EXPECT_FALSE(Flagged(*lift));
    EXPECT_EQ(rider->startLerpOrigin, Geom::Vec3(0.0f, 0.0f, 1.5f));
    EXPECT_EQ(rider->startLerpAngles, Geom::Vec3(10.0f, 5.0f, 0.0f));
    EXPECT_FALSE(rider->sleeping);
    EXPECT_EQ(Boxes().SlotBox(*rider), rider->GetSweptBounds());
    EXPECT_EQ(Boxes().SlotBox(*lift), lift->GetSweptBounds());
    EXPECT_EQ(lift->velocity, Geom::Vec3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(lift->moverState, Mover::MOV_OPEN);
}

// The lift's own box is left out of the trace, so that only the sweep decides.
TEST_F(MoverRiderTest, CeilingStopsTheRiderAtTheSweepsFraction)
{
    Mover* lift = MakeLift();
    Ref<PhysActor> rider = MakeRider(*lift);
    Boxes().Add(*rider);
    Boxes().walls.push_back(Geom::Box3(Geom::Vec3(-5.0f, -5.0f, 3.0f), Geom::Vec3(5.0f, 5.0f, 4.0f)));
    lift->TickPhysics(0.1f);
    EXPECT_EQ(rider->movement.origin, Geom::Vec3(0.0f, 0.0f, 2.0f));
    EXPECT_EQ(lift->movement.origin, Geom::Vec3(0.0f, 0.0f, 1.0f));
}

TEST_F(MoverRiderTest, GhostRidersStayAndDeadOnesAreReleased)
{
    Mover* lift = MakeLift();
    Ref<PhysActor> ghost = MakeRider(*lift, -1.0f);
    ghost->movement.type = PhysActor::MT_GHOST;
    Ref<PhysActor> gone = MakeRider(*lift, 0.0f);
    Ref<PhysActor> rider = MakeRider(*lift, 1.0f);
    Boxes().Add(*gone);
    gone.Reset();                                     // destroyed between steps
    ASSERT_EQ(lift->basedActors.count, 3);
    lift->TickPhysics(0.1f);

    ASSERT_EQ(lift->basedActors.count, 2);
    EXPECT_EQ(lift->basedActors[0].Peek(), ghost.Get());
    EXPECT_EQ(lift->basedActors[1].Peek(), rider.Get());
    EXPECT_EQ(ghost->movement.origin, Geom::Vec3(-1.0f, 0.0f, 1.5f));
    EXPECT_FALSE(Flagged(*ghost));
    EXPECT_TRUE(ghost->sleeping);
    EXPECT_EQ(rider->movement.origin, Geom::Vec3(1.0f, 0.0f, 2.5f));
}

TEST_F(MoverRiderTest, TurningPlatformCarriesARiderAQuarterTurn)
{
    Mover* platform = MakeTraveller(Geom::Vec3(2.0f, 2.0f, 0.5f), kOrigin, kOrigin, 0.1f);
    platform->keyframes[1].angles = Geom::Vec3(90.0f, 0.0f, 0.0f);
    Ref<PhysActor> rider = MakeCapsule(Geom::Vec3(1.0f, 0.0f, 0.0f));
    Ride(*platform, *rider);
    platform->TickPhysics(0.1f);

    EXPECT_EQ(platform->movement.angles, Geom::Vec3(90.0f, 0.0f, 0.0f));
    const Geom::Vec3 expected = Geom::Vec3(1.0f, 0.0f, 0.0f) * Geom::Mat3::FromAngles(90.0f, 0.0f, 0.0f);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(rider->movement.origin[k], expected[k], 1e-6f) << k;
    EXPECT_NEAR(std::fabs(expected.y), 1.0f, 1e-6f);  // a quarter turn indeed
    EXPECT_EQ(rider->movement.angles.x, 90.0f);
    EXPECT_EQ(platform->velocity, Geom::Vec3(0.0f, 0.0f, 0.0f));
}

TEST_F(MoverRiderTest, ConstantRotationTurnsRidersStepByStep)
{
    Mover* wheel = MakeTraveller(Geom::Vec3(2.0f, 2.0f, 0.5f), kOrigin, kOrigin, 100.0f);
    wheel->numKeyframes = 0;                          // no path: the rotation alone turns it in place
    wheel->moverRotation = Geom::Vec3(45.0f, 0.0f, 0.0f);
    Ref<PhysActor> rider = MakeCapsule(Geom::Vec3(2.0f, 0.0f, 0.0f));
    Ride(*wheel, *rider);
    for (int32_t step = 0; step < 4; ++step)
        wheel->TickPhysics(0.5f);
    EXPECT_NEAR(wheel->movement.angles.x, 90.0f, 1e-4f);
    EXPECT_NEAR(rider->movement.angles.x, 90.0f, 1e-4f);
    EXPECT_NEAR(rider->movement.origin.Length(), 2.0f, 1e-4f);
    EXPECT_NEAR(rider->movement.origin.x, 0.0f, 1e-4f);
}

// A door 1 wide and 4 high sliding 4 along x in four steps of 0.1 s.
TEST_F(MoverRiderTest, SlidingDoorPushesACapsuleByItsMove)
{
    Mover* door = MakeTraveller(Geom::Vec3(0.5f, 2.0f, 2.0f), kOrigin, Geom::Vec3(4.0f, 0.0f, 0.0f), 0.4f);
    Ref<PhysActor> standing = MakeCapsule(Geom::Vec3(1.25f, 0.0f, 0.0f));
    standing->movement.angles = Geom::Vec3(30.0f, 0.0f, 0.0f);
    Ref<PhysActor> aside = MakeCapsule(Geom::Vec3(1.25f, 5.0f, 0.0f));   // out of the door's way
    Boxes().Add(*door);
    Boxes().Add(*standing);
    Boxes().Add(*aside);
    door->TickPhysics(0.1f);

    const Geom::Vec3 move = door->movement.origin - door->movement.prevOrigin;
    EXPECT_NEAR(move.x, 1.0f, 1e-5f);
    EXPECT_EQ(standing->movement.origin, Geom::Vec3(1.25f, 0.0f, 0.0f) + move);
    EXPECT_EQ(standing->startLerpOrigin, Geom::Vec3(1.25f, 0.0f, 0.0f));
    EXPECT_EQ(standing->movement.angles, Geom::Vec3(30.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Flagged(*standing));
    Geom::Box3 placed = standing->ActorBox();
    placed.Translate(standing->movement.origin);
    EXPECT_EQ(Boxes().SlotBox(*standing), placed);
    EXPECT_EQ(aside->movement.origin, Geom::Vec3(1.25f, 5.0f, 0.0f));
    EXPECT_FALSE(Flagged(*aside));
    EXPECT_EQ(door->moverState, Mover::MOV_OPENING);
}

// The door stands open at x 4 and closes towards x 0; the capsule before
// it would be pushed into a wall. A rider stands on the door's top.
TEST_F(MoverRiderTest, BlockedDoorUndoesItsStepAndTurnsBack)
{
    Mover* door = MakeTraveller(Geom::Vec3(0.5f, 2.0f, 2.0f), kOrigin, Geom::Vec3(4.0f, 0.0f, 0.0f), 0.4f);
    door->moverState = Mover::MOV_CLOSING;
    door->interpolationAlpha = 1.0f;
    door->movement.origin = door->movement.prevOrigin = Geom::Vec3(4.0f, 0.0f, 0.0f);
    door->velocity = Geom::Vec3(7.0f, 0.0f, 0.0f);
    Ref<PhysActor> caught = MakeCapsule(Geom::Vec3(2.75f, 0.0f, 0.0f));
    caught->sleeping = true;
    Ref<PhysActor> rider = MakeCapsule(Geom::Vec3(4.0f, 0.0f, 3.0f));
    rider->movement.angles = Geom::Vec3(10.0f, 0.0f, 0.0f);
    Ride(*door, *rider);
    Boxes().Add(*door);
    Boxes().Add(*caught);
    Boxes().Add(*rider);
    Boxes().walls.push_back(Geom::Box3(Geom::Vec3(1.0f, -3.0f, -3.0f), Geom::Vec3(1.5f, 3.0f, 3.0f)));
    ClearSounds(*door);
    door->TickPhysics(0.1f);

    EXPECT_EQ(door->movement.origin, Geom::Vec3(4.0f, 0.0f, 0.0f));
    EXPECT_EQ(door->moverState, Mover::MOV_OPENING);
    EXPECT_EQ(Played(*door), "1:block");
    EXPECT_EQ(door->velocity, Geom::Vec3(7.0f, 0.0f, 0.0f));
    EXPECT_NEAR(door->interpolationAlpha, 0.75f, 1e-6f);
    EXPECT_EQ(rider->movement.origin, Geom::Vec3(4.0f, 0.0f, 3.0f));
    EXPECT_EQ(rider->movement.angles, Geom::Vec3(10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Flagged(*rider));
    EXPECT_EQ(caught->movement.origin, Geom::Vec3(2.75f, 0.0f, 0.0f));
    EXPECT_FALSE(caught->sleeping);
    EXPECT_FALSE(Flagged(*caught));
    EXPECT_FALSE(Flagged(*door));
    // The trace is told where everyone stayed.
    EXPECT_EQ(Boxes().SlotBox(*door), door->GetSweptBounds());
    EXPECT_EQ(Boxes().SlotBox(*caught), caught->GetSweptBounds());
    EXPECT_EQ(Boxes().SlotBox(*rider), rider->GetSweptBounds());

    // The travel resumes from the kept position, back to the open end.
    door->TickPhysics(0.1f);
    EXPECT_EQ(door->interpolationAlpha, 1.0f);
    EXPECT_EQ(door->moverState, Mover::MOV_OPEN);
    EXPECT_EQ(door->movement.origin, Geom::Vec3(4.0f, 0.0f, 0.0f));
    EXPECT_EQ(caught->movement.origin, Geom::Vec3(2.75f, 0.0f, 0.0f));
}

TEST_F(MoverRiderTest, ZeroStepMovesNoRider)
{
    Mover* lift = MakeLift();
    Ref<PhysActor> rider = MakeRider(*lift);
    lift->TickPhysics(0.0f);
    EXPECT_EQ(rider->movement.origin, Geom::Vec3(0.0f, 0.0f, 1.5f));
    EXPECT_FALSE(Flagged(*rider));
    EXPECT_EQ(lift->movement.origin, kOrigin);
}

// 20 cells of a door and a lift, each with three capsules: one in the
// door's way before a wall, two riding the lift, every other lift under a
// ceiling that crushes its riders. Odd doors start open and close onto
// their capsule. Run as the runtime runs: the movers' physics steps, then
// every actor's tick.
TEST_F(MoverRiderTest, SceneOfDoorsAndLiftsKeepsEveryCapsuleOutOfTheWalls)
{
    constexpr int32_t kCells = 20;
    constexpr float kStep = 1.0f / 60.0f;
    BoxTraceWorld& boxes = Boxes();
    std::vector<Mover*> movers;
    std::vector<Ref<PhysActor>> capsules;
    auto wall = [&](const Geom::Vec3& minv, const Geom::Vec3& maxv) { boxes.walls.push_back(Geom::Box3(minv, maxv)); };
    auto capsule = [&](const Geom::Vec3& at) {
        Ref<PhysActor> c = MakeCapsule(at);
        c->collision.radius = 0.4f;
        boxes.Add(*c);
        capsules.push_back(c);
        return c;
    };
    auto mover = [&](const Geom::Vec3& at, const Geom::Vec3& half, const Geom::Vec3& travel) {
        Mover* m = Make<Mover>("Engine::Mover");
        m->origin = at;
        m->renderInfo.localBox = Geom::Box3(-half, half);
        m->numKeyframes = 2;
        m->keyframes[1].origin = travel;
        m->CallLoaded(false);
        boxes.Add(*m);
        movers.push_back(m);
        return m;
    };
    for (int32_t i = 0; i < kCells; ++i) {
        const float x = 30.0f * float(i);
        const bool odd = i % 2 == 1;
        wall(Geom::Vec3(x - 15.0f, -10.0f, -1.0f), Geom::Vec3(x + 15.0f, 10.0f, 0.0f));   // floor

        // The door slides 3.5 along y.
        Mover* door = mover(Geom::Vec3(x, 0.0f, 1.5f), Geom::Vec3(0.25f, 1.5f, 1.5f), Geom::Vec3(0.0f, 3.5f, 0.0f));
        door->stayClosedTime = 0.5f;
        door->stayOpenTime = 0.3f;
        door->moveTime = 1.0f;
        door->moveCurvePower = odd ? 2.0f : 1.0f;
        if (odd) {
            // Open; closing drives the capsule at y -1 into the wall behind it.
            door->moverState = Mover::MOV_OPEN;
            door->interpolationAlpha = 1.0f;
            door->movement.origin = door->movement.prevOrigin = door->keyframes[1].origin;
            capsule(Geom::Vec3(x, -1.0f, 1.0f));
            wall(Geom::Vec3(x - 2.0f, -2.5f, 0.0f), Geom::Vec3(x + 2.0f, -1.5f, 3.0f));
        } else {
            // Opening drives the capsule at y 2.2 into the wall beyond it.
            capsule(Geom::Vec3(x, 2.2f, 1.0f));
            wall(Geom::Vec3(x - 2.0f, 5.6f, 0.0f), Geom::Vec3(x + 2.0f, 6.6f, 3.0f));
        }

        // The lift rises 4.
        Mover* lift = mover(Geom::Vec3(x + 10.0f, 0.0f, 0.25f), Geom::Vec3(1.0f, 1.0f, 0.25f), Geom::Vec3(0.0f, 0.0f, 4.0f));
        lift->stayClosedTime = 0.3f;
        lift->stayOpenTime = 0.5f;
        lift->moveTime = 1.5f;
        for (float offset : {-0.5f, 0.5f})
            Ride(*lift, *capsule(Geom::Vec3(x + 10.0f + offset, 0.0f, 1.5f)));
        if (odd)
            wall(Geom::Vec3(x + 8.0f, -2.0f, 5.6f), Geom::Vec3(x + 12.0f, 2.0f, 6.6f));
    }
    ASSERT_EQ(movers.size(), 40u);
    ASSERT_EQ(capsules.size(), 60u);

    int32_t reversals = 0;
    float highestRider = 0.0f;
    for (int32_t frame = 0; frame < 1000; ++frame) {
        for (Ref<PhysActor>& c : capsules)
            c->flags &= ~Core::Object::kFlagMovedByMover;
        for (Mover* m : movers) {
            const Mover::MoverState before = m->moverState;
            m->CallTickPhysics(kStep);
            const bool reversed = (before == Mover::MOV_OPENING && m->moverState == Mover::MOV_CLOSING) ||
                                  (before == Mover::MOV_CLOSING && m->moverState == Mover::MOV_OPENING);
            reversals += reversed ? 1 : 0;
        }
        for (Mover* m : movers)
            m->CallTick(kStep);
        for (Ref<PhysActor>& c : capsules) {
            c->CallTick(kStep);
            Geom::Box3 box = c->ActorBox();
            box.Translate(c->movement.origin);
            ASSERT_FALSE(boxes.InsideAWall(box)) << "frame " << frame;
        }
        for (int32_t i = 0; i < kCells; ++i)
            highestRider = std::max(highestRider, capsules[size_t(3 * i + 1)]->movement.origin.z);
    }
    EXPECT_GT(reversals, 20);                         // every door and every crushing lift turned back
    EXPECT_GT(highestRider, 4.0f);                    // the riders went up with their lifts
    for (int32_t i = 0; i < kCells; i += 2)           // the opening doors pushed their capsules
        EXPECT_GT(capsules[size_t(3 * i)]->movement.origin.y, 4.0f) << i;
}

}  // namespace
