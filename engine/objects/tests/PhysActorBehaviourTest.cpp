// The physics actor's own behaviour: the think timer, the load phase, the
// base links and their teardown, jumping, and the swept and move bounds.
#include <gtest/gtest.h>


#include "core/random/Random.h"
#include "core/tests/FreshProcess.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/tests/PhysActorTestSupport.h"

using Engine::PhysActor;

namespace {

// Exercises PhysActor directly, mostly through tables whose rows each get a new actor, and checks
// fields, returned boxes and the number of posted events. Parts flattens a box into six floats,
// minimum corner first, so that whole boxes compare as vectors and a failure prints the numbers.
// Linking a base posts an event that holds references to both actors, so a test that needs an
// actor destroyed must clear the queue before it resets its own reference.
std::vector<float> Parts(const Geom::Box3& box)
{
    return {box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y, box.maxv.z};
}

}  // namespace

TEST_F(PhysActorTest, ThinkTimerKeepsItsOvershoot)
{
    struct Row {
        float toThink;
        float period;
        std::vector<float> leftAfterTicks;            // toThink after each tick of 0.2 s
        std::vector<int> thinksAfterTicks;
    };
    // First row: 0.05 - 0.2 = -0.15, which is due, so one think and + 0.5 gives 0.35. The next
    // tick leaves 0.15, and the third goes to -0.05 and back up to 0.45. A timer restarted at the
    // full period would read 0.5 and drift later with every think.
    const Row rows[] = {
        {0.05f, 0.5f, {0.35f, 0.15f, 0.45f}, {1, 1, 2}},
        {0.05f, 0.0f, {0.05f, 0.05f, 0.05f}, {0, 0, 0}},     // no timer: never thinks
        {0.05f, -1.0f, {0.05f, 0.05f, 0.05f}, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.period);
        // The journal is static and shared by all recording actors, so each row must start it
        // empty for the think counts to hold.
        RecordingPhysActor::journal.clear();
        Ref<RecordingPhysActor> actor = Make<RecordingPhysActor>();
        actor->toThink = row.toThink;
        actor->thinkPeriod = row.period;
        for (size_t i = 0; i < row.leftAfterTicks.size(); ++i) {
            actor->Tick(0.2f);
            EXPECT_NEAR(actor->toThink, row.leftAfterTicks[i], 1e-6f);
            EXPECT_EQ(int(RecordingPhysActor::journal.size()), row.thinksAfterTicks[i]);
        }
    }
}

TEST_F(PhysActorTest, LoadedTakesThePlacementAndAThinkPhaseBelowATenth)
{
    Ref<PhysActor> actor = Make();
    actor->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    actor->angles = Geom::Vec3(90.0f, 10.0f, 0.0f);
    // The phase is drawn anew by each Loaded, so the range is sampled 50 times rather than trusted
    // from one draw.
    for (int i = 0; i < 50; ++i) {
        actor->Loaded();
        EXPECT_GE(actor->toThink, 0.0f);
        EXPECT_LT(actor->toThink, 0.1f);
    }
    // Previous and current placement must both be set: bounds and interpolation span the two, and
    // a stale previous one would look like a move from elsewhere to the spawn point.
    EXPECT_EQ(actor->movement.origin, actor->origin);
    EXPECT_EQ(actor->movement.prevOrigin, actor->origin);
    EXPECT_EQ(actor->movement.angles, actor->angles);
    EXPECT_EQ(actor->movement.prevAngles, actor->angles);
}

// Each child process starts with a fresh generator: both give the phase of
// the first value after seeding with 0.
TEST_F(PhysActorTest, EveryProcessGivesTheSameFirstPhase)
{
    // The parent only launches this same test in two new processes and returns; the code below the
    // branch runs in the children.
    if (!FreshProcess::InChild()) {
        for (int process = 0; process < 2; ++process)
            EXPECT_EQ(FreshProcess::RunCurrentTestAlone(), 0) << process;
        return;
    }
    Random reference;
    reference.Seed(0);
    // Scales a 32-bit draw to a fraction and then to the phase: 0x80000000 would give 0.5 and so
    // 0.05. The comparison is exact, so Loaded must use the generator's very first value.
    const float expected = float(reference.Next()) * 0x1p-32f * 0.1f;
    Ref<PhysActor> actor = Make();
    actor->Loaded();
    EXPECT_EQ(actor->toThink, expected);
}

TEST_F(PhysActorTest, SetBaseActorLinksBothWaysAndPostsBaseChanged)
{
    Ref<PhysActor> rider = Make();
    Ref<PhysActor> first = Make();
    Ref<PhysActor> second = Make();
    // Both bases start asleep so that being woken by the link shows.
    first->sleeping = true;
    second->sleeping = true;

    rider->SetBaseActor(nullptr);                      // no base: nothing
    EXPECT_EQ(Posted(), 0u);

    rider->SetBaseActor(first.Get());
    EXPECT_EQ(rider->baseActor.Get(), first.Get());
    ASSERT_EQ(first->basedActors.count, 1);
    EXPECT_EQ(first->basedActors[0].Get(), rider.Get());
    EXPECT_FALSE(first->sleeping);
    EXPECT_EQ(Posted(), 1u);

    // Put back to sleep so that a needless wake on setting the same base again would be caught.
    first->sleeping = true;
    rider->SetBaseActor(first.Get());                  // the current base: nothing at all
    EXPECT_EQ(Posted(), 1u);
    EXPECT_TRUE(first->sleeping);
    EXPECT_EQ(first->basedActors.count, 1);

    // Changing base wakes the old base as well as the new one, yet posts a single event.
    rider->SetBaseActor(second.Get());
    EXPECT_EQ(first->basedActors.count, 0);
    EXPECT_FALSE(first->sleeping);
    ASSERT_EQ(second->basedActors.count, 1);
    EXPECT_FALSE(second->sleeping);
    EXPECT_EQ(Posted(), 2u);

    // Detaching clears both sides of the link but posts nothing, so the count stays at 2.
    rider->SetBaseActor(nullptr);
    EXPECT_EQ(second->basedActors.count, 0);
    EXPECT_EQ(rider->baseActor.Get(), nullptr);
    EXPECT_EQ(Posted(), 2u);
}

TEST_F(PhysActorTest, RidersLeaveByMovingTheLastIntoTheirPlace)
{
    Ref<PhysActor> base = Make();
    Ref<PhysActor> riders[3] = {Make(), Make(), Make()};
    for (Ref<PhysActor>& rider : riders)
        rider->SetBaseActor(base.Get());
    // Removing index 0 moves the last rider, riders[2], into the gap while riders[1] stays put.
    // The order of basedActors is thus not stable, and an index into it does not survive a
    // removal.
    riders[0]->SetBaseActor(nullptr);
    ASSERT_EQ(base->basedActors.count, 2);
    EXPECT_EQ(base->basedActors[0].Get(), riders[2].Get());
    EXPECT_EQ(base->basedActors[1].Get(), riders[1].Get());
}

TEST_F(PhysActorTest, ADestroyedBaseReadsNullAndIsReleasedAtTheNextUse)
{
    ScriptedTraceWorld world;
    Ref<PhysActor> rider = Make();
    Ref<PhysActor> base = Make();
    rider->SetBaseActor(base.Get());
    // Kept only to compare addresses; it must not be dereferenced once the base is gone.
    PhysActor* gone = base.Get();
    queue.clear();                                     // the event's references go too
    base.Reset();
    EXPECT_EQ(rider->baseActor.Peek(), gone);          // still held weakly until used
    // Get notices that the base is destroyed and drops the weak hold, which is why Peek has to be
    // checked before it.
    EXPECT_EQ(rider->baseActor.Get(), nullptr);
    EXPECT_EQ(rider->baseActor.Peek(), nullptr);
    rider->SetBaseActor(nullptr);
    EXPECT_EQ(Posted(), 0u);
}

TEST_F(PhysActorTest, DestroyingARiderLeavesItsBaseAndTheTree)
{
    // Declared before the actors: locals are destroyed in reverse order, so the world is still
    // there when the actors go.
    ScriptedTraceWorld world;
    Ref<PhysActor> base = Make();
    Ref<PhysActor> rider = Make();
    Ref<PhysActor> unlisted = Make();
    rider->SetBaseActor(base.Get());
    rider->treeSlot = 7;
    // The posted event also refers to the rider; without this the reset below would not destroy
    // it.
    queue.clear();
    rider.Reset();
    EXPECT_EQ(base->basedActors.count, 0);
    unlisted.Reset();                                  // slot -1: not in the tree
    EXPECT_EQ(world.removedSlots, std::vector<int32_t>{7});
}

TEST_F(PhysActorTest, JumpByMovementType)
{
    struct Row {
        const char* what;
        PhysActor::MoveType type;
        bool onGround;
        Geom::Vec3 velocityAfter;
        PhysActor::MoveType typeAfter;
    };
    // Standing: x and y become 1 + 1 = 2 and 1 + 2 = 3, while z is set to the jump speed 5,
    // ignoring both the old 1 and the base's 9. Climbing adds only a quarter of the speed, 1 + 5 x
    // 0.25 = 2.25, and switches to walking.
    const Row rows[] = {
        {"standing: the base's horizontal velocity is added", PhysActor::MT_WALKING, true, {2.0f, 3.0f, 5.0f},
         PhysActor::MT_WALKING},
        {"in the air: nothing", PhysActor::MT_WALKING, false, {1.0f, 1.0f, 1.0f}, PhysActor::MT_WALKING},
        {"swimming: nothing", PhysActor::MT_SWIMMING, true, {1.0f, 1.0f, 1.0f}, PhysActor::MT_SWIMMING},
        {"climbing: off the ladder", PhysActor::MT_CLIMBING, false, {1.0f, 1.0f, 1.0f + 5.0f * 0.25f},
         PhysActor::MT_WALKING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ref<PhysActor> base = Make();
        base->velocity = Geom::Vec3(1.0f, 2.0f, 9.0f);
        Ref<PhysActor> actor = Make();
        actor->SetBaseActor(base.Get());
        actor->velocity = Geom::Vec3(1.0f, 1.0f, 1.0f);
        actor->movement.type = row.type;
        actor->movement.onGround = row.onGround;
        actor->movement.ladderNormal = Geom::Vec3(0.0f, 0.0f, 1.0f);
        // Set after SetBaseActor, so the wake seen below is Jump's own. It is expected in every
        // row, even where the velocity does not change.
        actor->sleeping = true;
        actor->Jump(5.0f);
        EXPECT_FALSE(actor->sleeping);
        EXPECT_EQ(actor->velocity, row.velocityAfter);
        EXPECT_EQ(actor->movement.type, row.typeAfter);
        queue.clear();
    }
}

// The box covers both origins, grown by the shape. A brush adds its local box: minimum (0-1, 0-1,
// 0-2), maximum (1+1, 2+1, 3+2). A capsule adds the radius in x and y and the full height both up
// and down, so z runs from 0-1 to 3+1. No shape gives an inverted box, with its minimum above its
// maximum.
TEST_F(PhysActorTest, SweptBoundsByShape)
{
    struct Row {
        PhysActor::CollisionShape shape;
        float radius;
        float height;
        std::vector<float> expected;
    };
    // origin (1, 2, 3), prevOrigin (0, 0, 0); render local box (-1, -1, -2) to (1, 1, 2)
    const Row rows[] = {
        {PhysActor::CS_NONE, 0.5f, 1.0f, {0, 0, 0, -1, -1, -1}},
        {PhysActor::CS_BRUSH, 0.5f, 1.0f, {-1, -1, -2, 2, 3, 5}},
        {PhysActor::CS_CAPSULE, 0.5f, 1.0f, {-0.5f, -0.5f, -1, 1.5f, 2.5f, 4}},
        {PhysActor::CS_CAPSULE_TRIGGER, 2.0f, 0.5f, {-2, -2, -0.5f, 3, 4, 3.5f}},
        {PhysActor::CS_CAPSULE, -0.5f, -1.0f, {-0.5f, -0.5f, -1, 1.5f, 2.5f, 4}},   // signs do not matter
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.shape));
        Ref<PhysActor> actor = Make();
        actor->collision.shape = row.shape;
        actor->collision.radius = row.radius;
        actor->collision.height = row.height;
        actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1, -1, -2), Geom::Vec3(1, 1, 2));
        actor->movement.origin = Geom::Vec3(1, 2, 3);
        actor->movement.prevOrigin = Geom::Vec3(0, 0, 0);
        EXPECT_EQ(Parts(actor->GetSweptBounds()), row.expected);
    }
}

TEST_F(PhysActorTest, MoveBoundsFollowTheReachOfOneStep)
{
    struct Row {
        float speed;
        float controllerSpeed;
        float stepSize;
        Geom::Vec3 velocity;
        float radius;
        float height;
    };
    const Row rows[] = {
        {15.6f, 1.0f, 0.125f, {0, 0, 0}, 0.5f, 1.0f},
        {10.0f, 2.0f, -0.25f, {6, -3, 12}, -0.5f, 2.0f},
        {-4.0f, 0.5f, 0.0f, {0, 0, -30}, 1.0f, -1.0f},
    };
    const float dt = 0.25f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speed);
        Ref<PhysActor> actor = Make();
        actor->movement.speed = row.speed;
        actor->controller.speed = row.controllerSpeed;
        actor->movement.stepSize = row.stepSize;
        actor->velocity = row.velocity;
        actor->collision.radius = row.radius;
        actor->collision.height = row.height;
        actor->movement.origin = Geom::Vec3(10, 0, 0);
        actor->movement.prevOrigin = Geom::Vec3(0, 5, 0);
        // First row: 15.6 x 0.25 = 3.9, plus a step of 0.125, gives m = 4.025, so ex = (0 + 0.5 +
        // 4.025) x 3 = 13.575. The controller can raise the reach but not lower it: the third
        // row's 0.5 counts as 1.
        const float m = std::fabs(row.speed * dt) * std::max(1.0f, row.controllerSpeed) + std::fabs(row.stepSize);
        const float ex = (std::fabs(row.velocity.x * dt) + std::fabs(row.radius) + m) * 3.0f;
        const float ey = (std::fabs(row.velocity.y * dt) + std::fabs(row.radius) + m) * 3.0f;
        const float ez = (std::fabs(row.velocity.z * dt) + std::fabs(row.height) + m) * 3.0f;
        // The margins surround the box of both origins, (0, 0, 0) to (10, 5, 0). The comparison is
        // exact, so a reordered formula in GetMoveBounds may fail through rounding alone.
        EXPECT_EQ(Parts(actor->GetMoveBounds(dt)), (std::vector<float>{0 - ex, 0 - ey, -ez, 10 + ex, 5 + ey, ez}));
    }
}

TEST_F(PhysActorTest, TickSmoothsTowardsTheInterpolatedPhysicsPlacement)
{
    ScriptedTraceWorld world;
    world.interpolation = 0.5f;
    Ref<PhysActor> actor = Make();
    actor->movement.prevOrigin = Geom::Vec3(0, 0, 0);
    actor->movement.origin = Geom::Vec3(4, 0, 0);
    actor->movement.angles = Geom::Vec3(8, 0, 0);
    // The target is half way from 0 to 4, so 2; the origin covers 16 / 32 = 0.5 of the way there
    // and reaches 1. The angles take their target, half of 8, at once.
    actor->Tick(1.0f / 32.0f);                         // origin half way of its 16/s, angles all the way
    EXPECT_EQ(actor->origin, Geom::Vec3(1, 0, 0));
    EXPECT_EQ(actor->angles, Geom::Vec3(4, 0, 0));

    // A mover's start values replace the previous physics placement.
    actor->flags |= Core::Object::kFlagMovedByMover;
    // With start values equal to the physics placement, the target is 4 at any interpolation; the
    // previous origin of 0 would still give 2.
    actor->startLerpOrigin = Geom::Vec3(4, 0, 0);
    actor->startLerpAngles = Geom::Vec3(8, 0, 0);
    // At 16 per second a whole second must be capped at the full distance, or the origin would
    // shoot past 4.
    actor->Tick(1.0f);
    EXPECT_EQ(actor->origin, Geom::Vec3(4, 0, 0));
    EXPECT_EQ(actor->angles, Geom::Vec3(8, 0, 0));
}
