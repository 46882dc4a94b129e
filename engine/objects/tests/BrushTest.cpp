// The brush at run time on a compiled map of three brush records: its
// visibility rule, zone portals, navigation area, placement and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/ActorWorld.h"
#include "engine/objects/Brush.h"
#include "engine/objects/tests/BrushMapWorld.h"
#include "engine/objects/tests/EngineTestSupport.h"

using Engine::Brush;

// MakeBrush only stores the record index. Nothing is registered with a world until a test calls
// Loaded or one of the other methods, so the counts start untouched.
class BrushTest : public EngineClassesTest {
protected:
    static Ref<Brush> MakeBrush(int32_t mapBrush)
    {
        Ref<Brush> brush(static_cast<Brush*>(ClassDesc::CreateInstance(Brush::StaticClass())));
        brush->mapBrush = mapBrush;
        return brush;
    }
};

namespace {

// Flattens a box into six floats, minimum corner first, so that whole boxes can be compared
// exactly and a mismatch prints its numbers.
std::vector<float> BoxParts(const Geom::Box3& box)
{
    return {box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y, box.maxv.z};
}

}  // namespace

TEST_F(BrushTest, NewBrushDefaults)
{
    Ref<Brush> brush = MakeBrush(-1);
    // -1 means no record for mapBrush and no area for navMeshArea, so a new brush is tied to
    // nothing in the map.
    EXPECT_EQ(brush->mapBrush, -1);
    EXPECT_EQ(brush->csgType, Brush::CSG_NONE);
    EXPECT_EQ(brush->exportPivot, Geom::Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(brush->navMeshArea, -1);
    EXPECT_EQ(brush->collision.shape, Engine::PhysActor::CS_NONE);
    EXPECT_EQ(brush->collision.collisionCategory, 4);
    EXPECT_FALSE(brush->portalsBlocked);
}

TEST_F(BrushTest, VisibleNonCsgNeedsNoCsgRoleARecordAndNoHiding)
{
    struct Row {
        Brush::CsgType csg;
        int32_t mapBrush;
        bool hidden;
        bool visible;
    };
    // The first row meets all three conditions. Each later row breaks just one of them, so a
    // failure points at the condition concerned.
    const Row rows[] = {
        {Brush::CSG_NONE, 0, false, true},
        {Brush::CSG_ADD, 0, false, false},
        {Brush::CSG_NONE, -1, false, false},
        {Brush::CSG_NONE, 2, true, false},
    };
    for (const Row& row : rows) {
        Ref<Brush> brush = MakeBrush(row.mapBrush);
        brush->csgType = row.csg;
        brush->brushHidden = row.hidden;
        EXPECT_EQ(brush->IsVisibleNonCsg(), row.visible) << row.csg << " " << row.mapBrush << " " << row.hidden;
    }
}

TEST_F(BrushTest, BlockingPortalsChangesTheOpenCountOncePerChange)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(1);
    // Portal 1 is listed twice, and each entry counts: blocking takes 1 from portal 0 and 2 from
    // portal 1. The repeated call must change nothing.
    brush->initialZonePortals.Add(0);
    brush->initialZonePortals.Add(1);
    brush->initialZonePortals.Add(1);
    brush->BlockPortalVisibility(true);
    brush->BlockPortalVisibility(true);
    EXPECT_TRUE(brush->portalsBlocked);
    // The counts go below zero because Loaded never ran here to add the brush. Only the change
    // matters, and the number of brushes stays 0.
    EXPECT_EQ(world.counts[0].open, -1);
    EXPECT_EQ(world.counts[1].open, -2);
    EXPECT_EQ(world.counts[0].brushes, 0);
    // Unblocking has to give back exactly what blocking took, or the open counts would drift with
    // each toggle.
    brush->BlockPortalVisibility(false);
    EXPECT_FALSE(brush->portalsBlocked);
    EXPECT_EQ(world.counts[0].open, 0);
    EXPECT_EQ(world.counts[1].open, 0);
}

TEST_F(BrushTest, BlockNavAreaNeedsAnArea)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(0);
    // The area is still the default -1, so the request is dropped entirely: neither the flag nor
    // the world changes.
    brush->BlockNavArea(true);
    EXPECT_FALSE(brush->navAreaBlocked);
    EXPECT_TRUE(world.calls.empty());

    brush->navMeshArea = 3;
    brush->BlockNavArea(true);
    EXPECT_TRUE(brush->navAreaBlocked);
    brush->BlockNavArea(false);
    EXPECT_FALSE(brush->navAreaBlocked);
    EXPECT_EQ(world.calls, (std::vector<std::string>{"area 3 blocked", "area 3 enabled"}));
}

TEST_F(BrushTest, LoadedRegistersWithPortalsAndPlacesTheRecord)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(1);
    brush->origin = Geom::Vec3(5.0f, 6.0f, 7.0f);
    brush->initialZonePortals.Add(1);
    brush->navMeshArea = 2;
    // Set before Loaded, as if read from object data. Loaded must pass the stored state on to the
    // world, which is the last call expected below.
    brush->navAreaBlocked = true;
    brush->Loaded();

    EXPECT_EQ(world.counts[1].brushes, 1);
    // The brush is not blocking its portals, so it counts as open as well as listed.
    EXPECT_EQ(world.counts[1].open, 1);
    EXPECT_EQ(world.counts[0].brushes, 0);
    EXPECT_EQ(BoxParts(brush->renderInfo.localBox), BoxParts(world.map.groups[1].bounds));
    EXPECT_EQ(world.map.groups[1].owner.Get(), brush.Get());
    // the physics actor's Loaded places the actor once more
    EXPECT_EQ(world.calls,
              (std::vector<std::string>{"refresh 1", "transform 1", "refresh 1", "area 2 blocked"}));
    // Two placements gave two refreshes but a single transform, so the second placement did not
    // send it again.
    ASSERT_EQ(world.transforms.size(), 1u);
    EXPECT_EQ(world.transforms[0].GetTranslation(), Geom::Vec3(5.0f, 6.0f, 7.0f));
    for (int32_t r = 0; r < 4; ++r)
        EXPECT_EQ(world.transforms[0].rows[r], brush->localToWorld.rows[r]);
}

TEST_F(BrushTest, LoadedPlacesNoCsgBrush)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(1);
    brush->csgType = Brush::CSG_ADD;
    // Refreshes and other calls are allowed for a CSG brush. Just the transform must be absent.
    brush->Loaded();
    for (const std::string& call : world.calls)
        EXPECT_EQ(call.find("transform"), std::string::npos) << call;
}

TEST_F(BrushTest, HiddenBrushTakesTheEmptyBoxAndTheRecordOnce)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(2);
    brush->brushHidden = true;
    // Starts from a box that is not empty, so that the reset to the empty box is visible.
    brush->renderInfo.localBox = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    const int32_t before = int32_t(brush->strongCount);
    brush->UpdateRenderTransform();
    EXPECT_EQ(BoxParts(brush->renderInfo.localBox), BoxParts(Geom::Box3()));
    EXPECT_EQ(world.map.groups[2].owner.Get(), brush.Get());
    // The record's owner is a counted reference, which accounts for the one extra count. Updating
    // again with the same owner must not add another.
    EXPECT_EQ(int32_t(brush->strongCount), before + 1);
    brush->UpdateRenderTransform();
    EXPECT_EQ(int32_t(brush->strongCount), before + 1);
    // Hiding still refreshes the record on each update, but sends no transform.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"refresh 2", "refresh 2"}));

    // a different brush on the record releases the first one
    Ref<Brush> other = MakeBrush(2);
    // Replacing the owner releases the first brush, back to the count it had before it took the
    // record.
    other->UpdateRenderTransform();
    EXPECT_EQ(int32_t(brush->strongCount), before);
    EXPECT_EQ(world.map.groups[2].owner.Get(), other.Get());
}

TEST_F(BrushTest, SweptBoundsOfARotatedRecord)
{
    BrushMapWorld world;
    // Overrides the world's default box, which is 4 high for record 1, with sides of 1, 2 and 3,
    // so that a rotation mixing up axes changes the result.
    world.map.groups[1].bounds = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 2.0f, 3.0f));
    Ref<Brush> brush = MakeBrush(1);
    brush->collision.shape = Engine::PhysActor::CS_BRUSH;
    brush->movement.origin = Geom::Vec3(10.0f, 0.0f, 0.0f);
    brush->movement.angles = Geom::Vec3(90.0f, 0.0f, 0.0f);

    // The swept box is the union of the unrotated and the rotated box, then moved to the movement
    // origin and inflated. The comparison is exact, so changing the order of these steps could
    // alter the rounding.
    Geom::Box3 expected = world.map.groups[1].bounds;
    Geom::Box3 rotated = expected;
    rotated.Transform(Geom::Mat4::FromMat3(Geom::Mat3::FromAngles(90.0f, 0.0f, 0.0f)));
    expected.AddBox(rotated);
    expected.Translate(brush->movement.origin);
    expected.Inflate(1.0f / 1152.0f);
    // the rotation turns the box into the negative half of one axis
    EXPECT_LT(std::fmin(expected.minv.x, expected.minv.y), 9.0f);

    EXPECT_EQ(BoxParts(brush->GetSweptBounds()), BoxParts(expected));
    // The argument 5 must not enlarge the box for a brush shape.
    EXPECT_EQ(BoxParts(brush->GetMoveBounds(5.0f)), BoxParts(expected));

    brush->movement.angles = Geom::Vec3(0.0f, 0.0f, 0.0f);
    // Without rotation the union is the record's own box: x from 10 to 11, y from 0 to 2, z from 0
    // to 3, each side pushed out by 1 / 1152.
    const std::vector<float> unrotated{10.0f - 1.0f / 1152.0f, -1.0f / 1152.0f, -1.0f / 1152.0f,
                                       11.0f + 1.0f / 1152.0f, 2.0f + 1.0f / 1152.0f, 3.0f + 1.0f / 1152.0f};
    EXPECT_EQ(BoxParts(brush->GetSweptBounds()), unrotated);

    // without a brush shape, or a record, the physics actor's
    brush->collision.shape = Engine::PhysActor::CS_CAPSULE;
    EXPECT_EQ(BoxParts(brush->GetSweptBounds()), BoxParts(brush->PhysActor::GetSweptBounds()));
    brush->collision.shape = Engine::PhysActor::CS_BRUSH;
    // The map has three records, so 99 names none, and the brush shape alone is not enough to use
    // record bounds.
    brush->mapBrush = 99;
    EXPECT_EQ(BoxParts(brush->GetSweptBounds()), BoxParts(brush->PhysActor::GetSweptBounds()));
}

TEST_F(BrushTest, IndicesFromObjectDataOutsideTheMapChangeNothing)
{
    BrushMapWorld world;
    Ref<Brush> brush = MakeBrush(99);
    // One index is too large and one negative, so both ends of the range are covered.
    brush->initialZonePortals.Add(1000);
    brush->initialZonePortals.Add(-5);
    const int32_t before = int32_t(brush->strongCount);
    brush->Loaded();
    brush->UpdateRenderTransform();
    brush->BlockPortalVisibility(true);
    brush->BlockPortalVisibility(false);
    // No record took the brush as its owner, so its reference count has not moved.
    EXPECT_EQ(int32_t(brush->strongCount), before);
    for (const auto& count : world.counts) {
        EXPECT_EQ(count.brushes, 0);
        EXPECT_EQ(count.open, 0);
    }
    // Not even a refresh may be requested for a record that does not exist.
    EXPECT_TRUE(world.calls.empty());
    for (int32_t i = 0; i < world.map.groups.count; ++i)
        EXPECT_FALSE(world.map.groups[i].owner);
}

TEST_F(BrushTest, MovementStepsDoNothing)
{
    Ref<Brush> brush = MakeBrush(0);
    // A walking type and a velocity are set so that there is something to act on. Plain
    // integration over one second would carry the origin to (1, 2, 3), yet neither it nor the
    // velocity may change.
    brush->movement.type = Engine::PhysActor::MT_WALKING;
    brush->velocity = Geom::Vec3(1.0f, 2.0f, 3.0f);
    brush->Step(1.0f);
    brush->TickPhysics(1.0f);
    EXPECT_EQ(brush->movement.origin, Geom::Vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(brush->velocity, Geom::Vec3(1.0f, 2.0f, 3.0f));
}
