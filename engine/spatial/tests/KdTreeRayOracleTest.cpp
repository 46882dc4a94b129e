// The ray and box queries of triangle trees against brute force over every
// triangle, through the same ray test, on random soups with the awkward
// cases: axis-aligned triangles on the lattice where splits land,
// duplicates and slivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/spatial/KdTree3.h"
#include "geom/Polygon3.h"

namespace {

using Tree = KdTree3<int32_t>;

// The index of a triangle in the soup is its element id in the trees.
struct KdSoupTriangle {
    Geom::Vec3 corners[3];
};

// Spread over a cube that keeps the density of 1,000 triangles in 10^3.
float SoupExtent(int32_t count) { return 10.0f * std::cbrt(float(count) / 1000.0f); }

std::vector<KdSoupTriangle> MakeSoup(int32_t count, uint32_t seed)
{
    // The generator's sequence is fixed by the standard, but the distributions' is not, so soups
    // may differ between standard libraries. The tests hold no expected numbers, only the tree
    // against the same soup.
    std::mt19937 random(seed);
    // The cube's edge is 10 for 1,000 triangles and about 27.1 for 20,000.
    std::uniform_real_distribution<float> place(0.0f, SoupExtent(count));
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    std::vector<KdSoupTriangle> soup;
    while (int32_t(soup.size()) < count) {
        // Kinds 1 and 2 are flat, 3 a duplicate and 4 a sliver; the other half stay plain random
        // triangles, as does a duplicate drawn while the soup is empty.
        const int32_t kind = int32_t(random() % 8);
        KdSoupTriangle t;
        const Geom::Vec3 base(place(random), place(random), place(random));
        for (Geom::Vec3& corner : t.corners)
            corner = base + Geom::Vec3(offset(random), offset(random), offset(random));
        if (kind == 1 || kind == 2) {            // axis-aligned, on a lattice plane
            const int32_t axis = int32_t(random() % 3);
            // Coordinates are picked by index from x, which relies on x, y and z lying next to
            // each other. All three corners get the very same whole number, so the triangle's box
            // has no thickness on that axis.
            const float plane = std::floor((&base.x)[axis]);
            for (Geom::Vec3& corner : t.corners)
                (&corner.x)[axis] = plane;
        } else if (kind == 3 && !soup.empty()) { // a duplicate
            // A duplicate is hit at the same time as its twin, which gives the ties that
            // BruteForce counts.
            t = soup[random() % soup.size()];
        } else if (kind == 4) {                  // a sliver
            // The third corner is the middle of the opposite edge, moved by 0.001 in y.
            t.corners[2] = t.corners[0] + (t.corners[1] - t.corners[0]) * 0.5f + Geom::Vec3(0, 1e-3f, 0);
        }
        soup.push_back(t);
    }
    return soup;
}

float KdSoupRayTest(const std::vector<KdSoupTriangle>& soup, int32_t id, const KdTreeRayQuery& query)
{
    // The trees and the brute force both come through here with the same origin and direction, so
    // equal triangles give equal floats and the answers can be compared without a tolerance.
    const KdSoupTriangle& t = soup[id];
    float u = 0.0f, v = 0.0f;
    const float hit = Geom::Ray3(query.origin, query.direction).IntersectTriangle(t.corners[0], t.corners[1],
                                                                                   t.corners[2], u, v, 1e-4f);
    // A result of zero or below counts as a miss, so a triangle at or behind the origin is not
    // hit.
    return hit > 0.0f ? hit : kKdTreeNoHit;
}

void BuildSoupTree(Tree& tree, const std::vector<KdSoupTriangle>& soup)
{
    for (int32_t i = 0; i < int32_t(soup.size()); ++i) {
        Geom::Box3 box;
        for (const Geom::Vec3& corner : soup[i].corners)
            box.AddPoint(corner);
        ASSERT_TRUE(tree.AddElement(box, i));
    }
    // The split has to be bound before Build, which calls it. Both lambdas refer to the soup,
    // which must outlive the tree's queries.
    tree.elementSplit.BindLambda([&soup](float position, int32_t axis, const Geom::Box3& box, const int32_t& id,
                                         Geom::Box3* halves) {
        const KdSoupTriangle& t = soup[id];
        // The halves are bounds of the triangle's own parts on either side of the plane, not of
        // the box cut in two, so an element leaves the cells its box reaches but its triangle does
        // not.
        Geom::SplitTriangleBounds(&t.corners[0], &t.corners[1], &t.corners[2], position, axis, box, halves);
        return true;
    });
    tree.rayTest.BindLambda([&soup](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery* query, float) {
        return KdSoupRayTest(soup, *id, *query);
    });
    ASSERT_TRUE(tree.Build(2, true));
}

struct KdSoupRay {
    Geom::Ray3 ray;
    // A negative maximum makes the direction the whole segment. Otherwise it is the limit in units
    // of the direction, which need not have length 1.
    float maximum;
};

// Distance between the segments p0 + s (p1 - p0) and q0 + t (q1 - q0).
double SegmentDistance(const Geom::Vec3& p0, const Geom::Vec3& p1, const Geom::Vec3& q0, const Geom::Vec3& q1)
{
    // The differences are taken in double, so that float rounding does not blur distances close to
    // the 1e-3 that IsGrazing asks about.
    double d1[3], d2[3], r[3];
    for (int32_t k = 0; k < 3; ++k) {
        d1[k] = double((&p1.x)[k]) - (&p0.x)[k];
        d2[k] = double((&q1.x)[k]) - (&q0.x)[k];
        r[k] = double((&p0.x)[k]) - (&q0.x)[k];
    }
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
    const double denom = a * e - b * b;
    // This is the nearest point on the first segment to the second one's line, clamped to the
    // ends. For parallel segments the denominator vanishes and the start is taken.
    double s = denom > 1e-18 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = e > 0.0 ? (b * s + f) / e : 0.0;
    // When t falls off the second segment, it is clamped and s is found again for that end. For
    // (0,0,0)-(1,0,0) and (2,1,0)-(2,3,0), s is 2 and clamps to 1, t is -0.5 and clamps to 0, s
    // comes out as 1 again, and the distance is the square root of 2.
    if (t < 0.0 || t > 1.0) {
        t = std::clamp(t, 0.0, 1.0);
        s = a > 0.0 ? std::clamp((t * b - c) / a, 0.0, 1.0) : 0.0;
    }
    double distanceSq = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        const double gap = r[k] + d1[k] * s - d2[k] * t;
        distanceSq += gap * gap;
    }
    return std::sqrt(distanceSq);
}

// The walked segment, in the direction the tree walks with, as end points.
void SegmentOf(const KdSoupRay& ray, Geom::Vec3& from, Geom::Vec3& to)
{
    from = ray.ray.c;
    // With direction (0, 2, 0) a maximum of 3 ends 6 away, while a negative one ends 2 away.
    to = ray.maximum < 0.0f ? ray.ray.c + ray.ray.d : ray.ray.c + ray.ray.d * ray.maximum;
}

bool IsGrazing(const std::vector<KdSoupTriangle>& soup, const KdSoupRay& ray)
{
    Geom::Vec3 from, to;
    SegmentOf(ray, from, to);
    // A box around the segment sorts out most triangles before the dearer edge distances. It is
    // grown by 0.01, more than the 1e-3 below, so no triangle close enough to matter is passed
    // over.
    Geom::Box3 reach;
    reach.AddPoint(from);
    reach.AddPoint(to);
    reach.InflateVec3(Geom::Vec3(0.01f, 0.01f, 0.01f));
    for (const KdSoupTriangle& t : soup) {
        Geom::Box3 box;
        for (const Geom::Vec3& corner : t.corners)
            box.AddPoint(corner);
        if (box.maxv.x < reach.minv.x || box.minv.x > reach.maxv.x || box.maxv.y < reach.minv.y ||
            box.minv.y > reach.maxv.y || box.maxv.z < reach.minv.z || box.minv.z > reach.maxv.z)
            continue;
        // The modulo closes the loop: edges 0-1, 1-2 and 2-0.
        for (int32_t k = 0; k < 3; ++k)
            if (SegmentDistance(from, to, t.corners[k], t.corners[(k + 1) % 3]) < 1e-3)
                return true;
    }
    return false;
}

struct KdRayAnswer {
    float t;
    // The id is -1 without a hit.
    int32_t id;
    bool occluded;
};

// Brute force: the minimum over every triangle with t <= tmax, through the
// ray test the tree calls, on the direction the tree walks.
KdRayAnswer BruteForce(const std::vector<KdSoupTriangle>& soup, const KdSoupRay& ray, int32_t& minimumCount)
{
    KdTreeRayQuery query{ray.ray.c, ray.ray.d, kKdTreeNoHit, 0, nullptr, 0};
    float tmax = ray.maximum;
    float length = 0.0f;
    // A segment is handled as Raycast does it: walked along the unit direction up to its length,
    // with the time divided by the length at the end. Testing with the unscaled direction would
    // round differently and break the exact comparison.
    if (ray.maximum < 0.0f) {
        length = std::sqrt(ray.ray.d.x * ray.ray.d.x + ray.ray.d.y * ray.ray.d.y + ray.ray.d.z * ray.ray.d.z);
        query.direction = ray.ray.d / length;
        tmax = length;
    }
    float best = kKdTreeNoHit;
    int32_t bestId = -1;
    minimumCount = 0;
    for (int32_t i = 0; i < int32_t(soup.size()); ++i) {
        const float t = KdSoupRayTest(soup, i, query);
        // Only times beyond the limit are dropped, so a hit exactly at the end counts.
        if (t > tmax)
            continue;
        if (t < best) {
            best = t;
            bestId = i;
            minimumCount = 1;
        } else if (t == best) {
            // Several triangles can share the smallest time, duplicates above all. Which of them
            // the tree names depends on its order of visits, so the caller compares ids only when
            // this count is 1.
            ++minimumCount;
        }
    }
    if (best == kKdTreeNoHit)
        return {kKdTreeNoHit, -1, false};
    // A hit at distance 3 on a segment of length 4 is answered as 0.75.
    return {ray.maximum < 0.0f ? best / length : best, bestId, true};
}

KdRayAnswer TreeAnswer(Tree& tree, const KdSoupRay& ray, int32_t context)
{
    const int32_t* hit = nullptr;
    KdRayAnswer answer{tree.Raycast(context, 0, ray.ray, &hit, ray.maximum), -1, false};
    // The pointer is followed only with a real hit, as it may also name a candidate beyond the
    // limit.
    if (answer.t != kKdTreeNoHit)
        answer.id = *hit;
    // The any-hit walk as the lightmapper's occlusion test runs it: along
    // the unit direction up to the segment's end.
    Geom::Vec3 from, to;
    SegmentOf(ray, from, to);
    const Geom::Vec3 d = to - from;
    // This walk measures in distance, whereas Raycast above may measure in units of the direction.
    // Only the yes or no is compared, so the two need not match, but the segment must have a
    // length to divide by.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // RaycastAnyNode runs on the context's current stamp, so a new one is drawn; otherwise the
    // elements tested by Raycast would be skipped.
    tree.NextQueryStamp(context);
    KdTreeRayQuery query{from, d / length, length, context, nullptr, 0};
    answer.occluded = tree.RaycastAnyNode(0, query, 0.0f, length);
    return answer;
}

std::vector<KdSoupRay> MakeRays(int32_t count, float extent, uint32_t seed)
{
    std::mt19937 random(seed);
    // Origins lie up to 1 outside the soup on each side, so some rays start beyond it.
    std::uniform_real_distribution<float> place(-1.0f, extent + 1.0f);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.5f, 8.0f);
    std::vector<KdSoupRay> rays;
    for (int32_t i = 0; i < count; ++i) {
        Geom::Vec3 d(component(random), component(random), component(random));
        // Index 0 runs along x, 10 along y, 20 along z and so on. Two components are exactly zero,
        // and since these indexes are even, the rays carry a positive limit.
        if (i % 10 == 0)                         // along an axis, the walk's parallel case
            d = Geom::Vec3(0, 0, 0), (&d.x)[i % 3] = 1.0f;
        // Directions are scaled at random, so a positive maximum is tested with directions that
        // are not unit length. Odd rays are segments, even ones get a limit of 0.25 to 4.
        KdSoupRay ray{Geom::Ray3(Geom::Vec3(place(random), place(random), place(random)), d * scale(random)),
                      i % 2 ? -1.0f : scale(random) * 0.5f};
        rays.push_back(ray);
    }
    return rays;
}

void ExpectOracleAnswers(int32_t triangleCount, int32_t rayCount, uint32_t seed)
{
    const std::vector<KdSoupTriangle> soup = MakeSoup(triangleCount, seed);
    Tree tree(kKdTreeMargin);
    BuildSoupTree(tree, soup);
    const std::vector<KdSoupRay> rays = MakeRays(rayCount, SoupExtent(triangleCount), seed + 1);
    int32_t grazing = 0, hits = 0;
    std::vector<KdRayAnswer> answers;
    for (const KdSoupRay& ray : rays) {
        // Answers are kept for grazing rays too: the threads below are compared with this first
        // run ray by ray, without the brute force.
        answers.push_back(TreeAnswer(tree, ray, 0));
        // Rays that pass within 1e-3 of a triangle's edge are left out of the comparison with the
        // brute force.
        if (IsGrazing(soup, ray)) {
            ++grazing;
            continue;
        }
        int32_t minimumCount = 0;
        const KdRayAnswer expected = BruteForce(soup, ray, minimumCount);
        const KdRayAnswer& got = answers.back();
        ASSERT_EQ(got.t, expected.t) << "ray " << answers.size() - 1;
        if (minimumCount == 1) {
            EXPECT_EQ(got.id, expected.id) << "ray " << answers.size() - 1;
        }
        EXPECT_EQ(got.occluded, expected.occluded) << "ray " << answers.size() - 1;
        hits += expected.occluded;
    }
    // At least nine tenths of the rays must have been compared and more than a tenth must hit, or
    // agreement would prove little.
    EXPECT_LT(grazing, rayCount / 10);
    EXPECT_GT(hits, rayCount / 10);
    ::testing::Test::RecordProperty("grazing", grazing);

    // Eight contexts on eight threads at once: the same answers.
    ASSERT_TRUE(tree.SetQueryContextCount(8));
    std::vector<KdRayAnswer> parallel(rays.size());
    std::vector<std::thread> threads;
    for (int32_t context = 0; context < 8; ++context)
        threads.emplace_back([&, context] {
            // Context c takes rays c, c + 8, c + 16 and so on, so each answer is written by one
            // thread and needs no lock.
            for (size_t i = size_t(context); i < rays.size(); i += 8)
                parallel[i] = TreeAnswer(tree, rays[i], context);
        });
    // All threads are joined before their answers are read.
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < rays.size(); ++i) {
        EXPECT_EQ(parallel[i].t, answers[i].t) << "ray " << i;
        EXPECT_EQ(parallel[i].id, answers[i].id) << "ray " << i;
        EXPECT_EQ(parallel[i].occluded, answers[i].occluded) << "ray " << i;
    }
}

TEST(KdTreeRayOracleTest, AThousandTrianglesMatchBruteForce) { ExpectOracleAnswers(1000, 10000, 11); }

// Fewer rays: brute force over 20,000 triangles is slow under emulation.
TEST(KdTreeRayOracleTest, TwentyThousandTrianglesMatchBruteForce) { ExpectOracleAnswers(20000, 2500, 23); }

// Rays from far outside the soup, as rays into a model's tree come from
// elsewhere in a level: the tree's outer cells reach out to them, and the
// walks within the bounds pass those cells by. Same answers as the plain
// walks, with fewer triangles tested.
TEST(KdTreeRayOracleTest, RaysFromFarAwayAnswerAsThePlainWalkWithinTheBounds)
{
    const std::vector<KdSoupTriangle> soup = MakeSoup(1000, 31);
    Tree tree(kKdTreeMargin);
    BuildSoupTree(tree, soup);
    int32_t tests = 0;
    // This replaces the test bound by BuildSoupTree with one that counts its calls. The counter is
    // a plain integer, as the test runs on one thread.
    tree.rayTest.BindLambda([&soup, &tests](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery* query, float) {
        ++tests;
        return KdSoupRayTest(soup, *id, *query);
    });
    const float extent = SoupExtent(1000);
    std::mt19937 random(32);
    std::uniform_real_distribution<float> inside(-0.5f, extent + 0.5f);
    // The origins lie 2 to 20 soup edges away from their targets.
    std::uniform_real_distribution<float> distance(2.0f * extent, 20.0f * extent);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    int32_t plainTests = 0, withinTests = 0, hits = 0;
    for (int32_t i = 0; i < 2000; ++i) {
        const Geom::Vec3 target(inside(random), inside(random), inside(random));
        // Three normal components, normalised, give directions spread evenly over the sphere.
        const Geom::Vec3 away = Geom::Vec3(normal(random), normal(random), normal(random)).Normalized();
        const Geom::Vec3 origin = target + away * distance(random);
        // Half segments to the target, half unit rays with a limit past it.
        const bool segment = i % 2 == 0;
        const Geom::Vec3 toTarget = target - origin;
        const float length = toTarget.Length();
        const Geom::Ray3 ray(origin, segment ? toTarget : toTarget / length);
        // The limited rays go half as far again past the target, so they can hit what lies behind
        // it; segments end at the target.
        const float maximum = segment ? -1.0f : length * 1.5f;

        // The count covers the nearest and the any-hit walk together, here and for the walks
        // within the bounds.
        tests = 0;
        const int32_t* plainHit = nullptr;
        const float plain = tree.Raycast(0, 0, ray, &plainHit, maximum);
        tree.NextQueryStamp(0);
        KdTreeRayQuery plainQuery{origin, toTarget / length, length, 0, nullptr, 0};
        const bool plainOccluded = tree.RaycastAnyNode(0, plainQuery, 0.0f, length);
        plainTests += tests;

        tests = 0;
        const int32_t* withinHit = nullptr;
        const float within = tree.RaycastWithinBounds(0, 0, ray, &withinHit, maximum);
        KdTreeRayQuery withinQuery{origin, toTarget / length, length, 0, nullptr, 0};
        float from = 0.0f, to = length;
        bool withinOccluded = false;
        // A ray that misses the bounds has nothing to block it, so no walk is made and the answer
        // stays false.
        if (tree.ClipRayToBounds(withinQuery.origin, withinQuery.direction, from, to)) {
            tree.NextQueryStamp(0);
            // The walk still starts at 0 and ends at the clipped end. The clipped start is passed
            // as testFrom, so cells the ray has left by then are not tested.
            withinOccluded = tree.RaycastAnyNodeFrom(0, withinQuery, 0.0f, to, from);
        }
        withinTests += tests;

        ASSERT_EQ(within, plain) << "ray " << i;
        if (plain != kKdTreeNoHit) {
            // Ids are compared for tied hits as well, so both walks must choose the same one of
            // several equal triangles.
            EXPECT_EQ(*withinHit, *plainHit) << "ray " << i;
            ++hits;
        }
        EXPECT_EQ(withinOccluded, plainOccluded) << "ray " << i;
    }
    EXPECT_GT(hits, 500);
    // The walks within the bounds must save more than a quarter of the tests; whole-number
    // products avoid a division.
    EXPECT_LT(withinTests * 4, plainTests * 3);
    ::testing::Test::RecordProperty("plainTests", plainTests);
    ::testing::Test::RecordProperty("withinTests", withinTests);
}

// With the default split an element sits in every leaf its box reaches; with
// the triangle split only in those its triangle reaches, so there a corner
// inside the query box is what guarantees the triangle.
void ExpectCollectedCover(bool splitTriangles)
{
    const std::vector<KdSoupTriangle> soup = MakeSoup(1000, 5);
    Tree tree(kKdTreeMargin);
    BuildSoupTree(tree, soup);
    if (!splitTriangles) {
        // The soup tree is emptied and filled again because the split rule shapes the leaves
        // during Build, so binding another one afterwards would change nothing.
        tree.Clear();
        tree.elementSplit.BindFunction(&Tree::SplitElementBox);
        for (int32_t i = 0; i < int32_t(soup.size()); ++i) {
            Geom::Box3 box;
            for (const Geom::Vec3& corner : soup[i].corners)
                box.AddPoint(corner);
            ASSERT_TRUE(tree.AddElement(box, i));
        }
        ASSERT_TRUE(tree.Build(2, true));
    }
    std::mt19937 random(6);
    std::uniform_real_distribution<float> place(-1.0f, 11.0f);
    std::uniform_real_distribution<float> size(0.0f, 3.0f);
    // The array is reused for every box, as CollectOverlaps empties it first.
    Array<int32_t> out;
    int32_t found = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        const Geom::Vec3 lo(place(random), place(random), place(random));
        const Geom::Vec3 hi = lo + Geom::Vec3(size(random), size(random), size(random));
        tree.CollectOverlaps(0, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, out);
        const std::set<int32_t> collected(out.begin(), out.end());
        // The set drops duplicates, so equal sizes mean that no element was collected twice.
        ASSERT_EQ(int32_t(collected.size()), out.count) << "box " << i;
        const Geom::Box3 query(lo, hi);
        for (int32_t e = 0; e < tree.elementIds.count; ++e) {
            const KdSoupTriangle& t = soup[tree.elementIds[e]];
            bool reached = false;
            if (splitTriangles) {
                for (const Geom::Vec3& corner : t.corners)
                    reached = reached || query.ContainsPoint(corner, 0.0f);
            } else {
                const Geom::Box3& box = tree.elementBoxes[e];
                // Touching counts as overlap, in line with the walk taking both sides of a plane
                // that the box touches.
                reached = box.minv.x <= hi.x && box.maxv.x >= lo.x && box.minv.y <= hi.y && box.maxv.y >= lo.y &&
                          box.minv.z <= hi.z && box.maxv.z >= lo.z;
            }
            if (reached) {
                ++found;
                // The check goes one way only. Elements collected beyond the overlaps are allowed,
                // since the query hands out whole leaves.
                ASSERT_TRUE(collected.count(tree.elementIds[e])) << "box " << i << " element " << e;
            }
        }
    }
    // Without enough overlaps the loop could pass with nothing checked.
    EXPECT_GT(found, 1000);
}

TEST(KdTreeRayOracleTest, CollectedBoxesAreDistinctAndCoverEveryOverlap) { ExpectCollectedCover(false); }

TEST(KdTreeRayOracleTest, CollectedTrianglesAreDistinctAndCoverEveryCornerInside) { ExpectCollectedCover(true); }

}  // namespace

namespace {

// A closed 8 x 8 x 8 room, two triangles a wall, with a few large slanted
// triangles across it: every box meets every other, and the build leaves
// them in leaves it could not split.
std::vector<KdSoupTriangle> MakeRoomSoup()
{
    const float s = 8.0f;
    const Geom::Vec3 c[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    // Each row goes round one wall, so corners 0, 1, 2 and 0, 2, 3 of the row share the wall's
    // diagonal. Six walls make 12 triangles, and the three inside bring the soup to 15.
    const int32_t quads[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2}, {0, 4, 5, 1}, {3, 2, 6, 7}};
    std::vector<KdSoupTriangle> soup;
    for (const auto& q : quads) {
        soup.push_back({{c[q[0]], c[q[1]], c[q[2]]}});
        soup.push_back({{c[q[0]], c[q[2]], c[q[3]]}});
    }
    soup.push_back({{{0.5f, 0.5f, 1}, {7.5f, 0.5f, 7}, {4, 7.5f, 4}}});
    soup.push_back({{{7.5f, 0.5f, 1}, {0.5f, 7.5f, 7}, {0.5f, 0.5f, 4}}});
    // This one lies entirely in the plane x = 4, so its box has no thickness.
    soup.push_back({{{4, 0.2f, 0.2f}, {4, 7.8f, 7.8f}, {4, 0.2f, 7.8f}}});
    return soup;
}

}  // namespace

// A leaf the build could not split tests, when the owner's hits lie within
// the element boxes, only the elements whose box the ray reaches before the
// best hit: the same t, the same element and the same occlusion as testing
// them all, for rays from inside to every part of the room, corners, edges
// and diagonals included, and rays along the walls. Without kept boxes the
// flag changes nothing.
TEST(KdTreeRayOracleTest, ScreenedLeavesAnswerAsTestingEveryElement)
{
    const std::vector<KdSoupTriangle> soup = MakeRoomSoup();
    int32_t tests = 0;
    // All three trees share this counter, so it is set back to zero before each tree's turn.
    const auto countingTest = [&soup, &tests](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery* query, float) {
        ++tests;
        return KdSoupRayTest(soup, *id, *query);
    };
    Tree plain(kKdTreeMargin), screened(kKdTreeMargin), boxless(kKdTreeMargin);
    BuildSoupTree(plain, soup);
    BuildSoupTree(screened, soup);
    for (int32_t i = 0; i < int32_t(soup.size()); ++i) {
        Geom::Box3 box;
        for (const Geom::Vec3& corner : soup[i].corners)
            box.AddPoint(corner);
        ASSERT_TRUE(boxless.AddElement(box, i));
    }
    // The split rule is taken over, so that the tree without boxes is built by the same rule and
    // differs only in the false passed to Build.
    boxless.elementSplit = screened.elementSplit;
    ASSERT_TRUE(boxless.Build(2, false));
    int32_t largest = 0;
    for (const KdTreeLeaf& leaf : screened.leafs)
        largest = std::max(largest, leaf.count);
    // The limit was 2, so a leaf of more than 4 is one the build gave up on. Without such a leaf
    // there would be nothing to screen.
    ASSERT_GT(largest, 4) << "the fixture has a leaf the build could not split";
    screened.rayHitsWithinBoxes = boxless.rayHitsWithinBoxes = true;
    for (Tree* tree : {&plain, &screened, &boxless})
        tree->rayTest.BindLambda(countingTest);

    std::mt19937 random(41);
    std::uniform_real_distribution<float> inside(0.05f, 7.95f), unit(0.0f, 1.0f), edge(0.0f, 8.0f);
    const auto onWall = [&](int32_t kind) {
        // A point on a wall's edge, on its diagonal, at a corner, or anywhere.
        Geom::Vec3 p(edge(random), edge(random), edge(random));
        // One coordinate is put on a wall at 0 or 8. Kind 1 fixes a second one, which gives an
        // edge; kind 2 makes the other two equal, which gives a diagonal; kind 3 draws a corner;
        // kinds 0 and 4 leave the point anywhere on the wall.
        const int32_t axis = int32_t(random() % 3);
        (&p.x)[axis] = random() % 2 ? 8.0f : 0.0f;
        if (kind == 1)
            (&p.x)[(axis + 1) % 3] = random() % 2 ? 8.0f : 0.0f;
        else if (kind == 2)
            (&p.x)[(axis + 1) % 3] = (&p.x)[(axis + 2) % 3];
        else if (kind == 3)
            p = Geom::Vec3(random() % 2 ? 8.0f : 0.0f, random() % 2 ? 8.0f : 0.0f, random() % 2 ? 8.0f : 0.0f);
        return p;
    };
    int32_t plainTests = 0, screenedTests = 0, boxlessTests = 0, hits = 0;
    for (int32_t i = 0; i < 3000; ++i) {
        Geom::Vec3 origin(inside(random), inside(random), inside(random));
        Geom::Vec3 target = onWall(i % 5);
        // Origin and target share a coordinate less than 1e-3 from the wall at 0, so the direction
        // has an exact zero on that axis and the ray runs parallel to the wall.
        if (i % 7 == 0) {                        // along a wall, just inside it
            const int32_t axis = int32_t(random() % 3);
            (&origin.x)[axis] = 1e-3f * unit(random);
            (&target.x)[axis] = (&origin.x)[axis];
        }
        const bool segment = i % 2 == 0;
        const Geom::Vec3 toTarget = target - origin;
        const float length = toTarget.Length();
        // Target and origin may coincide; written this way, the condition also skips a length that
        // is not a number.
        if (!(length > 0.0f))
            continue;
        // Segments overshoot the target by a quarter, so they cross the wall instead of ending on
        // it. Of the unit rays, half stop midway and the others have a limit of 100, far beyond
        // the room.
        const KdSoupRay ray{Geom::Ray3(origin, segment ? toTarget * 1.25f : toTarget / length),
                            segment ? -1.0f : (i % 4 == 1 ? length * 0.5f : 100.0f)};
        tests = 0;
        const KdRayAnswer expected = TreeAnswer(plain, ray, 0);
        plainTests += tests;
        tests = 0;
        const KdRayAnswer got = TreeAnswer(screened, ray, 0);
        screenedTests += tests;
        tests = 0;
        const KdRayAnswer unscreened = TreeAnswer(boxless, ray, 0);
        boxlessTests += tests;
        // No grazing rays are left out here, although many targets lie on edges: the trees are
        // compared with each other, so screening may not lose even a hit on an edge or a diagonal.
        ASSERT_EQ(got.t, expected.t) << "ray " << i;
        EXPECT_EQ(got.id, expected.id) << "ray " << i;
        EXPECT_EQ(got.occluded, expected.occluded) << "ray " << i;
        EXPECT_EQ(unscreened.t, expected.t) << "ray " << i;
        EXPECT_EQ(unscreened.id, expected.id) << "ray " << i;
        hits += expected.t != kKdTreeNoHit;
    }
    EXPECT_GT(hits, 1500);
    // Equal counts show that the flag screened nothing in the tree without boxes.
    EXPECT_EQ(boxlessTests, plainTests);
    // Screening must save more than half of the tests.
    EXPECT_LT(screenedTests * 2, plainTests);
    ::testing::Test::RecordProperty("plainTests", plainTests);
    ::testing::Test::RecordProperty("screenedTests", screenedTests);
}
