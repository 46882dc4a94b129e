// The physics step's islands: who is collected, simulated and called back,
// how reach boxes join actors into islands and how those are numbered,
// ordered and handed out, the sleeping flags, what is left after the step,
// and the order in which the calls posted from the islands run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/threads/JobSystem.h"
#include "engine/runtime/host/RuntimeFrameDriver.h"
#include "engine/runtime/tests/PhysicsIslandTestSupport.h"

namespace {

using Engine::PhysActor;


class RuntimePhysicsTest : public PhysicsIslandTest {
protected:
    // Needs NoteIslandSizes first, since at() throws for an island without a noted size. With
    // sizes {1, 5, 3, 5}, an order of 1, 3, 2, 0 reads 5, 5, 3, 1.
    std::vector<int32_t> IslandSizesInOrder()
    {
        std::vector<int32_t> sizes;
        for (int32_t island : runtime->islandOrder)
            sizes.push_back(islandSizes.at(size_t(island)));
        return sizes;
    }
    // The member counts per island, taken while TickPhysics's islands are
    // filled: the step empties them again.
    void NoteIslandSizes()
    {
        // Counts by the actors' islandIndex, which is still set after the step, and not by the
        // islands' member lists. An island without actors keeps 0, and an index outside the
        // islands makes at() throw.
        islandSizes.assign(size_t(runtime->islands.count), 0);
        for (const PhysActor* actor : runtime->physicsActors)
            ++islandSizes.at(size_t(actor->islandIndex));
    }
    // The islands and trees themselves may stay for the next step; only their contents must be
    // gone. For a tree that means no nodes, no payloads and a root of -1.
    void ExpectScratchEmpty()
    {
        for (const IslandMembers& island : runtime->islands)
            EXPECT_TRUE(island.IsEmpty());
        for (const MapTrace::ActorTree& tree : runtime->threadTrees) {
            EXPECT_EQ(tree.nodes.count, 0);
            EXPECT_EQ(tree.payloads.count, 0);
            EXPECT_EQ(tree.root, -1);
        }
    }

    // Indexed by island number, not by the place in islandOrder.
    std::vector<int32_t> islandSizes;
};

// Both actors have no collision shape and differ only in their flags, so the callback can be
// traced to the flag alone.
TEST_F(RuntimePhysicsTest, WithoutCollidingActorsTheCallbacksAndDeferredCallsStillRun)
{
    IslandProbeActor* called = AddCube(0.0f);
    called->collision.shape = PhysActor::CS_NONE;
    // The mover flag is set by hand so that the check below can see the step clear it, even for an
    // actor that is not simulated.
    called->flags |= Core::Object::kFlagSerialPhysics | Core::Object::kFlagMovedByMover;
    IslandProbeActor* quiet = AddCube(5.0f);
    quiet->collision.shape = PhysActor::CS_NONE;
    bool ran = false;
    PostDeferredCall.Invoke(DeferredCall::FromLambda([&ran] { ran = true; }));

    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_EQ(runtime->physicsActors.count, 0);
    EXPECT_TRUE(runtime->islandOrder.IsEmpty());
    EXPECT_EQ(called->tickPhysicsCalls, 1) << "a CS_NONE actor with the flag is called back";
    EXPECT_EQ(quiet->tickPhysicsCalls, 0);
    EXPECT_EQ(called->steps.load() + quiet->steps.load(), 0) << "and not simulated";
    EXPECT_EQ(called->flags & Core::Object::kFlagMovedByMover, 0u);
    EXPECT_TRUE(ran);
}

// The same actor and the same posted call go through a blocked step and then one that runs, so
// what the first left undone must be made up by the second.
TEST_F(RuntimePhysicsTest, WhileTheMenuIsOpenNothingRuns)
{
    InputProbeGame* game = MakeGame();
    game->paused = 1;
    game->playing = 0;
    IslandProbeActor* actor = AddCube(0.0f);
    actor->flags |= Core::Object::kFlagSerialPhysics;
    actor->stepMove = Geom::Vec3(1, 0, 0);
    PostDeferredCall.Invoke(DeferredCall::FromLambda([] {}));

    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_EQ(actor->steps.load(), 0);
    EXPECT_EQ(actor->tickPhysicsCalls, 0);
    // Still -1: the step ended before any island was assigned.
    EXPECT_EQ(actor->islandIndex, -1);
    EXPECT_EQ(queue.Pending(), 1) << "deferred calls wait for a step that runs";

    // Only paused is put back. playing stays 0 and the step runs all the same.
    game->paused = 0;
    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_EQ(actor->steps.load(), 1);
    EXPECT_EQ(actor->tickPhysicsCalls, 1);
    EXPECT_EQ(queue.Pending(), 0);
}

// Reach boxes as (lo, hi) pairs; the islands expected per actor.
struct IslandCase {
    // Entry i of both lists belongs to the same actor, in the order the actors are added.
    const char* name;
    std::vector<std::pair<Geom::Vec3, Geom::Vec3>> reach;
    std::vector<int32_t> islands;
};

// An island's number comes from its earliest member. In the interleaved case actor 0 opens island
// 0 and actor 1 island 1, then actors 2 and 3 join them, giving 0, 1, 0, 1. With a late joiner,
// three separate boxes become one island once the box from 0.5 to 8.5 touches them all.
TEST_F(RuntimePhysicsTest, OverlappingReachBoxesFormIslandsNumberedByTheirFirstMember)
{
    const Geom::Vec3 o(0, 0, 0);
    // Every ordered comparison with a NaN is false, so "overlaps" and "not apart" give different
    // answers for such a box. The cases place it first, between and last because its place in the
    // list may change how the tree is built.
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const Geom::Vec3 nan(nanF, nanF, nanF);
    // Touching faces count as overlap, a gap of 0.001 does not. In the chains A (0 to 2) and C (3
    // to 5) never meet and are joined only through B (1.5 to 3.5), whichever comes first.
    const std::vector<IslandCase> cases = {
        {"faces touching", {{o, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}}, {0, 0}},
        {"edges apart", {{o, {1, 1, 1}}, {{1.001f, 0, 0}, {2, 1, 1}}}, {0, 1}},
        {"chain A-B-C", {{o, {2, 1, 1}}, {{1.5f, 0, 0}, {3.5f, 1, 1}}, {{3, 0, 0}, {5, 1, 1}}}, {0, 0, 0}},
        {"chain A-C-B", {{o, {2, 1, 1}}, {{3, 0, 0}, {5, 1, 1}}, {{1.5f, 0, 0}, {3.5f, 1, 1}}}, {0, 0, 0}},
        {"chain B-A-C", {{{1.5f, 0, 0}, {3.5f, 1, 1}}, {o, {2, 1, 1}}, {{3, 0, 0}, {5, 1, 1}}}, {0, 0, 0}},
        {"chain C-A-B", {{{3, 0, 0}, {5, 1, 1}}, {o, {2, 1, 1}}, {{1.5f, 0, 0}, {3.5f, 1, 1}}}, {0, 0, 0}},
        {"chain C-B-A", {{{3, 0, 0}, {5, 1, 1}}, {{1.5f, 0, 0}, {3.5f, 1, 1}}, {o, {2, 1, 1}}}, {0, 0, 0}},
        {"two pairs interleaved",
         {{o, {1, 1, 1}}, {{10, 0, 0}, {11, 1, 1}}, {{0.5f, 0, 0}, {1.5f, 1, 1}}, {{10.5f, 0, 0}, {12, 1, 1}}},
         {0, 1, 0, 1}},
        {"joined by a late member",
         {{o, {1, 1, 1}}, {{4, 0, 0}, {5, 1, 1}}, {{8, 0, 0}, {9, 1, 1}}, {{0.5f, 0, 0}, {8.5f, 1, 1}}},
         {0, 0, 0, 0}},
        // An actor whose reach is no box (a NaN position) is an island of its
        // own, wherever the tree puts it, and never hides the others' overlaps.
        {"NaN reach first", {{nan, nan}, {o, {1, 1, 1}}, {{0.5f, 0, 0}, {1.5f, 1, 1}}}, {0, 1, 1}},
        {"NaN reach between", {{o, {1, 1, 1}}, {nan, nan}, {{0.5f, 0, 0}, {1.5f, 1, 1}}}, {0, 1, 0}},
        {"NaN reach last", {{o, {1, 1, 1}}, {{0.5f, 0, 0}, {1.5f, 1, 1}}, {nan, nan}}, {0, 0, 1}},
        {"NaN in one corner", {{{0.5f, 0, 0}, {1.5f, 1, 1}}, {{0, nanF, 0}, {1, 1, 1}}, {o, {1, 1, 1}}}, {0, 1, 0}},
        {"two NaN reaches among pairs",
         {{nan, nan}, {o, {1, 1, 1}}, {{10, 0, 0}, {11, 1, 1}}, {nan, nan}, {{0.5f, 0, 0}, {1.5f, 1, 1}},
          {{10.5f, 0, 0}, {12, 1, 1}}},
         {0, 1, 2, 3, 1, 2}},
    };
    for (const IslandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh heaps and an empty probe list for each case, so that actor and island numbers
        // start at 0 again.
        runtime->mapFile.CreateObjectHeaps();
        probes.clear();
        for (const auto& [lo, hi] : c.reach)
            AddProbe(lo, hi);
        runtime->TickPhysics(kPhysicsTestStep);
        EXPECT_EQ(IslandIndices(), c.islands);
        // A second reference besides the table: the islands worked out by union-find must agree as
        // well.
        EXPECT_EQ(IslandIndices(), UnionFindIslands());
        for (IslandProbeActor* probe : probes)
            EXPECT_EQ(probe->steps.load(), 1);
        ExpectScratchEmpty();
    }
}

TEST_F(RuntimePhysicsTest, IslandsAreHandedOutLargestFirst)
{
    JobSystem::Global()->Start(1);                    // work items run in order on the caller
    const int32_t sizes[] = {1, 5, 3, 5};
    // Members are one unit wide and touch face to face, and the next island begins 10 units after
    // the last box: 0 to 1, 11 to 16, 26 to 29, 39 to 44.
    float x = 0.0f;
    for (int32_t size : sizes) {
        for (int32_t m = 0; m < size; ++m)
            AddProbe(Geom::Vec3(x + float(m), 0, 0), Geom::Vec3(x + float(m) + 1.0f, 1, 1));
        x += float(size) + 10.0f;
    }
    runtime->TickPhysics(kPhysicsTestStep);
    NoteIslandSizes();
    EXPECT_EQ(IslandSizesInOrder(), (std::vector<int32_t>{5, 5, 3, 1}));
    // The steps ran island after island, in islandOrder.
    std::vector<int32_t> expected;
    // Repeats each island's number once per member, so an island of five gives five equal entries
    // in a row. The steps noted by the actors must match this, which can be relied on only with
    // the single worker started above.
    for (int32_t island : runtime->islandOrder)
        expected.insert(expected.end(), size_t(islandSizes[size_t(island)]), island);
    EXPECT_EQ(IslandProbeActor::stepIslands, expected);
    ExpectScratchEmpty();
}

// The first step makes six islands, then one huge reach for all joins them into one. The five
// entries left over must not be handed out as work.
TEST_F(RuntimePhysicsTest, EmptyIslandsLeftFromAnEarlierStepAreDropped)
{
    for (int32_t i = 0; i < 6; ++i)
        AddCube(float(i) * 10.0f);
    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_EQ(runtime->islandOrder.count, 6);
    for (IslandProbeActor* probe : probes)
        probe->reach = Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(60, 1, 1));
    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_EQ(runtime->islands.count, 6) << "never shrunk";
    ASSERT_EQ(runtime->islandOrder.count, 1);
    // The first actor is the earliest member, so the joined island is number 0.
    EXPECT_EQ(runtime->islandOrder[0], 0);
    for (IslandProbeActor* probe : probes)
        EXPECT_EQ(probe->islandIndex, 0);
}

TEST_F(RuntimePhysicsTest, OneMovedMemberWakesItsWholeIsland)
{
    // Islands: {still, still}, {moving, still}, {NaN position}.
    IslandProbeActor* calm[2] = {AddCube(0.0f), AddCube(0.5f)};
    // The two stand half a unit apart and overlap, while the next group is about 10 units away, so
    // each group stays an island of its own.
    IslandProbeActor* mixed[2] = {AddCube(10.0f), AddCube(10.5f)};
    IslandProbeActor* lost = AddCube(20.0f);
    mixed[0]->stepMove = Geom::Vec3(0, 0, 0.25f);
    // A NaN is not equal even to itself, so comparing the start and end positions finds a change
    // although this actor is given no move.
    lost->movement.origin.x = std::numeric_limits<float>::quiet_NaN();
    // All start asleep, so a flag that is false afterwards was cleared by the step.
    for (IslandProbeActor* probe : probes)
        probe->sleeping = true;

    runtime->TickPhysics(kPhysicsTestStep);
    EXPECT_TRUE(calm[0]->sleeping && calm[1]->sleeping) << "ended where they started";
    // The second of the pair did not move itself; it is awake because its neighbour moved.
    EXPECT_FALSE(mixed[0]->sleeping || mixed[1]->sleeping);
    EXPECT_FALSE(lost->sleeping) << "a NaN coordinate counts as moved";
    EXPECT_EQ(calm[0]->islandIndex, 0);
    EXPECT_EQ(mixed[1]->islandIndex, 1);
    EXPECT_EQ(lost->islandIndex, 2);
}

TEST_F(RuntimePhysicsTest, TheSharedTreeTakesTheMovedBoundsAfterTheStep)
{
    IslandProbeActor* mover = AddCube(0.0f);
    AddCube(30.0f);
    runtime->trace.UpdateTree();
    // Stops the test here, since the slot is used below as an index into the tree's nodes.
    ASSERT_GE(mover->treeSlot, 0);
    mover->stepMove = Geom::Vec3(3, 0, 0);
    runtime->TickPhysics(kPhysicsTestStep);
    // Asks for containment, not equality, so a node box larger than the actor's bounds passes too.
    EXPECT_TRUE(runtime->trace.actorTree.nodes[mover->treeSlot].box.ContainsBox(mover->GetSweptBounds()));
    EXPECT_GE(mover->islandTreeSlot, 0) << "its node in the island's private tree during the step";
}

TEST_F(RuntimePhysicsTest, PostedCallsRunIslandByIslandWhateverTheWorkers)
{
    // Ten islands of three, collected member by member across the islands
    // (actor m x 10 + k is member m of island k); every member posts from
    // its step.
    for (int32_t m = 0; m < 3; ++m)
        for (int32_t island = 0; island < 10; ++island)
            AddCube(float(island) * 10.0f + float(m) * 0.5f)->postInStep = true;
    // Actors 0, 10 and 20 form island 0, then 1, 11 and 21 island 1, and so on. All islands have
    // three members, so size does not decide and they are expected in rising number.
    std::vector<std::string> expected;
    for (int32_t island = 0; island < 10; ++island)
        for (int32_t m = 0; m < 3; ++m)
            expected.push_back(std::to_string(m * 10 + island) + " posted");
    for (int32_t workers : {1, 2, 8}) {
        SCOPED_TRACE(workers);
        JobSystem::Global()->Start(workers);
        // The list is static and the same actors are stepped once per worker count, so without
        // this the second round would also hold the calls of the first.
        IslandProbeActor::handled.clear();
        bool outside = false;
        runtime->TickPhysics(kPhysicsTestStep);
        EXPECT_EQ(IslandProbeActor::handled, expected);
        PostDeferredCall.Invoke(DeferredCall::FromLambda([&outside] { outside = true; }));
        EXPECT_EQ(queue.Pending(), 1) << "outside a step calls reach the host's queue at once";
        // The posted lambda refers to a local of this round, so it has to run before the round
        // ends.
        RunDeferredCalls.Invoke();
        EXPECT_TRUE(outside);
    }
}

// The island assignment alone, over actors outside any heap (ten thousand
// heap objects would each leave a name in the process-wide name table).
TEST_F(RuntimePhysicsTest, TenThousandActorsInAReversedChainFormOneIsland)
{
    // Boxes are added from the far end: 9999 to 10000 first, then 9998 to 9999, each touching only
    // its neighbours. One island therefore needs the join to carry through the whole chain.
    constexpr int32_t kCount = 10000;
    // Keeps the actors alive for the test, as no heap owns them.
    std::vector<Ref<Core::Object>> held;
    for (int32_t i = kCount - 1; i >= 0; --i) {
        auto* actor = static_cast<IslandProbeActor*>(ClassDesc::CreateInstance(IslandProbeActor::staticClass));
        held.emplace_back(actor);
        actor->reach = Geom::Box3(Geom::Vec3(float(i), 0, 0), Geom::Vec3(float(i) + 1.0f, 1, 1));
        // AssignIslands is called without TickPhysics, so the list is filled by hand: each actor
        // starts with its own position in physicsActors as its index.
        actor->islandIndex = runtime->physicsActors.count;
        runtime->physicsActors.Add(actor);
    }
    runtime->AssignIslands(kPhysicsTestStep);
    ASSERT_EQ(runtime->islandOrder.count, 1);
    // The member list can be read here because no step has run to empty it.
    EXPECT_EQ(runtime->islands[0].count, kCount);
    EXPECT_EQ(IslandIndices(), UnionFindIslands());
    EXPECT_EQ(IslandIndices(), std::vector<int32_t>(kCount, 0));
    // Also done by hand, as no step does it. The actors go away with held at the end of the test,
    // and the runtime must not keep pointers to them.
    runtime->islands[0].Clear();
    runtime->physicsActors.Clear();
}

TEST_F(RuntimePhysicsTest, ScatteredCrowdsGetTheUnionFindNumbering)
{
    // A fixed pseudo-random scatter of 3,000 boxes of varied size: many
    // islands of many sizes, numbered as a union-find over the same lists.
    uint32_t state = 12345;
    // The unsigned product wraps at 32 bits by definition, so the sequence is the same everywhere.
    // The upper 24 bits divided by 2^24 fit a float exactly and give a value from 0 to just under
    // 1.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < 3000; ++i) {
        const Geom::Vec3 lo(next() * 400.0f, next() * 400.0f, next() * 4.0f);
        const float size = 0.5f + next() * 6.0f;
        AddProbe(lo, lo + Geom::Vec3(size, size, size));
    }
    runtime->TickPhysics(kPhysicsTestStep);
    const std::vector<int32_t> found = IslandIndices();
    EXPECT_EQ(found, UnionFindIslands());
    // Numbers run from 0 without gaps, so the highest plus one is the count, which must equal the
    // islands handed out.
    const int32_t islandCount = *std::max_element(found.begin(), found.end()) + 1;
    // Guards the scatter itself: if nearly all boxes merged, the numbering would hardly be tested.
    EXPECT_GT(islandCount, 100);
    EXPECT_EQ(runtime->islandOrder.count, islandCount);
    for (IslandProbeActor* probe : probes)
        EXPECT_EQ(probe->steps.load(), 1);
    ExpectScratchEmpty();
}

TEST_F(RuntimePhysicsTest, TheFrameDriverStepsPhysicsAtAFixedRateAfterTheTick)
{
    IslandProbeActor* actor = AddCube(0.0f);
    RuntimeFrameDriver frames(*runtime);
    frames.physicsStep = 0.01f;
    frames.afterTick = [&] { EXPECT_EQ(actor->steps.load(), frames.physicsSteps); };
    frames.RunFrame(0.025f, 0.025f);                 // two steps, half a step banked
    EXPECT_EQ(actor->steps.load(), 2);
    // 0.025 holds two steps of 0.01 and leaves 0.005, half a step. The tolerance allows for
    // rounding in the remainder.
    EXPECT_NEAR(runtime->interpolationAlpha, 0.5f, 1e-3f);
    frames.RunFrame(0.0075f, 0.0075f);               // with the banked half: one step
    EXPECT_EQ(actor->steps.load(), 3);
    // 0.005 banked plus 0.0075 is 0.0125: one step, with 0.0025 or a quarter step left.
    EXPECT_NEAR(runtime->interpolationAlpha, 0.25f, 1e-3f);
    // One second would be a hundred steps. Four run, taking the count from 3 to 7, and nothing is
    // banked, so the alpha is exactly 0.
    frames.RunFrame(1.0f, 1.0f);                     // a stall: four steps, the rest dropped
    EXPECT_EQ(actor->steps.load(), 7);
    EXPECT_EQ(runtime->interpolationAlpha, 0.0f);
}

}  // namespace
