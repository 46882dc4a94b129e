// A group's bounds: ComputeBounds always recomputes them from the polygons,
// UpdateBounds only when they were marked stale; emptied polygons add nothing.
#include <cstring>

#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Box3;
using Geom::Vec3;

bool SameBox(const Box3& a, const Box3& b)
{
    return std::memcmp(&a, &b, sizeof(Box3)) == 0;
}

struct BoundsCase {
    const char* name;
    bool markStale;                                // InvalidateBounds before UpdateBounds
    bool emptyPolys;                               // every polygon cleared before the update
    Box3 expected;
};

TEST_F(MapTest, GroupBoundsFollowTheStaleMark)
{
    const Box3 moved(Vec3(10, 0, 0), Vec3(12, 2, 2));
    const Box3 unit(Vec3(0, 0, 0), Vec3(2, 2, 2));
    const BoundsCase cases[] = {
        {"not stale: the old bounds stay after the polygons moved", false, false, unit},
        {"stale: recomputed from the moved polygons", true, false, moved},
        {"not stale: the old bounds stay after the polygons were emptied", false, true, unit},
        {"stale, all polygons empty: the canonical empty box", true, true, Box3()},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t g = map->AddGroup();
        EdBrush& group = *map->groups[g];
        CsgTest::AddBox(*map, g, unit.minv, unit.maxv);
        ASSERT_TRUE(SameBox(group.bounds, unit));
        for (EdPoly& poly : group.polys) {
            if (c.emptyPolys) {
                poly.Clear();                      // keeps its bounds until they are refreshed
                poly.UpdateBounds();
            } else {
                for (EdVertex& v : poly.verts)
                    v.pos.x += 10.0f;
                poly.UpdateBounds();
            }
        }
        if (c.markStale)
            group.InvalidateBounds();
        group.UpdateBounds();
        EXPECT_TRUE(SameBox(group.bounds, c.expected));
        EXPECT_EQ(group.flags & kBrushBoundsStale, 0u);
        // ComputeBounds does not look at the mark.
        group.ComputeBounds();
        EXPECT_TRUE(SameBox(group.bounds, c.emptyPolys ? Box3() : moved));
    }
    EXPECT_TRUE(SameBox(Box3(), Box3(Vec3(0, 0, 0), Vec3(-1, -1, -1))));
}

}  // namespace
