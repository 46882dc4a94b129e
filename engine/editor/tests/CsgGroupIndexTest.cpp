// The CSG group index against the tree it stands in for: wherever the index
// answers, its answer is the tree's over the same clip list (live polygons,
// the ones the clipper reads), in the tree's order; where that order is not
// settled (equal keys) it declines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/editor/CsgGroupIndex.h"
#include "engine/editor/tests/EdTestSupport.h"

namespace {

using EdTest::PolyFrom;
using Geom::Box3;
using Geom::Ray3;
using Geom::Vec3;

constexpr float kCsgIndexTestLimit = 1e30f;

// A triangle whose bounds are exactly minv..maxv (flat where they meet).
EdPoly CsgIndexBoxPoly(const Vec3& minv, const Vec3& maxv, bool structural = true)
{
    EdPoly poly = PolyFrom({minv, {maxv.x, maxv.y, minv.z}, {minv.x, maxv.y, maxv.z}, maxv});
    poly.flags = structural ? PF_STRUCTURAL : 0;
    return poly;
}

// Coordinates on a half-unit grid so that faces touch, boxes repeat, centres
// (and keys) coincide, and some boxes are flat.
float CsgIndexGridCoordinate(std::mt19937& random, int32_t span)
{
    return float(int32_t(random() % uint32_t(4 * span)) - 2 * span) * 0.5f;
}

Vec3 CsgIndexGridPoint(std::mt19937& random, int32_t span)
{
    const float x = CsgIndexGridCoordinate(random, span);
    const float y = CsgIndexGridCoordinate(random, span);
    return Vec3(x, y, CsgIndexGridCoordinate(random, span));
}

EdPoly CsgIndexRandomPoly(std::mt19937& random, const Array<EdPoly>& earlier)
{
    const uint32_t kind = random() % 16;
    if (kind == 0 && earlier.count > 0) {
        EdPoly copy = earlier[int32_t(random() % uint32_t(earlier.count))];  // the same box again
        copy.flags = PF_STRUCTURAL;
        return copy;
    }
    const Vec3 minv = CsgIndexGridPoint(random, 40);
    const float large = kind == 1 ? 400000.0f : kind == 2 ? 90.0f : 6.0f;  // overflow, coarse, fine cells
    const Vec3 size(float(random() % uint32_t(2 * large + 1)) * 0.5f, float(random() % uint32_t(2 * large + 1)) * 0.5f,
                    float(random() % 3 == 0 ? 0 : random() % uint32_t(2 * large + 1)) * 0.5f);
    EdPoly poly = CsgIndexBoxPoly(minv, minv + size, random() % 5 != 0);
    if (kind == 3)
        poly.Clear();                            // cleared: bounds kept, no vertices
    if (kind == 4)
        poly.patchWidth = 2;                     // patches never take part
    return poly;
}

Array<int32_t> CsgIndexClipList(const Array<EdPoly>& polys, int32_t count, bool allGroupPolys)
{
    Array<int32_t> list;
    for (int32_t i = 0; i < count; ++i)
        if (!polys[i].IsPatch() && (allGroupPolys || (polys[i].flags & PF_STRUCTURAL)))
            list.Add(i);
    return list;
}

std::vector<int32_t> CsgIndexLiveOnly(const Array<EdPoly>& polys, const Array<int32_t>& found)
{
    std::vector<int32_t> live;
    for (int32_t i : found)
        if (polys[i].verts.count > 0)
            live.push_back(i);
    return live;
}

bool CsgIndexHasEqualKeys(const Array<EdPoly>& polys, const std::vector<int32_t>& found)
{
    for (size_t i = 1; i < found.size(); ++i) {
        Box3 a = polys[found[i - 1]].bounds, b = polys[found[i]].bounds;
        a.Expand(kCsgGroupTreeMargin);
        b.Expand(kCsgGroupTreeMargin);
        if (EdPolyIndexTree::MortonKeyOf(a) == EdPolyIndexTree::MortonKeyOf(b))
            return true;
    }
    return false;
}

struct CsgIndexAnswerCounts {
    int32_t answered = 0;
    int32_t declined = 0;
};

// One query both ways: equal where the index answers, declined where the
// tree's order among live polygons came from its sort's handling of ties.
template <typename TreeQuery, typename IndexQuery>
void ExpectIndexMatchesTree(const Array<EdPoly>& polys, TreeQuery treeQuery, IndexQuery indexQuery,
                            CsgIndexAnswerCounts& counts)
{
    Array<int32_t> fromTree, fromIndex;
    treeQuery(fromTree);
    const std::vector<int32_t> expected = CsgIndexLiveOnly(polys, fromTree);
    if (!indexQuery(fromIndex)) {
        ++counts.declined;
        return;
    }
    ++counts.answered;
    EXPECT_FALSE(CsgIndexHasEqualKeys(polys, expected)) << "answered although two results share a key";
    EXPECT_EQ(std::vector<int32_t>(fromIndex.begin(), fromIndex.end()), expected);
}

Box3 CsgIndexRandomBox(std::mt19937& random)
{
    const Vec3 minv = CsgIndexGridPoint(random, 44);
    const float size = float(random() % 24) * 0.5f;
    Box3 box(minv, minv + Vec3(size, float(random() % 24) * 0.5f, float(random() % 24) * 0.5f));
    if (random() % 4 == 0)
        box.Inflate(1.0f / 288.0f);              // the splitter's search margin
    return box;
}

Ray3 CsgIndexRandomRay(std::mt19937& random)
{
    const Vec3 origin = CsgIndexGridPoint(random, 44);
    static constexpr Vec3 kAxisDirections[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    const uint32_t pick = random() % 8;
    if (pick < 5)
        return Ray3(origin, kAxisDirections[pick]);
    if (pick == 5)
        return Ray3(origin, Vec3(1.0f, -0.0f, 0.0f));  // a negative zero
    Vec3 d(float(int32_t(random() % 200) - 100) + 0.5f, float(int32_t(random() % 200) - 100) + 0.5f,
           float(int32_t(random() % 200) - 100) + 0.5f);
    d.Normalize();
    return Ray3(origin, d);
}

// Every kind of question over the index's current clip lists, both modes.
void ExpectIndexMatchesTreeEverywhere(const Array<EdPoly>& polys, const CsgGroupIndex& index, std::mt19937& random,
                       CsgIndexAnswerCounts& boxCounts, CsgIndexAnswerCounts& rayCounts)
{
    for (bool allGroupPolys : {false, true}) {
        const Array<int32_t> list = CsgIndexClipList(polys, index.IndexedCount(), allGroupPolys);
        ASSERT_EQ(index.TakingPartCount(allGroupPolys), list.count);
        const EdPolyIndexTree tree = CsgTreeOver(polys, list, kCsgGroupTreeBranching);
        for (int32_t q = 0; q < 150; ++q) {
            const Box3 box = CsgIndexRandomBox(random);
            ExpectIndexMatchesTree(
                polys, [&](Array<int32_t>& out) { tree.Query(box, out); },
                [&](Array<int32_t>& out) { return index.Query(box, allGroupPolys, out); }, boxCounts);
            Array<int32_t> collected;
            ASSERT_TRUE(index.Collect(box, allGroupPolys, collected));
            Array<int32_t> found;
            tree.Query(box, found);
            std::vector<int32_t> expected = CsgIndexLiveOnly(polys, found);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(std::vector<int32_t>(collected.begin(), collected.end()), expected);

            const Ray3 ray = CsgIndexRandomRay(random);
            ExpectIndexMatchesTree(
                polys, [&](Array<int32_t>& out) { tree.QueryRay(ray, out, kCsgIndexTestLimit); },
                [&](Array<int32_t>& out) { return index.QueryRay(ray, kCsgIndexTestLimit, allGroupPolys, out); },
                rayCounts);
        }
    }
}

TEST(CsgGroupIndex, AnswersAsTheTreeOrDeclines)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        Array<EdPoly> polys;
        for (int32_t i = 0; i < 120 + int32_t(seed) * 40; ++i)
            polys.Add(CsgIndexRandomPoly(random, polys));
        CsgGroupIndex index;
        index.Sync(polys);
        CsgIndexAnswerCounts boxes, rays;
        ExpectIndexMatchesTreeEverywhere(polys, index, random, boxes, rays);
        // Neither side may be vacuous: most questions are answered, ties make some decline.
        EXPECT_GT(boxes.answered, boxes.declined) << seed;
        EXPECT_GT(rays.answered, rays.declined) << seed;
        EXPECT_GT(boxes.declined + rays.declined, 0) << seed;
    }
}

TEST(CsgGroupIndex, FollowsReplacedAndAppendedPolygons)
{
    std::mt19937 random(21);
    Array<EdPoly> polys;
    for (int32_t i = 0; i < 200; ++i)
        polys.Add(CsgIndexRandomPoly(random, polys));
    CsgGroupIndex index;
    index.Sync(polys);
    CsgIndexAnswerCounts boxes, rays;
    for (int32_t round = 0; round < 5; ++round) {
        // What a clip does: some polygons replaced (cut, cleared, another
        // kind), pieces appended; the appended ones are not marked.
        for (int32_t k = 0; k < 30; ++k) {
            const int32_t i = int32_t(random() % uint32_t(polys.count));
            polys[i] = CsgIndexRandomPoly(random, polys);
            index.MarkChanged(i);
        }
        for (int32_t k = 0; k < 25; ++k)
            polys.Add(CsgIndexRandomPoly(random, polys));
        index.Sync(polys);
        ASSERT_EQ(index.IndexedCount(), polys.count);
        ExpectIndexMatchesTreeEverywhere(polys, index, random, boxes, rays);
    }
    EXPECT_GT(boxes.answered, 0);
    EXPECT_GT(rays.answered, 0);
}

TEST(CsgGroupIndex, EqualKeysAmongResultsDecline)
{
    // Two triangles of one quad share a box, a centre and a key.
    Array<EdPoly> polys;
    polys.Add(CsgIndexBoxPoly({0, 0, 0}, {4, 4, 0}));
    polys.Add(CsgIndexBoxPoly({0, 0, 0}, {4, 4, 0}));
    polys.Add(CsgIndexBoxPoly({10, 0, 0}, {14, 4, 2}));
    CsgGroupIndex index;
    index.Sync(polys);
    Array<int32_t> out;
    EXPECT_FALSE(index.Query(Box3({1, 1, -1}, {2, 2, 1}), false, out));
    EXPECT_FALSE(index.QueryRay(Ray3({-5, 2, 0}, {1, 0, 0}), kCsgIndexTestLimit, false, out));
    // One of them cleared: the tie no longer matters.
    polys[1].Clear();
    index.MarkChanged(1);
    index.Sync(polys);
    ASSERT_TRUE(index.Query(Box3({1, 1, -1}, {2, 2, 1}), false, out));
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), std::vector<int32_t>{0});
    EXPECT_EQ(index.TakingPartCount(false), 3);  // the cleared one still counts in the clip list
}

TEST(CsgGroupIndex, ARayAlongTheFacesOfFlatAndSolidBoxesAnswersAsTheTree)
{
    // Far out, the tree margin vanishes in rounding: a polygon in the plane
    // y = 20000 keeps a flat box, and the boxes above it keep their lower
    // faces in that plane. A ray in the plane runs along all of them and,
    // the boxes being closed, meets every one, with either zero's sign.
    constexpr float kFar = 20000.0f;
    Array<EdPoly> polys;
    Array<int32_t> list;
    polys.Add(CsgIndexBoxPoly({0, kFar, 0}, {8, kFar, 8}));
    for (int32_t i = 0; i < 40; ++i)
        polys.Add(CsgIndexBoxPoly({float(i) * 4.0f, kFar, 0}, {float(i) * 4.0f + 2.0f, kFar + 4.0f, 8}));
    for (int32_t i = 0; i < polys.count; ++i)
        list.Add(i);
    CsgGroupIndex index;
    index.Sync(polys);
    const EdPolyIndexTree tree = CsgTreeOver(polys, list, kCsgGroupTreeBranching);
    for (const Ray3& ray : {Ray3({-10, kFar, 4}, {1, 0, 0}), Ray3({-10, kFar, 4}, {1, -0.0f, 0})}) {
        Array<int32_t> fromIndex, fromTree;
        ASSERT_TRUE(index.QueryRay(ray, kCsgIndexTestLimit, false, fromIndex));
        tree.QueryRay(ray, fromTree, kCsgIndexTestLimit);
        EXPECT_EQ(fromIndex.count, 41);
        EXPECT_EQ(std::vector<int32_t>(fromIndex.begin(), fromIndex.end()),
                  std::vector<int32_t>(fromTree.begin(), fromTree.end()));
    }
}

TEST(CsgGroupIndex, CandidatesOfOnePolygonAnswerAsItsTree)
{
    // A one-element tree returns its element for any question; so must the candidates.
    Array<EdPoly> polys;
    polys.Add(CsgIndexBoxPoly({0, 0, 0}, {1, 1, 1}));
    polys.Add(CsgIndexBoxPoly({5, 5, 5}, {6, 6, 6}, false));
    CsgGroupIndex index;
    index.Sync(polys);
    const EdPolyCandidates candidates(index, polys, false);
    Array<int32_t> out;
    candidates.Query(Box3({100, 100, 100}, {101, 101, 101}), out);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), std::vector<int32_t>{0});
    candidates.QueryRay(Ray3({100, 100, 100}, {1, 0, 0}), out, kCsgIndexTestLimit);
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), std::vector<int32_t>{0});
    // With both taking part, the far box meets nothing.
    const EdPolyCandidates all(index, polys, true);
    all.Query(Box3({100, 100, 100}, {101, 101, 101}), out);
    EXPECT_EQ(out.count, 0);
}

}  // namespace
