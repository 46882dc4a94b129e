// Selection tools of the editor map: select touching, select linked, select
// inside the box, and the cancel key in every edit mode.
#include <cmath>
#include <functional>

#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Engine::Brush;
using Geom::Vec3;

// Factor from degrees to radians.
constexpr float kDegrees = 3.14159265f / 180.0f;

// A unit-wide strip hinged on the line x = hingeX (y 0 to 1, z 0), rising at
// angle degrees away from +x (or -x with towardMinusX), facing like Square.
EdPoly HingedStrip(float hingeX, float degrees, bool towardMinusX, float startLength = 0.0f)
{
    // The strip runs along the slope from startLength to startLength + 1. With startLength 1 it
    // begins exactly where the strip with startLength 0 ends, so the two share an edge.
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float dir = towardMinusX ? -1.0f : 1.0f;
    const Vec3 near(hingeX + dir * c * startLength, 0, s * startLength);
    const Vec3 far(hingeX + dir * c * (startLength + 1.0f), 0, s * (startLength + 1.0f));
    // Toward -x the far edge has the smaller x, so it is listed first. That keeps the corner
    // order, and with it the side the strip faces, the same as in the other direction.
    if (towardMinusX)
        return Polygon({{far.x, 1, far.z}, {near.x, 1, near.z}, {near.x, 0, near.z}, {far.x, 0, far.z}});
    return Polygon({{near.x, 1, near.z}, {far.x, 1, far.z}, {far.x, 0, far.z}, {near.x, 0, near.z}});
}

// A new group owned by a new brush actor. The actor comes first: the end of
// its step would drop a group without polygons or actor.
int32_t AddBrushGroup(EdMap& map, Brush::CsgType type)
{
    auto* actor = static_cast<Brush*>(map.AddActor(Name("Engine::Brush"), Vec3(0, 0, 0)));
    const int32_t group = map.AddGroup();
    actor->csgType = type;
    // Actor and group have to name each other; both directions are set by hand here.
    actor->mapBrush = group;
    map.groups[group]->actor = actor;
    return group;
}

}  // namespace

class SelectionTools : public MapTest {
protected:
    // Writes the set directly, so no mates or linked polygons come along and the box has to be
    // updated by hand. UnselectAll also clears actor marks, so a test that needs a marked actor
    // marks it afterwards.
    void SelectOnly(std::initializer_list<EdPolyRef> refs)
    {
        map->UnselectAll();
        for (const EdPolyRef& ref : refs)
            map->selection.Add(ref);
        map->UpdateSelectionBounds();
    }
};

// Group 0: the flat square (0), a strip rising 20 degrees off its +x edge
// (1), one rising 30 degrees off its -x edge (2), the 20-degree strip's own
// continuation that touches only it (3), and a far square (4).
TEST_F(SelectionTools, SelectTouchingTakesOnlyNeighboursOfTheSelectionBeforeTheCall)
{
    struct Case {
        const char* name;
        bool matchNormal;
        bool matchMaterial;
        std::vector<EdPolyRef> expected;
    };
    const Case cases[] = {
        {"any facing", false, false, {{0, 0}, {0, 1}, {0, 2}}},
        {"within 22.5 degrees", true, false, {{0, 0}, {0, 1}}},
        {"same material", false, true, {{0, 0}, {0, 2}}},
        {"both", true, true, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EdPoly rising20 = HingedStrip(1, 20, false);
        // Strip 1 alone differs in material, while strip 2 alone is too steep. Each condition
        // therefore removes a different neighbour, and both together leave only the square.
        rising20.material = 1;
        Fill(*map, 0, {Square(0, 0), rising20, HingedStrip(0, 30, true), HingedStrip(1, 20, false, 1.0f),
                       Square(40, 40)});
        // Confirms the angles the table relies on. A strip wound the other way would give a
        // negative product and fail the facing test for the wrong reason.
        ASSERT_NEAR(Geom::Dot(map->groups[0]->polys[0].plane.n, map->groups[0]->polys[1].plane.n),
                    std::cos(20 * kDegrees), 1e-5f);
        ASSERT_NEAR(Geom::Dot(map->groups[0]->polys[0].plane.n, map->groups[0]->polys[2].plane.n),
                    std::cos(30 * kDegrees), 1e-5f);
        SelectOnly({{0, 0}});
        // Returns true even in the last case, where no polygon joins; false is the answer to an
        // empty selection, as the next test shows.
        EXPECT_TRUE(map->SelectTouching(c.matchNormal, c.matchMaterial));
        EXPECT_EQ(SelectionOf(*map), c.expected);
    }
}

TEST_F(SelectionTools, SelectTouchingComparesOnlyWithinTheCandidatesGroup)
{
    Fill(*map, 0, {Square(0, 0)});
    // This square shares the edge x = 1 with the selected one and would be taken if both were in
    // the same group.
    Fill(*map, map->AddGroup(), {Square(1, 0)});
    SelectOnly({{0, 0}});
    EXPECT_TRUE(map->SelectTouching(false, false));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}}));
    map->UnselectAll();
    EXPECT_FALSE(map->SelectTouching(false, false));
}

TEST_F(SelectionTools, SelectLinkedTakesBrushPolygonsAndTheirFragments)
{
    const int32_t csg = AddBrushGroup(*map, Brush::CSG_ADD);
    const int32_t plain = AddBrushGroup(*map, Brush::CSG_NONE);
    Fill(*map, csg, {Square(0, 0), Square(1, 0)});
    Fill(*map, plain, {Square(5, 0), Square(6, 0), Square(7, 0)});
    EdPoly fragmentA = Square(0, 0), fragmentB = Square(1, 0), stranger = Square(9, 9);
    // Only the group of the link is set, and that is what SelectLinked goes by: picking (1, 6)
    // brings (1, 8) and both polygons of the brush. The stranger at (1, 7) has no such link and
    // stays out.
    fragmentA.brushLinkGroup = csg;
    fragmentB.brushLinkGroup = csg;
    Fill(*map, 1, {fragmentA, stranger, fragmentB});

    struct Case {
        const char* name;
        EdPolyRef picked;
        std::vector<EdPolyRef> expected;
    };
    // The picked polygon stays first and the others follow by group and index. A CSG brush polygon
    // brings nothing along, whereas one of a non-CSG brush brings its whole group.
    const Case cases[] = {
        {"a fragment of a CSG brush", {1, 6}, {{1, 6}, {1, 8}, {csg, 0}, {csg, 1}}},
        {"a polygon of a CSG brush", {csg, 1}, {{csg, 1}}},
        {"a polygon of a non-CSG brush", {plain, 2}, {{plain, 2}, {plain, 0}, {plain, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectOnly({c.picked});
        EXPECT_TRUE(map->SelectLinked());
        EXPECT_EQ(SelectionOf(*map), c.expected);
        Geom::Box3 bounds;
        for (const EdPolyRef& ref : c.expected)
            bounds.AddBox(map->Poly(ref).bounds);
        EXPECT_EQ(map->selectionBounds, bounds);
    }
    map->UnselectAll();
    EXPECT_FALSE(map->SelectLinked());
}

TEST_F(SelectionTools, SelectInsideBoxKeepsWhatLiesWithinTheShrunkBox)
{
    Core::Object* light = map->AddActor(Name("Engine::Light"), Vec3(2, 2, 0.5f));
    // Polygons 0 and 2 span the box (0, 0, 0) to (4.5, 4, 1). Polygon 1 lies well inside it at z =
    // 0.5; the small polygon 3 sits in the corner at the origin, on the faces of the box, and is
    // left out.
    Fill(*map, 0, {Polygon({{0, 4, 0}, {4, 4, 0}, {4, 0, 0}, {0, 0, 0}}), Square(1, 1, 0.5f), Square(3.5f, 1, 1),
                   Polygon({{0, 0.15f, 0}, {0.15f, 0.15f, 0}, {0.15f, 0, 0}, {0, 0, 0}})});
    SelectOnly({{0, 0}, {0, 2}});
    // Set after SelectOnly, which would have cleared it. The polygons are replaced by the call,
    // but actor marks must come through it untouched.
    light->flags |= Core::Object::kFlagMarked;

    ASSERT_TRUE(map->SelectInsideBox());
    // The big square grazes the shrunk box's faces; the far square pokes out.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 1}}));
    EXPECT_EQ(map->selectionBounds, map->groups[0]->polys[1].bounds);
    EXPECT_TRUE(light->flags & Core::Object::kFlagMarked);

    SelectOnly({{0, 3}});
    // This box is 0.15 wide and has no depth, so shrinking leaves nothing of it. The call gives up
    // before it changes the selection or its bounds.
    EXPECT_FALSE(map->SelectInsideBox());
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 3}}));
    EXPECT_EQ(map->selectionBounds, map->groups[0]->polys[3].bounds);
    map->UnselectAll();
    EXPECT_FALSE(map->SelectInsideBox());
}

TEST_F(SelectionTools, CancelStepsBackOnceInEveryEditMode)
{
    // Every case starts with polygon (0, 0) selected, so selectedAfter is 1 where the selection
    // survives and 0 where a press cleared it.
    struct Case {
        const char* name;
        int32_t mode;
        std::function<void(EdMap&)> arrange;
        int32_t presses;
        int32_t modeAfter;
        size_t selectedAfter;
        std::function<void(EdMap&)> check;
    };
    const auto selectVertex = [](EdMap& m) { m.groups[0]->polys[0].verts[1].flags |= EV_SELECTED; };
    const auto noVertexSelected = [](EdMap& m) { EXPECT_FALSE(m.groups[0]->polys[0].HasSelectedVertex()); };
    const auto nothing = [](EdMap&) {};
    // Each press undoes one thing, the innermost first. In mode 3 the first press clears the
    // vertices and the second returns to mode 1; in mode 0 the first clears the tool points and
    // the second the selection.
    const Case cases[] = {
        {"mode 3 with a selected vertex", 3, selectVertex, 1, 3, 1, noVertexSelected},
        {"mode 3 pressed twice", 3, selectVertex, 2, 1, 1, noVertexSelected},
        {"mode 2 without selected vertices", 2, nothing, 1, 1, 1, nothing},
        {"mode 0 with tool points", 0, [](EdMap& m) { m.toolList.Add(Vec3(1, 2, 3)); }, 1, 0, 1,
         [](EdMap& m) { EXPECT_TRUE(m.toolList.IsEmpty()); }},
        {"mode 0 pressed twice", 0, [](EdMap& m) { m.toolList.Add(Vec3(1, 2, 3)); }, 2, 0, 0, nothing},
        {"mode 1", 1, nothing, 1, 1, 0, nothing},
        {"mode 5 with an active item", 5,
         [](EdMap& m) {
             // An active item is dropped before the mode is left. Without one, the same key goes
             // back to mode 1, as the following case shows.
             m.editState.toolItem = 2;
             m.editState.toolStep = 3;
         },
         1, 5, 1,
         [](EdMap& m) {
             EXPECT_EQ(m.editState.toolItem, -1);
             EXPECT_EQ(m.editState.toolStep, 0);
         }},
        {"mode 5 without an item", 5, nothing, 1, 1, 1, nothing},
        {"mode 4", 4, selectVertex, 1, 4, 1,
         [](EdMap& m) { EXPECT_TRUE(m.groups[0]->polys[0].HasSelectedVertex()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Fill(*map, 0, {Square(0, 0)});
        SelectOnly({{0, 0}});
        // Set after the polygon is in place and written to the field directly, so nothing that
        // SetEditMode might do comes between the arrangement and the key.
        map->editState.mode = c.mode;
        c.arrange(*map);
        for (int32_t i = 0; i < c.presses; ++i)
            map->Cancel();
        EXPECT_EQ(map->editState.mode, c.modeAfter);
        EXPECT_EQ(SelectionOf(*map).size(), c.selectedAfter);
        c.check(*map);
    }
}

TEST_F(SelectionTools, CancelDuringALiveTransformOnlyRestoresIt)
{
    Fill(*map, 0, {Square(0, 0)});
    SelectOnly({{0, 0}});
    const EdPoly before = map->groups[0]->polys[0];
    // A stored backup is what makes the preview count as active. It is copied before the vertex
    // moves, so it still holds the old position.
    map->previewPolys.FindOrAdd(EdPolyRef{0, 0}).Value().Assign(before);
    map->groups[0]->polys[0].verts[0].pos = Vec3(-5, -5, -5);
    ASSERT_TRUE(map->IsPreviewActive());
    map->Cancel();
    EXPECT_FALSE(map->IsPreviewActive());
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(before));
    // In modes 0 and 1 a press can empty the selection; during a preview it ends after the
    // restore, and the polygon stays selected.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}}));
}
