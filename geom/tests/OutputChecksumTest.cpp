// What triangulation and the convex hull produce, pinned by digests taken
// from the straightforward implementations: the triangles and their order,
// the hull's faces (corners, order, exact planes) and its compacted points,
// over the benchmarks' shapes and over degenerate ones. Speed-ups must keep
// every digest.
#include <gtest/gtest.h>

#include <cmath>

#include "core/tests/OutputDigest.h"
#include "geom/ConvexHull.h"
#include "geom/Triangulate.h"
#include "geom/tests/RandomShapes.h"

using namespace Geom;

namespace {

uint64_t TriangulationDigest(const Array<Array<Vec2>>& polygons, bool bestEar)
{
    OutputDigest digest;
    Array<PolygonPiece> triangles;
    for (const Array<Vec2>& polygon : polygons) {
        triangles.Clear();
        TriangulatePolygon(polygon, triangles, bestEar);
        digest.AddInt(triangles.count);
        for (const PolygonPiece& t : triangles)
            for (int32_t corner : t)
                digest.AddInt(corner);
    }
    return digest.value;
}

// Point lists on a coarse grid: collinear runs, repeated points, touching
// and crossing edges.
Array<Array<Vec2>> GridScribbles(int32_t count, int64_t seed)
{
    Random random;
    random.Seed(seed);
    Array<Array<Vec2>> all;
    for (int32_t i = 0; i < count; ++i) {
        Array<Vec2> polygon;
        for (int32_t k = 3 + int32_t(random.Next() % 38); k > 0; --k)
            polygon.Add(Vec2(float(random.Next() % 8), float(random.Next() % 8)));
        all.Add(std::move(polygon));
    }
    return all;
}

// Star polygons shrunk so that their corners round: near-collinear and
// nearly touching vertices for the rounded ear test.
Array<Array<Vec2>> ShrunkStars(int32_t count, int64_t seed)
{
    Array<Array<Vec2>> all = GeomShapes::RandomStarPolygons(count, seed);
    for (Array<Vec2>& polygon : all)
        for (Vec2& p : polygon)
            p = Vec2(float(int32_t(p.x)) * 0.1f, float(int32_t(p.y)) * 0.1f);
    return all;
}

TEST(OutputChecksumTest, Triangulation)
{
    struct Case {
        const char* what;
        Array<Array<Vec2>> polygons;
        uint64_t firstEar;
        uint64_t bestEar;
    };
    const Case cases[] = {
        {"benchmark stars", GeomShapes::RandomStarPolygons(10000, 1234), 96116533426329301u, 17960139182137286105u},
        {"grid scribbles", GridScribbles(3000, 77), 13694610767726262769u, 9477771750429420650u},
        {"shrunk stars", ShrunkStars(2000, 5), 6304737017547405637u, 92238686883533922u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangulationDigest(c.polygons, false), c.firstEar) << c.what;
        EXPECT_EQ(TriangulationDigest(c.polygons, true), c.bestEar) << c.what;
    }
}

uint64_t HullDigest(const Array<Vec3>& cloud)
{
    OutputDigest digest;
    ConvexHull3 hull;
    digest.AddInt(hull.Build(cloud));
    for (const auto& entry : hull.faces) {
        const ConvexHull3::Face* face = entry.key;
        digest.AddInt(face->corner0);
        digest.AddInt(face->corner1);
        digest.AddInt(face->corner2);
        for (const Rational* r : {&face->plane.n.x, &face->plane.n.y, &face->plane.n.z, &face->plane.d}) {
            const String text = r->ToString(10);
            digest.Add(text.CStr(), size_t(text.Length()));
        }
    }
    for (const Vec3& p : hull.points) {
        digest.AddFloat(p.x);
        digest.AddFloat(p.y);
        digest.AddFloat(p.z);
    }
    return digest.value;
}

// Points of a small lattice: many exactly coplanar and collinear.
Array<Vec3> LatticeCloud(int32_t count, int64_t seed)
{
    Random random;
    random.Seed(seed);
    Array<Vec3> cloud;
    for (int32_t i = 0; i < count; ++i)
        cloud.Add(Vec3(float(random.Next() % 7), float(random.Next() % 7), float(random.Next() % 7)));
    return cloud;
}

// Points near a sphere, rounded to a few decimals: every point is close to
// the hull, with nearly coplanar neighbours.
Array<Vec3> SphereCloud(int32_t count, int64_t seed)
{
    Array<Vec3> cloud;
    for (const Vec3& p : GeomShapes::RandomCubeCloud(count, seed)) {
        const Vec3 unit = p.Normalized() * 50.0f;
        cloud.Add(Vec3(std::round(unit.x * 100.0f) / 100.0f, std::round(unit.y * 100.0f) / 100.0f,
                       std::round(unit.z * 100.0f) / 100.0f));
    }
    return cloud;
}

// Two slabs a few millionths thick: coplanar in floats, not after quantising.
Array<Vec3> ThinSlabs(int32_t count, int64_t seed)
{
    Array<Vec3> cloud = GeomShapes::RandomCubeCloud(count, seed);
    for (int32_t i = 0; i < cloud.count; ++i)
        cloud[i].z = (i % 2 ? 5.0f : 0.0f) + float(i % 3) * 1e-6f;
    return cloud;
}

TEST(OutputChecksumTest, ConvexHull)
{
    struct Case {
        const char* what;
        Array<Vec3> cloud;
        uint64_t digest;
    };
    const Case cases[] = {
        {"benchmark cloud", GeomShapes::RandomCubeCloud(10000, 10000), 14686405771241249228u},
        {"lattice", LatticeCloud(400, 21), 13829353432437941200u},
        {"sphere", SphereCloud(600, 8), 14846389799233744403u},
        {"thin slabs", ThinSlabs(300, 13), 3873996365507308033u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HullDigest(c.cloud), c.digest) << c.what;
}

}  // namespace
