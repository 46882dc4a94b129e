// "Select all" in every edit mode, as one table of cases.
#include <functional>

#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// The object must not be null. The scene's pointers stay null unless a case's arrange fills them,
// so only checks that follow MakeScene may pass them here.
bool IsMarkedActor(const Core::Object* object)
{
    return (object->flags & Core::Object::kFlagMarked) != 0;
}

// One entry per vertex, in vertex order, so a check can compare with a literal pattern: {false,
// true, false, false} means that vertex 1 alone is selected.
std::vector<bool> SelectedVertices(const EdPoly& poly)
{
    std::vector<bool> out;
    for (const EdVertex& v : poly.verts)
        out.push_back(v.IsSelected());
    return out;
}

// Group 0: two squares and an empty polygon; group 1: the world box and one
// fragment; group 2 (reserved): a square; group 3: a square. A light far
// away and a brush actor, the light marked last by AddActor.
struct SelectAllScene {
    Core::Object* light = nullptr;
    Core::Object* brushActor = nullptr;
};

// Expects a fresh map. Fill appends, so the world box keeps polygons 0 to 5 of group 1 and the
// fragment becomes (1, 6). AddGroup gives 3 there, the index kEverySelectable counts on.
SelectAllScene MakeScene(EdMap& map)
{
    // The actors first: the end of their steps would delete the empty polygon.
    SelectAllScene scene;
    scene.brushActor = map.AddActor(Name("Engine::Brush"), Vec3(0, 0, 0));
    scene.light = map.AddActor(Name("Engine::Light"), Vec3(100, 100, 100));
    Fill(map, 0, {BuiltSquare(0, 0), EdPoly(), BuiltSquare(2, 0)});
    Fill(map, 1, {BuiltSquare(0, 3)});
    Fill(map, 2, {BuiltSquare(50, 50)});
    Fill(map, map.AddGroup(), {BuiltSquare(0, -4)});
    return scene;
}

struct SelectAllCase {
    const char* name;
    int32_t mode;
    // May be empty, in which case the map is used as SetUp left it. The check has no such test
    // around its call, so every case must supply one.
    std::function<void(EdMap&, SelectAllScene&)> arrange;
    int32_t calls;
    std::function<void(EdMap&, SelectAllScene&)> check;
};

// Ordered by group, then polygon, since the comparison is between vectors. The empty polygon (0,
// 1) belongs to the result; the six world box polygons of group 1 and all of group 2 do not.
const std::vector<EdPolyRef> kEverySelectable{{0, 0}, {0, 1}, {0, 2}, {1, 6}, {3, 0}};

// The box follows from the four selectable squares: the one at (2, 0) reaches x = 3, the one at
// (0, 3) reaches y = 4, and the one at (0, -4) gives the lower y.
void ExpectEverythingSelected(EdMap& map, SelectAllScene& scene)
{
    EXPECT_EQ(SelectionOf(map), kEverySelectable);
    EXPECT_TRUE(IsMarkedActor(scene.light));
    EXPECT_TRUE(IsMarkedActor(scene.brushActor));
    // Polygons only: the light's origin stays out of the box.
    EXPECT_EQ(map.selectionBounds, Geom::Box3(Vec3(0, -4, 0), Vec3(3, 4, 0)));
}

// Polygon (0, 0) selected; a vertex of the unselected (0, 2) selected.
void SelectOnePolygonAndAStrayVertex(EdMap& map, SelectAllScene&)
{
    // Also takes the mark off the light that AddActor left on it, which is why the mode 4 case can
    // expect the light unmarked.
    map.UnselectAll();
    map.selection.Add(EdPolyRef{0, 0});
    map.groups[0]->polys[2].verts[1].flags |= EV_SELECTED;
}

void ExpectNoVertexSelected(EdMap& map)
{
    for (const Ref<EdBrush>& group : map.groups)
        for (const EdPoly& poly : group->polys)
            EXPECT_FALSE(poly.HasSelectedVertex());
}

const SelectAllCase kSelectAllCases[] = {
    {"a new map selects nothing", 1, nullptr, 1,
     [](EdMap& map, SelectAllScene&) {
         // The new map already holds the world box, so an empty result shows that its polygons are
         // passed over.
         EXPECT_TRUE(map.selection.IsEmpty());
         EXPECT_TRUE(map.selectionBounds.IsEmpty());
     }},
    {"mode 1 selects every polygon but the reserved ones, and every actor", 1,
     [](EdMap& map, SelectAllScene& scene) { scene = MakeScene(map); }, 1, ExpectEverythingSelected},
    {"mode 0 does the same", 0, [](EdMap& map, SelectAllScene& scene) { scene = MakeScene(map); }, 1,
     ExpectEverythingSelected},
    {"a handler that selects during the unselect stops it", 1,
     [](EdMap& map, SelectAllScene& scene) {
         scene = MakeScene(map);
         // The light is still marked, so the unselect has a mark to clear and calls this handler.
         // The handler refills the emptied selection, and SelectAll, finding it no longer empty,
         // adds nothing more.
         map.onActorSelectionChanged.BindLambda([&map](const Array<Core::Object*>&) {
             if (map.selection.IsEmpty())
                 map.selection.Add(EdPolyRef{0, 2});
         });
     },
     1,
     [](EdMap& map, SelectAllScene& scene) {
         EXPECT_EQ(SelectionOf(map), (std::vector<EdPolyRef>{{0, 2}}));
         EXPECT_FALSE(IsMarkedActor(scene.light));
         EXPECT_FALSE(IsMarkedActor(scene.brushActor));
     }},
    {"mode 3 once selects the selected polygons' vertices only", 3,
     [](EdMap& map, SelectAllScene& scene) {
         scene = MakeScene(map);
         SelectOnePolygonAndAStrayVertex(map, scene);
     },
     1,
     [](EdMap& map, SelectAllScene&) {
         EXPECT_EQ(SelectedVertices(map.groups[0]->polys[0]), std::vector<bool>(4, true));
         // The stray flag set on (0, 2) is gone too: selecting vertices also clears flags outside
         // the selected polygons.
         EXPECT_EQ(SelectedVertices(map.groups[0]->polys[2]), std::vector<bool>(4, false));
         EXPECT_EQ(SelectionOf(map), (std::vector<EdPolyRef>{{0, 0}}));
     }},
    {"mode 3 twice deselects every vertex of the map", 3,
     [](EdMap& map, SelectAllScene& scene) {
         scene = MakeScene(map);
         // The stray vertex does not count as a selected one, so the first call selects the four
         // vertices of (0, 0), and the second finds them selected and clears them.
         SelectOnePolygonAndAStrayVertex(map, scene);
     },
     2, [](EdMap& map, SelectAllScene&) { ExpectNoVertexSelected(map); }},
    {"mode 2 with a selected vertex deselects them all", 2,
     [](EdMap& map, SelectAllScene& scene) {
         scene = MakeScene(map);
         SelectOnePolygonAndAStrayVertex(map, scene);
         // A vertex of the selected polygon itself; this is what turns the single call into a
         // deselect.
         map.groups[0]->polys[0].verts[3].flags |= EV_SELECTED;
     },
     1, [](EdMap& map, SelectAllScene&) { ExpectNoVertexSelected(map); }},
    {"mode 4 does nothing", 4,
     [](EdMap& map, SelectAllScene& scene) {
         scene = MakeScene(map);
         SelectOnePolygonAndAStrayVertex(map, scene);
     },
     2,
     [](EdMap& map, SelectAllScene& scene) {
         EXPECT_EQ(SelectionOf(map), (std::vector<EdPolyRef>{{0, 0}}));
         EXPECT_EQ(SelectedVertices(map.groups[0]->polys[2]), (std::vector<bool>{false, true, false, false}));
         EXPECT_FALSE(map.groups[0]->polys[0].HasSelectedVertex());
         EXPECT_FALSE(IsMarkedActor(scene.light));
     }},
};

TEST_F(MapTest, SelectAllCases)
{
    for (const SelectAllCase& c : kSelectAllCases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each case first takes that map down and
        // builds its own. The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        SelectAllScene scene;
        if (c.arrange)
            c.arrange(*map, scene);
        map->editState.mode = c.mode;
        // Counted after arrange, because adding the actors records steps of its own.
        const int32_t steps = StepCount();
        for (int32_t i = 0; i < c.calls; ++i)
            map->SelectAll();
        c.check(*map, scene);
        EXPECT_EQ(StepCount(), steps);           // no undo step
    }
}

}  // namespace
