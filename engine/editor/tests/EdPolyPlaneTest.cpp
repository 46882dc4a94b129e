/*
 * Checks how a polygon gets its plane from its vertices, how it is measured and classified against
 * planes, and how it moves under box mapping, mirroring and axis exchange. The winding fixes the
 * facing: the normal points to the side from which the vertices run clockwise, and flips and
 * transforms have to keep the two in step. Fitted planes are compared with a least-squares
 * solution computed by numpy, and the transform tests also follow the texture frame and the
 * coordinates derived from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <sstream>

#include "engine/editor/EdPoly.h"
#include "engine/editor/tests/EdTestSupport.h"
#include "geom/Polygon3.h"
#include "geom/PolygonSide.h"
#include "geom/tests/NumpyOracle.h"

using namespace EdTest;
using Geom::Box3;
using Geom::Plane3;
using Geom::Vec3;

// The fixture has linkage: test classes derive from it.
class EdPolyBuild : public LoggingTest {};

namespace {

// Both arrays start at the same corner and list the same square in opposite directions, so that
// the winding alone decides the facing.
const Vec3 kSquareCcw[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};  // counter-clockwise seen from +z
const Vec3 kSquareCw[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};

}  // namespace

// The comparisons are on bits because == treats -0 and +0 as equal. A negative zero left over from
// negating a component would go unnoticed otherwise.
TEST_F(EdPolyBuild, NormalFacesTheClockwiseSideWithPositiveZeroDistance)
{
    EdPoly ccw;
    ASSERT_TRUE(ccw.Build(kSquareCcw, PLANE_EPSILON));
    EXPECT_TRUE(SameBits(ccw.plane.n, Vec3(0, 0, -1)));  // +0 in x and y
    EXPECT_EQ(Bits(ccw.plane.d), 0u);
    EdPoly cw;
    ASSERT_TRUE(cw.Build(kSquareCw, PLANE_EPSILON));
    EXPECT_TRUE(SameBits(cw.plane.n, Vec3(0, 0, 1)));
    EXPECT_EQ(Bits(cw.plane.d), 0u);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(cw.bounds, Box3(Vec3(0, 0, 0), Vec3(1, 1, 0)));
    // Build also turns on the texture frame, so the coordinates of a new polygon come from its
    // axes.
    EXPECT_NE(cw.flags & PF_UV_MATRIX, 0u);
}

// Build tells apart too few positions, which fail silently and leave no vertices, and a degenerate
// loop, which fails with an error but keeps them. A loop that is not flat still succeeds with a
// warning.
TEST_F(EdPolyBuild, OutcomesAndMessages)
{
    const Vec3 collinear[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};
    // A lifted corner ends up a quarter of its lift from the fitted plane: 0.0025 here, which is
    // beyond the tolerance, and 0.00025 in the next array, which is within it.
    const Vec3 lifted1[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0.01f}, {1, 0, 0}};
    const Vec3 lifted2[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0.001f}, {1, 0, 0}};
    struct Case {
        const char* name;
        std::span<const Vec3> positions;
        bool result;
        const char* line;  // the one line logged, or null
        int32_t vertices;  // kept afterwards
    };
    const Case cases[] = {
        {"two positions", std::span<const Vec3>(kSquareCw, 2), false, nullptr, 0},
        {"collinear", collinear, false, "error: EdPoly::Build: degenerate poly => ignoring (nv=3)", 3},
        {"lifted by 0.01", lifted1, true, "warning: EdPoly::Build: non-planar polygon", 4},
        {"lifted by 0.001", lifted2, true, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        EdPoly poly;
        // A stale patch width shows that Build resets it even when it fails.
        poly.patchWidth = 3;
        EXPECT_EQ(poly.Build(c.positions, PLANE_EPSILON), c.result);
        EXPECT_EQ(poly.patchWidth, 0);
        EXPECT_EQ(poly.verts.count, c.vertices);
        if (c.line) {
            // Fatal, because the next line reads the first entry.
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_EQ(log.lines[0], c.line);
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
    }
}

// The heights 0, 0, 0.01, 0 average 0.0025. The best plane can tilt but not twist, so it leaves
// the corners alternately 0.0025 above and below it. That value lies between the two tolerances
// tried below.
TEST(EdPolyPlane, LiftedCornerLiesAQuarterOfTheLiftFromTheFit)
{
    EdPoly poly = PolyFrom({{0, 0, 0}, {0, 1, 0}, {1, 1, 0.01f}, {1, 0, 0}});
    for (const EdVertex& v : poly.verts)
        EXPECT_NEAR(std::fabs(Geom::PlaneDistance(v.pos, poly.plane)), 0.0025f, 1e-6f);
    EXPECT_FALSE(poly.IsPlanar(PLANE_EPSILON));
    EXPECT_TRUE(poly.IsPlanar(0.003f));
    // With no vertices there is nothing off the plane, so an empty polygon counts as planar even
    // at tolerance 0; fitting one fails and gives the zero plane.
    EXPECT_TRUE(EdPoly().IsPlanar(0.0f));
    EdPoly none;
    EXPECT_FALSE(none.FitPlane(PLANE_EPSILON));
    EXPECT_EQ(none.plane, Plane3(Vec3(0, 0, 0), 0));
}

// The fit must be the least-squares plane through all vertices, not the plane of the first three.
// For polygons that are flat up to rounding, the two implementations must then agree on facing as
// well as direction.
TEST(EdPolyPlane, FitMatchesTheLeastSquaresPlaneOfNumpy)
{
    // Random convex polygons (points on an ellipse, in order) in random planes.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::ostringstream input;
    // Nine significant digits are enough to restore any float exactly, so numpy works on the same
    // vertices.
    input.precision(9);
    std::vector<EdPoly> polys;
    for (int32_t k = 0; k < 40; ++k) {
        // The two axes are neither unit length nor perpendicular. The points are still a linear
        // image of a circle, so the outline stays a convex ellipse in a plane of random tilt.
        Vec3 u(unit(random), unit(random), unit(random)), w(unit(random), unit(random), unit(random));
        const Vec3 origin(unit(random) * 100, unit(random) * 100, unit(random) * 100);
        const int32_t n = 3 + k % 9;
        EdPoly poly;
        for (int32_t i = 0; i < n; ++i) {
            const float angle = 6.2831853f * float(i) / float(n);
            EdVertex v;
            v.Clear();
            v.pos = origin + u * (5 * std::cos(angle)) + w * (3 * std::sin(angle));
            poly.verts.Add(v);
            // One polygon per line, which the script reads back as rows of three coordinates.
            input << v.pos.x << ' ' << v.pos.y << ' ' << v.pos.z << (i + 1 < n ? ' ' : '\n');
        }
        poly.FitPlane(PLANE_EPSILON);
        polys.push_back(poly);
    }
    // The normal of the best-fit plane, turned so that the points run
    // clockwise seen from its front.
    const char* program = R"(
import sys, numpy as np
out = open(sys.argv[2], 'w')
for line in open(sys.argv[1]):
    p = np.array([float(x) for x in line.split()]).reshape(-1, 3)
    c = p.mean(axis=0)
    n = np.linalg.svd(p - c)[2][2]
    if np.dot(np.cross(p[1] - p[0], p[2] - p[0]), n) > 0: n = -n
    out.write('%.9g %.9g %.9g %.9g\n' % (n[0], n[1], n[2], -np.dot(n, c)))
)";
    // Each output line holds the normal and the distance, in the order the polygons were written.
    const std::vector<std::string> expected = NumpyOracle::RunLines(program, input.str());
    // No output is taken to mean that the tool is missing, so the test is skipped instead of
    // failing.
    if (expected.empty())
        GTEST_SKIP() << "python3 with numpy not found";
    ASSERT_EQ(expected.size(), polys.size());
    for (size_t k = 0; k < polys.size(); ++k) {
        std::istringstream row(expected[k]);
        float nx, ny, nz, d;
        row >> nx >> ny >> nz >> d;
        EXPECT_NEAR(polys[k].plane.n.x, nx, 1e-5f) << k;
        EXPECT_NEAR(polys[k].plane.n.y, ny, 1e-5f) << k;
        EXPECT_NEAR(polys[k].plane.n.z, nz, 1e-5f) << k;
        // The distance gets a looser tolerance because the polygons lie up to 100 from the origin
        // on each axis: a normal off by 1e-6 there can already move d by about 1e-4.
        EXPECT_NEAR(polys[k].plane.d, d, 1e-3f) << k;
    }
}

// Flipping reverses the vertex order and negates the plane. Refitting instead could round
// differently, and two flips would then not restore the original bits.
TEST(EdPolyPlane, FlipTwiceRestoresEveryBit)
{
    EdPoly poly = PolyFrom({{0, 0, 3}, {0, 2, 3}, {1.5f, 2.5f, 3}, {2, 0, 3}, {1, -1, 3}});
    poly.verts[1].uv = Geom::Vec2(0.25f, 0.75f);
    const EdPoly original(poly);
    poly.Flip();
    EXPECT_EQ(Bits(poly.plane.d), Bits(-original.plane.d));
    EXPECT_TRUE(SameBits(poly.plane.n, -original.plane.n));
    // Of five vertices, index 1 moves to 4 - 1 = 3.
    EXPECT_EQ(poly.verts[3].uv, Geom::Vec2(0.25f, 0.75f));  // uv travel with their vertex
    EXPECT_EQ(poly.verts[0].pos, original.verts[4].pos);
    poly.Flip();
    EXPECT_TRUE(SameBits(poly.plane.n, original.plane.n));
    EXPECT_EQ(Bits(poly.plane.d), Bits(original.plane.d));
    for (int32_t i = 0; i < poly.verts.count; ++i)
        EXPECT_TRUE(SameBits(poly.verts[i], original.verts[i]));
}

// The side is that of the polygon as seen from the plane. Vertices within the tolerance count as
// on it and do not affect the side unless all of them are, but they do count as touching.
TEST(EdPolyPlane, ClassifyPlane)
{
    EdPoly poly = PolyFrom({{0, 0, 0}, {0, 1, 0}, {1, 1, 0.0005f}, {1, 0, 0}});
    const Plane3 z0(Vec3(0, 0, 1), 0);
    struct Case {
        const char* name;
        Plane3 plane;
        float tolerance;
        int32_t side;
        bool touchesOrSpans;
    };
    // The corner at height 0.0005 is on z = 0 at the first tolerance and in front of it at 0.0001.
    // Against the plane x = 0.5 the distances are -0.5 and 0.5, which spans; against the last
    // plane they are 0 and -1, so the polygon is behind yet touching.
    const Case cases[] = {
        {"within the band", z0, PLANE_EPSILON, kPolySideOn, true},
        {"one vertex in front", z0, 0.0001f, kPolySideFront, true},
        {"lifted above", Plane3(Vec3(0, 0, 1), 1), PLANE_EPSILON, kPolySideFront, false},
        {"below", Plane3(Vec3(0, 0, 1), -1), PLANE_EPSILON, kPolySideBack, false},
        {"spanning", Plane3(Vec3(1, 0, 0), -0.5f), PLANE_EPSILON, kPolySideSpanning, true},
        {"an edge on the plane", Plane3(Vec3(-1, 0, 0), 0), PLANE_EPSILON, kPolySideBack, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(poly.ClassifyPlane(c.plane, c.tolerance), c.side);
        EXPECT_EQ(poly.TouchesOrSpansPlane(c.plane, c.tolerance), c.touchesOrSpans);
    }
    EXPECT_EQ(EdPoly().ClassifyPlane(z0, PLANE_EPSILON), kPolySideNone);
    EXPECT_FALSE(EdPoly().TouchesOrSpansPlane(z0, PLANE_EPSILON));
}

TEST(EdPolyPlane, CentroidAreaAndProjection)
{
    // A 4 x 2 rectangle in the plane x = 1 (normal along x): the area is that
    // of the projection onto y z.
    EdPoly wall = PolyFrom({{1, 0, 0}, {1, 4, 0}, {1, 4, 2}, {1, 0, 2}});
    EXPECT_EQ(wall.Centroid(), Vec3(1, 2, 1));
    EXPECT_EQ(wall.Area(), 8.0f);
    EXPECT_TRUE(wall.ProjectsInside(Vec3(50, 1, 1)));     // any distance from the plane
    EXPECT_TRUE(wall.ProjectsInside(Vec3(-3, 3.9f, 0.1f)));
    EXPECT_FALSE(wall.ProjectsInside(Vec3(1, 4.1f, 1)));
    EXPECT_FALSE(EdPoly().ProjectsInside(Vec3(0, 0, 0)));
    EXPECT_EQ(EdPoly().Centroid(), Vec3(0, 0, 0));
    // A patch width makes the same vertices a control grid, for which neither the area nor the
    // inside test applies.
    wall.patchWidth = 2;
    EXPECT_EQ(wall.Area(), 0.0f);
    EXPECT_FALSE(wall.ProjectsInside(Vec3(1, 1, 1)));

    Geom::Polygon3 input;
    input.user0 = 17;
    // The width goes back to 0 so that the wall is a plain polygon again before it is exported.
    wall.patchWidth = 0;
    wall.GetBspInput(input);
    EXPECT_EQ(input.plane, wall.plane);
    ASSERT_EQ(input.points.count, 4);
    EXPECT_EQ(input.points[2], Vec3(1, 4, 2));
    EXPECT_EQ(input.user0, 17u);  // left as it was
}

// Positions are carried from their place in one box to the same place in the other. The texture
// axes are scaled by the inverse of the stretch, so that the texture stretches with the polygon.
TEST(EdPolyTransform, MapBox)
{
    EdPoly poly = PolyFrom({{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}});
    poly.SetAxialMapping(0);
    const Box3 from(Vec3(0, 0, -1), Vec3(4, 4, 1));

    EdPoly moved(poly);
    // Both boxes measure 4 x 4 x 2, so the mapping is a pure shift by (10, 20, 30) and leaves the
    // axes and normal alone.
    EXPECT_TRUE(moved.MapBox(from, Box3(Vec3(10, 20, 29), Vec3(14, 24, 31)), true));
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(moved.verts[i].pos, poly.verts[i].pos + Vec3(10, 20, 30));
    EXPECT_EQ(moved.texU, poly.texU);
    EXPECT_EQ(moved.plane.n, poly.plane.n);

    // Onto a box flat in x: x collapses to the minimum, and the texture axes
    // lose their x components.
    EdPoly flat(poly);
    // The x stretch is 0 and has no inverse. In y the stretch is 8 / 4 = 2, which takes y = 3 to 6
    // and the v axis from -0.5 to -0.25.
    flat.MapBox(from, Box3(Vec3(5, 0, -1), Vec3(5, 8, 1)), true);
    for (const EdVertex& v : flat.verts)
        EXPECT_EQ(v.pos.x, 5.0f);
    EXPECT_EQ(flat.verts[1].pos.y, 6.0f);
    EXPECT_EQ(flat.texU.x, 0.0f);
    EXPECT_EQ(flat.texV.x, 0.0f);
    EXPECT_EQ(flat.texV.y, -0.25f);  // scaled by the inverse of the y stretch
}

// A mirror turns the winding round, so the vertices have to be reordered for the wall to face the
// mirrored way. The origin and axes of the texture frame must be reflected along with them.
TEST(EdPolyTransform, MirrorKeepsTheTextureAppearance)
{
    // A wall facing +x, mapped by its own (non-axial) frame.
    EdPoly wall = PolyFrom({{2, 0, 0}, {2, 0, 1}, {2, 1, 1}, {2, 1, 0}});
    ASSERT_GT(wall.plane.n.x, 0.99f);
    wall.flags |= PF_UV_MATRIX;
    wall.texOrigin = Vec3(2, 0.5f, 0.25f);
    // The u axis has a part along the wall's normal, so a mirror that left the axes alone would
    // give wrong coordinates. All values are binary fractions, which keeps the comparisons exact.
    wall.texU = Vec3(0.125f, 0.5f, 0);
    wall.texV = Vec3(0, 0.25f, -0.5f);
    wall.ComputeTexCoords();
    const EdPoly before(wall);

    wall.Mirror(0, 0.0f, true);
    EXPECT_LT(wall.plane.n.x, -0.99f);
    // Each mirrored corner shows the texel its original showed.
    for (const EdVertex& old : before.verts) {
        const Vec3 image(-old.pos.x, old.pos.y, old.pos.z);
        bool found = false;
        // Corners are matched by position, since their indices may change when the winding is
        // restored.
        for (const EdVertex& v : wall.verts) {
            if (!(v.pos == image))
                continue;
            found = true;
            EXPECT_EQ(v.uv, old.uv);
            // The stored coordinates and those recomputed from the frame must both match, or the
            // next recomputation would shift the texture.
            const Vec3 offset = v.pos - wall.texOrigin;
            EXPECT_EQ(Geom::Dot(offset, wall.texU), old.uv.x);
            EXPECT_EQ(Geom::Dot(offset, wall.texV), old.uv.y);
        }
        EXPECT_TRUE(found);
    }
    // Reflection exchanges the roles of minimum and maximum in x, so the bounds have to be rebuilt
    // and not just negated.
    EXPECT_EQ(wall.bounds, Box3(Vec3(-2, 0, 0), Vec3(-2, 1, 1)));
}

// Exchanging two axes also reverses the handedness, so the winding must be turned back for the
// normal +x to become +z and not -z.
TEST(EdPolyTransform, SwapAxesTurnsAWallIntoAFloorAndReaxesItsFrame)
{
    EdPoly wall = PolyFrom({{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}});  // faces +x
    wall.SetAxialMapping(0);                                               // u = 0.5 y, v = -0.5 z
    wall.SwapAxes(0, 2, Vec3(0, 0, 0), false);                             // x and z exchanged
    EXPECT_EQ(wall.plane.n, Vec3(0, 0, 1));
    for (const EdVertex& v : wall.verts)
        EXPECT_EQ(v.pos.z, 0.0f);
    // The frame moved with the dominant axis: v now runs along x.
    EXPECT_EQ(wall.texV, Vec3(-0.5f, 0, 0));
    // Each corner keeps its texel: (0, 2, 2) had (1, -1), and its image (2, 2, 0) gives 0.5 · 2 =
    // 1 and -0.5 · 2 = -1.
    for (const EdVertex& v : wall.verts)
        EXPECT_EQ(v.uv, Geom::Vec2(0.5f * v.pos.y, -0.5f * v.pos.x));
}
