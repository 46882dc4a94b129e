// Adding polygons and actors, and the selection: brush-group mates, CSG
// fragments and their brush polygons, toggling, actor marks, bounds and centre.
#include "engine/editor/tests/EdMapTestSupport.h"

#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"

namespace {

using namespace EdMapTest;

// A new map has groups 0 to 2, so 3 is the first index out of range, and -1 wraps to the largest
// unsigned value. Both are refused before a step is opened or a polygon stored.
TEST_F(MapTest, AddPolyChecksTheGroupAndRecordsOneStep)
{
    EXPECT_FALSE(map->AddPoly(3, Square(0, 0), true));
    EXPECT_FALSE(map->AddPoly(uint32_t(-1), Square(0, 0), true));
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(map->groups[0]->polys.count, 0);

    const EdPoly square = Square(0, 0);
    EXPECT_TRUE(map->AddPoly(0, square, true));
    EXPECT_EQ(StepCount(), 1);
    EXPECT_EQ(LastStepName(), "Add poly");
    ASSERT_EQ(map->groups[0]->polys.count, 1);
    EXPECT_EQ(map->groups[0]->bounds.maxv, Geom::Vec3(1, 1, 0));

    // Inside a caller's step nothing of its own is recorded.
    map->history.BeginStep(String("Build geometry"));
    // With false the caller's step covers the change: two polygons raise the step count by one,
    // and the single Undo below takes both away, from 3 polygons back to 1.
    EXPECT_TRUE(map->AddPoly(0, Square(2, 0), false));
    EXPECT_TRUE(map->AddPoly(0, Square(4, 0), false));
    map->history.EndStep();
    EXPECT_EQ(StepCount(), 2);
    EXPECT_EQ(LastStepName(), "Build geometry");
    EXPECT_EQ(map->groups[0]->polys.count, 3);
    Stack().Undo();
    EXPECT_EQ(map->groups[0]->polys.count, 1);
}

class SelectionTest : public MapTest {
protected:
    // Group 3 is a brush group: polygons 0 to 3 with brushGroup 5, 5, 7, 5.
    // Group 1 gets three fragments of brush polygon (3, 1) and one of (3, 2).
    void SetUp() override
    {
        // The base creates the map, so it has to run before anything here touches it.
        MapTest::SetUp();
        brush = map->AddGroup();
        map->groups[brush]->flags = kBrushCsgGroup;
        const int32_t brushGroups[] = {5, 5, 7, 5};
        for (int32_t i = 0; i < 4; ++i) {
            EdPoly poly = Square(float(i * 2), 0);
            poly.brushGroup = brushGroups[i];
            Fill(*map, brush, {poly});
        }
        for (int32_t i = 0; i < 4; ++i) {
            EdPoly fragment = Square(float(i * 2), 5);
            fragment.brushLinkGroup = brush;
            // The world box takes polygons 0 to 5 of group 1, so the fragments are (1, 6), (1, 7)
            // and (1, 8), linked to (brush, 1), and (1, 9), linked to (brush, 2).
            fragment.brushLinkPoly = i < 3 ? 1 : 2;
            Fill(*map, 1, {fragment});
        }
        // Bound last, so that the record starts with the test's own selections.
        map->onPolygonSelected.BindLambda([this](int32_t g, EdPoly* p) { selected.push_back({g, p}); });
    }
    // One call of onPolygonSelected, kept in the order the calls arrive.
    struct SelectedCall {
        int32_t group;
        EdPoly* poly;
    };
    int32_t brush = 0;
    std::vector<SelectedCall> selected;
};

// The polygon asked for enters the selection first, then its mates in index order: 1, then 0 and
// 3, which share brushGroup 5. Polygon 2 has brushGroup 7 and stays out.
TEST_F(SelectionTest, BrushGroupMatesComeAlongUnlessKeptApart)
{
    EXPECT_TRUE(map->SelectPolygon(uint32_t(brush), 1, false));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{brush, 1}, {brush, 0}, {brush, 3}}));
    ASSERT_EQ(selected.size(), 3u);
    for (const SelectedCall& call : selected) {
        EXPECT_EQ(call.group, brush);
        EXPECT_EQ(call.poly, &map->groups[brush]->polys[1]);   // the polygon asked for, also for its mates
    }
    EXPECT_EQ(map->selectionBounds.minv, Geom::Vec3(0, 0, 0));
    // Polygon 3 is the square from x = 6 to 7, so the box covers the mates as well as the polygon
    // asked for.
    EXPECT_EQ(map->selectionBounds.maxv, Geom::Vec3(7, 1, 0));

    map->ClearPolygonSelection();
    // Any mate that still came along would show up in the exact comparison below; the option is
    // read on each call, so it takes effect without rebuilding the groups.
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    EXPECT_TRUE(map->SelectPolygon(uint32_t(brush), 1, false));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{brush, 1}}));
}

// The order is the fragment asked for, then the other fragments of the same brush polygon by
// index, then the brush polygon itself.
TEST_F(SelectionTest, FragmentBringsItsSiblingsAndItsBrushPolygon)
{
    // The option holds back brush-group mates only. Links between fragments and their brush
    // polygon are followed all the same, while (brush, 0) and (brush, 3) stay out.
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    EXPECT_TRUE(map->SelectPolygon(1, 7, false));        // the second fragment of (brush, 1)
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{1, 7}, {1, 6}, {1, 8}, {brush, 1}}));

    map->ClearPolygonSelection();
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 0;
    EXPECT_TRUE(map->SelectPolygon(1, 9, false));        // the fragment of (brush, 2), brushGroup 7 alone
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{1, 9}, {brush, 2}}));

    // The brush polygon brings its brush-group mates along.
    map->ClearPolygonSelection();
    EXPECT_TRUE(map->SelectPolygon(1, 8, false));
    EXPECT_EQ(SelectionOf(*map),
              (std::vector<EdPolyRef>{{1, 8}, {1, 6}, {1, 7}, {brush, 1}, {brush, 0}, {brush, 3}}));
    // A link into a brush group ends there even when the brush polygon links on.
    map->groups[brush]->polys[1].brushLinkGroup = 0;
    map->groups[brush]->polys[1].brushLinkPoly = 0;
    // Gives the link set above a real polygon to lead to. Without it (0, 0) could not be selected
    // in any case, and the check below would say nothing.
    Fill(*map, 0, {Square(30, 30)});
    map->ClearPolygonSelection();
    EXPECT_TRUE(map->SelectPolygon(1, 6, false));
    EXPECT_FALSE(map->selection.Contains(EdPolyRef{0, 0}));
}

// Without toggle a second call on a selected polygon leaves the selection as it is and sends no
// further notification. With toggle it takes the polygon out, and the selection box is emptied
// with it.
TEST_F(SelectionTest, ToggleDecidesWhetherASelectedPolygonLeaves)
{
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    map->SelectPolygon(uint32_t(brush), 0, false);
    map->SelectPolygon(uint32_t(brush), 0, false);
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{brush, 0}}));
    EXPECT_EQ(selected.size(), 1u);
    map->SelectPolygon(uint32_t(brush), 0, true);
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_TRUE(map->selectionBounds.IsEmpty());
}

TEST_F(SelectionTest, IndicesOutOfRangeChangeNothing)
{
    struct Case {
        uint32_t group, poly;
    };
    // In order: one past the last group, a wrapped -1, a valid group without polygons, one past
    // the brush group's last polygon, and a wrapped -1 as polygon. Both calls must return false
    // without reading the arrays.
    const Case cases[] = {{3 + 1, 0}, {uint32_t(-1), 0}, {0, 0}, {uint32_t(brush), 4}, {uint32_t(brush), uint32_t(-1)}};
    for (const Case& c : cases) {
        EXPECT_FALSE(map->SelectPolygon(c.group, c.poly, false));
        EXPECT_FALSE(map->UnselectPolygon(c.group, c.poly, false));
    }
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_FALSE(map->UnselectPolygon(uint32_t(brush), 0, false));   // valid but not selected
}

// Group 0 is no brush group, so the chain goes on from (0, 1) to its own link, which names (0, 0)
// again. That polygon is already selected, and the chain has to end there or it would go round for
// ever.
TEST_F(SelectionTest, LinkCycleEndsTheChain)
{
    // Two fragments outside brush groups naming each other.
    EdPoly a = Square(0, 9);
    EdPoly b = Square(2, 9);
    a.brushLinkGroup = 0;
    a.brushLinkPoly = 1;
    b.brushLinkGroup = 0;
    b.brushLinkPoly = 0;
    b.brushGroup = 9;
    Fill(*map, 0, {a, b});
    EXPECT_TRUE(map->SelectPolygon(0, 0, false));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}, {0, 1}}));
}

TEST_F(SelectionTest, LastPolygonOfAMarkedBrushClearsTheMarkAndNotifies)
{
    Core::Object* actor = map->AddActor(Name("Engine::Brush"), Geom::Vec3(0, 0, 0));
    // Adding the light takes the mark off the brush actor and puts it on the light, which is why
    // the brush is marked again by hand below.
    Core::Object* light = map->AddActor(Name("Engine::Light"), Geom::Vec3(3, 4, 5));
    ASSERT_TRUE(actor && light);
    // The actor names its group by index, but the group has no pointer back yet. OptimizeBrushes
    // sets it, and the unselect needs it to find the actor whose mark is to be cleared.
    static_cast<Engine::Brush*>(actor)->mapBrush = brush;
    map->OptimizeBrushes(false);                         // links the actor to its group
    ASSERT_EQ(map->groups[brush]->actor.Get(), actor);
    actor->flags |= Core::Object::kFlagMarked;

    std::vector<std::vector<Core::Object*>> notified;
    // The handler copies the list, so that the marked actors can be compared after the call has
    // ended.
    map->onActorSelectionChanged.BindLambda([&notified](const Array<Core::Object*>& marked) {
        notified.emplace_back(marked.begin(), marked.end());
    });
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    map->SelectPolygon(uint32_t(brush), 0, false);
    map->SelectPolygon(uint32_t(brush), 1, false);
    EXPECT_TRUE(map->UnselectPolygon(uint32_t(brush), 0, false));
    EXPECT_TRUE(notified.empty());                       // one polygon of the group still selected
    // No polygon of the group is selected any more, so the brush actor loses its mark, and one
    // notification lists the actors that remain marked.
    EXPECT_TRUE(map->UnselectPolygon(uint32_t(brush), 1, false));
    EXPECT_EQ(actor->flags & Core::Object::kFlagMarked, 0u);
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0], std::vector<Core::Object*>{light});   // the one still marked
    // The marked light is no brush: its origin is the selection box.
    EXPECT_EQ(map->selectionBounds.minv, Geom::Vec3(3, 4, 5));
    EXPECT_EQ(map->selectionBounds.maxv, Geom::Vec3(3, 4, 5));
}

TEST_F(SelectionTest, BoundsTakeMarkedActorsButNoBrushes)
{
    Core::Object* light = map->AddActor(Name("Engine::Light"), Geom::Vec3(-3, 20, 1));
    Core::Object* mover = map->AddActor(Name("Engine::Mover"), Geom::Vec3(100, 100, 100));
    // Adding the mover unmarked the light, so it is marked again here. The next call, with true,
    // leaves the light marked, as its origin in the box below shows.
    map->SelectActor(light, false);
    map->SelectActor(mover, true);
    map->SelectPolygon(uint32_t(brush), 2, false);
    // Polygon 2 covers x 4 to 5 and y 0 to 1 at z = 0, and the light lies at (-3, 20, 1). Together
    // they give (-3, 0, 0) to (5, 20, 1), with its middle at (1, 10, 0.5). The mover's origin at
    // 100 on each axis adds nothing.
    EXPECT_EQ(map->selectionBounds.minv, Geom::Vec3(-3, 0, 0));
    EXPECT_EQ(map->selectionBounds.maxv, Geom::Vec3(5, 20, 1));
    EXPECT_EQ(map->SelectionCenter(), Geom::Vec3(1, 10, 0.5f));

    map->UnselectAll();
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_TRUE(map->selectionBounds.IsEmpty());
    EXPECT_EQ(light->flags & Core::Object::kFlagMarked, 0u);
    EXPECT_EQ(mover->flags & Core::Object::kFlagMarked, 0u);
}

TEST_F(SelectionTest, CentreInVertexModesIsTheMeanOfSelectedVertices)
{
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    map->SelectPolygon(uint32_t(brush), 0, false);
    map->SelectPolygon(uint32_t(brush), 2, false);
    map->editState.SetEditMode(EdMapEditState::kModeVertices);
    // With nothing to average the result is the origin, not a division by a count of zero.
    EXPECT_EQ(map->SelectionCenter(), Geom::Vec3(0, 0, 0));   // no vertex selected
    map->groups[brush]->polys[0].verts[0].flags |= EV_SELECTED;   // (0, 1, 0)
    map->groups[brush]->polys[2].verts[2].flags |= EV_SELECTED;   // (5, 0, 0)
    // If this vertex counted, the mean would move away from the expected point. Only (0, 1, 0) and
    // (5, 0, 0) may enter: x = 5 / 2 and y = 1 / 2.
    map->groups[brush]->polys[1].verts[1].flags |= EV_SELECTED;   // not a selected polygon
    EXPECT_EQ(map->SelectionCenter(), Geom::Vec3(2.5f, 0.5f, 0));
    map->editState.SetEditMode(EdMapEditState::kModeEdges);
    EXPECT_EQ(map->SelectionCenter(), Geom::Vec3(2.5f, 0.5f, 0));
    map->editState.SetEditMode(EdMapEditState::kModePolygons);
    // The two selected squares span x 0 to 5 and y 0 to 1, so the middle of their box is the same
    // point.
    EXPECT_EQ(map->SelectionCenter(), Geom::Vec3(2.5f, 0.5f, 0));   // the box centre here too
}

TEST_F(MapTest, AddActorNamesSelectsAndRecords)
{
    // An unknown class name gives null and leaves no trace, neither a step nor a child of the
    // package.
    EXPECT_EQ(map->AddActor(Name("Engine::NoSuchThing"), Geom::Vec3(0, 0, 0)), nullptr);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(map->mapPackage->children.count, 0);

    int32_t notifications = 0;
    map->onActorSelectionChanged.BindLambda([&notifications](const Array<Core::Object*>&) { ++notifications; });
    Core::Object* first = map->AddActor(Name("Engine::Light"), Geom::Vec3(1, 2, 3));
    Core::Object* second = map->AddActor(Name("Engine::Light"), Geom::Vec3(4, 5, 6));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->name, second->name);
    // The name is the class name with a number appended, counted up so that two actors of one
    // class differ.
    EXPECT_STREQ(first->name.ToString().CStr(), "Engine::Light0");
    EXPECT_STREQ(second->name.ToString().CStr(), "Engine::Light1");
    EXPECT_EQ(first->flags & Core::Object::kFlagMarked, 0u);
    EXPECT_NE(second->flags & Core::Object::kFlagMarked, 0u);
    // The mark moves from the first actor to the second without a call to onActorSelectionChanged;
    // a listener that tracks marks does not hear of actors being added.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(static_cast<Engine::Actor*>(second)->origin, Geom::Vec3(4, 5, 6));
    ASSERT_EQ(map->mapPackage->children.count, 2);
    EXPECT_EQ(map->mapPackage->children[1], second);
    EXPECT_EQ(second->outer, map->mapPackage.Get());
    EXPECT_EQ(second->package, map->mapPackage.Get());
    EXPECT_EQ(StepCount(), 2);
    EXPECT_EQ(LastStepName(), "Add Engine::Light");

    Stack().Undo();
    EXPECT_EQ(map->mapPackage->children.count, 1);
    // Undo detaches the actor from the package but must not destroy it: it is read here, and Redo
    // puts the same object back at the same place.
    EXPECT_EQ(second->package, nullptr);
    Stack().Redo();
    EXPECT_EQ(map->mapPackage->children[1], second);
}

TEST_F(MapTest, RestorePreviewPutsBackupsInPlace)
{
    Fill(*map, 0, {Square(0, 0), Square(2, 0)});
    Core::Object* light = map->AddActor(Name("Engine::Light"), Geom::Vec3(1, 1, 1));
    auto* actor = static_cast<Engine::Actor*>(light);
    // The backups differ on purpose from what the map holds, so that each value found after the
    // restore can only have come from its backup: a polygon by reference, bounds by group index,
    // an actor with origin and angles.
    map->previewPolys.FindOrAdd(EdPolyRef{0, 1}).Value() = Square(9, 9);
    map->previewGroupBounds.FindOrAdd(0).Value() = Geom::Box3(Geom::Vec3(-1, -1, -1), Geom::Vec3(1, 1, 1));
    map->previewActors.Add(EdMap::PreviewActor{Geom::Vec3(7, 7, 7), Geom::Vec3(90, 0, 0), Ref<Core::Object>(light)});
    actor->origin = Geom::Vec3(0, 0, 0);
    map->RestorePreview();
    EXPECT_EQ(map->groups[0]->polys[1].verts[0].pos, Geom::Vec3(9, 10, 0));
    EXPECT_EQ(map->groups[0]->bounds.minv, Geom::Vec3(-1, -1, -1));
    EXPECT_EQ(actor->origin, Geom::Vec3(7, 7, 7));
    EXPECT_EQ(actor->angles, Geom::Vec3(90, 0, 0));
    EXPECT_TRUE(map->previewPolys.IsEmpty() && map->previewGroupBounds.IsEmpty() && map->previewActors.IsEmpty());
    // No polygon is selected, and AddActor left the light marked, so its restored origin alone
    // forms the box. The box must be computed after the actors are put back.
    EXPECT_EQ(map->selectionBounds.minv, Geom::Vec3(7, 7, 7));   // the marked light's new place
}

// Inside an undo step a deleted polygon can still be named by the selection
// and by a preview backup until the step ends: bounds, centre and the preview
// restore pass over such entries instead of reading past the group.
TEST_F(MapTest, EntriesNamingNoPolygonArePassedOver)
{
    Fill(*map, 0, {Square(0, 0), Square(2, 0)});
    map->SelectPolygon(0, 0, false);
    map->SelectPolygon(0, 1, false);
    map->previewPolys.FindOrAdd(EdPolyRef{0, 1}).Value() = Square(9, 9);
    map->previewGroupBounds.FindOrAdd(42).Value() = Geom::Box3(Geom::Vec3(-1, -1, -1), Geom::Vec3(1, 1, 1));
    // Removes the polygon directly, so the selection and the preview backup both still name (0,
    // 1). The bounds backup for group 42 never had a group at all.
    map->groups[0]->polys.RemoveAt(1);

    map->RestorePreview();
    // The backup of a polygon that is gone is dropped, not put back, and polygon 0 must not
    // receive it in its place.
    EXPECT_EQ(map->groups[0]->polys.count, 1);
    EXPECT_EQ(map->groups[0]->polys[0].verts[0].pos, Square(0, 0).verts[0].pos);
    EXPECT_EQ(map->selectionBounds.minv, map->groups[0]->polys[0].bounds.minv);
    EXPECT_EQ(map->selectionBounds.maxv, map->groups[0]->polys[0].bounds.maxv);

    map->groups[0]->polys[0].verts[0].flags |= EV_SELECTED;
    map->editState.SetEditMode(EdMapEditState::kModeVertices);
    // The mean of a single vertex is the vertex itself; the entry for (0, 1) adds neither a
    // position nor to the count.
    EXPECT_EQ(map->SelectionCenter(), map->groups[0]->polys[0].verts[0].pos);
}

}  // namespace
