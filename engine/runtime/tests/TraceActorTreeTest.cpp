// The trace's actor tree on the fixture world: the rebuild from the map's
// actors, growth and removal between rebuilds (on the thread's override
// tree when one is set), and the collection queries.
#include <algorithm>

#include "engine/runtime/tests/TraceFixture.h"

using namespace TraceTest;

namespace {

// Places three capsules, a brush and one actor without a collision shape in the fixture world,
// builds the trace's actor tree and checks what the box and radius queries report. An actor's tree
// slot leads to a node, the node to a payload, and the payload back to the actor; updates and
// removals address actors by that slot. Between rebuilds boxes only grow and removed actors only
// lose their payload, so the tests compare node boxes as well as query results. Sets of actors are
// compared sorted by address, because the order of the results is not part of the contract.
class TraceActorTreeTest : public TraceWorldTest {
protected:
    // Shapes and the brush's local box have to be final before UpdateTree, because the rebuild
    // decides from them who enters the tree and under which box.
    void SetUp() override
    {
        TraceWorldTest::SetUp();
        near = AddCapsule(Geom::Vec3(10, 10, 2), 0.5f, 1.0f);
        middle = AddCapsule(Geom::Vec3(12, 10, 2), 0.5f, 1.0f);
        far = AddCapsule(Geom::Vec3(40, 40, 2), 0.5f, 1.0f);
        shapeless = AddCapsule(Geom::Vec3(11, 10, 2), 0.5f, 1.0f);
        shapeless->collision.shape = Engine::PhysActor::CS_NONE;
        brush = AddBrush(Geom::Vec3(30, 30, 2.5f), Geom::Vec3(0, 0, 0));
        brush->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.5f, -1.5f, -1.5f), Geom::Vec3(1.5f, 1.5f, 1.5f));
        trace->Setup();
        trace->UpdateTree();
    }

    std::vector<Engine::PhysActor*> InBox(const Geom::Box3& box, const Engine::Actor* excluded = nullptr)
    {
        Trace::ActorList found;
        trace->GetActorsInBox(box, found, excluded);
        std::vector<Engine::PhysActor*> sorted(found.begin(), found.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    // The sphere travels as one Vec4 with the radius in w. The result keeps the query's order, so
    // callers expecting more than one actor sort it first.
    std::vector<Engine::PhysActor*> InRadius(const Geom::Vec3& centre, float radius)
    {
        Trace::ActorList found;
        trace->GetActorsInRadius(Geom::Vec4(centre.x, centre.y, centre.z, radius), found, nullptr);
        return std::vector<Engine::PhysActor*>(found.begin(), found.end());
    }
    static std::vector<Engine::PhysActor*> Sorted(std::vector<Engine::PhysActor*> actors)
    {
        std::sort(actors.begin(), actors.end());
        return actors;
    }

    Engine::PhysActor* near = nullptr;
    Engine::PhysActor* middle = nullptr;
    Engine::PhysActor* far = nullptr;
    Engine::PhysActor* shapeless = nullptr;
    Engine::Brush* brush = nullptr;
};

const Geom::Box3 kEverywhere(Geom::Vec3(-100, -100, -100), Geom::Vec3(100, 100, 100));

TEST_F(TraceActorTreeTest, EveryTreeSlotNamesTheNodeHoldingItsActor)
{
    const MapTrace::ActorTree& tree = trace->actorTree;
    // Three capsules and the brush; the actor with CS_NONE gets no payload and keeps slot -1.
    EXPECT_EQ(tree.payloads.count, 4);
    for (Engine::PhysActor* actor : {near, middle, far, static_cast<Engine::PhysActor*>(brush)}) {
        ASSERT_GE(actor->treeSlot, 0);
        // The slot is a node index, not a payload index, so finding the actor takes two steps.
        const int32_t payload = tree.nodes[actor->treeSlot].payloadIndex;
        ASSERT_GE(payload, 0);
        EXPECT_EQ(tree.payloads[payload], actor);
        EXPECT_TRUE(tree.nodes[actor->treeSlot].box.ContainsBox(actor->GetSweptBounds()));
        EXPECT_EQ(actor->islandTreeSlot, -1);
    }
    EXPECT_EQ(shapeless->treeSlot, -1);
    EXPECT_EQ(InBox(kEverywhere), Sorted({near, middle, far, brush}));
    // The point (11, 10, 2) lies in the gap between near, which ends at x = 10.5, and middle,
    // which starts at 11.5, so only the shapeless actor could have been found there.
    EXPECT_TRUE(InRadius(shapeless->movement.origin, 0.0f).empty()) << "CS_NONE is never reported";
}

TEST_F(TraceActorTreeTest, CollectionQueriesTestEveryNodeAndDropTheExcludedActor)
{
    // A box around near and middle only; the brush's box by its own.
    EXPECT_EQ(InBox(Geom::Box3(Geom::Vec3(9, 9, 0), Geom::Vec3(13, 11, 4))), Sorted({near, middle}));
    EXPECT_EQ(InBox(Geom::Box3(Geom::Vec3(9, 9, 0), Geom::Vec3(13, 11, 4)), middle), Sorted({near}));
    // The query lies wholly inside the brush's box, which spans 28.5 to 31.5 in x and y, so
    // overlap is enough and the actor need not fit in the query.
    EXPECT_EQ(InBox(Geom::Box3(Geom::Vec3(29, 29, 2), Geom::Vec3(29.5f, 29.5f, 3))), Sorted({brush}));
    // Radius 0 finds the boxes holding the centre; the edge of near's box is 10.5.
    EXPECT_EQ(InRadius(Geom::Vec3(10.4f, 10, 2), 0.0f), std::vector<Engine::PhysActor*>{near});
    EXPECT_TRUE(InRadius(Geom::Vec3(10.6f, 10, 2), 0.0f).empty());
    // From 10.6 a radius of 0.2 reaches back to 10.4, past the edge at 10.5.
    EXPECT_EQ(InRadius(Geom::Vec3(10.6f, 10, 2), 0.2f), std::vector<Engine::PhysActor*>{near});
    // Both boxes are 0.5 away from the centre, well within the radius of 1.
    EXPECT_EQ(Sorted(InRadius(Geom::Vec3(11, 10, 2), 1.0f)), Sorted({near, middle}));
}

TEST_F(TraceActorTreeTest, ALoneActorFarFromTheQueryIsNotReported)
{
    // Changing the shape alone does not touch the tree; the actors leave it at the next rebuild.
    for (Engine::PhysActor* other : {near, middle, static_cast<Engine::PhysActor*>(brush)})
        other->collision.shape = Engine::PhysActor::CS_NONE;
    trace->UpdateTree();
    ASSERT_EQ(trace->actorTree.payloads.count, 1);
    // With a single payload there is no parent box that could turn the query away, so the actor's
    // own box has to be tested.
    EXPECT_TRUE(InBox(Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 1))).empty());
    EXPECT_TRUE(InRadius(Geom::Vec3(0, 0, 0), 5.0f).empty());
    EXPECT_EQ(InRadius(Geom::Vec3(40, 40, 2), 0.0f), std::vector<Engine::PhysActor*>{far});
}

TEST_F(TraceActorTreeTest, TheExcludedActorIsRemovedWhereverItOccurs)
{
    // A tree holding near three times, middle between them.
    BuildActorTree(trace->actorTree, {near, middle, near, far, near});
    Trace::ActorList found;
    // The query collects near three times. Removing just the first match, or skipping an element
    // after each removal, would leave one behind.
    trace->GetActorsInBox(kEverywhere, found, near);
    EXPECT_EQ(Sorted(std::vector<Engine::PhysActor*>(found.begin(), found.end())), Sorted({middle, far}));
}

TEST_F(TraceActorTreeTest, BoundsGrowUpToTheFirstAncestorThatHoldsThem)
{
    MapTrace::ActorTree& tree = trace->actorTree;
    const int32_t leaf = near->treeSlot;
    const int32_t parent = tree.nodes[leaf].parent;
    ASSERT_GE(parent, 0);
    // A step towards middle stays inside the parent (which holds both).
    const Geom::Box3 parentBefore = tree.nodes[parent].box;
    const Geom::Box3 rootBefore = tree.nodes[tree.root].box;
    // Moved by 1, near's box covers 10.5 to 11.5 in x, inside the 9.5 to 12.5 that near and middle
    // span together.
    Geom::Box3 stepped = tree.nodes[leaf].box;
    stepped.Translate(Geom::Vec3(1, 0, 0));
    ASSERT_TRUE(parentBefore.ContainsBox(stepped));
    trace->UpdateActorBounds(leaf, stepped);
    EXPECT_TRUE(tree.nodes[leaf].box.ContainsBox(stepped));
    // Exact equality shows that the climb stopped at the parent, which already held the new box,
    // and wrote nothing above it.
    EXPECT_EQ(tree.nodes[parent].box, parentBefore);
    EXPECT_EQ(tree.nodes[tree.root].box, rootBefore);
    // A jump above everything grows every node up to the root.
    const Geom::Box3 high(Geom::Vec3(10, 10, 50), Geom::Vec3(11, 11, 52));
    trace->UpdateActorBounds(leaf, high);
    for (int32_t node = leaf; node >= 0; node = tree.nodes[node].parent)
        EXPECT_TRUE(tree.nodes[node].box.ContainsBox(high)) << node;
    // The other actors all end far below z = 51, so near is found here only if every box on the
    // way down from the root grew.
    EXPECT_EQ(InRadius(Geom::Vec3(10.5f, 10.5f, 51), 0.0f), std::vector<Engine::PhysActor*>{near});
    // Negative slots do nothing.
    trace->UpdateActorBounds(-1, high);
    trace->RemoveActor(-1);
    EXPECT_EQ(InBox(kEverywhere).size(), 4u);
}

TEST_F(TraceActorTreeTest, ARemovedActorIsGoneButItsBoxStillCounts)
{
    MapTrace::ActorTree& tree = trace->actorTree;
    // Copied before the removal, to compare with the ancestors afterwards.
    const Geom::Box3 farBox = tree.nodes[far->treeSlot].box;
    trace->RemoveActor(far->treeSlot);
    EXPECT_EQ(InBox(kEverywhere), Sorted({near, middle, brush}));
    EXPECT_TRUE(InRadius(Geom::Vec3(40, 40, 2), 0.0f).empty());
    // Removal empties the node's payload but shrinks no box above it, so the tree stays valid and
    // merely looser until the next rebuild. The walk relies on far keeping its slot number.
    for (int32_t node = tree.nodes[far->treeSlot].parent; node >= 0; node = tree.nodes[node].parent)
        EXPECT_TRUE(tree.nodes[node].box.ContainsBox(farBox));
}

TEST_F(TraceActorTreeTest, WithAThreadTreeSetUpdatesGoThereAndCollectionsReadTheSharedTree)
{
    MapTrace::ActorTree island;
    // The island tree holds far alone, so its node 0 is far's node, while node 0 of the shared
    // tree belongs to a different tree with four actors.
    BuildActorTree(island, {far});
    const Geom::Box3 sharedBox = trace->actorTree.nodes[0].box;
    const Geom::Box3 high(Geom::Vec3(40, 40, 50), Geom::Vec3(41, 41, 52));
    MapTrace::SetThreadTree(&island);
    // The same slot number exists in both trees; the box checks below tell which one was written.
    trace->UpdateActorBounds(0, high);
    EXPECT_TRUE(island.nodes[0].box.ContainsBox(high));
    EXPECT_EQ(trace->actorTree.nodes[0].box, sharedBox);
    trace->RemoveActor(0);
    EXPECT_EQ(island.nodes[0].payloadIndex, -1);
    EXPECT_EQ(InBox(kEverywhere), Sorted({near, middle, far, brush})) << "collections read the shared tree";
    // The override points at a local tree, and leaving it set would give later traces on this
    // thread a dangling pointer.
    MapTrace::SetThreadTree(nullptr);
}

TEST_F(TraceActorTreeTest, WithoutAMapTheTreeIsEmpty)
{
    Trace bare;
    bare.UpdateTree();
    EXPECT_EQ(bare.actorTree.root, -1);
    Trace::ActorList found;
    // The list starts with an entry, so an empty result proves that the query cleared it even
    // though there was no tree to search.
    found.Add(near);
    bare.GetActorsInBox(kEverywhere, found, nullptr);
    EXPECT_TRUE(found.IsEmpty()) << "the output is emptied first";
}

}  // namespace
