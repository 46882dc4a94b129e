// Clip manifold against a model: seeded rotated and scaled boxes and wedges
// cut by seeded planes through them. What stays lies behind the plane, is
// closed, and encloses the volume of the brush's part behind the plane,
// computed apart in double precision.
#include <cmath>
#include <map>
#include <tuple>

#include "engine/editor/tests/CsgSolidOracle.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;

// The volume of the convex brush's part behind the plane n·p + d = 0: each
// face clipped to the back, plus the cap made of the points where face
// edges cross the plane, summed by the divergence theorem.
double VolumeBehind(const ModelBrush& brush, const DVec& n, double d)
{
    double volume = 0.0;
    std::vector<DVec> cut;
    for (size_t f = 0; f < brush.faces.size(); ++f) {
        std::vector<DVec> kept;
        const auto& face = brush.faces[f];
        for (size_t k = 0; k < face.size(); ++k) {
            const DVec a = D(face[k]), b = D(face[(k + 1) % face.size()]);
            const double sa = Dot(n, a) + d, sb = Dot(n, b) + d;
            if (sa <= 0.0)
                kept.push_back(a);
            if ((sa < 0.0 && sb > 0.0) || (sa > 0.0 && sb < 0.0)) {
                const DVec x = a + (b - a) * (sa / (sa - sb));
                kept.push_back(x);
                cut.push_back(x);
            }
        }
        DVec area;
        for (size_t k = 2; k < kept.size(); ++k)
            area = area + Cross(kept[k - 1] - kept[0], kept[k] - kept[0]);
        volume += std::fabs(Dot(area, brush.normals[f])) * 0.5 * -brush.offsets[f] / 3.0;
    }
    if (cut.size() >= 3) {
        DVec centre;
        for (const DVec& p : cut)
            centre = centre + p;
        centre = centre * (1.0 / double(cut.size()));
        const DVec u = Unit(cut[0] - centre), v = Cross(n, u);
        std::sort(cut.begin(), cut.end(), [&](const DVec& a, const DVec& b) {
            return std::atan2(Dot(a - centre, v), Dot(a - centre, u)) < std::atan2(Dot(b - centre, v), Dot(b - centre, u));
        });
        DVec area;
        for (size_t k = 2; k < cut.size(); ++k)
            area = area + Cross(cut[k - 1] - cut[0], cut[k] - cut[0]);
        volume += std::fabs(Dot(area, n)) * 0.5 * -d / 3.0;
    }
    return volume;
}

// The volume the group's faces enclose, faces pointing outward.
double EnclosedVolume(const EdBrush& group)
{
    double volume = 0.0;
    for (const EdPoly& poly : group.polys) {
        if (poly.verts.count < 3)
            continue;
        DVec area;
        const DVec a = D(poly.verts[0].pos);
        for (int32_t k = 2; k < poly.verts.count; ++k)
            area = area + Cross(D(poly.verts[k - 1].pos) - a, D(poly.verts[k].pos) - a);
        // Clockwise from the front: the fan's cross products point inward.
        volume -= Dot(area, a) * 0.5 / 3.0;
    }
    return volume;
}

// Directed edges of the group's faces not met by the same edge reversed.
int32_t UnmatchedEdges(const EdBrush& group)
{
    using Edge = std::tuple<float, float, float, float, float, float>;
    std::map<Edge, int32_t> edges;
    for (const EdPoly& poly : group.polys)
        for (int32_t k = 0; k < poly.verts.count; ++k) {
            const Vec3& a = poly.verts[k].pos;
            const Vec3& b = poly.verts[(k + 1) % poly.verts.count].pos;
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
        }
    int32_t unmatched = 0;
    for (const auto& [edge, count] : edges) {
        const auto& [ax, ay, az, bx, by, bz] = edge;
        const auto reverse = edges.find({bx, by, bz, ax, ay, az});
        unmatched += std::abs(count - (reverse == edges.end() ? 0 : reverse->second));
    }
    return unmatched;
}

DVec RandomUnit(SeededRandom& rng)
{
    for (;;) {
        const DVec v{rng.Unit() * 2.0 - 1.0, rng.Unit() * 2.0 - 1.0, rng.Unit() * 2.0 - 1.0};
        if (Dot(v, v) > 0.05 && Dot(v, v) <= 1.0)
            return Unit(v);
    }
}

TEST_F(MapTest, ClippedBrushesKeepTheirVolumeBehindThePlane)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        TearDown();
        lines.clear();
        SetUp();
        SeededRandom rng(seed);
        Frame f;
        const DVec x = RandomUnit(rng);
        const DVec y = Unit(Cross(x, RandomUnit(rng)));
        f.axes[0] = x * (1.0 + rng.Unit() * 15.0);
        f.axes[1] = y * (1.0 + rng.Unit() * 15.0);
        f.axes[2] = Cross(x, y) * (1.0 + rng.Unit() * 15.0);
        f.origin = DVec{rng.Unit() * 64.0 - 32.0, rng.Unit() * 64.0 - 32.0, rng.Unit() * 64.0 - 32.0};
        const ModelBrush brush = MakeBrush(Engine::Brush::CSG_ADD, seed % 3 == 0, f);

        const int32_t g = map->AddGroup();
        AddFaces(*map, g, brush);
        const EdBrush& group = *map->groups[g];
        for (int32_t i = 0; i < group.polys.count; ++i)
            map->selection.Add(EdPolyRef{g, i});
        map->UpdateSelectionBounds();

        // A plane through a point inside the brush.
        const DVec inside = f.origin + f.axes[0] * (0.1 + rng.Unit() * 0.2) + f.axes[1] * (0.1 + rng.Unit() * 0.2) +
                            f.axes[2] * (0.1 + rng.Unit() * 0.8);
        const DVec n = RandomUnit(rng);
        const Geom::Plane3 plane(Vec3(float(n.x), float(n.y), float(n.z)), float(-Dot(n, inside)));
        const DVec nf = D(plane.n);
        ASSERT_TRUE(map->ClipManifold(plane));

        for (const EdPoly& poly : map->groups[g]->polys)
            for (const EdVertex& v : poly.verts)
                EXPECT_LE(Dot(nf, D(v.pos)) + plane.d, 2.0 * PLANE_EPSILON);
        const double expected = VolumeBehind(brush, nf, plane.d);
        EXPECT_NEAR(EnclosedVolume(*map->groups[g]), expected, 1e-3 * expected + 1e-3);
        EXPECT_EQ(UnmatchedEdges(*map->groups[g]), 0);
    }
}

}  // namespace
