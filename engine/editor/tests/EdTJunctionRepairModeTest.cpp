// The speculative T-junction pass must be the sequential one: on a group of
// overlapping quadrilaterals whose corners lie near each other's edges (so that
// many repairs computed against the start of the pass see a neighbour that
// is replaced before their turn), both record the same actions in the same
// order and leave the same polygons, bit for bit, with one worker and with
// several.
#include <cstring>
#include <random>

#include "core/threads/JobSystem.h"
#include "engine/editor/EdTJunctionRepairMode.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

bool SameVertexBits(const Array<EdVertex>& a, const Array<EdVertex>& b)
{
    return a.count == b.count && (a.count == 0 || std::memcmp(a.items, b.items, sizeof(EdVertex) * a.count) == 0);
}

// Every field of the polygons, bit for bit.
bool SamePolygonBits(const EdPoly& a, const EdPoly& b)
{
    return a.tag == b.tag && a.brushGroup == b.brushGroup && a.material == b.material &&
           a.lightmapIndex == b.lightmapIndex && a.brushLinkGroup == b.brushLinkGroup &&
           a.brushLinkPoly == b.brushLinkPoly && a.auxIndex == b.auxIndex && a.patchWidth == b.patchWidth &&
           a.flags == b.flags && a.tessWidth == b.tessWidth && std::memcmp(&a.plane, &b.plane, sizeof(a.plane)) == 0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof(a.bounds)) == 0 &&
           std::memcmp(&a.texOrigin, &b.texOrigin, sizeof(a.texOrigin)) == 0 &&
           std::memcmp(&a.texU, &b.texU, sizeof(a.texU)) == 0 && std::memcmp(&a.texV, &b.texV, sizeof(a.texV)) == 0 &&
           SameVertexBits(a.verts, b.verts) && SameVertexBits(a.patchVerts, b.patchVerts);
}

// The first polygon that differs, or -1.
int32_t FirstDifference(const Array<EdPoly>& a, const Array<EdPoly>& b)
{
    if (a.count != b.count)
        return 0;
    for (int32_t i = 0; i < a.count; ++i)
        if (!SamePolygonBits(a[i], b[i]))
            return i;
    return -1;
}

// Quadrilaterals on a quarter grid in three planes (z = 0 both ways, x = 2),
// overlapping heavily, each corner moved in the plane by up to 1.5 vertex
// tolerances: points a little apart reach the same edge from several
// neighbours, so which one is inserted first (and keeps the other out)
// depends on what the neighbours took in before. A few are left out of the
// repair, and some have stale bounds.
void FillOverlappingQuads(EdMap& map, uint32_t seed, int32_t count)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> cell(0, 31);
    std::uniform_int_distribution<int32_t> span(1, 8);
    std::uniform_int_distribution<int32_t> kind(0, 9);
    std::uniform_real_distribution<float> jitter(-1.5f * VERTEX_EPSILON, 1.5f * VERTEX_EPSILON);
    EdBrush& group = *map.groups[0];
    for (int32_t i = 0; i < count; ++i) {
        const float u0 = 0.25f * float(cell(random));
        const float v0 = 0.25f * float(cell(random));
        const float u1 = u0 + 0.25f * float(span(random));
        const float v1 = v0 + 0.25f * float(span(random));
        Geom::Vec2 c[4] = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
        for (Geom::Vec2& corner : c)
            corner = Geom::Vec2(corner.x + jitter(random), corner.y + jitter(random));
        const int32_t k = kind(random);
        EdPoly poly = k < 6   ? Built({{c[0].x, c[0].y, 0}, {c[1].x, c[1].y, 0}, {c[2].x, c[2].y, 0}, {c[3].x, c[3].y, 0}})
                      : k < 8 ? Built({{c[3].x, c[3].y, 0}, {c[2].x, c[2].y, 0}, {c[1].x, c[1].y, 0}, {c[0].x, c[0].y, 0}})
                              : Built({{2, c[0].x, c[0].y}, {2, c[1].x, c[1].y}, {2, c[2].x, c[2].y}, {2, c[3].x, c[3].y}});
        if (k == 9 && i % 3 == 0)
            poly.flags |= PF_NO_TFIX;
        // Stale bounds (the corner alone): a neighbour that does not find this
        // polygon may still take in its vertices through one that does.
        if (i % 7 == 3)
            poly.bounds = Geom::Box3(poly.verts[0].pos, poly.verts[0].pos);
        group.polys.Add(poly);
    }
    group.ComputeBounds();
    group.TouchPolys();
}

class TJunctionSpeculationTest : public MapTest {
protected:
    void TearDown() override
    {
        SetTJunctionRepairMode(EdTJunctionRepairMode::kAutomatic);
        JobSystem::Global()->Stop();
        other.reset();
        MapTest::TearDown();
    }

    // The pass over group 0 in its own step.
    static void Repair(EdMap& target, EdTJunctionRepairMode mode)
    {
        SetTJunctionRepairMode(mode);
        target.history.BeginStep(String("Repair"));
        target.FixGroupTJunctions(0);
        target.history.EndStep();
    }

    // Undoes the last step of both maps, then redoes their actions side by
    // side: each pair must leave the same polygons.
    void ExpectSameActions()
    {
        UndoStack& mine = *map->history.GetStack();
        UndoStack& theirs = *other->history.GetStack();
        ASSERT_GT(mine.GetCount(), 0);
        ASSERT_EQ(mine.GetCount(), theirs.GetCount());
        const UndoStep* a = mine.GetStep(mine.GetCount() - 1);
        const UndoStep* b = theirs.GetStep(theirs.GetCount() - 1);
        ASSERT_EQ(a->actions.count, b->actions.count);
        EXPECT_GT(a->actions.count, 200);
        mine.Undo();
        theirs.Undo();
        ASSERT_EQ(FirstDifference(map->groups[0]->polys, other->groups[0]->polys), -1);
        for (int32_t i = 0; i < a->actions.count; ++i) {
            a->actions[i]->Redo(&map->history);
            b->actions[i]->Redo(&other->history);
            ASSERT_EQ(FirstDifference(map->groups[0]->polys, other->groups[0]->polys), -1) << "action " << i;
        }
    }

    std::unique_ptr<EdMap> other;
};

TEST_F(TJunctionSpeculationTest, SameActionsAndPolygonsAsInTurn)
{
    struct Case {
        uint32_t seed;
        int32_t polygons;
        int32_t workers;
    };
    constexpr Case kCases[] = {{1, 900, 1}, {1, 900, 4}, {2, 1500, 3}, {3, 300, 8}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << " workers " << c.workers);
        map = std::make_unique<EdMap>(&cache, &defs);
        other = std::make_unique<EdMap>(&cache, &defs);
        FillOverlappingQuads(*map, c.seed, c.polygons);
        FillOverlappingQuads(*other, c.seed, c.polygons);
        JobSystem::Global()->Start(c.workers);
        Repair(*map, EdTJunctionRepairMode::kNever);
        Repair(*other, EdTJunctionRepairMode::kAlways);
        ExpectSameActions();
    }
}

}  // namespace
