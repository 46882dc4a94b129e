// New CSG brushes and mover groups: the undo step, the group, the actor and
// the fragments each operation makes.
#include "engine/editor/tests/CsgTestSupport.h"
#include "engine/objects/Mover.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

// Empties group zero before adding the box, so the returned set holds exactly the new box's
// polygons, numbered from 0, even when an earlier case left its own box there.
EdPolySet BoxInGroupZero(EdMap& map, const Vec3& minv, const Vec3& maxv)
{
    map.groups[0]->polys.Clear();
    AddBox(map, 0, minv, maxv);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    return set;
}

TEST_F(MapTest, AddCsgBrushMakesOneStepWithGroupActorAndFragments)
{
    // One brush type and the exact flags its group must carry. The comparison is on the whole
    // value, so an additional flag bit fails the test as well as a missing one.
    struct Case {
        int32_t csgType;
        uint32_t groupFlags;
    };
    const Case cases[] = {{Brush::CSG_ADD, 66},
                          {Brush::CSG_ADD_SEMISOLID, 98},
                          {Brush::CSG_ADD_NONSOLID, 130},
                          {Brush::CSG_SUBTRACT, 162}};
    // Outlives the loop because the map does too: each new actor is compared with those of the
    // earlier cases, which are still in the same package.
    std::vector<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csgType);
        const EdPolySet set = BoxInGroupZero(*map, {0, 0, 0}, {2, 2, 2});
        // Counts are taken per case since the map is not reset between them. The world starts with
        // 6 polygons and gains 6 per brush, so worldBefore is 6, 12, 18 and 24 over the four
        // cases.
        const int32_t steps = StepCount();
        const int32_t g = map->groups.count;
        const int32_t worldBefore = map->groups[1]->polys.count;
        ASSERT_TRUE(map->AddCsgBrush(c.csgType, set));
        EXPECT_EQ(StepCount(), steps + 1);
        EXPECT_EQ(LastStepName(), "CSG brush");
        ASSERT_EQ(map->groups.count, g + 1);
        // Looked up only after the call, because the group at index g does not exist before it.
        const EdBrush& group = *map->groups[g];
        EXPECT_EQ(group.flags, c.groupFlags);
        ASSERT_EQ(group.polys.count, 6);
        // PF_CSG tells world fragments from brush polygons: the source polygons in the group must
        // lack it, while the fragments checked below must have it.
        for (const EdPoly& p : group.polys)
            EXPECT_FALSE(p.flags & PF_CSG);

        ASSERT_TRUE(group.actor);
        // Has to stop the test on failure, since the static_cast that follows relies on the actor
        // being a Brush.
        ASSERT_TRUE(group.actor->IsA(Brush::StaticClass()));
        const auto* actor = static_cast<const Brush*>(group.actor.Get());
        // The link runs both ways: the group holds the actor, and the actor holds the group's
        // index.
        EXPECT_EQ(actor->mapBrush, g);
        EXPECT_EQ(actor->csgType, c.csgType);
        EXPECT_TRUE(map->mapPackage->children.IndexOf(group.actor.Get()) >= 0);
        const std::string name = actor->name.ToString().CStr();
        // A prefix test: rfind with position 0 can match only at the start, so whatever follows
        // the class name is left open.
        EXPECT_EQ(name.rfind("Engine::Brush", 0), 0u);
        for (const std::string& earlier : names)
            EXPECT_NE(name, earlier);
        names.push_back(name);

        // Unclipped fragments, linked to the brush polygons in order.
        const Array<EdPoly>& world = map->groups[1]->polys;
        // The new fragments are appended behind those already there. All four brushes fill the
        // same space, yet each adds its full six quads, subtraction included, so nothing is cut at
        // this stage.
        ASSERT_EQ(world.count, worldBefore + 6);
        for (int32_t i = 0; i < 6; ++i) {
            const EdPoly& fragment = world[worldBefore + i];
            EXPECT_TRUE(fragment.flags & PF_CSG);
            EXPECT_EQ(fragment.brushLinkGroup, g);
            EXPECT_EQ(fragment.brushLinkPoly, i);
            EXPECT_EQ(fragment.verts.count, 4);
        }
    }
}

// An empty set must be refused before anything is made: no group, no undo step and no actor left
// in the package.
TEST_F(MapTest, AddCsgBrushWithAnEmptySetChangesNothing)
{
    const int32_t groups = map->groups.count;
    EXPECT_FALSE(map->AddCsgBrush(Brush::CSG_ADD, EdPolySet()));
    EXPECT_EQ(map->groups.count, groups);
    EXPECT_EQ(StepCount(), 0);
    EXPECT_EQ(map->mapPackage->children.count, 0);
}

TEST_F(MapTest, AddCsgBrushIsUndoneAsOneStep)
{
    const EdPolySet set = BoxInGroupZero(*map, {0, 0, 0}, {2, 2, 2});
    const int32_t groups = map->groups.count;
    ASSERT_TRUE(map->AddCsgBrush(Brush::CSG_SUBTRACT, set));
    // One undo has to take back the group, its actor and the six fragments together; the world
    // returns to its 6 starting polygons.
    Stack().Undo();
    EXPECT_EQ(map->groups.count, groups);
    EXPECT_EQ(map->groups[1]->polys.count, 6);
    EXPECT_EQ(map->mapPackage->children.count, 0);
}

TEST_F(MapTest, AddBrushFromSelectionMakesAMoverGroup)
{
    BoxInGroupZero(*map, {0, 0, 0}, {2, 4, 6});
    // Plants a link on one source polygon, so that the -1 checks below show the copies have their
    // links reset and not carried over from the selection.
    map->groups[0]->polys[2].brushLinkGroup = 7;
    map->groups[0]->polys[2].brushLinkPoly = 1;
    for (int32_t i = 0; i < 6; ++i)
        map->SelectPolygon(0, uint32_t(i), false);
    map->UpdateSelectionBounds();
    const int32_t g = map->groups.count;
    ASSERT_TRUE(map->AddBrushFromSelection(Name("Engine::Mover")));
    EXPECT_EQ(LastStepName(), "Add Engine::Mover");
    ASSERT_EQ(map->groups.count, g + 1);
    const EdBrush& group = *map->groups[g];
    // The origin is the centre of the selected box: (0,0,0) to (2,4,6) gives (1,2,3). The mover
    // actor must hold the same point.
    EXPECT_EQ(group.origin, Vec3(1, 2, 3));
    ASSERT_EQ(group.polys.count, 6);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(group.polys[i].brushLinkGroup, -1);
        EXPECT_EQ(group.polys[i].brushLinkPoly, -1);
        EXPECT_EQ(group.polys[i].verts.count, 4);
    }
    ASSERT_TRUE(group.actor);
    ASSERT_TRUE(group.actor->IsA(Engine::Mover::StaticClass()));
    const auto* mover = static_cast<const Engine::Mover*>(group.actor.Get());
    EXPECT_EQ(mover->mapBrush, g);
    EXPECT_EQ(mover->origin, Vec3(1, 2, 3));
    // CSG_NONE keeps the mover's group out of the CSG build.
    EXPECT_EQ(mover->csgType, Brush::CSG_NONE);
    EXPECT_TRUE(map->mapPackage->children.IndexOf(group.actor.Get()) >= 0);
    // The selected polygons stay where they are.
    EXPECT_EQ(map->groups[0]->polys.count, 6);

    // Undone, the group goes with its actor; redone, both come back.
    const Core::Object* actor = group.actor.Get();
    // The undo takes the group out of the list, so the group reference above must not be used from
    // here on. Only the raw actor pointer is kept, and it is compared, never followed.
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(map->groups.count, g);
    EXPECT_EQ(map->mapPackage->children.IndexOf(const_cast<Core::Object*>(actor)), -1);
    ASSERT_TRUE(Stack().Redo());
    ASSERT_EQ(map->groups.count, g + 1);
    EXPECT_EQ(map->groups[g]->polys.count, 6);
    // Redo must bring back the same actor object, not an equal new one, so the pointers are
    // compared.
    EXPECT_EQ(map->groups[g]->actor.Get(), actor);
    EXPECT_EQ(map->groups[g]->origin, Vec3(1, 2, 3));
}

// The class name is looked up at run time, so a name that matches no class must fail without
// leaving a group or an undo step.
TEST_F(MapTest, AddBrushFromSelectionOfAnUnknownClassChangesNothing)
{
    const int32_t groups = map->groups.count;
    EXPECT_FALSE(map->AddBrushFromSelection(Name("NoSuchClass")));
    EXPECT_EQ(map->groups.count, groups);
    EXPECT_EQ(StepCount(), 0);
}

}  // namespace
