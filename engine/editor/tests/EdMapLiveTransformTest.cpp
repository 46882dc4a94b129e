// Interactive transforms of the editor map: restoring a drag, committing
// one (collapsed polygons included) as an undoable step, rotations from the
// backups, and the clean-up seeing the moved groups as changed.
#include <cmath>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Engine::Actor;
using Engine::Brush;
using Geom::Vec3;

// The uvs come out in corner order, so comparing two lists also catches corners that were added,
// dropped or reordered.
std::vector<Geom::Vec2> UvsOf(const EdPoly& poly)
{
    std::vector<Geom::Vec2> out;
    for (const EdVertex& v : poly.verts)
        out.push_back(v.uv);
    return out;
}

Geom::Mat3 RotationZ(float degrees)
{
    // A float cannot hold a right angle exactly, so the cosine for 90 degrees comes out tiny but
    // not zero. Rotated positions are therefore compared with a tolerance.
    const float radians = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    return Geom::Mat3(Vec3(c, s, 0), Vec3(-s, c, 0), Vec3(0, 0, 1));
}

}  // namespace

// Tests take a snapshot before and after an edit and compare the two. Actor origins are not in it,
// so tests that move actors check those separately.
class LiveTransform : public MapTest {
protected:
    // Polygons, their bounds and texture origins, and the group bounds
    // (refreshed first when an undo left them stale).
    struct Snapshot {
        std::vector<std::vector<Vec3>> positions;
        std::vector<Geom::Box3> polyBounds;
        std::vector<Geom::Box3> groupBounds;
        std::vector<Vec3> texOrigins;
        // The comparison is exact, float by float through the nested vectors, and the compiler
        // derives != from it. A restore that is off by one rounding step fails.
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take()
    {
        Snapshot s;
        for (const Ref<EdBrush>& group : map->groups) {
            // This may write to the group, which is why Take is not const.
            group->UpdateBounds();
            s.groupBounds.push_back(group->bounds);
            for (const EdPoly& poly : group->polys) {
                // Polygons of all groups go into one list in group and slot order, so a polygon
                // put back into the wrong slot makes the snapshots differ.
                s.positions.push_back(PositionsOf(poly));
                s.polyBounds.push_back(poly.bounds);
                s.texOrigins.push_back(poly.texOrigin);
            }
        }
        return s;
    }
};

TEST_F(LiveTransform, RestoringAfterTwoMovesPutsEverythingBackExactly)
{
    auto* brush = static_cast<Brush*>(map->AddActor(Name("Engine::Brush"), Vec3(0.5f, 0.5f, 0)));
    auto* light = static_cast<Actor*>(map->AddActor(Name("Engine::Light"), Vec3(3.1f, 2.7f, 1.3f)));
    const int32_t g = map->AddGroup();
    // The link between actor and group is set from both sides: the actor holds the group index
    // here, and the group points back at the actor below.
    brush->mapBrush = g;
    brush->renderInfo.box = Geom::Box3(Vec3(0, 0, 0), Vec3(1, 1, 0));
    map->groups[g]->actor = brush;
    Fill(*map, g, {BuiltSquare(0, 0), BuiltSquare(1, 0)});
    // Coordinates such as 0.3 and 5.1 have no exact float form. Adding the drag and subtracting it
    // again could leave a rounding error, so only putting back saved values is sure to pass the
    // exact comparison.
    Fill(*map, 0, {BuiltSquare(0.3f, 5.1f)});
    map->selection.Add(EdPolyRef{g, 0});
    map->selection.Add(EdPolyRef{0, 0});
    brush->flags |= Core::Object::kFlagMarked;
    light->flags |= Core::Object::kFlagMarked;
    // The snapshot holds the texture origins too, so with this option on the restore has to bring
    // those back as well.
    map->editState.options[EdMapEditState::kTextureLock] = 1;
    map->UpdateSelectionBounds();
    const Snapshot before = Take();
    const Geom::Box3 renderBox = brush->renderInfo.box;
    const int32_t steps = StepCount();

    ASSERT_TRUE(map->BeginPreview());
    EXPECT_TRUE(map->IsPreviewActive());
    map->TranslateSelection(Vec3(0.1f, 0.2f, 0.3f));
    map->TranslateSelection(Vec3(0.7f, -1.9f, 0.01f));
    // The two moves add up. The sum is written as two separate additions in call order, because
    // each one rounds and adding a combined offset could differ in the last bit.
    EXPECT_EQ(light->origin, Vec3(3.1f, 2.7f, 1.3f) + Vec3(0.1f, 0.2f, 0.3f) + Vec3(0.7f, -1.9f, 0.01f));
    // Without this check the comparison after the restore would also pass if the drag had moved
    // nothing.
    EXPECT_NE(Take(), before);
    // The second polygon of the brush group is not selected and stays.
    EXPECT_EQ(PositionsOf(map->groups[g]->polys[1]), PositionsOf(BuiltSquare(1, 0)));
    map->RestorePreview();

    EXPECT_FALSE(map->IsPreviewActive());
    EXPECT_EQ(Take(), before);
    EXPECT_EQ(brush->origin, Vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(light->origin, Vec3(3.1f, 2.7f, 1.3f));
    // The render box is not part of the backups: it stays where the drag left it.
    EXPECT_NE(brush->renderInfo.box, renderBox);
    // A restored drag must leave no undo step behind.
    EXPECT_EQ(StepCount(), steps);
}

TEST_F(LiveTransform, TranslationMovesWhatTheModeDesignates)
{
    struct Case {
        const char* name;
        int32_t mode;
        // Corner indices to flag before the drag. In edge mode a flag on corner i stands for the
        // edge from i to the next corner, so flag 3 on a square moves corners 3 and 0.
        std::vector<int32_t> selectedVertices;
        std::vector<bool> moved;
    };
    const Case cases[] = {
        {"polygons", 1, {}, {true, true, true, true}},
        {"vertices", 3, {1}, {false, true, false, false}},
        {"edges: both ends", 2, {1}, {false, true, true, false}},
        {"edges: the closing edge", 2, {3}, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets the fixture up once per test, so each case rebuilds the map by hand.
        // This also discards the preview that the case before left open.
        TearDown();
        SetUp();
        Fill(*map, 0, {BuiltSquare(0, 0)});
        // The polygon is selected in every mode; in the vertex and edge modes the flags then
        // narrow down which of its corners move.
        map->selection.Add(EdPolyRef{0, 0});
        for (int32_t i : c.selectedVertices)
            map->groups[0]->polys[0].verts[i].flags |= EV_SELECTED;
        map->editState.mode = c.mode;
        const std::vector<Vec3> before = PositionsOf(map->groups[0]->polys[0]);
        ASSERT_TRUE(map->BeginPreview());
        map->TranslateSelection(Vec3(0, 0, 0.5f));
        const std::vector<Vec3> after = PositionsOf(map->groups[0]->polys[0]);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i], c.moved[i] ? before[i] + Vec3(0, 0, 0.5f) : before[i]) << i;
        // The group bounds must follow during the drag itself, as nothing has been committed here.
        EXPECT_TRUE(map->groups[0]->bounds.ContainsBox(map->groups[0]->polys[0].bounds));
    }
}

TEST_F(LiveTransform, ACollapsedPolygonCommitsAsAReplacementAndADeletion)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(2, 0)});
    map->editState.mode = EdMapEditState::kModeVertices;
    // The refs are added out of index order. Once polygon 0 is deleted, those to 1 and 2 must
    // become 0 and 1.
    map->selection.Add(EdPolyRef{0, 0});
    map->selection.Add(EdPolyRef{0, 2});
    map->selection.Add(EdPolyRef{0, 1});
    for (EdVertex& v : map->groups[0]->polys[0].verts)
        v.flags |= EV_SELECTED;
    map->UpdateSelectionBounds();
    const Snapshot before = Take();
    const Geom::Box3 reference = map->selectionBounds;
    // The bounds span all three selected squares, not just the one with flagged corners. The scale
    // below changes the 3 by 1 size by -3 and -1, which leaves 0 on both axes.
    ASSERT_EQ(reference, Geom::Box3(Vec3(0, 0, 0), Vec3(3, 1, 0)));

    ASSERT_TRUE(map->BeginPreview());
    ASSERT_EQ(map->previewPolys.Count(), 1);       // only the polygon with selected vertices
    // Dragging the far corner onto the near one maps the square onto a point.
    map->ScaleSelection(Vec3(-3, -1, 0), reference, Vec3(4, 2, 0));
    // While the preview runs, the collapsed polygon keeps its slot and its four corners, all at
    // one point. Only the commit deletes it.
    for (const Vec3& p : PositionsOf(map->groups[0]->polys[0]))
        EXPECT_EQ(p, Vec3(0, 0, 0));
    map->CommitPreview(String("Scale"));

    EXPECT_EQ(LastStepName(), "Scale");
    EXPECT_FALSE(map->IsPreviewActive());
    ASSERT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(BuiltSquare(1, 0)));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}, {0, 1}}));
    // The minimum x goes from 0 to 1, so the bounds must be computed anew after the deletion;
    // merely growing them would keep the old extent.
    EXPECT_EQ(map->groups[0]->bounds, Geom::Box3(Vec3(1, 0, 0), Vec3(3, 1, 0)));
    const Snapshot after = Take();

    // One undo has to reverse both the replacement and the deletion, with the square back in slot
    // 0.
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(Take(), before);
    ASSERT_TRUE(Stack().Redo());
    EXPECT_EQ(Take(), after);
}

TEST_F(LiveTransform, RotationsStartFromTheBackups)
{
    EdPoly square = BuiltSquare(1, 2, 0.5f);
    // The flag must be set at the start, or the check at the end that rotating clears it would
    // prove nothing.
    ASSERT_TRUE(square.flags & PF_UV_MATRIX);
    // Hand-set uvs, (0, 1), (0.25, 0), (0.5, -1) and (0.75, -2), differ at each corner, so a
    // rotation that recomputed or shuffled them would show.
    for (int32_t i = 0; i < square.verts.count; ++i)
        square.verts[i].uv = Geom::Vec2(float(i) * 0.25f, 1.0f - float(i));
    Fill(*map, 0, {square});
    map->selection.Add(EdPolyRef{0, 0});
    const Vec3 pivot(0.25f, -0.5f, 0);

    ASSERT_TRUE(map->BeginPreview());
    map->RotateSelection(pivot, RotationZ(90));
    map->RotateSelection(pivot, RotationZ(90));   // from the backup again: still 90 degrees
    map->CommitPreview(String("Rotate"));
    // A new preview backs up the committed polygon, so this quarter turn adds to the first and the
    // total is 180 degrees.
    ASSERT_TRUE(map->BeginPreview());
    map->RotateSelection(pivot, RotationZ(90));
    map->CommitPreview(String("Rotate"));
    // This has to be a copy, because the undo steps below change the polygon in the map.
    const EdPoly twice = map->groups[0]->polys[0];

    ASSERT_TRUE(Stack().Undo());
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(square));
    ASSERT_TRUE(map->BeginPreview());
    map->RotateSelection(pivot, RotationZ(180));
    map->CommitPreview(String("Rotate"));
    const EdPoly once = map->groups[0]->polys[0];

    ASSERT_EQ(twice.verts.count, 4);
    ASSERT_EQ(once.verts.count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        // A half turn negates the x and y offsets from the pivot. Corner (1, 2) is (0.75, 2.5)
        // away from it and lands on (-0.5, -3).
        const Vec3 expected = (square.verts[i].pos - pivot) * Vec3(-1, -1, 1) + pivot;
        // Two quarter turns and one half turn round differently, hence the tolerance.
        EXPECT_NEAR(twice.verts[i].pos.x, once.verts[i].pos.x, 1e-5f);
        EXPECT_NEAR(twice.verts[i].pos.y, once.verts[i].pos.y, 1e-5f);
        EXPECT_NEAR(once.verts[i].pos.x, expected.x, 1e-5f);
        EXPECT_NEAR(once.verts[i].pos.y, expected.y, 1e-5f);
        EXPECT_EQ(twice.verts[i].pos.z, 0.5f);
    }
    EXPECT_EQ(UvsOf(twice), UvsOf(square));
    EXPECT_EQ(UvsOf(once), UvsOf(square));
    EXPECT_FALSE(once.flags & PF_UV_MATRIX);
}

TEST_F(LiveTransform, TheCleanUpSeesAMovedGroupAsChanged)
{
    // Two squares moved down onto the top edge of a wide quad: their shared
    // corner becomes a T-junction on that edge.
    Fill(*map, 0, {Built({{0, 1, 0}, {2, 1, 0}, {2, 0, 0}, {0, 0, 0}}), BuiltSquare(0, 1.5f), BuiltSquare(1, 1.5f)});
    // The squares start at y 1.5, half a unit above the quad's top edge, so this first pass finds
    // no junction and the quad keeps four corners.
    map->CleanupGeometry();
    ASSERT_EQ(map->groups[0]->polys[0].verts.count, 4);
    map->selection.Add(EdPolyRef{0, 1});
    map->selection.Add(EdPolyRef{0, 2});
    ASSERT_TRUE(map->BeginPreview());
    map->TranslateSelection(Vec3(0, -0.5f, 0));
    map->CommitPreview(String("Move"));
    map->CleanupGeometry();
    // The shared corner is now at (1, 1), inside the edge from (0, 1) to (2, 1), and becomes the
    // fifth corner. A pass that took the group as unchanged would leave four.
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 5);
}

// A committed drag of marked actors is one undo step with the polygons:
// undone, the actors are back where the drag began; redone, where it ended.
TEST_F(LiveTransform, MarkedActorsCommitWithTheDrag)
{
    auto* light = static_cast<Actor*>(map->AddActor(Name("Engine::Light"), Vec3(3, 2, 1)));
    auto* still = static_cast<Actor*>(map->AddActor(Name("Engine::Light"), Vec3(7, 7, 7)));
    Fill(*map, 0, {BuiltSquare(0, 0)});
    map->selection.Add(EdPolyRef{0, 0});
    light->flags |= Core::Object::kFlagMarked;
    // Cleared by hand, so that the test does not depend on the flags AddActor leaves.
    still->flags &= ~Core::Object::kFlagMarked;
    map->UpdateSelectionBounds();
    const Snapshot before = Take();

    ASSERT_TRUE(map->BeginPreview());
    map->TranslateSelection(Vec3(1, 0, 0));
    map->TranslateSelection(Vec3(0, 0.5f, 0));
    map->CommitPreview(String("Move"));
    const Vec3 moved = Vec3(3, 2, 1) + Vec3(1, 0, 0) + Vec3(0, 0.5f, 0);
    EXPECT_EQ(LastStepName(), "Move");
    EXPECT_FALSE(map->IsPreviewActive());
    EXPECT_EQ(light->origin, moved);
    EXPECT_EQ(still->origin, Vec3(7, 7, 7));
    const Snapshot after = Take();

    // Both translations belong to one step, so a single undo takes the light from (4, 2.5, 1) back
    // to (3, 2, 1).
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(light->origin, Vec3(3, 2, 1));
    EXPECT_EQ(Take(), before);
    ASSERT_TRUE(Stack().Redo());
    EXPECT_EQ(light->origin, moved);
    EXPECT_EQ(Take(), after);
    EXPECT_EQ(still->origin, Vec3(7, 7, 7));
}

// Two polygons of one group that collapse are both deleted, the later one
// first, so that neither deletion moves the other out of its place; the
// polygon between them is what stays.
TEST_F(LiveTransform, CollapsedPolygonsOfOneGroupAreAllDeleted)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(2, 0), BuiltSquare(3, 0)});
    map->editState.mode = EdMapEditState::kModeVertices;
    // Polygon 3 is selected but gets no flagged corners, so it widens the selection bounds to x 0
    // to 4 without moving. Polygon 1 is not selected at all.
    for (int32_t i : {2, 0, 3}) {
        map->selection.Add(EdPolyRef{0, i});
        if (i != 3)
            for (EdVertex& v : map->groups[0]->polys[i].verts)
                v.flags |= EV_SELECTED;
    }
    map->UpdateSelectionBounds();
    const Snapshot before = Take();
    const Geom::Box3 reference = map->selectionBounds;

    ASSERT_TRUE(map->BeginPreview());
    ASSERT_EQ(map->previewPolys.Count(), 2);
    // Dragging the far corner onto the near one maps both squares onto a point.
    const Vec3 size = reference.maxv - reference.minv;
    // Adding the negated size brings each extent to zero, here 4 - 4 and 1 - 1.
    map->ScaleSelection(-size, reference, reference.maxv + Vec3(1, 1, 0));
    map->CommitPreview(String("Scale"));

    ASSERT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(BuiltSquare(1, 0)));
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[1]), PositionsOf(BuiltSquare(3, 0)));
    // The ref to polygon 3 drops by two, one for each deletion before it, and the refs to the
    // deleted polygons are gone. Polygon 1, now in slot 0, must not become selected.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 1}}));
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(Take(), before);
}
