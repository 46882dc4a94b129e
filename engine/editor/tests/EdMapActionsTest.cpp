// The nineteen undo actions of the editor map, one table: each row records
// its action in a step, checks the change, undoes the step (the map must be
// as before, unless the row says what stays), and redoes it (the map must be
// as after the first application).
#include "engine/editor/tests/EdMapTestSupport.h"

#include <functional>
#include <sstream>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/PropertyDesc.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Light.h"

namespace {

using namespace EdMapTest;

// Turns a polygon into one line of text, so that comparing two polygons is comparing two strings.
// Floats go out with the stream's default six significant digits, and the patch vertices only as a
// count; a change an action makes shows up in these tests only if it alters something written
// here.
std::string Describe(const EdPoly& p)
{
    std::ostringstream out;
    out << "m" << p.material << " bg" << p.brushGroup << " f" << p.flags << " l" << p.brushLinkGroup << ","
        << p.brushLinkPoly << " pl" << p.plane.n.x << "," << p.plane.n.y << "," << p.plane.n.z << "," << p.plane.d
        << " t" << p.texOrigin.x << "," << p.texU.x << "," << p.texU.y << "," << p.texV.y << "," << p.texV.z << " v";
    for (const EdVertex& v : p.verts)
        out << "(" << v.pos.x << "," << v.pos.y << "," << v.pos.z << " " << v.uv.x << "," << v.uv.y << " "
            << v.flags << ")";
    out << " pv" << p.patchVerts.count;
    return out.str();
}

// Everything an action may touch. Stale bounds are shown as the end of the
// next step would refresh them.
std::string Snapshot(EdMap& map)
{
    std::ostringstream out;
    // Groups are written in index order with their polygons below them, so a group or polygon that
    // comes back in another place counts as a difference too.
    for (int32_t g = 0; g < map.groups.count; ++g) {
        EdBrush& group = *map.groups[g];
        // The bounds are worked out in a scratch brush holding copies of the polygons. Calling
        // ComputeBounds on the group itself would change the map that is being compared.
        EdBrush refreshed;
        for (const EdPoly& p : group.polys)
            refreshed.polys.Add(p);
        refreshed.ComputeBounds();
        const Geom::Box3& b = (group.flags & kBrushBoundsStale) ? refreshed.bounds : group.bounds;
        // The stale bit is masked out: a group that is stale and one already refreshed must give
        // the same text when their polygons agree.
        out << "group " << g << " flags " << (group.flags & ~kBrushBoundsStale) << " box " << b.minv.x << ","
            << b.minv.y << "," << b.maxv.x << "," << b.maxv.y << "\n";
        for (const EdPoly& p : group.polys)
            out << "  " << Describe(p) << "\n";
    }
    // Children are written in list order, which is what lets a comparison notice a reordered actor
    // or one put back at the wrong index.
    for (const Core::Object* object : map.mapPackage->children) {
        // The cast takes each child of mapPackage for an Actor without a check, so a test that
        // puts another kind of object there cannot use Snapshot.
        const auto* actor = static_cast<const Engine::Actor*>(object);
        out << "actor " << object->name.ToString().CStr() << " mark " << (object->flags >> 31) << " at "
            << actor->origin.x << "," << actor->origin.y << " angle " << actor->angles.x << " in "
            << (object->outer == map.mapPackage.Get()) << (object->package == map.mapPackage.Get());
        if (object->IsA(Engine::Light::StaticClass()))
            out << " intensity " << static_cast<const Engine::Light*>(object)->lightIntensity;
        out << "\n";
    }
    // The selection is part of the comparison, so an undo has to bring it back as well as the
    // polygons.
    for (const auto& entry : map.selection)
        out << "selected " << entry.key.group << "," << entry.key.poly << "\n";
    return out.str();
}

// Starts each test from a known map: five unit squares in group 0, a fourth group, three lights
// and an empty undo stack. The indices and coordinates expected in the action table all rest on
// this start, so a change to SetUp has to be carried through the rows.
class ActionsTest : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        map->FindOrAddMaterial(String("a"));
        map->FindOrAddMaterial(String("b"));
        for (int32_t i = 0; i < 5; ++i) {
            // Square i has its lower corner at (3i, i, 0), so x alone tells the squares apart: 0,
            // 3, 6, 9, 12. The first vertex is the corner at y + 1 and the last the one at (x, y),
            // which is why the rows read verts[3].pos.x.
            EdPoly poly = Square(float(3 * i), float(i), 0.0f, i % 3);
            // Only polygon 2 carries PF_UV_MATRIX, so the table can run a texture operation on a
            // polygon with the flag and on one without it.
            poly.flags = i == 2 ? PF_STRUCTURAL | PF_UV_MATRIX : PF_STRUCTURAL;
            poly.texU = Geom::Vec3(0.5f, 0, 0);
            poly.texV = Geom::Vec3(0, 0.5f, 0);
            // Has to follow the texU and texV assignments, since the vertex coordinates are
            // derived from them; otherwise the map would start with coordinates that do not fit
            // its texture frame.
            poly.ComputeTexCoords();
            Fill(*map, 0, {poly});
        }
        brush = map->AddGroup();
        // The x position is the number of lights made so far, giving 0, 1 and 2. The last light is
        // left marked, and the selection bounds checked further down count on that.
        for (const char* name : {"Engine::Light", "Engine::Light", "Engine::Light"})
            lights.push_back(map->AddActor(Name(name), Geom::Vec3(float(lights.size()), 0, 0)));
        // Drops whatever the setup recorded, so that StepCount() is 1 after a test's first step.
        Stack().Clear(false);
    }
    EdPoly& P(int32_t group, int32_t index) { return map->groups[group]->polys[index]; }
    // A fresh map for the next row of a table.
    void StartOver()
    {
        // Runs inside a test body, between the framework's own SetUp and TearDown calls, so the
        // pair stays balanced: the old map goes first, then a new one is made.
        TearDown();
        lines.clear();
        // Needed before SetUp, which appends to this list and takes x from its size. Left filled,
        // it would place the new lights at 3, 4 and 5 while lights[0] still pointed into the old
        // map.
        lights.clear();
        SetUp();
    }

    int32_t brush = 0;
    // Plain pointers in the order of the package's children, good only for the current map. The
    // AddActorAction row appends its own light at the end.
    std::vector<Core::Object*> lights;
};

// make builds the action without applying it and may prepare the map first; it runs with the step
// already open. The action it returns is handed to the history. The name doubles as the step's
// name. The actor list is passed by mutable reference so that a row can add an object for its
// later checks.
struct ActionRow {
    const char* name;
    std::function<EdMapAction*(EdMap&, std::vector<Core::Object*>&)> make;
    std::function<void(EdMap&, std::vector<Core::Object*>&)> checkApplied;
    // Null: undo restores the map exactly; else checks what undo leaves.
    std::function<void(EdMap&, std::vector<Core::Object*>&)> checkReverted;
};

// Does for the table's lambdas what P does for the fixture, as they have only the map to work
// with.
EdPoly& PolyAt(EdMap& map, int32_t g, int32_t i)
{
    return map.groups[g]->polys[i];
}

// Two tests walk this table, and the second expects an exact total of polygon changes, so a new
// polygon row also means a new total there.
const ActionRow kActionRows[] = {
    {"AddPolygonAction",
     [](EdMap&, auto&) { return new AddPolygonAction(0, Square(20, 20)); },
     [](EdMap& map, auto&) {
         ASSERT_EQ(map.groups[0]->polys.count, 6);
         // The five squares end at (13, 5, 0); the new one spans 20 to 21 on both axes and pulls
         // the corner out to (21, 21, 0).
         EXPECT_EQ(map.groups[0]->bounds.maxv, Geom::Vec3(21, 21, 0));
         // This runs before EndStep, so the box was already right through the add itself and not
         // through the refresh at the end of the step.
         EXPECT_EQ(map.groups[0]->flags & kBrushBoundsStale, 0u);
     },
     nullptr},
    {"FlipPolygonAction",
     [](EdMap&, auto&) { return new FlipPolygonAction(0, 3); },
     [](EdMap& map, auto&) {
         const EdPoly& p = PolyAt(map, 0, 3);
         EXPECT_EQ(p.plane.n, Geom::Vec3(0, 0, -1));
         // Flipping reverses the vertex order: the corner (9, 3, 0) was last and is now first.
         EXPECT_EQ(p.verts[0].pos, Geom::Vec3(9, 3, 0));
     },
     nullptr},
    {"ReplacePolygonAction",
     [](EdMap& map, auto&) {
         EdPoly replacement = Square(50, 0);
         // The selected vertex is there only to show that it does not survive: the polygon that
         // lands in the map has no vertex selected.
         replacement.verts[1].flags = EV_SELECTED;
         return new ReplacePolygonAction(0, 3, PolyAt(map, 0, 3), replacement);
     },
     [](EdMap& map, auto&) {
         EXPECT_EQ(PolyAt(map, 0, 3).verts[0].pos, Geom::Vec3(50, 1, 0));
         EXPECT_FALSE(PolyAt(map, 0, 3).HasSelectedVertex());
     },
     nullptr},
    {"SetBrushGroupIndexAction",
     [](EdMap&, auto&) { return new SetBrushGroupIndexAction(0, 2, 0); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 2).brushGroup, 0); },
     nullptr},
    {"DeletePolygonAction",
     [](EdMap&, auto&) { return new DeletePolygonAction(0, 2); },
     [](EdMap& map, auto&) {
         ASSERT_EQ(map.groups[0]->polys.count, 4);
         // Polygon 2, the one at x = 6, is gone and the later ones have moved down by one.
         const float xs[] = {0, 3, 9, 12};
         for (int32_t i = 0; i < 4; ++i)
             EXPECT_EQ(PolyAt(map, 0, i).verts[3].pos.x, xs[i]);
     },
     nullptr},
    {"DeletePolygonRangeAction",
     [](EdMap&, auto&) { return new DeletePolygonRangeAction(0, 1, 10); },
     [](EdMap& map, auto&) {
         // The range reaches far past the last polygon, so it ends with the list: polygons 1 to 4
         // go and only the first is left.
         ASSERT_EQ(map.groups[0]->polys.count, 1);
         EXPECT_EQ(PolyAt(map, 0, 0).verts[3].pos.x, 0.0f);
     },
     nullptr},
    {"DeletePolygonRangeActionInside",
     [](EdMap&, auto&) { return new DeletePolygonRangeAction(0, 1, 2); },
     [](EdMap& map, auto&) {
         // A range that ends inside the list: polygons 1 and 2 go, and the ones at x = 9 and 12
         // close the gap.
         ASSERT_EQ(map.groups[0]->polys.count, 3);
         EXPECT_EQ(PolyAt(map, 0, 1).verts[3].pos.x, 9.0f);
         EXPECT_EQ(PolyAt(map, 0, 2).verts[3].pos.x, 12.0f);
     },
     nullptr},
    {"RemoveEmptyPolygonsAction",
     [](EdMap& map, auto&) {
         // Emptied in place, as merge and CSG leave them; undo gives back new empty polygons.
         PolyAt(map, 0, 1).Init();
         // The test took its snapshot before make ran, when these two polygons were still whole.
         // Undo cannot lead back to that, hence this row's own check of the reverted map.
         PolyAt(map, 0, 3).Init();
         Array<int32_t> indices;
         indices.Add(1);
         // Both indices count in the list as it is before the removal, in ascending order; 3 is
         // not lowered for the loss of polygon 1.
         indices.Add(3);
         return new RemoveEmptyPolygonsAction(0, indices);
     },
     [](EdMap& map, auto&) {
         ASSERT_EQ(map.groups[0]->polys.count, 3);
         EXPECT_EQ(PolyAt(map, 0, 1).verts[3].pos.x, 6.0f);
     },
     [](EdMap& map, auto&) {
         ASSERT_EQ(map.groups[0]->polys.count, 5);
         EXPECT_EQ(PolyAt(map, 0, 1).verts.count, 0);
         EXPECT_EQ(PolyAt(map, 0, 3).verts.count, 0);
         // The two empty polygons have to return to 1 and 3 exactly, or the squares at x = 6 and
         // 12 would not be back at 2 and 4.
         EXPECT_EQ(PolyAt(map, 0, 2).verts[3].pos.x, 6.0f);
         EXPECT_EQ(PolyAt(map, 0, 4).verts[3].pos.x, 12.0f);
     }},
    {"MirrorPolygonAction",
     [](EdMap&, auto&) { return new MirrorPolygonAction(0, 1, 0, 10.0f, true); },
     [](EdMap& map, auto&) {
         // Square 1 spans x from 3 to 4; mirrored about 10 that is 20 - 4 = 16 to 20 - 3 = 17. The
         // normal still points up, as the mirror axis lies in the square's plane.
         EXPECT_EQ(PolyAt(map, 0, 1).bounds.minv.x, 16.0f);
         EXPECT_EQ(PolyAt(map, 0, 1).plane.n, Geom::Vec3(0, 0, 1));
     },
     nullptr},
    {"SwapPolygonAxesAction",
     [](EdMap&, auto&) { return new SwapPolygonAxesAction(0, 4, 0, 2, Geom::Vec3(0, 0, 0), false); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 4).bounds.minv, Geom::Vec3(0, 4, 12)); },
     nullptr},
    {"SetPolygonMaterialAction",
     [](EdMap&, auto&) { return new SetPolygonMaterialAction(0, 0, 2); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 0).material, 2); },
     nullptr},
    // No texture operation sets PF_UV_MATRIX (resetting to axial needs it
    // already); Revert restores frame and coordinates and leaves the flags.
    {"PolygonTexOpAction",
     [](EdMap&, auto&) { return new PolygonTexOpAction(0, 2, TexOp::ResetAxial, 3.0f, 0.0f); },
     [](EdMap& map, auto&) {
         const EdPoly& p = PolyAt(map, 0, 2);
         EXPECT_NE(p.flags & PF_UV_MATRIX, 0u);
         // SetUp gave texV as (0, 0.5, 0), so the reset turns the v axis round. For the first
         // vertex v is 3 * -0.5 = -1.5 and u is 6 * 0.5 = 3.
         EXPECT_EQ(p.texV, Geom::Vec3(0, -0.5f, 0));
         EXPECT_EQ(p.verts[0].uv, Geom::Vec2(3, -1.5f));   // (6, 3, 0) through the new frame
     },
     nullptr},
    {"PolygonTexOpActionWithoutFrame",
     [](EdMap&, auto&) { return new PolygonTexOpAction(0, 1, TexOp::ScaleBoth, 2.0f, 0.0f); },
     [](EdMap& map, auto&) {
         const EdPoly& p = PolyAt(map, 0, 1);
         EXPECT_EQ(p.flags & PF_UV_MATRIX, 0u);
         // Scaling by 2 takes texU from 0.5 to 1. The polygon has no PF_UV_MATRIX and the
         // operation does not give it the flag.
         EXPECT_EQ(p.texU, Geom::Vec3(1, 0, 0));
     },
     nullptr},
    {"SetPolygonFlagsActionSetAndClear",
     [](EdMap&, auto&) { return new SetPolygonFlagsAction(0, 1, PF_HIDDEN, PF_HIDDEN | PF_STRUCTURAL); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 1).flags, PF_HIDDEN); },
     nullptr},
    {"SetPolygonFlagsActionNoClearMask",
     [](EdMap&, auto&) { return new SetPolygonFlagsAction(0, 1, PF_HIDDEN, 0); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 1).flags, PF_HIDDEN | PF_STRUCTURAL); },
     [](EdMap& map, auto&) { EXPECT_EQ(PolyAt(map, 0, 1).flags, PF_HIDDEN | PF_STRUCTURAL); }},
    {"AddEmptyGroupAction",
     [](EdMap&, auto&) { return new AddEmptyGroupAction(); },
     [](EdMap& map, auto&) {
         // Three groups from the base fixture, the one added in SetUp and the new one, which
         // therefore has index 4.
         ASSERT_EQ(map.groups.count, 5);
         EXPECT_TRUE(map.groups[4]->polys.IsEmpty());
     },
     nullptr},
    {"AddGroupAction",
     [](EdMap&, auto&) {
         auto* group = new EdBrush(2 * 32 + kBrushCsgGroup);
         group->polys.Add(Square(0, 30));
         return new AddGroupAction(group);
     },
     [](EdMap& map, auto&) {
         ASSERT_EQ(map.groups.count, 5);
         // 2 * 32 plus kBrushCsgGroup, which is 2: the group enters the map with the flags it was
         // built with.
         EXPECT_EQ(map.groups[4]->flags, 66u);
         EXPECT_EQ(map.groups[4]->polys.count, 1);
     },
     nullptr},
    {"AddActorAction",
     [](EdMap& map, auto& actors) {
         Core::Object* light = ClassRegistry::Get()->CreateObject(Name("Engine::Light"));
         light->name = map.mapPackage->MakeUniqueName(Name("Engine::Light"));
         // Set by hand so that undo has a mark to clear, which the check of the reverted map looks
         // for.
         light->flags |= Core::Object::kFlagMarked;
         actors.push_back(light);
         return new AddActorAction(light);
     },
     [](EdMap& map, auto& actors) {
         ASSERT_EQ(map.mapPackage->children.count, 4);
         EXPECT_EQ(map.mapPackage->children[3], actors.back());
     },
     [](EdMap& map, auto& actors) {
         EXPECT_EQ(map.mapPackage->children.count, 3);
         // The light must be detached from both its package and its outer, since it still exists
         // outside the map and a redo puts the same object back.
         EXPECT_EQ(actors.back()->package, nullptr);
         EXPECT_EQ(actors.back()->outer, nullptr);
         EXPECT_EQ(actors.back()->flags & Core::Object::kFlagMarked, 0u);
         actors.back()->flags |= Core::Object::kFlagMarked;   // as applied, for the redo's comparison
     }},
    {"RemoveActorAction",
     [](EdMap&, auto& actors) { return new RemoveActorAction(actors[1]); },
     [](EdMap& map, auto& actors) {
         ASSERT_EQ(map.mapPackage->children.count, 2);
         // The third light moves down into the freed place, so undo has to insert at index 1 and
         // not append.
         EXPECT_EQ(map.mapPackage->children[1], actors[2]);
         EXPECT_EQ(actors[1]->package, nullptr);
     },
     nullptr},
    {"SetPropertyAction",
     [](EdMap&, auto& actors) {
         const PropertyDesc* intensity = Engine::Light::StaticClass()->FindProperty(Name("lightIntensity"), true);
         // The new value is passed as text. 7.5 has an exact float form, so the comparison needs
         // no tolerance.
         return new SetPropertyAction(actors[0], intensity, actors[0], String("7.5"));
     },
     [](EdMap&, auto& actors) { EXPECT_EQ(static_cast<Engine::Light*>(actors[0])->lightIntensity, 7.5f); },
     nullptr},
    {"SetActorTransformAction",
     [](EdMap&, auto& actors) { return new SetActorTransformAction(actors[2], Geom::Vec3(9, 8, 7), Geom::Vec3(45, 0, 0)); },
     [](EdMap& map, auto& actors) {
         EXPECT_EQ(static_cast<Engine::Actor*>(actors[2])->origin, Geom::Vec3(9, 8, 7));
         EXPECT_EQ(map.selectionBounds.minv, Geom::Vec3(9, 8, 7));   // the marked light
     },
     nullptr},
    {"ReorderActorAction",
     [](EdMap&, auto&) { return new ReorderActorAction(0, 2); },
     [](EdMap& map, auto& actors) {
         // Moving index 0 to 2 shifts the two lights between down by one, and the moved one ends
         // at 2.
         EXPECT_EQ(map.mapPackage->children[0], actors[1]);
         EXPECT_EQ(map.mapPackage->children[1], actors[2]);
         EXPECT_EQ(map.mapPackage->children[2], actors[0]);
     },
     nullptr},
};

// The order matters here: the first snapshot comes before make, the second after EndStep has
// refreshed the bounds. Undo is measured against the first and redo against the second.
TEST_F(ActionsTest, EveryActionAppliesUndoesAndRedoes)
{
    for (const ActionRow& row : kActionRows) {
        SCOPED_TRACE(row.name);
        StartOver();
        const std::string before = Snapshot(*map);
        map->history.BeginStep(String(row.name));
        EdMapAction* action = row.make(*map, lights);
        // True means the open step has taken the action; without an open step the result is false
        // and the action is gone.
        EXPECT_TRUE(map->history.AddAndApply(action));
        // An ASSERT that fails inside a row's lambda leaves only that lambda, so undo and redo are
        // still tried.
        row.checkApplied(*map, lights);
        map->history.EndStep();
        const std::string applied = Snapshot(*map);
        ASSERT_EQ(StepCount(), 1);
        EXPECT_EQ(LastStepName(), row.name);

        ASSERT_TRUE(Stack().Undo());
        if (row.checkReverted)
            row.checkReverted(*map, lights);
        else
            EXPECT_EQ(Snapshot(*map), before);
        ASSERT_TRUE(Stack().Redo());
        EXPECT_EQ(Snapshot(*map), applied);
    }
}

// One group's polygon revision and polygons, told apart by the group object.
struct GroupRevisionState {
    // Groups are matched by address and not by index, because actions can add groups and undo
    // removes them again. The pointer is only compared.
    const EdBrush* group;
    uint64_t revision;
    std::string polys;
};

std::vector<GroupRevisionState> GroupRevisionStates(const EdMap& map)
{
    std::vector<GroupRevisionState> states;
    for (const Ref<EdBrush>& group : map.groups) {
        std::string polys;
        for (const EdPoly& p : group->polys)
            polys += Describe(p) + "\n";
        states.push_back({group.Get(), group->polysRevision, polys});
    }
    return states;
}

// The number of groups whose polygons changed from before to after; each of
// them must have a later revision.
int32_t CountRevisedGroups(const std::vector<GroupRevisionState>& before, const std::vector<GroupRevisionState>& after)
{
    int32_t changed = 0;
    for (const GroupRevisionState& b : before)
        for (const GroupRevisionState& a : after) {
            // A group found in just one of the two lists has no partner and is not counted, so the
            // rows that add a group contribute nothing to the total.
            if (a.group != b.group || a.polys == b.polys)
                continue;
            ++changed;
            // Strictly greater, for undo as well: going back to the old polygons must give a new
            // revision, not the old number again.
            EXPECT_GT(a.revision, b.revision);
        }
    return changed;
}

TEST_F(ActionsTest, EveryPolygonChangeMovesItsGroupsRevision)
{
    int32_t changes = 0;
    for (const ActionRow& row : kActionRows) {
        SCOPED_TRACE(row.name);
        StartOver();
        map->history.BeginStep(String(row.name));
        EdMapAction* action = row.make(*map, lights);
        // Taken after make, since the RemoveEmptyPolygonsAction row empties two polygons there,
        // and that is not the action's own change.
        const std::vector<GroupRevisionState> made = GroupRevisionStates(*map);
        map->history.AddAndApply(action);
        map->history.EndStep();
        const std::vector<GroupRevisionState> applied = GroupRevisionStates(*map);
        changes += CountRevisedGroups(made, applied);
        ASSERT_TRUE(Stack().Undo());
        const std::vector<GroupRevisionState> undone = GroupRevisionStates(*map);
        changes += CountRevisedGroups(applied, undone);
        ASSERT_TRUE(Stack().Redo());
        changes += CountRevisedGroups(undone, GroupRevisionStates(*map));
    }
    // Fifteen polygon rows, each changing group 0 when applied, undone and
    // redone, but for the flags row whose undo leaves the flags as applied.
    EXPECT_EQ(changes, 43);
}

TEST_F(ActionsTest, AddedPolygonRevertedRestoresBoundsExactlyAndLeavesTheSelection)
{
    const Geom::Box3 bounds = map->groups[0]->bounds;
    map->history.BeginStep(String("add"));
    // The square lies below and left of the others and pulls minv out to (-9, -9, 0). Undo
    // therefore has to shrink the box, which merely extending it could never do.
    map->history.AddAndApply(new AddPolygonAction(0, Square(-9, -9)));
    map->history.EndStep();
    // Index 5 is the polygon just added. Undo must take it out of the selection, which would
    // otherwise name a polygon that no longer exists.
    map->SelectPolygon(0, 5, false);
    map->SelectPolygon(0, 0, false);
    Stack().Undo();
    EXPECT_EQ(map->groups[0]->flags & kBrushBoundsStale, 0u);
    EXPECT_EQ(map->groups[0]->bounds.minv, bounds.minv);
    EXPECT_EQ(map->groups[0]->bounds.maxv, bounds.maxv);
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}}));
    // Refreshed without the removed polygon: (0, 0) and the marked light at (2, 0, 0).
    EXPECT_EQ(map->selectionBounds.maxv, Geom::Vec3(2, 1, 0));
}

TEST_F(ActionsTest, FlipRevertedTwiceAndAppliedTwiceIsTheIdentity)
{
    const std::string before = Snapshot(*map);
    // Applied directly, without the history, so no step ends here that could refresh the bounds;
    // the clear stale flag at the end shows that the flip never set it.
    FlipPolygonAction flip(0, 3);
    flip.Apply(map.get());
    EXPECT_EQ(P(0, 3).plane.n, Geom::Vec3(0, 0, -1));
    EXPECT_EQ(P(0, 3).verts[0].pos, Geom::Vec3(9, 3, 0));
    flip.Revert(map.get());
    EXPECT_EQ(Snapshot(*map), before);
    // Now the other way round, a Revert with no Apply before it. Flipping is its own inverse, so
    // the two still cancel out.
    flip.Revert(map.get());
    flip.Apply(map.get());
    EXPECT_EQ(Snapshot(*map), before);
    EXPECT_EQ(map->groups[0]->flags & kBrushBoundsStale, 0u);   // a flip keeps the bounds
}

TEST_F(ActionsTest, RemovedActorComesBackWithItsNameReserved)
{
    const Name name = lights[1]->name;
    map->history.BeginStep(String("Delete"));
    map->history.AddAndApply(new RemoveActorAction(lights[1]));
    map->history.EndStep();
    EXPECT_TRUE(map->mapPackage->IsNameFree(name));
    Stack().Undo();
    EXPECT_EQ(map->mapPackage->children[1], lights[1]);
    // Had undo not reserved the name again, it could be handed out a second time here. With all
    // three names taken the next one ends in 3.
    const Name next = map->mapPackage->MakeUniqueName(Name("Engine::Light"));
    EXPECT_NE(next, name);
    EXPECT_STREQ(next.ToString().CStr(), "Engine::Light3");
}

TEST_F(ActionsTest, WithoutAnOpenStepTheActionIsAppliedAndDeleted)
{
    // Static because a local class cannot use the automatic variables of the function around it;
    // that is also why it is set to zero again below, in case the test runs more than once.
    static int32_t deleted = 0;
    class CountedAction : public AddPolygonAction {
    public:
        using AddPolygonAction::AddPolygonAction;
        ~CountedAction() override { ++deleted; }
    };
    deleted = 0;
    EXPECT_FALSE(map->history.AddAndApply(new CountedAction(0, Square(40, 40))));
    EXPECT_EQ(deleted, 1);
    // The change itself stays in the map, six polygons instead of five, but no step was recorded
    // that could undo it.
    EXPECT_EQ(map->groups[0]->polys.count, 6);
    EXPECT_EQ(StepCount(), 0);
}

TEST_F(ActionsTest, PropertyNotSavedKeepsNoOldValue)
{
    const PropertyDesc* intensity = Engine::Light::StaticClass()->FindProperty(Name("lightIntensity"), true);
    // A copy, so that setting kNotSaved does not alter the descriptor the Light class shares with
    // the other tests. The action is given its address, so the copy has to live until after the
    // undo.
    PropertyDesc transient = *intensity;
    transient.flags |= PropertyFlags::kNotSaved;
    map->history.BeginStep(String("Set"));
    map->history.AddAndApply(new SetPropertyAction(lights[0], &transient, lights[0], String("3")));
    map->history.EndStep();
    EXPECT_EQ(static_cast<Engine::Light*>(lights[0])->lightIntensity, 3.0f);
    Stack().Undo();
    // With no old value kept, undo has nothing to put back and the 3 stays.
    EXPECT_EQ(static_cast<Engine::Light*>(lights[0])->lightIntensity, 3.0f);
}

}  // namespace
