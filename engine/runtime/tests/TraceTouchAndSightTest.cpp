// The trace's slide with touch calls, sight and picking on the fixture
// world: touches are posted and run when drained, Bump before BumpInto;
// CanSee returns the nearest visible actor of the class; PickActor a usable
// brush surface and never a capsule.
#include <string>
#include <vector>

#include "engine/objects/tests/PhysActorTestSupport.h"
#include "engine/runtime/tests/TraceFixture.h"

using namespace TraceTest;

namespace {

// Deferred calls are caught in a list instead of being run, so a test can look at the state
// between posting and running.
class TraceTouchAndSightTest : public TraceWorldTest {
protected:
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        Engine::RegisterEngineClass<RecordingPhysActor>(true, "Engine::RecordingPhysActor",
                                                        Engine::PhysActor::StaticClass(), 0, nullptr);
        // The journal is static and would otherwise carry entries over from an earlier test.
        RecordingPhysActor::journal.clear();
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { posted.push_back(call); });
    }
    void TearDown() override
    {
        // Posted calls hold references to actors, so they are released before the world that the
        // actors live in.
        posted.clear();
        // The bound lambda captures this fixture and must not outlive it.
        PostDeferredCall.Reset();
        delete trace;                            // the recording actors go before their class
        // Cleared so that the base TearDown, which runs last, finds no dangling pointer.
        trace = nullptr;
        delete map;
        map = nullptr;
        Engine::RegisterEngineClass<RecordingPhysActor>(false, "", nullptr, 0, nullptr);
        TraceWorldTest::TearDown();
    }

    RecordingPhysActor* AddRecording(const char* label, const Geom::Vec3& origin, float radius, bool trigger = false)
    {
        // The cast holds because the actor is created under the class name registered in SetUp.
        auto* actor = static_cast<RecordingPhysActor*>(
            AddCapsule(origin, radius, 1.0f, trigger, "Engine::RecordingPhysActor"));
        actor->label = label;
        return actor;
    }
    void Drain()
    {
        std::vector<DeferredCall> calls;
        // The list is swapped out first, so a call that posts another one cannot disturb the loop;
        // the new one waits for the next Drain. The references held by the calls go when the local
        // list is destroyed.
        calls.swap(posted);
        for (const DeferredCall& call : calls)
            call.Invoke();
    }
    Geom::Vec3 Sweep(Engine::Actor* self, const Geom::Vec3& start, const Geom::Vec3& move, uint32_t flags)
    {
        // With the velocity equal to the move and a time of 1, an unhindered sweep ends at start +
        // move.
        Geom::Vec3 velocity = move;
        Geom::Vec3 end;
        return trace->SweepAndTouch(end, kQueryBox, Geom::Ray3(start, move), velocity, 1.0f, flags, self, nullptr);
    }

    std::vector<DeferredCall> posted;
};

// Mover, trigger and solid actor stand in a row along x at 20, 21.5 and 23, so one move of 5
// crosses the trigger before it reaches the solid one.
class TraceTouchTest : public TraceTouchAndSightTest {
protected:
    void SetUp() override
    {
        TraceTouchAndSightTest::SetUp();
        mover = AddRecording("a", Geom::Vec3(20, 16, 3), 0.4f);
        trigger = AddRecording("t", Geom::Vec3(21.5f, 16, 3), 0.3f, true);
        standing = AddRecording("b", Geom::Vec3(23, 16, 3), 0.5f);
        // Both start asleep so that a touch shows as a wake-up.
        standing->sleeping = trigger->sleeping = true;
        trace->Setup();
        trace->UpdateTree();
    }

    RecordingPhysActor* mover = nullptr;
    RecordingPhysActor* trigger = nullptr;
    RecordingPhysActor* standing = nullptr;
};

TEST_F(TraceTouchTest, TouchesArePostedWokenAndRunWhenDrainedBumpFirst)
{
    const Geom::Vec3 end = Sweep(mover, Geom::Vec3(20, 16, 3), Geom::Vec3(5, 0, 0), kAllShapes);
    // The standing capsule begins at x = 23 - 0.5 = 22.5, so ending below 22.2 shows that it
    // stopped the move, which would otherwise reach 25.
    EXPECT_LT(end.x, 22.2f);
    EXPECT_FALSE(standing->sleeping);
    EXPECT_FALSE(trigger->sleeping);
    EXPECT_TRUE(RecordingPhysActor::journal.empty()) << "never on the querying thread";
    // One call per touched actor; each writes two journal entries when run, first the touched
    // actor's Bump, then the mover's BumpInto.
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(Core::Object::StrongCount(standing), 2) << "the posted call holds the touched actor";
    Drain();
    EXPECT_EQ(RecordingPhysActor::journal,
              (std::vector<std::string>{"t.Bump(a)", "a.BumpInto(t)", "b.Bump(a)", "a.BumpInto(b)"}));
    // Back to one reference, since Drain has destroyed the calls.
    EXPECT_EQ(Core::Object::StrongCount(standing), 1);
    EXPECT_EQ(Core::Object::StrongCount(mover), 1);
}

TEST_F(TraceTouchTest, AMoverThatIsNoPhysicsActorOnlyBumps)
{
    // Without a mover the touched actors are still bumped, with null as the other party, and no
    // BumpInto follows.
    Sweep(nullptr, Geom::Vec3(20, 16, 3), Geom::Vec3(5, 0, 0), kAllShapes);
    Drain();
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"t.Bump(null)", "b.Bump(null)"}));
}

TEST_F(TraceTouchTest, ADeletedActorGetsNoBumpAndNoTouchFlagPostsNothing)
{
    Sweep(mover, Geom::Vec3(20, 16, 3), Geom::Vec3(5, 0, 0), kAllShapes);
    // Deleted between posting and draining: the pending call still runs, but neither side of this
    // touch reaches the journal.
    standing->Delete();
    Drain();
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"t.Bump(a)", "a.BumpInto(t)"}));

    RecordingPhysActor::journal.clear();
    // Put back to sleep so that a wake-up by the second sweep would show.
    standing->sleeping = true;
    Sweep(mover, Geom::Vec3(20, 16, 3), Geom::Vec3(5, 0, 0), kAllShapes | kTraceNoTouch);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(standing->sleeping);
}

// A sweep reports one trigger, the last one it crosses, beside the actor it
// stops at, so one slide move touches at most two actors per sweep, eight in
// all: a move across a row of seventy triggers, more than the touch list's
// inline entries, touches the last of them once and leaves the others be.
TEST_F(TraceTouchAndSightTest, AMoveAcrossSeventyTriggersTouchesTheLastOneOnce)
{
    constexpr int32_t kRow = 70;
    RecordingPhysActor* mover = AddRecording("a", Geom::Vec3(20, 16, 3), 0.4f);
    std::vector<RecordingPhysActor*> row;
    for (int32_t i = 0; i < kRow; ++i) {
        const std::string label = "t" + std::to_string(i);
        // The row runs from x = 21 to 21 + 0.05 * 69 = 24.45, wholly inside the move from 20 to
        // 25; at radius 0.01 neighbours do not overlap.
        row.push_back(AddRecording(label.c_str(), Geom::Vec3(21.0f + 0.05f * float(i), 16, 3), 0.01f, true));
        row.back()->sleeping = true;
    }
    trace->Setup();
    trace->UpdateTree();

    const Geom::Vec3 end = Sweep(mover, Geom::Vec3(20, 16, 3), Geom::Vec3(5, 0, 0), kAllShapes);
    EXPECT_EQ(end.x, 25.0f) << "triggers never stop a move";
    EXPECT_EQ(posted.size(), 1u);
    Drain();
    EXPECT_EQ(RecordingPhysActor::journal, (std::vector<std::string>{"t69.Bump(a)", "a.BumpInto(t69)"}));
    for (int32_t i = 0; i < kRow; ++i) {
        // Only the last trigger is woken; the ones crossed before it sleep on.
        EXPECT_EQ(row[i]->sleeping, i != kRow - 1) << i;
        EXPECT_EQ(Core::Object::StrongCount(row[i]), 1) << "every reference the move took is given back: " << i;
    }
    EXPECT_EQ(Core::Object::StrongCount(mover), 1);
}

// The eye looks along +x. Nearer is 5 away on the axis, further about 7.6 away and 23 degrees off
// it, so both lie inside a 90 degree view, which reaches 45 degrees to each side.
class TraceSightTest : public TraceTouchAndSightTest {
protected:
    void SetUp() override
    {
        TraceTouchAndSightTest::SetUp();
        nearer = AddRecording("nearer", Geom::Vec3(35, 22, 2), 0.5f);
        further = AddRecording("further", Geom::Vec3(37, 25, 2), 0.5f);
        AddRecording("hidden", Geom::Vec3(45, 22, 2), 0.5f);   // behind the ladder wall at x = 40
        // About 3.9 away and 40 degrees off the axis, so inside the cone too: only the class
        // filter keeps it from being the answer.
        AddCapsule(Geom::Vec3(33, 19.5f, 2), 0.5f, 1.0f);        // nearest, of another class
        wide = AddRecording("wide", Geom::Vec3(33, 30, 2), 0.5f);   // 69 degrees off the view axis
        // The viewer is of the sought class and stands at the eye itself, so it must be passed to
        // CanSee to be left out.
        viewer = AddRecording("viewer", kEye, 0.5f);
        trace->Setup();
        trace->UpdateTree();
    }
    Engine::Actor* Seen(float fov)
    {
        return trace->CanSee(Name("Engine::RecordingPhysActor"), kEye, Geom::Vec3(20, 0, 0), fov, viewer);
    }
    // Takes the actor out of the trace's tree only; the object itself lives on.
    void Hide(Engine::PhysActor* actor) { trace->RemoveActor(actor->treeSlot); }

    static constexpr Geom::Vec3 kEye{30.0f, 22.0f, 2.0f};
    RecordingPhysActor* nearer = nullptr;
    RecordingPhysActor* further = nullptr;
    RecordingPhysActor* wide = nullptr;
    RecordingPhysActor* viewer = nullptr;
};

TEST_F(TraceSightTest, TheNearestVisibleActorOfTheClassIsSeen)
{
    EXPECT_EQ(Seen(90.0f), nearer);
    Hide(nearer);
    EXPECT_EQ(Seen(90.0f), further);
    Hide(further);
    EXPECT_EQ(Seen(90.0f), nullptr) << "the one left is behind a wall, the wide one outside the cone";
    // A zero view direction has no axis to measure a cone from, and nothing is seen.
    EXPECT_EQ(trace->CanSee(Name("Engine::RecordingPhysActor"), kEye, Geom::Vec3(0, 0, 0), 90.0f, viewer), nullptr);
}

TEST_F(TraceSightTest, AFieldOfViewBeyondTheLimitSeesWhatTheLimitSees)
{
    Hide(nearer);
    Hide(further);
    // Half of 179.9 is 89.95 degrees, which takes in the wide actor at 69.
    EXPECT_EQ(Seen(179.9f), wide);
    EXPECT_EQ(Seen(200.0f), wide);
    // A negative angle is not mirrored or raised to a usable one: nothing is seen.
    EXPECT_EQ(Seen(-5.0f), nullptr);
}

TEST_F(TraceTouchAndSightTest, PickActorFindsAUsableBrushSurfaceButNeverACapsule)
{
    Engine::Brush* brush = AddBrush(Geom::Vec3(30, 30, 2.5f), Geom::Vec3(0, 0, 0));
    // The near face lies at x = 30 - 1.5 = 28.5, which is 4.5 from the viewer at 24: within the
    // range of 10 and beyond the range of 4 used below.
    brush->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.5f, -1.5f, -1.5f), Geom::Vec3(1.5f, 1.5f, 1.5f));
    Engine::PhysActor* viewer = AddCapsule(Geom::Vec3(24, 30, 2.5f), 0.5f, 1.0f);
    trace->Setup();
    trace->UpdateTree();

    Ref<Engine::Actor> picked = trace->PickActor(viewer, 10.0f, nullptr);
    EXPECT_EQ(picked.Get(), brush);
    EXPECT_EQ(Core::Object::StrongCount(brush), 2) << "the heap's and the answer's";
    // Gives the answer's reference back before the next pick.
    picked.Reset();
    EXPECT_EQ(trace->PickActor(viewer, 4.0f, nullptr).Get(), nullptr) << "out of range";

    // Fills x = 25.5 to 26.5, between viewer and brush. It joins after Setup, so UpdateTree has to
    // run before the next pick.
    Engine::PhysActor* blocking = AddCapsule(Geom::Vec3(26, 30, 2.5f), 0.5f, 1.0f);
    trace->UpdateTree();
    EXPECT_EQ(trace->PickActor(viewer, 10.0f, nullptr).Get(), nullptr) << "the capsule in front";
    // A given point replaces the viewer's own position as the start; 27 is already beyond the
    // capsule's far side at 26.5.
    const Geom::Vec3 pastIt(27, 30, 2.5f);
    EXPECT_EQ(trace->PickActor(viewer, 10.0f, &pastIt).Get(), brush);
    // The capsule that blocked the pick is left with no extra reference.
    EXPECT_EQ(Core::Object::StrongCount(blocking), 1);
    EXPECT_EQ(trace->PickActor(nullptr, 10.0f, nullptr).Get(), nullptr);
}

}  // namespace
