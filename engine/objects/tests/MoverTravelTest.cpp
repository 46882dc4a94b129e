// Engine::Mover: travel along the keyframes, Tick's timers, fade and portal
// blocking, and Loaded.
#include "engine/objects/tests/MoverTestSupport.h"

namespace {

using Engine::Mover;

class MoverTravelTest : public MoverTestBase {
protected:
    // A mover opening along keyframes at the given origins, each of time scale 1.
    Mover* MakeOpening(std::initializer_list<Geom::Vec3> origins)
    {
        // The keyframes are appended at numKeyframes, which is 0 on a new mover. No start delay is
        // set, so the first TickPhysics already travels.
        Mover* mover = MakeMover();
        for (const Geom::Vec3& origin : origins)
            mover->keyframes[mover->numKeyframes++].origin = origin;
        mover->StartOpening();
        return mover;
    }
    // The curve's output: the fraction of the first of two keyframes' segment.
    static float Eased(Mover& mover, float a)
    {
        // EvaluateKeyframes goes on from interpolationAlpha by the given time over moveTime, so a
        // start at 0 puts the position at a. The mover has to be opening: a closing one would
        // count down instead.
        mover.interpolationAlpha = 0.0f;
        const Mover::Travel travel = mover.EvaluateKeyframes(a * mover.moveTime);
        EXPECT_EQ(travel.segment, 0);
        return travel.fraction;
    }
};

TEST_F(MoverTravelTest, TwoKeyframesTravelInFiveStepsAndFinish)
{
    // A step of 0.1 is a fifth of moveTime, so it covers 2 of the 10 units, at a velocity of 20
    // per second.
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 10.0f)});
    for (int32_t step = 1; step <= 5; ++step) {
        const Geom::Vec3 before = mover->movement.origin;
        mover->TickPhysics(0.1f);
        EXPECT_NEAR(mover->interpolationAlpha, 0.2f * float(step), 1e-6f) << step;
        EXPECT_NEAR(mover->movement.origin.z, 2.0f * float(step), 1e-4f) << step;
        EXPECT_EQ(mover->movement.prevOrigin, before);
        const Geom::Vec3 expectedVelocity = (mover->movement.origin - before) / 0.1f;
        EXPECT_EQ(mover->velocity, expectedVelocity);
        // The step that reaches the end also finishes the move, within the same TickPhysics call.
        EXPECT_EQ(mover->moverState, step < 5 ? Mover::MOV_OPENING : Mover::MOV_OPEN) << step;
    }
    // Compared exactly, unlike inside the loop: arriving must land on the keyframe itself, with no
    // rounding left over.
    EXPECT_EQ(mover->movement.origin, Geom::Vec3(0.0f, 0.0f, 10.0f));
    mover->TickPhysics(0.1f);                         // at rest: stopped
    // Until this extra step the mover still carries the velocity of its last move, and prevOrigin
    // still lies one step behind.
    EXPECT_EQ(mover->velocity, Geom::Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(mover->movement.prevOrigin, mover->movement.origin);
}

// No travel time: the whole way in one step, either way.
TEST_F(MoverTravelTest, ZeroMoveTimeArrivesInOneStep)
{
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 10.0f)});
    // Time divided by this moveTime gives no usable fraction, so the step has to count as the
    // whole way.
    mover->moveTime = 0.0f;
    mover->stayOpenTime = -1.0f;                      // no open timer to wait for once open
    mover->TickPhysics(0.1f);
    EXPECT_EQ(mover->movement.origin, Geom::Vec3(0.0f, 0.0f, 10.0f));
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);
    // StartClosing does not write moverDelay, so it still holds what FinishOpening put there, the
    // -1 from above. A positive open time would hold the closing travel until Tick had counted it
    // out.
    mover->StartClosing();
    mover->TickPhysics(0.1f);
    EXPECT_EQ(mover->movement.origin, Geom::Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(mover->moverState, Mover::MOV_CLOSED);
}

TEST_F(MoverTravelTest, StartDelayHoldsTheTravelUntilTickCountsItOut)
{
    Mover* mover = MakeMover();
    mover->numKeyframes = 2;
    mover->keyframes[1].origin = Geom::Vec3(0.0f, 0.0f, 10.0f);
    mover->startMoveDelay = 0.25f;
    mover->StartOpening();
    // As the runtime runs them: the physics step, then the tick.
    for (int32_t frame = 0; frame < 3; ++frame) {
        mover->TickPhysics(0.1f);
        EXPECT_EQ(mover->interpolationAlpha, 0.0f) << frame;
        EXPECT_EQ(mover->velocity, Geom::Vec3(0.0f, 0.0f, 0.0f));
        mover->Tick(0.1f);
    }
    // The delay goes from 0.25 to 0.15, 0.05 and -0.05. The third tick ends the hold, but that
    // frame's physics step has already run, so the travel begins in the fourth frame. The
    // overshoot of 0.05 is not made up: alpha advances by one plain step, 0.2.
    EXPECT_LE(mover->moverDelay, 0.0f);
    mover->TickPhysics(0.1f);
    EXPECT_NEAR(mover->interpolationAlpha, 0.2f, 1e-6f);
}

TEST_F(MoverTravelTest, NegativeTimeScaleJumpsToTheNextKeyframe)
{
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(10.0f, 0.0f, 0.0f), Geom::Vec3(10.0f, 0.0f, 10.0f)});
    // A negative scale gives the first segment no duration, which leaves the whole moveTime to the
    // second. After 0.1 the mover is therefore at x = 10 and has also covered 0.2 of the second
    // segment, z = 2.
    mover->keyframes[0].timeScale = -1.0f;
    mover->TickPhysics(0.1f);
    EXPECT_NEAR(mover->movement.origin.x, 10.0f, 1e-5f);
    EXPECT_NEAR(mover->movement.origin.z, 2.0f, 1e-4f);
    // Four more steps make 0.5 in all: the jump does not shorten the trip.
    for (int32_t step = 0; step < 4; ++step)
        mover->TickPhysics(0.1f);
    EXPECT_EQ(mover->movement.origin, Geom::Vec3(10.0f, 0.0f, 10.0f));
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);
}

TEST_F(MoverTravelTest, KeyframeAnglesAreInterpolated)
{
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 0.0f)});
    mover->keyframes[1].angles = Geom::Vec3(90.0f, 0.0f, 30.0f);
    // Half of moveTime gives half of each angle, 45 of 90 and 15 of 30, while prevAngles keeps the
    // value from before the step.
    mover->TickPhysics(0.25f);
    EXPECT_NEAR(mover->movement.angles.x, 45.0f, 1e-4f);
    EXPECT_NEAR(mover->movement.angles.z, 15.0f, 1e-4f);
    EXPECT_EQ(mover->movement.prevAngles.x, 0.0f);
}

TEST_F(MoverTravelTest, EaseAndCurve)
{
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 1.0f)});
    // Power 2 eases in and out, mirrored about the middle: 0.25 gives (2 * 0.25)^2 / 2 = 0.125,
    // and 0.75 gives 1 - 0.125 = 0.875.
    mover->moveCurvePower = 2.0f;
    EXPECT_NEAR(Eased(*mover, 0.25f), 0.125f, 1e-6f);
    EXPECT_NEAR(Eased(*mover, 0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(Eased(*mover, 0.75f), 0.875f, 1e-6f);

    // Power 1 adds no easing, so the curve is seen alone. The expected 3a^2 - 2a^3 is the cubic
    // Bezier from 0 to 1 whose inner control values are the 0 and 1 set here. At a = 0.25 it is
    // 0.1875 - 0.03125 = 0.15625.
    mover->moveCurvePower = 1.0f;
    mover->moveCurve = Geom::Vec2(0.0f, 1.0f);
    for (float a : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f})
        EXPECT_NEAR(Eased(*mover, a), 3.0f * a * a - 2.0f * a * a * a, 1e-6f) << a;
    // Closing runs the other way from the same position.
    mover->moverState = Mover::MOV_CLOSING;
    mover->interpolationAlpha = 1.0f;
    const Mover::Travel back = mover->EvaluateKeyframes(0.25f * mover->moveTime);
    // Closing subtracts, so the position is 1 - 0.25 = 0.75. The decimals in the next check are
    // 0.75 squared and cubed, which makes the fraction 1.6875 - 0.84375 = 0.84375.
    EXPECT_NEAR(back.position, 0.75f, 1e-6f);
    EXPECT_NEAR(back.fraction, 3.0f * 0.5625f - 2.0f * 0.421875f, 1e-6f);
}

TEST_F(MoverTravelTest, AtMostTenKeyframesAreUsed)
{
    Mover* mover = MakeMover();
    // One more than the array holds, so the count has to be limited before it is used to index
    // keyframes. The loop below fills the entries that exist.
    mover->numKeyframes = 11;
    for (int32_t i = 0; i < Mover::kMaxKeyframes; ++i)
        mover->keyframes[i].origin = Geom::Vec3(float(i), 0.0f, 0.0f);
    mover->StartOpening();
    mover->interpolationAlpha = 0.25f;
    // Halfway over nine segments lies in the middle of the fifth.
    const Mover::Travel half = mover->EvaluateKeyframes(0.25f * mover->moveTime);
    // The alpha of 0.25 plus another 0.25 is 0.5, and 0.5 times nine segments is 4.5: segment 4,
    // counted from 0, and half of it.
    EXPECT_EQ(half.segment, 4);
    EXPECT_NEAR(half.fraction, 0.5f, 1e-5f);
    // A full moveTime is more than the rest of the way. The excess is dropped and the mover stops
    // at the last usable keyframe, index 9.
    mover->TickPhysics(mover->moveTime);
    EXPECT_EQ(mover->movement.origin, Geom::Vec3(9.0f, 0.0f, 0.0f));
    EXPECT_EQ(mover->moverState, Mover::MOV_OPEN);
}

// Fewer than two keyframes, or durations adding up to nothing: no path.
// Without a rotation the mover stays; with one it turns in place and never
// finishes.
TEST_F(MoverTravelTest, MoverWithoutAPathStaysOrTurnsInPlace)
{
    // The first three rows have too few keyframes, a negative count among them. The last has two,
    // but the scale of -1 gives its only segment no duration.
    const struct {
        int32_t numKeyframes;
        float timeScale;
    } cases[] = {{0, 1.0f}, {1, 1.0f}, {-3, 1.0f}, {2, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numKeyframes << " keyframes of time scale " << c.timeScale);
        for (bool turning : {false, true}) {
            Mover* mover = MakeMover();
            mover->movement.origin = Geom::Vec3(5.0f, 6.0f, 7.0f);
            mover->numKeyframes = c.numKeyframes;
            // The keyframes lie far from the mover, so a wrong jump to one of them would show in
            // its origin.
            for (Mover::Keyframe& keyframe : mover->keyframes) {
                keyframe.timeScale = c.timeScale;
                keyframe.origin = Geom::Vec3(100.0f, 0.0f, 0.0f);
            }
            if (turning)
                mover->moverRotation = Geom::Vec3(10.0f, 0.0f, 0.0f);
            mover->StartOpening();
            // Segment -1 stands for no path and must not be used as a keyframe index.
            EXPECT_EQ(mover->EvaluateKeyframes(0.1f).segment, -1);
            // Twenty steps of 0.1 make 2 seconds, four times moveTime, so a mover with a path
            // would have arrived long before. Turning at 10 per second reaches 20 in that time.
            for (int32_t step = 0; step < 20; ++step)
                mover->TickPhysics(0.1f);
            EXPECT_EQ(mover->movement.origin, Geom::Vec3(5.0f, 6.0f, 7.0f));
            EXPECT_EQ(mover->velocity, Geom::Vec3(0.0f, 0.0f, 0.0f));
            EXPECT_EQ(mover->interpolationAlpha, 0.0f);
            EXPECT_EQ(mover->moverState, Mover::MOV_OPENING);
            EXPECT_NEAR(mover->movement.angles.x, turning ? 20.0f : 0.0f, 1e-4f);
        }
    }
}

TEST_F(MoverTravelTest, ZeroStepChangesNothing)
{
    Mover* mover = MakeOpening({Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 10.0f)});
    mover->TickPhysics(0.1f);
    // Copied after a real step, so there is a velocity and a prevOrigin apart from the origin that
    // a zero step could spoil.
    const Engine::PhysActor::Movement before = mover->movement;
    const Geom::Vec3 velocity = mover->velocity;
    // Velocity is the distance moved over the length of the step, and a step of 0 has no such
    // quotient, so the last velocity has to stand.
    mover->TickPhysics(0.0f);
    EXPECT_EQ(mover->movement.origin, before.origin);
    EXPECT_EQ(mover->movement.prevOrigin, before.prevOrigin);
    EXPECT_EQ(mover->movement.angles, before.angles);
    EXPECT_EQ(mover->velocity, velocity);
    EXPECT_NEAR(mover->interpolationAlpha, 0.2f, 1e-6f);
}

TEST_F(MoverTravelTest, ShaderParameterFadesTowardsEachStatesTarget)
{
    Mover* mover = MakeMover();
    mover->shaderParamClosed = Geom::Vec4(1.0f, 2.0f, 3.0f, 4.0f);
    mover->shaderParamOpening = Geom::Vec4(-1.0f, 0.0f, 1.0f, 2.0f);
    mover->shaderParamOpen = Geom::Vec4(8.0f, 8.0f, 8.0f, 8.0f);
    mover->shaderParamClosing = Geom::Vec4(0.0f, 0.0f, 0.0f, 4.0f);
    const Mover::MoverState states[] = {Mover::MOV_CLOSED, Mover::MOV_OPENING, Mover::MOV_OPEN, Mover::MOV_CLOSING};
    // The states are written directly and no transition sets the target, so Tick has to take it
    // from the state.
    for (Mover::MoverState state : states) {
        mover->moverState = state;
        mover->moverDelay = 100.0f;                   // no timer runs out
        const Geom::Vec4 start = mover->shaderParam;
        mover->Tick(0.01f);                           // 32 per second: a third of the way
        const Geom::Vec4 target = mover->shaderParamTarget;
        // 0.01 at 32 per second covers 0.32 of the gap. In the opening state x goes from 1 towards
        // -1 and is at 1 - 2 * 0.32 = 0.36 after this tick.
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(mover->shaderParam[k], start[k] + (target[k] - start[k]) * 0.32f, 1e-5f) << state;
        // 0.5 * 32 would be 16 times the gap, so the fraction has to be limited to 1.
        mover->Tick(0.5f);                            // a step past the whole way arrives, no further
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_NEAR(mover->shaderParam[k], target[k], 1e-6f) << state;
    }
    // The loop reads the target back from the mover and would also pass if it stayed the same
    // throughout. This check ties it to the last state's own parameter.
    EXPECT_EQ(mover->shaderParamTarget, mover->shaderParamClosing);
}

TEST_F(MoverTravelTest, TimersStartTheMoves)
{
    Mover* lift = MakeMover();
    // For a closed mover 0 is a real waiting time that is over at the next tick, unlike the -1 of
    // the third mover below.
    lift->stayClosedTime = 0.0f;
    lift->Tick(0.01f);
    EXPECT_EQ(lift->moverState, Mover::MOV_OPENING);

    Mover* door = MakeMover();
    door->stayOpenTime = 2.0f;
    door->moverState = Mover::MOV_OPENING;
    // Called instead of writing MOV_OPEN, because this is what loads stayOpenTime into moverDelay.
    door->FinishOpening();
    // The delay goes from 2.0 to 1.5, 1.0 and 0.5, and the fourth tick brings it to 0, which is
    // enough to start closing. Halves are exact in floating point, so the count cannot slip by a
    // tick.
    for (int32_t tick = 0; tick < 3; ++tick) {
        door->Tick(0.5f);
        EXPECT_EQ(door->moverState, Mover::MOV_OPEN);
    }
    door->Tick(0.5f);
    EXPECT_EQ(door->moverState, Mover::MOV_CLOSING);

    Mover* stays = MakeMover();                       // stayClosedTime -1: closed until something opens it
    for (int32_t tick = 0; tick < 10; ++tick)
        stays->Tick(1.0f);
    EXPECT_EQ(stays->moverState, Mover::MOV_CLOSED);
}

TEST_F(MoverTravelTest, ClosedMoverAtRestBlocksItsPortals)
{
    Mover* door = MakeMover();
    door->blockPortalVisibility = true;
    // One door runs through the rows, so the flag has to go on and off again with them. The first
    // two rows place the allowed gap between 0.001 and 0.01. The last row leaves the flag set for
    // the check after the loop.
    const struct {
        Mover::MoverState state;
        float offset;                                 // of the actor's origin from the movement origin
        bool moving;
        bool blocked;
    } cases[] = {
        {Mover::MOV_CLOSED, 0.01f, false, false},
        {Mover::MOV_CLOSED, 0.001f, false, true},
        {Mover::MOV_CLOSED, 0.0f, true, false},
        {Mover::MOV_OPEN, 0.0f, false, false},
        {Mover::MOV_CLOSED, 0.0f, false, true},
    };
    for (const auto& c : cases) {
        door->moverState = c.state;
        door->moverDelay = -1.0f;
        door->movement.origin = Geom::Vec3(5.0f, 0.0f, 0.0f);
        // A prevOrigin half a unit behind makes the mover count as moving, even when its two
        // origins agree.
        door->movement.prevOrigin = door->movement.origin - Geom::Vec3(c.moving ? 0.5f : 0.0f, 0.0f, 0.0f);
        door->origin = door->movement.origin + Geom::Vec3(c.offset, 0.0f, 0.0f);
        door->Tick(1e-6f);                            // too short for the render smoothing to close the gap
        EXPECT_EQ(door->portalsBlocked, c.blocked) << c.state << " " << c.offset << " " << c.moving;
    }
    door->blockPortalVisibility = false;              // no longer asked: left as it was
    door->moverState = Mover::MOV_OPEN;
    door->Tick(1e-6f);
    EXPECT_TRUE(door->portalsBlocked);
}

TEST_F(MoverTravelTest, LoadedMakesKeyframesAbsoluteOnceAndBlocksTheArea)
{
    for (bool restoring : {false, true}) {
        Boxes().precached.clear();
        Boxes().navChanges.clear();
        Mover* mover = MakeMover();
        mover->origin = Geom::Vec3(100.0f, 0.0f, 0.0f);
        mover->navMeshArea = 3;
        mover->numKeyframes = 2;
        mover->keyframes[1].origin = Geom::Vec3(0.0f, 0.0f, 64.0f);
        // This keyframe lies beyond numKeyframes, so it must keep its value in both passes.
        mover->keyframes[2].origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
        mover->shaderParamClosed = Geom::Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        mover->CallLoaded(restoring);

        SCOPED_TRACE(restoring ? "restoring" : "fresh");
        EXPECT_EQ(mover->keyframes[0].origin, restoring ? Geom::Vec3(0.0f, 0.0f, 0.0f) : Geom::Vec3(100.0f, 0.0f, 0.0f));
        EXPECT_EQ(mover->keyframes[1].origin, restoring ? Geom::Vec3(0.0f, 0.0f, 64.0f) : Geom::Vec3(100.0f, 0.0f, 64.0f));
        EXPECT_EQ(mover->keyframes[2].origin, Geom::Vec3(1.0f, 2.0f, 3.0f));
        // The comparison includes the order, so this list has to follow the one in which Loaded
        // asks for the sounds.
        const std::vector<std::string> sounds = {"sound start-open", "sound end-open", "sound start-close",
                                                 "sound end-close",  "sound use",      "sound use-fail",
                                                 "sound block"};
        // Restoring skips the precaching as well as the shift of the keyframes; what is checked
        // below happens in both passes.
        EXPECT_EQ(Boxes().precached, restoring ? std::vector<std::string>() : sounds);
        EXPECT_NE(mover->flags & Core::Object::kFlagSerialPhysics, 0u);
        EXPECT_EQ(mover->flags & Core::Object::kFlagRestoring, 0u);
        EXPECT_EQ(Boxes().navChanges, std::vector<std::string>{"3 blocked"});
        EXPECT_EQ(mover->shaderParamTarget, mover->shaderParamClosed);
        EXPECT_EQ(mover->movement.origin, mover->origin);
    }
}

// A mover attached to another actor is loaded through its parent's Loaded,
// and is restored with it: a saved game holds its keyframes absolute
// already, and adding the origin again would move its whole path.
TEST_F(MoverTravelTest, AnAttachedMoverIsRestoredWithItsParent)
{
    for (bool restoring : {false, true}) {
        SCOPED_TRACE(restoring ? "restoring" : "fresh");
        Engine::Actor* parent = Make();
        Mover* mover = MakeMover();
        // Attached before the load, since the parent's CallLoaded is the one call that reaches the
        // mover here.
        parent->AddChild(mover);
        mover->origin = Geom::Vec3(100.0f, 0.0f, 0.0f);
        mover->numKeyframes = 2;
        mover->keyframes[1].origin = Geom::Vec3(0.0f, 0.0f, 64.0f);
        parent->CallLoaded(restoring);
        EXPECT_EQ(mover->keyframes[0].origin, restoring ? Geom::Vec3(0.0f, 0.0f, 0.0f) : Geom::Vec3(100.0f, 0.0f, 0.0f));
        EXPECT_EQ(mover->keyframes[1].origin, restoring ? Geom::Vec3(0.0f, 0.0f, 64.0f) : Geom::Vec3(100.0f, 0.0f, 64.0f));
        // The child is restored along with the parent, so neither may keep the flag.
        EXPECT_EQ(mover->flags & Core::Object::kFlagRestoring, 0u);
        EXPECT_EQ(parent->flags & Core::Object::kFlagRestoring, 0u);
    }
}

TEST_F(MoverTravelTest, LoadedOpenMoverLeavesItsAreaOpen)
{
    Mover* mover = MakeMover();
    mover->navMeshArea = 3;
    mover->moverState = Mover::MOV_OPEN;
    mover->startOpenSound = String();                 // unnamed sounds are not precached
    mover->CallLoaded(false);
    // The area follows the state the mover is loaded in, so an open one reports it open once and
    // does not block it first.
    EXPECT_EQ(Boxes().navChanges, std::vector<std::string>{"3 open"});
    EXPECT_FALSE(mover->navAreaBlocked);
    // Seven sounds less the unnamed one.
    EXPECT_EQ(Boxes().precached.size(), 6u);
}

}  // namespace
