// "Delete": selected polygons, whole brushes behind selected fragments, the
// marked actors, in the recorded order that undo relies on.
#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Checks what deleting a selection takes along, and that undo and redo bring the same state back.
// The tests start from a scene of two brushes and a CSG fragment linked to one of them, then
// select the fragment or mark an actor and delete. Actors are followed by pointer: this lookup
// tells whether one is still a child of the map package. The order of removal is checked by
// replaying the recorded actions one at a time.
bool InMapPackage(const EdMap& map, const Core::Object* object)
{
    return map.mapPackage->children.IndexOf(const_cast<Core::Object*>(object)) >= 0;
}

// Groups 3 and 4, each a brush of two squares with its actor linked; group
// 1 holds a CSG fragment cut from brush 4's second polygon.
struct BrushScene {
    Core::Object* brush3 = nullptr;
    Core::Object* brush4 = nullptr;
};

BrushScene MakeBrushes(EdMap& map)
{
    BrushScene scene;
    // A braced list is evaluated from left to right, so on a new map the loop sees 3 and then 4,
    // which the g == 3 test below relies on.
    for (int32_t g : {map.AddGroup(), map.AddGroup()}) {
        Fill(map, g, {BuiltSquare(float(g), 0), BuiltSquare(float(g), 1)});
        Core::Object* actor = map.AddActor(Name("Engine::Brush"), Vec3(0, 0, 0));
        static_cast<Engine::Brush*>(actor)->mapBrush = g;
        (g == 3 ? scene.brush3 : scene.brush4) = actor;
    }
    map.OptimizeBrushes(false);                  // links the actors to their groups
    EdPoly fragment = BuiltSquare(4, 1);
    fragment.flags |= PF_CSG;
    // The pair (4, 1) is how a delete that starts at the fragment finds the brush behind it.
    fragment.brushLinkGroup = 4;
    fragment.brushLinkPoly = 1;
    Fill(map, 1, {fragment});
    // Leaves no marks or selected polygons behind, so each test deletes just what it picks itself.
    map.UnselectAll();
    return scene;
}

TEST_F(MapTest, DeletingAFragmentDeletesItsBrush)
{
    const BrushScene scene = MakeBrushes(*map);
    // The delete goes from the fragment to group 4 and from there to its actor, so this link has
    // to be in place first.
    ASSERT_EQ(map->groups[4]->actor.Get(), scene.brush4);
    std::vector<size_t> notified;
    map->onActorSelectionChanged.BindLambda(
        [&notified](const Array<Core::Object*>& marked) { notified.push_back(size_t(marked.count)); });
    // The fragment was added behind the world box faces, so its index equals their number.
    map->selection.Add(EdPolyRef{1, kWorldBoxFaceCount});

    map->DeleteSelection(false);
    EXPECT_EQ(LastStepName(), "Delete");
    EXPECT_EQ(map->groups.count, 5);             // group 4 stays, empty
    EXPECT_EQ(map->groups[4]->polys.count, 0);
    EXPECT_EQ(map->groups[3]->polys.count, 2);
    EXPECT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount);
    EXPECT_FALSE(InMapPackage(*map, scene.brush4));
    EXPECT_TRUE(InMapPackage(*map, scene.brush3));
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_TRUE(map->selectionBounds.IsEmpty());
    EXPECT_EQ(scene.brush3->flags & Core::Object::kFlagMarked, 0u);
    // The whole delete notifies once, with nothing marked any more, and not once for each object
    // removed.
    EXPECT_EQ(notified, std::vector<size_t>{0});

    Stack().Undo();
    EXPECT_EQ(map->groups[4]->polys.count, 2);
    EXPECT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount + 1);
    EXPECT_TRUE(InMapPackage(*map, scene.brush4));
}

// Undo and redo keep each brush group linked to the actor that names it,
// so a fragment deleted again after the undo still takes its brush along.
TEST_F(MapTest, UndoAndRedoOfADeleteKeepTheBrushLinkedToItsGroup)
{
    const BrushScene scene = MakeBrushes(*map);
    map->selection.Add(EdPolyRef{1, kWorldBoxFaceCount});
    map->DeleteSelection(false);
    // The emptied group stays in the map, so it has to let go of the actor that was removed.
    ASSERT_EQ(map->groups[4]->actor.Get(), nullptr);

    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(map->groups[4]->actor.Get(), scene.brush4);
    EXPECT_EQ(map->groups[3]->actor.Get(), scene.brush3);
    ASSERT_TRUE(Stack().Redo());
    EXPECT_EQ(map->groups[4]->actor.Get(), nullptr);
    EXPECT_EQ(map->groups[3]->actor.Get(), scene.brush3);

    ASSERT_TRUE(Stack().Undo());
    // The first delete emptied the selection, so the restored fragment is selected again. It
    // reaches brush 4 just if the undo brought back both its link and the group's actor.
    map->selection.Add(EdPolyRef{1, kWorldBoxFaceCount});
    map->DeleteSelection(false);
    EXPECT_EQ(map->groups[4]->polys.count, 0);
    EXPECT_FALSE(InMapPackage(*map, scene.brush4));
}

TEST_F(MapTest, DeletingAMarkedBrushActorDeletesItsPolygons)
{
    const BrushScene scene = MakeBrushes(*map);
    // No polygon is selected here: the delete has to find group 3 from the marked actor.
    map->SelectActor(scene.brush3, false);
    map->DeleteSelection(false);
    EXPECT_EQ(map->groups[3]->polys.count, 0);
    EXPECT_EQ(map->groups[4]->polys.count, 2);
    EXPECT_FALSE(InMapPackage(*map, scene.brush3));
    EXPECT_TRUE(InMapPackage(*map, scene.brush4));
}

// The state after each action of the last step, redone one at a time.
struct DeleteState {
    std::vector<int32_t> tags;                   // of group 0
    int32_t actors;
    // Lets whole vectors of states be compared at once; the stream operator below prints them when
    // they differ.
    bool operator==(const DeleteState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DeleteState& s)
{
    out << "tags";
    for (int32_t t : s.tags)
        out << " " << t;
    return out << ", actors " << s.actors;
}

TEST_F(MapTest, DeleteOrderIsPolygonsDescendingThenActorsLastToFirst)
{
    Core::Object* first = map->AddActor(Name("Engine::Light"), Vec3(0, 0, 0));
    Core::Object* second = map->AddActor(Name("Engine::Light"), Vec3(1, 0, 0));
    for (int32_t i = 0; i < 5; ++i) {
        EdPoly square = BuiltSquare(float(i), 0);
        // The tag repeats the starting index, so the list of tags shows which polygons are left
        // after others have moved up.
        square.tag = i;
        Fill(*map, 0, {square});
    }
    map->selection.Add(EdPolyRef{0, 1});
    map->selection.Add(EdPolyRef{0, 3});
    first->flags |= Core::Object::kFlagMarked;
    second->flags |= Core::Object::kFlagMarked;
    map->DeleteSelection(false);
    EXPECT_EQ(TagsOf(*map->groups[0]), (std::vector<int32_t>{0, 2, 4}));

    UndoStack& stack = Stack();
    // Fetched before the undo, while the step is still the newest on the stack.
    const UndoStep* step = stack.GetStep(stack.GetCount() - 1);
    stack.Undo();
    std::vector<DeleteState> states;
    // The actions are run by hand because a redo on the stack would run them all before the state
    // could be looked at.
    for (UndoAction* action : step->actions) {
        action->Redo(&map->history);
        states.push_back({TagsOf(*map->groups[0]), map->mapPackage->children.count});
    }
    // The replay has removed both lights again, so adding 2 gives the count before the delete.
    const int32_t actors = map->mapPackage->children.count + 2;
    // Polygon 3 goes before polygon 1. Removing the higher index first leaves the lower one valid;
    // the other way round, polygon 3 would have moved to index 2.
    EXPECT_EQ(states, (std::vector<DeleteState>{{{0, 1, 2, 4}, actors},
                                                {{0, 2, 4}, actors},
                                                {{0, 2, 4}, actors - 1},
                                                {{0, 2, 4}, actors - 2}}));
    EXPECT_EQ(map->mapPackage->children.IndexOf(first), -1);
    EXPECT_EQ(map->mapPackage->children.IndexOf(second), -1);
}

TEST_F(MapTest, DeleteWithoutAStepOfItsOwn)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0)});
    map->history.BeginStep(String("Build geometry"));
    map->selection.Add(EdPolyRef{0, 0});
    // The outer step is still open, so the delete records into it. The count stays at 0 until that
    // step ends, and one undo then covers both.
    map->DeleteSelection(true);
    EXPECT_TRUE(map->history.IsRecording());
    EXPECT_EQ(StepCount(), 0);
    map->history.EndStep();
    EXPECT_EQ(StepCount(), 1);
    EXPECT_EQ(LastStepName(), "Build geometry");
    EXPECT_EQ(map->groups[0]->polys.count, 1);
}

}  // namespace
