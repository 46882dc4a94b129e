// Copy, paste and duplicate: clipboard contents, remapped groups, brush
// groups, links and materials, actor clones, and the selection afterwards.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/ClassDesc.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "engine/objects/Mover.h"
#include "script/module/ScriptModule.h"

namespace {

using namespace EdMapTest;

// The serialized form of an object with another name, flags and brush group
// put in, so that two clones compare on their other reflected properties.
std::vector<uint8_t> PropertyBytes(Core::Object* object, Name name, uint32_t flags, int32_t mapBrush)
{
    // The object itself is changed for the write and put back afterwards, so its own values are
    // saved before the first assignment.
    const Name savedName = object->name;
    const uint32_t savedFlags = object->flags;
    // Classes that are not brushes have no mapBrush. For them the pointer is null, and the -1
    // below is just a filler that is not written back.
    auto* brush = object->IsA(Engine::Brush::StaticClass()) ? static_cast<Engine::Brush*>(object) : nullptr;
    const int32_t savedBrush = brush ? brush->mapBrush : -1;
    object->name = name;
    object->flags = flags;
    if (brush)
        brush->mapBrush = mapBrush;
    MemoryStream stream;
    SerializeContext context;
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), &context);
    stream.SetContext(&context);
    EXPECT_TRUE(object->classDesc->SaveObject(object, stream));
    // The context is declared after the stream and so destroyed before it. Detaching it here keeps
    // the stream from pointing at a dead object.
    stream.SetContext(nullptr);
    object->name = savedName;
    object->flags = savedFlags;
    if (brush)
        brush->mapBrush = savedBrush;
    // The bytes are copied out because the stream ends with this call.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace

// Gives the tests two helpers: one builds a brush group and its actor with the links set in both
// directions, the other collects the marked actors. Both take the map as a parameter, so they work
// on the edited map and on the clipboard alike.
class MapCopyPaste : public ScriptedMapTest {
protected:
    // A new group of unit squares with an actor of the class naming it, marked.
    int32_t AddBrushGroup(EdMap& target, const char* className, std::initializer_list<EdPoly> polys)
    {
        // A new map already holds groups 0 to 2, so the first brush group added to it gets index
        // 3.
        const int32_t g = target.AddGroup();
        Fill(target, g, polys);
        auto* brush = static_cast<Engine::Brush*>(target.AddActor(Name(className), Geom::Vec3(0, 0, 0)));
        // The link has two halves: the actor names its group by index, and the group points back
        // at the actor. Copying, pasting and duplicating have to renumber the first and reconnect
        // the second, so the tests start from a pair that agrees.
        brush->mapBrush = g;
        target.groups[g]->actor = brush;
        return g;
    }

    // The result follows the child order of the package, so it can be compared directly with the
    // list that a selection notification delivers.
    std::vector<Core::Object*> Marked(EdMap& target) const
    {
        std::vector<Core::Object*> out;
        for (Core::Object* object : target.mapPackage->children)
            if (object->flags & Core::Object::kFlagMarked)
                out.push_back(object);
        return out;
    }
};

TEST_F(MapCopyPaste, CopyOfFragmentsKeepsMarkedActorsAndMaterialsButNoPolygons)
{
    map->FindOrAddMaterial(String("stone"));
    map->FindOrAddMaterial(String("wood"));
    Core::Object* kept = map->AddActor(Name("Engine::Light"), Geom::Vec3(1, 2, 3));
    Core::Object* dropped = map->AddActor(Name("Engine::Light"), Geom::Vec3(4, 5, 6));
    // An actor that was just added can already be marked, so both flags are set explicitly: one
    // light to copy and one to leave behind.
    kept->flags |= Core::Object::kFlagMarked;
    dropped->flags &= ~Core::Object::kFlagMarked;
    // Group 1 already holds the six world box faces at 0 to 5, which puts these two squares at 6
    // and 7.
    Fill(*map, 1, {Square(0, 0), Square(1, 0)});
    map->selection.Add(EdPolyRef{1, 6});
    map->selection.Add(EdPolyRef{1, 7});

    map->CopyTo(*clipboard);

    // The group layout is mirrored even when no polygon is carried over, so a group index means
    // the same in both maps.
    ASSERT_EQ(clipboard->groups.count, map->groups.count);
    for (const Ref<EdBrush>& group : clipboard->groups)
        EXPECT_EQ(group->polys.count, 0);
    EXPECT_EQ(clipboard->groups[1]->flags, map->groups[1]->flags);
    ASSERT_EQ(clipboard->mapPackage->children.count, 1);
    Core::Object* copy = clipboard->mapPackage->children[0];
    EXPECT_EQ(copy->name, kept->name);
    EXPECT_EQ(static_cast<Engine::Actor*>(copy)->origin, Geom::Vec3(1, 2, 3));
    ASSERT_EQ(clipboard->materials.Count(), map->materials.Count());
    for (int32_t i = 0; i < map->materials.Count(); ++i)
        EXPECT_EQ(clipboard->materials[i].name, map->materials[i].name);
    // Filling the clipboard must not leave undo steps in the clipboard's own history.
    EXPECT_EQ(clipboard->history.GetStack()->GetCount(), 0);
}

TEST_F(MapCopyPaste, CopyTakesSelectedPolygonsIntoTheirGroupsWithTagsCleared)
{
    const int32_t g = AddBrushGroup(*map, "Engine::Brush", {Square(0, 0), Square(5, 0)});
    // The tag and both indices get values unlike the cleared ones, so that the checks below can
    // tell a reset from a plain copy.
    EdPoly free = Square(9, 9);
    free.tag = 12;
    free.auxIndex = 4;
    free.lightmapIndex = 3;
    Fill(*map, 0, {Square(-3, 0), free});
    // In both groups the second of two polygons is selected, so it has to move from index 1 in the
    // map to index 0 in the clipboard.
    map->selection.Add(EdPolyRef{0, 1});
    map->selection.Add(EdPolyRef{g, 1});
    map->CopyTo(*clipboard);

    ASSERT_EQ(clipboard->groups[0]->polys.count, 1);
    const EdPoly& copied = clipboard->groups[0]->polys[0];
    EXPECT_EQ(copied.verts[0].pos, free.verts[0].pos);
    EXPECT_EQ(copied.tag, 0);
    EXPECT_EQ(copied.auxIndex, -1);
    EXPECT_EQ(copied.lightmapIndex, -1);
    ASSERT_EQ(clipboard->groups[g]->polys.count, 1);
    // The first vertex of Square(x, y) is (x, y + 1, 0), so this position identifies Square(5, 0)
    // and rules out its unselected neighbour.
    EXPECT_EQ(clipboard->groups[g]->polys[0].verts[0].pos, Geom::Vec3(5, 1, 0));
    // Bounds follow the copied polygons.
    EXPECT_EQ(clipboard->groups[g]->bounds.minv, Geom::Vec3(5, 0, 0));
    // The brush actor is copied along, but the copied group does not point at it. The pair is
    // joined again when it is pasted into a map.
    EXPECT_FALSE(clipboard->groups[g]->actor);
    ASSERT_EQ(clipboard->mapPackage->children.count, 1);
    EXPECT_TRUE(clipboard->mapPackage->children[0]->IsA(Engine::Brush::StaticClass()));
}

TEST_F(MapCopyPaste, PasteGivesNewBrushGroupIndicesAfterTheLargest)
{
    // Ten polygons occupy brush groups 0 to 9. The largest index in use is therefore 9, and the
    // pasted polygons have to get 10.
    for (int32_t i = 0; i < 10; ++i) {
        EdPoly poly = Square(float(i), 0);
        poly.brushGroup = i;
        Fill(*map, 0, {poly});
    }
    EdPoly a = Square(0, 5);
    EdPoly b = Square(1, 5);
    // The clipboard's index 3 is also in use in the map. The two pasted polygons must stay
    // together without joining the map's own group 3.
    a.brushGroup = 3;
    b.brushGroup = 3;
    Fill(*clipboard, 0, {a, b});

    map->Paste(*clipboard);

    EXPECT_EQ(LastStepName(), "Paste");
    ASSERT_EQ(map->groups[0]->polys.count, 12);
    EXPECT_EQ(map->groups[0]->polys[10].brushGroup, 10);
    EXPECT_EQ(map->groups[0]->polys[11].brushGroup, 10);
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 10}, {0, 11}}));
}

TEST_F(MapCopyPaste, PastingTwiceGivesTwoSetsOfGroupsEachActorNamingItsOwn)
{
    const int32_t g = AddBrushGroup(*map, "Engine::Brush", {Square(0, 0), Square(1, 0)});
    map->groups[g]->polys[0].brushGroup = 0;
    map->groups[g]->polys[1].brushGroup = 0;
    // An origin unlike zero shows whether the group's header travels with its polygons, through
    // the copy, the paste and the redo.
    map->groups[g]->origin = Geom::Vec3(7, 8, 9);
    map->selection.Add(EdPolyRef{g, 0});
    map->selection.Add(EdPolyRef{g, 1});
    map->CopyTo(*clipboard);

    const int32_t before = map->groups.count;
    map->Paste(*clipboard);
    // Read between the two pastes, because a paste leaves just its own clones marked. After the
    // second one the first clone could no longer be found this way.
    std::vector<Core::Object*> first = Marked(*map);
    map->Paste(*clipboard);
    std::vector<Core::Object*> second = Marked(*map);

    ASSERT_EQ(map->groups.count, before + 2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    // Within one paste both polygons share a brush group, but the two pastes must not share one,
    // so two different values have to end up in this set.
    std::set<int32_t> brushGroups;
    for (int32_t k = 0; k < 2; ++k) {
        // Pasted groups are appended: the first paste made the group at before and the second the
        // one at before + 1, which pairs k with its list of marked actors.
        const int32_t pasted = before + k;
        const EdBrush& group = *map->groups[pasted];
        EXPECT_EQ(group.origin, Geom::Vec3(7, 8, 9));
        ASSERT_EQ(group.polys.count, 2);
        EXPECT_EQ(group.polys[0].brushGroup, group.polys[1].brushGroup);
        brushGroups.insert(group.polys[0].brushGroup);
        Core::Object* actor = k == 0 ? first[0] : second[0];
        EXPECT_EQ(static_cast<Engine::Brush*>(actor)->mapBrush, pasted);
        EXPECT_EQ(group.actor.Get(), actor);
    }
    EXPECT_EQ(brushGroups.size(), 2u);
    // The second paste replaces the selection of the first, so just its own two polygons are left
    // in it.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{before + 1, 0}, {before + 1, 1}}));

    // Undone, the second paste leaves nothing; redone, its group keeps its header.
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(map->groups.count, before + 1);
    // The pointer serves here as a search key and is not followed, since the undo has taken the
    // clone out of the package.
    EXPECT_EQ(map->mapPackage->children.IndexOf(second[0]), -1);
    ASSERT_TRUE(Stack().Redo());
    ASSERT_EQ(map->groups.count, before + 2);
    EXPECT_EQ(map->groups[before + 1]->origin, Geom::Vec3(7, 8, 9));
    EXPECT_EQ(map->groups[before + 1]->polys.count, 2);
}

TEST_F(MapCopyPaste, PastedLinksFollowTheirGroupsAndUnlinkedPolygonsStayUnlinked)
{
    // Clipboard: group 0 holds a polygon linked to group 4 (pasted after it),
    // one linked to the CSG world and one without a link.
    clipboard->AddGroup();                         // 3
    clipboard->AddGroup();                         // 4
    EdPoly toLater = Square(0, 0);
    // This is the clipboard's numbering. Groups 3 and 4 are appended in that order at before and
    // before + 1, so the link has to become before + 1. Its target does not exist yet when group 0
    // is pasted, so the new number has to be known without it.
    toLater.brushLinkGroup = 4;
    toLater.brushLinkPoly = 0;
    EdPoly toWorld = Square(1, 0);
    // Group 1 is the CSG world. It is not appended as a brush group, so a link into it has no
    // counterpart after the paste and has to be cleared.
    toWorld.brushLinkGroup = 1;
    toWorld.brushLinkPoly = 6;
    EdPoly unlinked = Square(2, 0);
    Fill(*clipboard, 0, {toLater, toWorld, unlinked});
    Fill(*clipboard, 3, {Square(0, 3)});
    Fill(*clipboard, 4, {Square(0, 4)});

    const int32_t before = map->groups.count;
    map->Paste(*clipboard);

    ASSERT_EQ(map->groups.count, before + 2);
    const Array<EdPoly>& polys = map->groups[0]->polys;
    ASSERT_EQ(polys.count, 3);
    EXPECT_EQ(polys[0].brushLinkGroup, before + 1);
    // The group half of the link survives the paste, but the polygon half is reset to -1.
    EXPECT_EQ(polys[0].brushLinkPoly, -1);
    EXPECT_EQ(polys[1].brushLinkGroup, -1);
    EXPECT_EQ(polys[2].brushLinkGroup, -1);
    // Square(0, 3) has its first vertex at (0, 4, 0) and Square(0, 4) at (0, 5, 0), so these
    // positions show that the groups were appended in clipboard order.
    EXPECT_EQ(map->groups[before]->polys[0].verts[0].pos, Geom::Vec3(0, 4, 0));
    EXPECT_EQ(map->groups[before + 1]->polys[0].verts[0].pos, Geom::Vec3(0, 5, 0));
}

TEST_F(MapCopyPaste, PasteRemapsMaterialsAndSelectsExactlyThePastedPolygonsAndClones)
{
    map->FindOrAddMaterial(String("wood"));
    Core::Object* old = map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0));
    Fill(*map, 0, {Square(0, 0)});
    // Selected before the paste, so that the check on the selection shows it being replaced and
    // not extended.
    map->selection.Add(EdPolyRef{0, 0});
    // Stone is added first here, while the map starts with wood. The same index then stands for
    // different materials in the two maps, and a polygon pasted with its index unchanged would
    // show the wrong one.
    const int32_t stone = clipboard->FindOrAddMaterial(String("stone"));
    const int32_t wood = clipboard->FindOrAddMaterial(String("wood"));
    Fill(*clipboard, 0, {Square(3, 0, 0, stone), Square(4, 0, 0, wood)});
    Core::Object* a = clipboard->AddActor(Name("Engine::Light"), Geom::Vec3(1, 0, 0));
    clipboard->AddActor(Name("Engine::Light"), Geom::Vec3(2, 0, 0));
    a->flags |= Core::Object::kFlagMarked;

    // Holds the marked actors of each notification, one inner vector per call, with the newest at
    // the back.
    std::vector<std::vector<Core::Object*>> notified;
    struct Listener {
        std::vector<std::vector<Core::Object*>>* out;
        void Changed(const Array<Core::Object*>& marked)
        {
            // The elements are copied, because the array is passed by reference and need not
            // outlive the call.
            out->emplace_back(marked.begin(), marked.end());
        }
    } listener{&notified};
    map->onActorSelectionChanged.BindMethod(&listener, &Listener::Changed);
    map->Paste(*clipboard);

    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 1}, {0, 2}}));
    const Array<EdPoly>& polys = map->groups[0]->polys;
    EXPECT_EQ(map->MaterialName(polys[1].material), String("stone"));
    EXPECT_EQ(map->MaterialName(polys[2].material), String("wood"));
    std::vector<Core::Object*> marked = Marked(*map);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(std::find(marked.begin(), marked.end(), old), marked.end());
    // Clones must not reuse a name that is taken in the map, neither that of the light already
    // there nor that of one another.
    for (Core::Object* clone : marked)
        EXPECT_NE(clone->name, old->name);
    EXPECT_NE(marked[0]->name, marked[1]->name);
    EXPECT_EQ(static_cast<Engine::Actor*>(marked[0])->origin, Geom::Vec3(1, 0, 0));
    ASSERT_FALSE(notified.empty());
    // A paste may notify more than once on its way. What counts is that the last call delivers the
    // final marks, in package order.
    EXPECT_EQ(notified.back(), marked);
    // The listener is a local object, so it is unbound before the function ends. A later
    // notification would otherwise call into a dead object.
    map->onActorSelectionChanged.Reset();
}

TEST_F(MapCopyPaste, AnActorThatCannotBeReadBackIsLoggedAndLeftOut)
{
    // The clipboard gets one actor that belongs to a group and one that stands alone, so that both
    // kinds are seen to fail.
    const int32_t g = AddBrushGroup(*clipboard, "Engine::Brush", {Square(0, 0)});
    Core::Object* brush = clipboard->groups[g]->actor.Get();
    Core::Object* light = clipboard->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0));
    // A null child slot cannot be written, so the copy cannot be read back.
    brush->children.Add(nullptr);
    light->children.Add(nullptr);

    const int32_t before = map->groups.count;
    const int32_t actors = map->mapPackage->children.count;
    map->Paste(*clipboard);

    // The failed write is logged but does not end the attempt: reading back what was written then
    // fails and is logged too.
    EXPECT_TRUE(Logged("failed to save instance of Engine::Brush"));
    EXPECT_TRUE(Logged("failed to load instance of Engine::Brush"));
    EXPECT_TRUE(Logged("failed to load instance of Engine::Light"));
    EXPECT_EQ(map->mapPackage->children.count, actors);
    // Losing the actor does not cost the polygons: the group is still appended with its square,
    // and its actor pointer stays null.
    ASSERT_EQ(map->groups.count, before + 1);
    EXPECT_EQ(map->groups[before]->polys.count, 1);
    EXPECT_FALSE(map->groups[before]->actor);
}

TEST_F(MapCopyPaste, APastedBrushWithoutItsGroupIsUnlinked)
{
    auto* brush = static_cast<Engine::Brush*>(clipboard->AddActor(Name("Engine::Brush"), Geom::Vec3(0, 0, 0)));
    // The clipboard has no group 40, so there is no new index to translate this one to.
    brush->mapBrush = 40;
    map->Paste(*clipboard);
    EXPECT_TRUE(Logged("failed to remap to map brush!"));
    std::vector<Core::Object*> marked = Marked(*map);
    ASSERT_EQ(marked.size(), 1u);
    // The value -1 means that the brush names no group. Left at 40, the clone would claim whatever
    // group got that index later.
    EXPECT_EQ(static_cast<Engine::Brush*>(marked[0])->mapBrush, -1);
}

TEST_F(MapCopyPaste, DuplicateWidensToTheBrushOrKeepsToThePolygon)
{
    struct Case {
        bool polysOnly;
        const char* step;
    };
    for (const Case& c : {Case{false, "Duplicate"}, Case{true, "Duplicate polys"}}) {
        SCOPED_TRACE(c.step);
        // Each case needs a fresh map, and the test framework sets the fixture up just once per
        // test, so the loop tears it down and rebuilds it by hand.
        TearDown();
        SetUp();
        const int32_t g = AddBrushGroup(*map, "Engine::Mover", {Square(0, 0), Square(1, 0), Square(2, 0)});
        Core::Object* source = map->groups[g]->actor.Get();
        // Just the selected square is in a brush group. Its index 0 is the largest in use, so a
        // copy that gets an index of its own must get 1.
        map->groups[g]->polys[1].brushGroup = 0;
        map->selection.Add(EdPolyRef{g, 1});
        const int32_t actors = map->mapPackage->children.count;

        map->Duplicate(c.polysOnly);

        EXPECT_EQ(LastStepName(), c.step);
        // With polygons only, the copy goes into the same group, three squares becoming four, and
        // no actor is cloned.
        if (c.polysOnly) {
            ASSERT_EQ(map->groups.count, g + 1);
            ASSERT_EQ(map->groups[g]->polys.count, 4);
            EXPECT_EQ(map->groups[g]->polys[3].verts[0].pos, Geom::Vec3(1, 1, 0));
            EXPECT_EQ(map->groups[g]->polys[3].brushGroup, 1);
            EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{g, 3}}));
            EXPECT_EQ(map->mapPackage->children.count, actors);
            continue;
        }
        // Without that restriction one picked square stands for its whole brush, so all three
        // squares are copied into a new group with an actor of its own.
        ASSERT_EQ(map->groups.count, g + 2);
        const EdBrush& copy = *map->groups[g + 1];
        ASSERT_EQ(copy.polys.count, 3);
        EXPECT_EQ(map->groups[g]->polys.count, 3);
        // Selection order: the picked polygon first, then the rest of its brush.
        EXPECT_EQ(copy.polys[0].verts[0].pos, Geom::Vec3(1, 1, 0));
        EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{g + 1, 0}, {g + 1, 1}, {g + 1, 2}}));
        ASSERT_EQ(map->mapPackage->children.count, actors + 1);
        // A clone is appended to the package, so it is the last child.
        Core::Object* clone = map->mapPackage->children.Last();
        EXPECT_TRUE(clone->IsA(Engine::Mover::StaticClass()));
        EXPECT_EQ(static_cast<Engine::Brush*>(clone)->mapBrush, g + 1);
        EXPECT_EQ(copy.actor.Get(), clone);
        // The mark moves from the source to the clone, so that the next operation acts on the
        // copy.
        EXPECT_EQ(Marked(*map), std::vector<Core::Object*>{clone});
        EXPECT_FALSE(source->flags & Core::Object::kFlagMarked);

        // Undone, the appended group goes with the clone; redone, the clone
        // names it again.
        ASSERT_TRUE(Stack().Undo());
        ASSERT_EQ(map->groups.count, g + 1);
        EXPECT_EQ(map->mapPackage->children.IndexOf(clone), -1);
        EXPECT_EQ(map->groups[g]->actor.Get(), source);
        ASSERT_TRUE(Stack().Redo());
        ASSERT_EQ(map->groups.count, g + 2);
        EXPECT_EQ(map->groups[g + 1]->polys.count, 3);
        // The pointers match because redo puts the same clone object back and does not build
        // another one.
        EXPECT_EQ(map->groups[g + 1]->actor.Get(), clone);
        EXPECT_EQ(map->groups[g]->actor.Get(), source);
    }
}

// Undoing a paste and a duplicate after it, then redoing both, gives the
// same groups as before the undos: each its own group object, with its
// polygons and the actor that names it.
TEST_F(MapCopyPaste, PasteAndDuplicateUndoneAndRedoneGiveTheSameGroups)
{
    const int32_t g = AddBrushGroup(*map, "Engine::Brush", {Square(0, 0), Square(1, 0)});
    map->selection.Add(EdPolyRef{g, 0});
    map->CopyTo(*clipboard);
    map->Paste(*clipboard);                      // group g + 1, selected with its clone
    map->Duplicate(false);                       // group g + 2
    ASSERT_EQ(map->groups.count, g + 3);
    // Describes each group as text, for example "1 actor naming 4" for one polygon and an actor
    // whose mapBrush is 4, so that a difference can be read straight from the failure message.
    const auto state = [this]() {
        std::vector<std::string> groups;
        for (const Ref<EdBrush>& group : map->groups) {
            std::string text = std::to_string(group->polys.count);
            // Slots are told apart by their own address, which skips the group's own slot. Another
            // slot that holds the same object means that two indices share one group, and an edit
            // through one would show in the other.
            for (const Ref<EdBrush>& other : map->groups)
                if (other.Get() == group.Get() && &other != &group)
                    text += " shared";
            if (const auto* brush = static_cast<const Engine::Brush*>(group->actor.Get()))
                text += " actor naming " + std::to_string(brush->mapBrush);
            groups.push_back(text);
        }
        return groups;
    };
    const std::vector<std::string> done = state();
    // The duplicate has a single polygon because just polygon 0 was copied: the pasted group holds
    // that one, and widening to the brush finds no more.
    EXPECT_EQ(done.back(), "1 actor naming " + std::to_string(g + 2));

    // The first undo takes back the duplicate and the second the paste. The redos run the other
    // way round, so the duplicate finds its source group in place again.
    ASSERT_TRUE(Stack().Undo());
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(map->groups.count, g + 1);
    ASSERT_TRUE(Stack().Redo());
    ASSERT_TRUE(Stack().Redo());
    EXPECT_EQ(state(), done);
}

TEST_F(MapCopyPaste, DuplicatingAMarkedBrushWithoutSelectedPolygonsDuplicatesItsGroup)
{
    const int32_t g = AddBrushGroup(*map, "Engine::Brush", {Square(0, 0), Square(1, 0)});
    Core::Object* source = map->groups[g]->actor.Get();
    // Adding the brush left its actor marked and no polygon selected. That is the starting state
    // this test needs, so it is asserted here and not assumed.
    ASSERT_TRUE(source->flags & Core::Object::kFlagMarked);
    ASSERT_TRUE(map->selection.IsEmpty());

    map->Duplicate(false);

    ASSERT_EQ(map->groups.count, g + 2);
    EXPECT_EQ(map->groups[g + 1]->polys.count, 2);
    std::vector<Core::Object*> marked = Marked(*map);
    ASSERT_EQ(marked.size(), 1u);
    // The clone has to be renumbered to the new group, while the source keeps naming its old one.
    // An index carried over unchanged would leave two actors claiming group g.
    EXPECT_EQ(static_cast<Engine::Brush*>(marked[0])->mapBrush, g + 1);
    EXPECT_EQ(static_cast<Engine::Brush*>(source)->mapBrush, g);
    EXPECT_EQ(map->groups[g]->actor.Get(), source);
}

TEST_F(MapCopyPaste, ClonedLightAndMoverCarryEveryReflectedProperty)
{
    auto* light = static_cast<Engine::Light*>(map->AddActor(Name("Engine::Light"), Geom::Vec3(1, 2, 3)));
    // Values that differ between the components and from zero make a lost or swapped property show
    // up in the compared bytes.
    light->lightIntensity = 3.25f;
    light->angles = Geom::Vec3(10, 20, 30);
    const int32_t g = AddBrushGroup(*map, "Engine::Mover", {Square(0, 0)});
    auto* mover = static_cast<Engine::Mover*>(map->groups[g]->actor.Get());
    mover->origin = Geom::Vec3(-4, 5, 6);
    // The copy takes marked actors, so both are marked here, whatever the calls above left behind.
    mover->flags |= Core::Object::kFlagMarked;
    light->flags |= Core::Object::kFlagMarked;
    map->selection.Add(EdPolyRef{g, 0});
    map->CopyTo(*clipboard);
    map->Paste(*clipboard);

    std::vector<Core::Object*> clones = Marked(*map);
    ASSERT_EQ(clones.size(), 2u);
    for (Core::Object* clone : clones) {
        // Each clone is paired with its source by class, so the order in which the paste creates
        // them does not matter.
        Core::Object* source = clone->IsA(Engine::Mover::StaticClass()) ? static_cast<Core::Object*>(mover) : light;
        EXPECT_EQ(clone->classDesc, source->classDesc);
        // A clone has its own name and names its own group, so the name, flags and brush group are
        // set to the same values on both sides. What then still differs is a property that was not
        // carried over.
        EXPECT_EQ(PropertyBytes(clone, Name("Same"), 0, 0), PropertyBytes(source, Name("Same"), 0, 0));
    }
}

TEST_F(MapCopyPaste, ClearLeavesTheStateOfANewMap)
{
    // These lines put content into the map and change its tool settings, so that each value
    // checked after the call is the work of Clear.
    map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0));
    map->FindOrAddMaterial(String("stone"));
    map->AddGroup();
    map->AddPoly(0, Square(0, 0), true);
    map->selection.Add(EdPolyRef{0, 0});
    map->editState.mode = EdMapEditState::kModeVertices;
    map->extrudeDepth = 3.0f;
    map->toolVector = Geom::Vec3(1, 1, 1);
    // One more edit follows the clean mark, so the clean state checked below has to come from
    // Clear itself.
    Stack().MarkClean();
    map->AddPoly(0, Square(1, 0), true);

    map->Clear();

    // Clear does not leave the map without groups: the three fixed ones come back, and group 1 has
    // its world box faces again.
    ASSERT_EQ(map->groups.count, 3);
    EXPECT_EQ(map->groups[0]->polys.count, 0);
    EXPECT_EQ(map->groups[1]->polys.count, kWorldBoxFaceCount);
    EXPECT_EQ(map->groups[2]->polys.count, 0);
    // Only the world box's empty material name is left.
    ASSERT_EQ(map->materials.Count(), 1);
    EXPECT_EQ(map->materials[0].name, String());
    EXPECT_EQ(map->mapPackage->children.count, 0);
    // The meta package is not left empty either, since a new map has exactly one meta object.
    ASSERT_EQ(map->metaPackage->children.count, 1);
    EXPECT_NE(map->FindMetaObject(), nullptr);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_TRUE(Stack().IsClean());
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_EQ(map->editState.mode, EdMapEditState::kModePolygons);
    EXPECT_EQ(map->extrudeDepth, 0.5f);
    EXPECT_EQ(map->toolVector, Geom::Vec3(0, 0, 0));
}
