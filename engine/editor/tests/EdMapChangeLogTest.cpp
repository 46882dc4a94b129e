// The brush optimisation over changed groups (change log tracking on) against
// the whole-map pass: two maps take the same edits, one tracked, and must
// agree after every step on polygons, links, brush group numbers, bounds,
// actors, selection order, recorded steps and log lines.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <functional>
#include <sstream>

#include "core/reflect/ClassRegistry.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;

std::string Describe(EdMap& map)
{
    std::ostringstream out;
    for (int32_t g = 0; g < map.groups.count; ++g) {
        const EdBrush& group = *map.groups[g];
        out << "group " << g << " flags " << group.flags << " bounds " << group.bounds.minv.x << ","
            << group.bounds.minv.y << "," << group.bounds.maxv.x << "," << group.bounds.maxv.y << " actor "
            << (group.actor ? group.actor->name.ToString().CStr() : "-") << "\n";
        for (const EdPoly& poly : group.polys) {
            out << "  " << poly.verts.count << " bg " << poly.brushGroup << " link " << poly.brushLinkGroup << ":"
                << poly.brushLinkPoly;
            if (poly.verts.count > 0)
                out << " at " << poly.verts[0].pos.x << "," << poly.verts[0].pos.y;
            out << "\n";
        }
    }
    out << "selection";
    for (const auto& entry : map.selection)
        out << " " << entry.key.group << ":" << entry.key.poly;
    out << "\nbounds " << map.selectionBounds.minv.x << "," << map.selectionBounds.minv.y << ","
        << map.selectionBounds.maxv.x << "," << map.selectionBounds.maxv.y << "\nactors";
    for (const Core::Object* object : map.mapPackage->children)
        out << " " << object->name.ToString().CStr() << ((object->flags & Core::Object::kFlagMarked) ? "*" : "");
    const UndoStack& stack = *map.history.GetStack();
    out << "\nsteps " << stack.GetCount() << " at " << stack.GetPosition();
    for (int32_t i = 0; i < stack.GetCount(); ++i)
        out << " " << stack.GetStep(i)->name.CStr() << "/" << stack.GetStep(i)->actions.count;
    return out.str();
}

class ChangeLogTest : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        tracked = std::make_unique<EdMap>(&cache, &defs);
        tracked->BeginTrackedEdits();
    }
    void TearDown() override
    {
        tracked.reset();
        MapTest::TearDown();
    }

    // The edit on both maps; their states and log lines must agree.
    void Both(const std::function<void(EdMap&)>& edit)
    {
        lines.clear();
        edit(*map);
        const std::vector<std::string> wholeLines = lines;
        lines.clear();
        edit(*tracked);
        EXPECT_EQ(lines, wholeLines);
        EXPECT_EQ(Describe(*tracked), Describe(*map));
    }

    std::unique_ptr<EdMap> tracked;
};

// The converter's brush import: the polygons into group 0, selected, made a
// brush, then deleted from group 0.
void ImportBrush(EdMap& map, int32_t csgType, float x, int32_t faces)
{
    map.RestorePreview();
    map.history.BeginStep(String("Build geometry"));
    map.DeleteSelection(true);
    for (int32_t i = 0; i < faces; ++i) {
        map.selection.Add(EdPolyRef{0, map.groups[0]->polys.count});
        map.AddPoly(0, Square(x, float(i)), false);
    }
    map.history.EndStep();
    if (csgType >= 0)
        map.AddCsgBrush(csgType, map.selection);
    else
        map.AddBrushFromSelection(Name("Engine::Mover"));
    map.DeleteSelection(false);
}

// A brush actor naming the group, added in its own step.
void AddBrushActor(EdMap& map, int32_t group)
{
    const Ref<Core::Object> actor(ClassRegistry::Get()->CreateObject(Name("Engine::Brush")));
    actor->name = map.mapPackage->MakeUniqueName(Name("Engine::Brush"));
    static_cast<Engine::Brush*>(actor.Get())->mapBrush = group;
    map.history.BeginStep(String("Add brush"));
    map.history.AddAndApply(new AddActorAction(actor.Get()));
    map.history.EndStep();
}

void InStep(EdMap& map, const char* name, const std::function<void(EdMap&)>& edit)
{
    map.history.BeginStep(String(name));
    edit(map);
    map.history.EndStep();
}

void EmptyPolygon(EdMap& map, int32_t group, int32_t poly)
{
    map.history.AddAndApply(new ReplacePolygonAction(group, poly, map.groups[group]->polys[poly], EdPoly()));
}

TEST_F(ChangeLogTest, ImportedBrushesMatchTheWholeMapPass)
{
    for (int32_t i = 0; i < 6; ++i)
        Both([i](EdMap& m) { ImportBrush(m, i % 3 == 2 ? -1 : i % 2, float(i * 4), 3 + i % 2); });
    // A brush group number with a gap is packed; undone and redone.
    Both([](EdMap& m) { InStep(m, "Group", [](EdMap& e) { e.history.AddAndApply(new SetBrushGroupIndexAction(3, 1, 7)); }); });
    Both([](EdMap& m) { InStep(m, "Group", [](EdMap& e) { e.history.AddAndApply(new SetBrushGroupIndexAction(4, 0, 2)); }); });
    Both([](EdMap& m) { m.history.GetStack()->Undo(); });
    Both([](EdMap& m) { m.history.GetStack()->Redo(); });
    Both([](EdMap& m) { ImportBrush(m, 0, 40.0f, 2); });
}

TEST_F(ChangeLogTest, EmptiedAndDeletedPolygonsMatchTheWholeMapPass)
{
    for (int32_t i = 0; i < 4; ++i)
        Both([i](EdMap& m) { ImportBrush(m, i % 2, float(i * 4), 3); });
    // Fragments of group 1 emptied: nothing links to group 1.
    Both([](EdMap& m) { InStep(m, "Merge", [](EdMap& e) { EmptyPolygon(e, 1, 7); EmptyPolygon(e, 1, 9); }); });
    // A selected fragment's group is renumbered with it.
    Both([](EdMap& m) {
        m.editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
        m.selection.Add(EdPolyRef{1, 10});
        m.selection.Add(EdPolyRef{1, 8});
        InStep(m, "Merge", [](EdMap& e) { EmptyPolygon(e, 1, 8); });
    });
    // A brush polygon that fragments link to goes: their links break.
    Both([](EdMap& m) { InStep(m, "Delete", [](EdMap& e) { e.history.AddAndApply(new DeletePolygonAction(3, 1)); }); });
    Both([](EdMap& m) { ImportBrush(m, 1, 30.0f, 2); });
    // A brush polygon emptied while fragments link past it.
    Both([](EdMap& m) { InStep(m, "Merge", [](EdMap& e) { EmptyPolygon(e, 4, 0); }); });
    Both([](EdMap& m) { ImportBrush(m, 0, 50.0f, 2); });
    Both([](EdMap& m) { m.history.GetStack()->Undo(); });
    Both([](EdMap& m) { m.history.GetStack()->Undo(); });
    Both([](EdMap& m) { m.history.GetStack()->Redo(); });
    Both([](EdMap& m) { ImportBrush(m, 0, 60.0f, 3); });
}

TEST_F(ChangeLogTest, LinksAndActorsMatchTheWholeMapPass)
{
    for (int32_t i = 0; i < 3; ++i)
        Both([i](EdMap& m) { ImportBrush(m, 0, float(i * 4), 2); });
    // A new polygon linking past a brush group, and one linking past the groups.
    Both([](EdMap& m) {
        InStep(m, "Add", [](EdMap& e) {
            EdPoly a = Square(9, 9);
            a.brushLinkGroup = 3;
            a.brushLinkPoly = 5;
            e.AddPoly(0, a, false);
            EdPoly b = Square(9, 8);
            b.brushLinkGroup = 40;
            b.brushLinkPoly = 0;
            e.AddPoly(1, b, false);
        });
    });
    // A brush actor naming a group without one, then one naming a group that
    // does not exist yet, then the group.
    Both([](EdMap& m) { AddBrushActor(m, 2); });
    Both([](EdMap& m) { AddBrushActor(m, m.groups.count + 1); });
    Both([](EdMap& m) { ImportBrush(m, 0, 20.0f, 2); });
    Both([](EdMap& m) { ImportBrush(m, 1, 24.0f, 2); });
    Both([](EdMap& m) { m.history.GetStack()->Undo(); });
    Both([](EdMap& m) { ImportBrush(m, 1, 28.0f, 2); });
    // A marked actor: its origin joins the selection bounds, and the next
    // import deletes a marked brush with its polygons.
    Both([](EdMap& m) { m.AddActor(Name("Engine::Light"), Geom::Vec3(-5, -6, 0)); });
    Both([](EdMap& m) { m.UpdateSelectionBounds(); });
    Both([](EdMap& m) { m.UnselectAll(); });
    Both([](EdMap& m) { m.SelectActor(m.groups[3]->actor.Get(), false); });
    Both([](EdMap& m) { ImportBrush(m, 0, 32.0f, 2); });
    Both([](EdMap& m) { ImportBrush(m, 1, 36.0f, 2); });
}

}  // namespace
