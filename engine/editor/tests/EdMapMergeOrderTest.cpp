// The coplanar merge meets its candidates in the order of one box tree over
// the start bounds of every polygon taking part, whatever shortcut finds
// them. Grids of squares where that order decides the shapes are merged by
// the map and by the plain definition below, and must come out alike.
#include <cmath>
#include <limits>

#include "core/containers/Sort.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

using MergeGroups = std::vector<std::vector<EdPoly>>;

// The merge as defined: sources in (group, index) order, candidates in the
// tree's query order over the bounds of the start, passes until none merges.
int32_t MergeOrderReference(MergeGroups& groups)
{
    std::vector<EdPolyRef> refs;
    BoxTree<EdPolyRef> tree;
    for (int32_t g = 0; g < int32_t(groups.size()); ++g)
        for (int32_t p = 0; p < int32_t(groups[g].size()); ++p) {
            refs.push_back(EdPolyRef{g, p});
            tree.Add(groups[g][p].bounds, refs.back());
        }
    tree.Build(2);
    int32_t merges = 0;
    Array<EdPolyRef> candidates;
    for (int32_t passMerges = -1; passMerges != 0; merges += passMerges) {
        passMerges = 0;
        for (const EdPolyRef& ref : refs) {
            EdPoly& poly = groups[ref.group][ref.poly];
            if (poly.verts.count == 0)
                continue;
            tree.Query(poly.bounds, candidates);
            for (const EdPolyRef& candidate : candidates) {
                if (candidate.group != ref.group || candidate.poly == ref.poly)
                    continue;
                EdPoly& other = groups[candidate.group][candidate.poly];
                EdPoly merged;
                if (other.verts.count == 0 || !poly.TryMerge(merged, other))
                    continue;
                ++passMerges;
                poly = merged;
                other = EdPoly();
            }
        }
    }
    return merges;
}

struct MergeGridCase {
    const char* name;
    int32_t groups;
    int32_t side;                                // squares per row and column
    int32_t materials;                           // materials laid out in a pattern
    bool withNaNPolygon;                         // one polygon with NaN corners joins each group
};

constexpr MergeGridCase kMergeGridCases[] = {
    {"one group, one material", 1, 6, 1, false},
    {"stacked groups at equal positions", 3, 5, 1, false},
    {"stacked groups, interleaved materials", 3, 7, 3, false},
    {"NaN polygon, even grid", 2, 4, 2, true},
    {"NaN polygon, odd grid", 2, 5, 2, true},
    {"NaN polygon, larger grid", 3, 6, 2, true},
};

MergeGroups MergeOrderGrid(const MergeGridCase& c)
{
    MergeGroups groups(size_t(c.groups));
    for (int32_t g = 0; g < c.groups; ++g) {
        for (int32_t y = 0; y < c.side; ++y)
            for (int32_t x = 0; x < c.side; ++x) {
                EdPoly square = BuiltSquare(float(x), float(y));
                square.material = ((x / 2) * 5 + y / 3 + g) % c.materials;  // patches of a few squares
                groups[size_t(g)].push_back(square);
            }
        if (c.withNaNPolygon) {
            EdPoly broken = BuiltSquare(float(g), 0.0f);
            const float nan = std::numeric_limits<float>::quiet_NaN();
            broken.verts[0].pos = Vec3(nan, nan, nan);
            broken.UpdateBounds();
            groups[size_t(g)].insert(groups[size_t(g)].begin() + g, broken);
        }
    }
    return groups;
}

bool MergeOrderSamePositions(const EdPoly& a, const EdPoly& b)
{
    if (a.verts.count != b.verts.count)
        return false;
    for (int32_t k = 0; k < a.verts.count; ++k) {
        const Vec3& p = a.verts[k].pos;
        const Vec3& q = b.verts[k].pos;
        const bool bothNaN = std::isnan(p.x) && std::isnan(q.x);
        if (!(p == q || bothNaN))
            return false;
    }
    return true;
}

TEST_F(MapTest, MergeFollowsTheOrderOfOneTreeOverAllPolygons)
{
    for (const MergeGridCase& c : kMergeGridCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        lines.clear();
        SetUp();
        MergeGroups expected = MergeOrderGrid(c);
        EdPolySet set;
        std::vector<int32_t> groupIds;
        for (int32_t g = 0; g < c.groups; ++g) {
            const int32_t group = g == 0 ? 0 : map->AddGroup();
            groupIds.push_back(group);
            for (const EdPoly& poly : expected[size_t(g)]) {
                set.Add(EdPolyRef{group, map->groups[group]->polys.count});
                map->groups[group]->polys.Add(poly);
            }
        }
        const int32_t expectedMerges = MergeOrderReference(expected);
        if (!c.withNaNPolygon) {
            ASSERT_GT(expectedMerges, 0);        // else the tree may hide polygons behind the NaN box
        }

        map->history.BeginStep(String("Merge"));
        EXPECT_EQ(map->MergeCoplanarPolygons(&set), expectedMerges);
        for (int32_t g = 0; g < c.groups; ++g) {
            const Array<EdPoly>& polys = map->groups[groupIds[size_t(g)]]->polys;
            ASSERT_EQ(polys.count, int32_t(expected[size_t(g)].size()));
            for (int32_t p = 0; p < polys.count; ++p)
                EXPECT_TRUE(MergeOrderSamePositions(polys[p], expected[size_t(g)][size_t(p)])) << "group " << g << " slot " << p;
        }
        map->history.EndStep();
    }
}

}  // namespace
