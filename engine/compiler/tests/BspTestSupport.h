#pragma once
// Shared pieces of the BSP tests: a fixture that runs Core and records log
// lines, polygons from corner lists, and the live allocated bytes of the
// process for checks that a tree gives back everything it took.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/tests/CoreLogTest.h"
#include "core/tests/LiveBytes.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "geom/Polygon3.h"

namespace BspTest {

using ::LiveBytes;
using ::LiveBytesKeptBy;

// A BSP input polygon through the corners in order, its plane fitted
// (the front sees the corners clockwise), flags in user1/user2.
inline Geom::Polygon3 Poly(std::initializer_list<Geom::Vec3> corners, uint64_t flags = 0)
{
    Geom::Polygon3 poly;
    for (const Geom::Vec3& c : corners)
        poly.points.Add(c);
    poly.plane = poly.ComputePlane();
    SetBspInputFlags(poly, flags);
    return poly;
}

// The corners of a square of side 2 s centred at c across axis, in the order
// that makes its plane face -axis.
inline std::vector<Geom::Vec3> SquareCorners(Geom::Vec3 c, int32_t axis, float s)
{
    const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float du[4] = {-s, -s, s, s}, dv[4] = {-s, s, s, -s};
    std::vector<Geom::Vec3> corners;
    for (int32_t k = 0; k < 4; ++k) {
        Geom::Vec3 p = c;
        p[u] += du[k];
        p[v] += dv[k];
        corners.push_back(p);
    }
    return corners;
}

// That square as BSP input facing +axis (or -axis with facing -1).
inline Geom::Polygon3 AxisSquare(Geom::Vec3 c, int32_t axis, float s, float facing = 1.0f, uint64_t flags = 0)
{
    const std::vector<Geom::Vec3> k = SquareCorners(c, axis, s);
    Geom::Polygon3 poly = Poly({k[0], k[1], k[2], k[3]}, flags);
    if ((poly.plane.n[axis] > 0.0f) != (facing > 0.0f))
        poly.Flip();
    return poly;
}

// The six faces of the cube [-1, 1]^3, normals pointing in or out; +x, -x,
// +y, -y, +z, -z.
inline std::vector<Geom::Polygon3> CubeFaces(bool inward)
{
    std::vector<Geom::Polygon3> faces;
    for (int32_t axis = 0; axis < 3; ++axis) {
        for (float side : {1.0f, -1.0f}) {
            Geom::Vec3 c(0.0f, 0.0f, 0.0f);
            c[axis] = side;
            faces.push_back(AxisSquare(c, axis, 1.0f, inward ? -side : side));
        }
    }
    return faces;
}

template <typename T>
std::span<const T> SpanOf(const std::vector<T>& values)
{
    return {values.data(), values.size()};
}

inline void BuildTree(BspTree& tree, const std::vector<Geom::Polygon3>& polys,
                      const std::vector<Geom::Vec3>& points = {})
{
    tree.Build(SpanOf(polys), SpanOf(points));
}

using LoggingTest = CoreLogTest;

// A random point inside a leaf's cell: a convex combination of its corners.
inline Geom::Vec3 RandomPointInLeaf(const BspLeaf& leaf, std::mt19937& random)
{
    std::uniform_real_distribution<float> weight(0.05f, 1.0f);
    Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (const Geom::Vec3& v : leaf.volumeVerts) {
        const float w = weight(random);
        sum += v * w;
        total += w;
    }
    return sum / total;
}

}  // namespace BspTest
