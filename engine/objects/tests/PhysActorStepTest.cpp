// The movement step against the scripted trace world: each mode's moves,
// the ground and slope tests, stairs, sleep, bouncing, swimming, ladders
// and the events the step posts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/PhysActorEvents.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/PhysActorTestSupport.h"

using Engine::PhysActor;
using BoxHit = Engine::ActorWorld::BoxHit;

namespace {

// Runs Step on actors in a scripted world and checks where they end up, what they traced and which
// events they posted. A test makes an actor, queues answers and calls Step; queued answers are
// used up in the order the step asks, and the world's own floor and water serve the rest. The
// order of traces inside a step is therefore part of what these tests fix. Posted events stay
// alive until Drain(), so several tests compare counts from before and after a step.
constexpr float kDt = 0.1f;


BoxHit Hit(float fraction, const Geom::Vec3& normal, uint64_t surfaceFlags = 0)
{
    BoxHit hit;
    hit.hit = true;
    hit.fraction = fraction;
    hit.normal = normal;
    hit.surface = 1;
    hit.surfaceFlags = surfaceFlags;
    return hit;
}

// Leaves hit at its default and sets only how far the trace got, 1 for the whole path. Queueing a
// miss uses up one turn, so that the next answer reaches the next trace.
BoxHit Miss(float fraction)
{
    BoxHit miss;
    miss.fraction = fraction;
    return miss;
}

}  // namespace

class PhysActorStepTest : public PhysActorTest {
protected:
    // A walker standing on the floor (z = 0): capsule r 0.5, h 1 at z 1.
    Ref<PhysActor> Walker(const Geom::Vec3& at = Geom::Vec3(0, 0, 1))
    {
        Ref<PhysActor> actor = Make();
        actor->movement.origin = at;
        actor->movement.prevOrigin = at;
        // The flyer test expects this slot again in the world's bounds update.
        actor->islandTreeSlot = 3;
        return actor;
    }

    // Every point lies in one water zone, which the caller keeps.
    Ref<Engine::ZoneInfo> FloodEverything()
    {
        Ref<Engine::ZoneInfo> zone = Make<Engine::ZoneInfo>();
        zone->isWater = true;
        world.water = zone.Get();
        world.waterLevel = 1e30f;
        return zone;
    }

    // GoogleTest builds a new fixture for each test, so floors and queued answers do not leak
    // between tests, but they do carry over between the rows of a loop inside one.
    ScriptedTraceWorld world;
};

TEST_F(PhysActorStepTest, ShapelessWalkersAndGhostsMoveWithoutTraces)
{
    for (int ghost = 0; ghost < 2; ++ghost) {
        Ref<PhysActor> actor = Walker();
        if (ghost)
            actor->movement.type = PhysActor::MT_GHOST;
        else
            actor->collision.shape = PhysActor::CS_NONE;
        actor->controller.forward = 1.0f;
        actor->velocity = Geom::Vec3(0, 0, 2);
        actor->Step(kDt);
        // Input alone moves these actors: 15.6 x 0.1 = 1.56 along x. The upward velocity of 2 is
        // neither applied, so z stays at 1, nor changed.
        EXPECT_NEAR(actor->movement.origin.x, 15.6f * kDt, 1e-5f);
        EXPECT_EQ(actor->movement.origin.z, 1.0f);
        EXPECT_EQ(actor->velocity, Geom::Vec3(0, 0, 2)) << "no gravity, no friction";
    }
    EXPECT_TRUE(world.traces.empty());
    EXPECT_TRUE(world.sweeps.empty());
    EXPECT_TRUE(world.boundsUpdates.empty());
}

TEST_F(PhysActorStepTest, ActorsThatDoNotMoveOnlyKeepTheirPreviousPlacement)
{
    for (PhysActor::MoveType type : {PhysActor::MT_NONE, PhysActor::MT_BRUSH}) {
        Ref<PhysActor> actor = Walker(Geom::Vec3(1, 2, 3));
        // A stale value, so the checks can see Step copy the current placement over it.
        actor->movement.prevOrigin = Geom::Vec3(9, 9, 9);
        actor->movement.angles = Geom::Vec3(45, 0, 0);
        actor->movement.type = type;
        actor->controller.forward = 1.0f;
        actor->velocity = Geom::Vec3(1, 0, 0);
        actor->Step(kDt);
        EXPECT_EQ(actor->movement.origin, Geom::Vec3(1, 2, 3));
        EXPECT_EQ(actor->movement.prevOrigin, Geom::Vec3(1, 2, 3));
        EXPECT_EQ(actor->movement.prevAngles, Geom::Vec3(45, 0, 0));
        EXPECT_EQ(actor->velocity, Geom::Vec3(1, 0, 0));
    }
    EXPECT_TRUE(world.traces.empty());
}

TEST_F(PhysActorStepTest, WalkingOffALedgeCountsTheFallAndLandsOnce)
{
    world.floorEndX = -1.0f;                            // no floor anywhere
    Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 3));
    actor->velocity = Geom::Vec3(2, 0, 0);
    for (int step = 0; step < 4; ++step) {
        const Geom::Vec3 before = actor->movement.origin;
        const float distance = actor->movement.offGroundDistance;
        actor->Step(kDt);
        EXPECT_FALSE(actor->movement.onGround);
        // The distance grows by the length of the step's whole path, sideways motion included, not
        // by the drop in z alone.
        EXPECT_NEAR(actor->movement.offGroundDistance, distance + (actor->movement.origin - before).Length(), 1e-5f);
    }
    EXPECT_EQ(LiveEventHolders<Engine::LandedEvent>(), 0);

    world.floorEndX = 1e30f;                            // the floor is back, under the falling walker
    // A standing walker's centre is 1 above the floor, so 1 unit is left to fall. The limit of 40
    // steps keeps a walker that never lands from hanging the test.
    world.floorZ = actor->movement.origin.z - 2.0f;
    int landings = 0;
    for (int step = 0; step < 40 && landings == 0; ++step) {
        const int32_t before = LiveEventHolders<Engine::LandedEvent>();
        actor->Step(kDt);
        landings = LiveEventHolders<Engine::LandedEvent>() - before;
        EXPECT_LE(landings, 1);
    }
    EXPECT_EQ(landings, 1);
    EXPECT_EQ(actor->movement.offGroundDistance, 0.0f);
    actor->Step(kDt);
    EXPECT_EQ(LiveEventHolders<Engine::LandedEvent>(), 1) << "standing posts no more";
}

TEST_F(PhysActorStepTest, ASteepSlopeHoldsOnlyAFootCubeThatCannotSlide)
{
    struct Row {
        float slide;
        bool onGround;
    };
    for (const Row& row : {Row{0.01f, true}, Row{0.05f, false}}) {
        SCOPED_TRACE(row.slide);
        world.floorZ = -100.0f;
        world.sweeps.clear();
        Ref<PhysActor> actor = Walker();
        // Beyond the stair limit of 3 x 0.125 = 0.375, so the queued hit goes to the ground probe
        // and not to a step move. A nonzero start also makes the reset to 0 visible.
        actor->movement.offGroundDistance = 1.0f;
        world.traceAnswers.push_back(Hit(0.5f, Geom::Vec3(0.0f, 0.866f, 0.5f)));
        // The probe starts at the centre of the lower sphere, z = 1 - 1 + 0.5 = 0.5, and goes 0.05
        // down. Met half way, it hits at z 0.475, where the slide sweep has to begin.
        const Geom::Vec3 hitPoint = Geom::Vec3(0, 0, 0.5f) + Geom::Vec3(0, 0, -0.05f) * 0.5f;
        // The sweep's answer decides: ending 0.01 below the hit point counts as held, 0.05 as
        // sliding, which leaves the walker in the air with gravity acting.
        world.sweepAnswers.push_back({hitPoint + Geom::Vec3(0, 0, -row.slide), Geom::Vec3(0, 0, 0)});
        actor->Step(kDt);
        EXPECT_EQ(actor->movement.onGround, row.onGround);
        ASSERT_FALSE(world.sweeps.empty());
        EXPECT_EQ(world.sweeps[0].flags, 15u | Engine::ActorWorld::kSweepNoTouch);
        // The slide is tried over one full second instead of kDt, so the verdict does not depend
        // on the step's length.
        EXPECT_EQ(world.sweeps[0].dt, 1.0f);
        EXPECT_EQ(world.sweeps[0].ray.c, hitPoint);
        EXPECT_EQ(actor->movement.offGroundDistance, row.onGround ? 0.0f : 1.0f);
        EXPECT_EQ(actor->velocity.z, row.onGround ? 0.0f : -kDt * PhysActor::kGravity);
        world.traceAnswers.clear();
        world.sweepAnswers.clear();
    }
}

TEST_F(PhysActorStepTest, StairsWithinThreeStepsKeepTheStepMove)
{
    struct Row {
        float offGround;
        bool stepMove;
    };
    // Three steps of 0.125 make the limit 0.375: at 0.3 off the ground the walker is still taking
    // stairs, at 0.5 it is falling.
    for (const Row& row : {Row{0.3f, true}, Row{0.5f, false}}) {
        SCOPED_TRACE(row.offGround);
        world.floorZ = -100.0f;
        world.traces.clear();
        Ref<PhysActor> actor = Walker();
        actor->movement.offGroundDistance = row.offGround;
        actor->velocity = Geom::Vec3(1, 0, 0);
        actor->Step(kDt);
        bool upTrace = false;
        // A step move traces straight up by one step size, so such a trace in the record shows
        // that it ran.
        for (const ScriptedTraceWorld::TraceCall& call : world.traces)
            upTrace |= call.ray.d == Geom::Vec3(0, 0, 1) && call.maxFraction == 0.125f;
        EXPECT_EQ(upTrace, row.stepMove);
        EXPECT_EQ(world.traces.back().ray.d.z, row.stepMove ? -1.0f : -0.05f) << "down by the step, or the landing probe";
        if (row.stepMove) {
            EXPECT_EQ(world.traces.back().maxFraction, 0.25f) << "twice the step size while not rising";
        }
    }
}

TEST_F(PhysActorStepTest, ARestingWalkerSleepsUntilInputWakesIt)
{
    Ref<PhysActor> actor = Walker();
    actor->Step(kDt);
    EXPECT_TRUE(actor->movement.onGround);
    EXPECT_TRUE(actor->sleeping);
    EXPECT_EQ(actor->sleepOrigin, actor->movement.origin);

    const size_t traces = world.traces.size();
    actor->Step(kDt);
    EXPECT_EQ(world.traces.size(), traces) << "a sleeper's step returns at once";

    actor->controller.right = 1.0f;
    actor->Step(kDt);
    EXPECT_FALSE(actor->sleeping);
    EXPECT_LT(actor->movement.origin.y, 0.0f);
}

TEST_F(PhysActorStepTest, BouncingReflectsAndScalesByRestitution)
{
    struct Row {
        float restitution;
        float endZ;
        float velocityZ;
    };
    // From z 1.5 at 10 down: the floor is met half way through the step.
    for (const Row& row : {Row{0.0f, 1.0f, -kDt * PhysActor::kGravity}, Row{1.0f, 1.5f, 10.0f - kDt * PhysActor::kGravity}}) {
        SCOPED_TRACE(row.restitution);
        Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 1.5f));
        actor->movement.type = PhysActor::MT_BOUNCING;
        actor->movement.restitution = row.restitution;
        // The step covers 10 x 0.1 = 1, and the centre meets z 1 after 0.5. Restitution 0 stops it
        // there; 1 turns it round, and the other half of the step brings it back to 1.5. Gravity
        // is added after the move, so it shows in the velocity but not in the end position.
        actor->velocity = Geom::Vec3(0, 0, -10);
        const int32_t bounces = LiveEventHolders<Engine::BounceEvent>();
        actor->Step(kDt);
        EXPECT_NEAR(actor->movement.origin.z, row.endZ, 1e-5f);
        EXPECT_NEAR(actor->velocity.z, row.velocityZ, 1e-5f);
        EXPECT_EQ(LiveEventHolders<Engine::BounceEvent>() - bounces, 1);
    }
}

TEST_F(PhysActorStepTest, BouncingTouchesEachActorOnce)
{
    Ref<PhysActor> other = Make();
    Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 5));
    actor->movement.type = PhysActor::MT_BOUNCING;
    actor->movement.restitution = 1.0f;
    actor->velocity = Geom::Vec3(10, 0, 0);
    for (int pass = 0; pass < 4; ++pass) {
        // Each bounce at restitution 1 reverses x, so the normals alternate to face the motion of
        // their pass.
        BoxHit hit = Hit(0.1f, Geom::Vec3(pass % 2 ? 1.0f : -1.0f, 0, 0));
        hit.actor = Ref<Core::Object>(other.Get());
        world.traceAnswers.push_back(hit);
    }
    actor->Step(kDt);
    EXPECT_EQ(LiveEventHolders<Engine::TouchEvent>(), 1);
    EXPECT_EQ(LiveEventHolders<Engine::BounceEvent>(), 1);
    EXPECT_EQ(world.traces.size(), 5u) << "four passes and the ground probe";
    // Fractions count along the whole step: three contacts of 0.1 leave 1 - 0.3 = 0.7 for the
    // fourth pass. Scaling the remainder each time would give 0.729.
    EXPECT_NEAR(world.traces[3].maxFraction, 0.7f, 1e-6f);
}

TEST_F(PhysActorStepTest, ASwimmerThatCannotSwimSinksUnderDragUntilTheBottom)
{
    const Ref<Engine::ZoneInfo> zone = FloodEverything();
    world.floorZ = -100.0f;
    Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 5));
    actor->movement.type = PhysActor::MT_SWIMMING;
    actor->controller.forward = 1.0f;
    actor->velocity = Geom::Vec3(0, 0, -1);             // a swimmer at rest stays where it is
    const float dt = 0.05f;                             // drag halves the velocity
    float expected = -1.0f;
    for (int step = 0; step < 3; ++step) {
        actor->Step(dt);
        // Drag halves the velocity first, then an eighth of gravity is added: -1 becomes -0.5 less
        // 0.00625 times kGravity. In the other order drag would halve the gravity too.
        expected = expected * 0.5f - dt * 0.125f * PhysActor::kGravity;
        EXPECT_NEAR(actor->velocity.z, expected, 1e-6f);
        EXPECT_EQ(actor->velocity.x, 0.0f) << "no input acceleration";
    }
    world.traceAnswers.push_back(Hit(0.5f, Geom::Vec3(0, 0, 1)));   // the bottom probe hits
    actor->Step(dt);
    // On the bottom only drag acts, and no gravity is added.
    EXPECT_NEAR(actor->velocity.z, expected * 0.5f, 1e-6f);
    EXPECT_EQ(LiveEventHolders<Engine::LeaveWaterEvent>(), 0);
    EXPECT_EQ(actor->movement.type, PhysActor::MT_SWIMMING);
}

TEST_F(PhysActorStepTest, LeavingTheWaterPostsLeaveWaterAndClimbsOutAtAnEdge)
{
    world.floorZ = -100.0f;
    for (int edge = 0; edge < 2; ++edge) {
        SCOPED_TRACE(edge);
        Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 5));
        actor->movement.type = PhysActor::MT_SWIMMING;
        actor->movement.canSwim = true;
        actor->controller.forward = 1.0f;
        world.traceAnswers.push_back(Miss(1.0f));     // the bottom probe
        // No water zone is set, so the swimmer is out of the water at once. The edge trace ahead
        // comes second, after the bottom probe, which is why the miss before it has to be queued.
        world.traceAnswers.push_back(edge ? Hit(0.5f, Geom::Vec3(-1, 0, 0)) : Miss(1.0f));
        const int32_t before = LiveEventHolders<Engine::LeaveWaterEvent>();
        const float dt = 0.05f;                         // drag halves the velocity
        actor->Step(dt);
        EXPECT_EQ(LiveEventHolders<Engine::LeaveWaterEvent>() - before, 1);
        EXPECT_EQ(world.traces.back().ray.d, Geom::Vec3(0.1f, 0, 0));
        // An edge ahead sends the swimmer up at 8 to climb out; without one it merely starts to
        // sink.
        EXPECT_NEAR(actor->velocity.z, edge ? 8.0f : -dt * 0.125f * PhysActor::kGravity, 1e-6f);
        world.traces.clear();
    }
}

TEST_F(PhysActorStepTest, LaddersAreClimbedAndLeftOntoAFloor)
{
    Ref<PhysActor> actor = Walker();
    actor->movement.canClimb = true;
    actor->controller.forward = 1.0f;
    // A sweep that reports a ladder normal turns a walker with canClimb into a climber. The normal
    // points back along -x at the walker, and the end position is one step of 0.125 up.
    world.sweepAnswers.push_back({Geom::Vec3(0.1f, 0, 1.125f), Geom::Vec3(1, 0, 0), Geom::Vec3(-1, 0, 0)});
    actor->Step(kDt);
    ASSERT_EQ(world.sweeps.size(), 1u);
    EXPECT_TRUE(world.sweeps[0].ladderAsked);
    EXPECT_EQ(actor->movement.type, PhysActor::MT_CLIMBING);
    EXPECT_EQ(actor->movement.ladderNormal, Geom::Vec3(-1, 0, 0));
    EXPECT_EQ(actor->movement.offGroundDistance, 0.0f);

    struct Row {
        const char* what;
        uint64_t ladderFlags;
        float backward;
        float floorNormalZ;
        PhysActor::MoveType after;
    };
    // A climbing step uses the first hit to tell whether the surface is still a ladder and the
    // second for the floor below. When pushing away, a floor normal z of 0.8 is flat enough to
    // walk on, while 0.7 keeps the actor on the ladder.
    const Row rows[] = {
        {"on the ladder, climbing up", PF_LADDER, 0.0f, 0.8f, PhysActor::MT_CLIMBING},
        {"pushing away above a floor", PF_LADDER, 1.0f, 0.8f, PhysActor::MT_WALKING},
        {"pushing away above a slope", PF_LADDER, 1.0f, 0.7f, PhysActor::MT_CLIMBING},
        {"off the ladder", 0, 0.0f, 0.8f, PhysActor::MT_WALKING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        actor->movement.type = PhysActor::MT_CLIMBING;
        actor->controller.forward = 0.0f;
        actor->controller.backward = row.backward;
        // A row may leave answers unused; they would come before the next row's and reach the
        // wrong trace.
        world.traceAnswers.clear();
        world.traceAnswers.push_back(Hit(0.5f, Geom::Vec3(1, 0, 0), row.ladderFlags));
        world.traceAnswers.push_back(Hit(0.5f, Geom::Vec3(0, 0, row.floorNormalZ)));
        actor->Step(kDt);
        EXPECT_EQ(actor->movement.type, row.after);
        EXPECT_EQ(actor->velocity.z, 0.0f) << "no gravity on a ladder";
    }
}

TEST_F(PhysActorStepTest, TheGroundActorBecomesTheBase)
{
    Ref<PhysActor> platform = Make();
    world.floorActor = Ref<Core::Object>(platform.Get());
    Ref<PhysActor> actor = Walker();
    actor->Step(kDt);
    EXPECT_EQ(actor->baseActor.Get(), platform.Get());
    EXPECT_EQ(LiveEventHolders<Engine::BaseChangedEvent>(), 1);
    world.floorEndX = -1.0f;
    // The first step puts a resting walker to sleep, and a sleeper's step returns before it looks
    // at the ground, so it has to be woken to notice that the floor is gone.
    actor->sleeping = false;
    actor->Step(kDt);
    EXPECT_EQ(actor->baseActor.Get(), nullptr);
    EXPECT_EQ(platform->basedActors.count, 0);
    // The world is a fixture member and outlives this body, so it gives up its reference to the
    // platform here.
    world.floorActor.Reset();
}

TEST_F(PhysActorStepTest, InWaterWalkersPostEnterWater)
{
    const Ref<Engine::ZoneInfo> zone = FloodEverything();
    Ref<PhysActor> actor = Walker();
    actor->Step(kDt);
    EXPECT_EQ(LiveEventHolders<Engine::EnterWaterEvent>(), 1);
    // The change to swimming is only relied on once the posted event has been run, not straight
    // after Step.
    Drain();
    EXPECT_EQ(actor->movement.type, PhysActor::MT_SWIMMING);
}

// Islands step on job workers: actors stepped one job each end where a
// serial run leaves them, and every event they posted is run and returned.
TEST_F(PhysActorStepTest, IslandsSteppedOnWorkersMatchASerialRun)
{
    constexpr int32_t kActors = 32;
    auto makeBouncers = [this] {
        std::vector<Ref<PhysActor>> actors;
        for (int32_t i = 0; i < kActors; ++i) {
            // Both sets start alike. Heights from 2 to 3 and x speeds of -1, 0 and 1 keep the
            // actors from all meeting the floor in the same tick.
            Ref<PhysActor> actor = Walker(Geom::Vec3(float(i) * 3.0f, 0, 2.0f + 0.25f * float(i % 5)));
            actor->movement.type = PhysActor::MT_BOUNCING;
            actor->movement.restitution = 0.5f;
            actor->velocity = Geom::Vec3(float(i % 3) - 1.0f, 0, 4.0f);
            actors.push_back(actor);
        }
        return actors;
    };
    std::vector<Ref<PhysActor>> serial = makeBouncers();
    std::vector<Ref<PhysActor>> parallel = makeBouncers();
    for (int32_t tick = 0; tick < 60; ++tick) {
        for (Ref<PhysActor>& actor : serial)
            actor->Step(kDt);
        // Each index steps its own actor, so no two jobs write the same one, but they all share
        // the scripted world.
        JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t i, int32_t) { parallel[size_t(i)]->Step(kDt); }),
                               kActors, 1);
    }
    for (int32_t i = 0; i < kActors; ++i) {
        // Exact equality without a tolerance: the same operations on the same start values must
        // give the same floats on whichever thread they run.
        EXPECT_EQ(parallel[size_t(i)]->movement.origin, serial[size_t(i)]->movement.origin) << i;
        EXPECT_GE(parallel[size_t(i)]->movement.origin.z, 1.0f) << "never below the floor";
    }
    // Without this the zero after Drain() could come from a run that posted nothing.
    EXPECT_GT(LiveEventHolders<Engine::BounceEvent>(), 0);
    Drain();
    EXPECT_EQ(LiveEventHolders<Engine::BounceEvent>(), 0);
}

TEST_F(PhysActorStepTest, FlyersStopAtTheFirstContactWithoutSlidingAndSleepWhenBlocked)
{
    Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 5));
    actor->movement.type = PhysActor::MT_FLYING;
    actor->controller.forward = 1.0f;
    world.traceAnswers.push_back(Hit(0.25f, Geom::Vec3(-1, 0, 0)));
    actor->Step(kDt);
    const float topSpeed = 15.6f;                       // reached at once: acceleration 10 over 0.1 s
    // One trace serves the whole step, with no second pass along the wall and no ground probe. It
    // spans 1.56, and the hit at 0.25 leaves the flyer at x 0.39.
    ASSERT_EQ(world.traces.size(), 1u);
    EXPECT_NEAR(world.traces[0].ray.d.x, topSpeed * kDt, 1e-5f);
    EXPECT_EQ(world.traces[0].maxFraction, 1.0f);
    EXPECT_EQ(world.traces[0].flags, 15u);
    EXPECT_EQ(world.traces[0].ignore, actor.Get());
    EXPECT_NEAR(actor->movement.origin.x, topSpeed * kDt * 0.25f, 1e-5f);
    EXPECT_EQ(actor->movement.origin.z, 5.0f) << "no gravity";
    EXPECT_NEAR(actor->velocity.x, topSpeed, 1e-5f) << "no drag, and the wall does not deflect it";
    EXPECT_EQ(actor->velocity.z, 0.0f);
    ASSERT_FALSE(world.boundsUpdates.empty());
    EXPECT_EQ(world.boundsUpdates.back().slot, 3);

    const Geom::Vec3 blockedAt = actor->movement.origin;
    // A contact at fraction 0 means no movement at all: the velocity is dropped and the flyer
    // sleeps although forward is still held, unlike the hit at 0.25, which left its speed alone.
    world.traceAnswers.push_back(Hit(0.0f, Geom::Vec3(-1, 0, 0)));
    actor->Step(kDt);
    EXPECT_EQ(actor->movement.origin, blockedAt);
    EXPECT_EQ(actor->velocity, Geom::Vec3(0, 0, 0));
    EXPECT_TRUE(actor->sleeping);
    EXPECT_EQ(actor->sleepOrigin, blockedAt);

    actor->controller.forward = 0.0f;
    const size_t traces = world.traces.size();
    actor->Step(kDt);
    EXPECT_EQ(world.traces.size(), traces) << "a sleeping flyer without input stays put";
}

TEST_F(PhysActorStepTest, ASwimmerRisesWithTheJumpButtonAtThreeQuartersOfTopSpeed)
{
    const Ref<Engine::ZoneInfo> zone = FloodEverything();
    world.floorZ = -100.0f;
    Ref<PhysActor> actor = Walker(Geom::Vec3(0, 0, 5));
    actor->movement.type = PhysActor::MT_SWIMMING;
    actor->movement.canSwim = true;
    actor->controller.jump = true;
    const float dt = 0.05f;                             // acceleration takes half the gap, drag halves the rest
    actor->Step(dt);
    const float topSpeed = 15.6f;
    const float upward = topSpeed * 0.0625f;            // below 1: not normalised
    // In numbers: upward is 15.6 x 0.0625 = 0.975 and the wanted speed 0.975 x 11.7 = 11.41.
    // Acceleration from rest reaches half of that, 5.70, drag leaves 2.85, and an eighth of
    // gravity for the step comes off last.
    const float expected = upward * (topSpeed * 0.75f) * 0.5f * 0.5f - dt * 0.125f * PhysActor::kGravity;
    EXPECT_NEAR(actor->velocity.z, expected, 1e-5f);
    EXPECT_GT(actor->movement.origin.z, 5.0f);
    EXPECT_EQ(actor->movement.type, PhysActor::MT_SWIMMING);
    EXPECT_EQ(LiveEventHolders<Engine::LeaveWaterEvent>(), 0);
}
