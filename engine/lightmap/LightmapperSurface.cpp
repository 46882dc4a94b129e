// Surface points of known triangles during lighting, and the lightmap
// coordinates of the charts' corners.
#include <algorithm>
#include <cmath>

#include "engine/lightmap/Lightmapper.h"
#include "geom/DMat3.h"

namespace {

// Rays start this many ray biases inside a chart's border edges, so that
// samples at a border do not look through the neighbouring surface.
constexpr float kLightmapInsetBiases = 3.0f;
// An edge is pulled in only when the opposite corner is farther than this
// many inset distances from it.
constexpr float kLightmapInsetMinHeight = 1.5f;

// The projection's inverse: texels of points of the chart's plane. The
// determinant multiplies the two texel sizes, which overflows (past about
// 1e19) or vanishes (below about 1e-19) in float where the inverse itself
// does not: such a chart is inverted in double.
Geom::Mat3 LightmapTexelsOfPlane(const Geom::Mat3& projection)
{
    const Geom::Mat3 inverse = projection.Inverted();
    // A single infinite or NaN entry is enough to send the chart to the double inverse.
    bool finite = true;
    for (const Geom::Vec3& row : inverse.rows)
        finite = finite && std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z);
    if (finite)
        return inverse;
    const auto wide = [](const Geom::Vec3& r) { return Geom::DVec3(r.x, r.y, r.z); };
    const auto narrow = [](const Geom::DVec3& r) { return Geom::Vec3(float(r.x), float(r.y), float(r.z)); };
    const Geom::DMat3 exact =
        Geom::DMat3(wide(projection.rows[0]), wide(projection.rows[1]), wide(projection.rows[2])).Inverted();
    return Geom::Mat3(narrow(exact.rows[0]), narrow(exact.rows[1]), narrow(exact.rows[2]));
}

}  // namespace

// Works in two passes on the caller's corners. First each corner that touches a flagged edge moves
// towards the centroid, then each flagged edge moves towards the corner opposite it. The face
// normal need not have unit length, because only the direction of the cross product is used.
void Lightmapper::InsetTriangleEdges(Geom::Vec3* corners, const Geom::Vec3& faceNormal, int32_t triangleFlags,
                                     float distance)
{
    const auto flagged = [triangleFlags](int32_t edge) { return (triangleFlags & (kLightmapBorderEdge0 << edge)) != 0; };
    // Taken before any corner moves, so that all three head for the same point.
    const Geom::Vec3 centroid = (corners[0] + corners[1] + corners[2]) / 3.0f;
    for (int32_t k = 0; k < 3; ++k) {
        // Edge k runs from corner k to the next, so a corner touches edges k and k + 2 modulo 3:
        // corner 0 touches edges 0 and 2.
        if (!flagged(k) && !flagged((k + 2) % 3))
            continue;
        Geom::Vec3 inward = centroid - corners[k];
        // A corner no farther than the distance stays put, as the step would reach or overshoot
        // the centroid.
        if (inward.Length() > distance)
            corners[k] += inward.Normalized() * distance;
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (!flagged(k))
            continue;
        // References, so the edges handled later start from corners already moved here.
        Geom::Vec3& a = corners[k];
        Geom::Vec3& b = corners[(k + 1) % 3];
        const Geom::Vec3& opposite = corners[(k + 2) % 3];
        // Lies in the triangle's plane at right angles to the edge. Its side depends on the
        // winding, hence the signed height and the flip below.
        const Geom::Vec3 m = Cross(b - a, faceNormal).Normalized();
        const float h = Dot(opposite - a, m);
        // For a distance of 0.3 the height must exceed 0.45. The negated comparison also skips the
        // edge when the height is NaN.
        if (!(std::fabs(h) > kLightmapInsetMinHeight * distance))
            continue;
        const Geom::Vec3 towards = h >= 0.0f ? m : -m;
        const Geom::Vec3 toA = opposite - a, toB = opposite - b;
        const float lengthA = Dot(toA, toA), lengthB = Dot(toB, toB);
        // The end slides along its side towards the opposite corner, by at most the distance. With
        // toA (3, 4) and towards (0, 1) the factor is 4 / 25 = 0.16, a step of (0.48, 0.64)
        // distances, 0.8 in length. The test guards the division when both corners coincide.
        if (lengthA > 0.0f)
            a += toA * (Dot(towards, toA) / lengthA * distance);
        if (lengthB > 0.0f)
            b += toB * (Dot(towards, toB) / lengthB * distance);
    }
}

void Lightmapper::PrepareSampleCorners(int32_t triangle, LightmapSampleCorners& prepared) const
{
    // The corners are kept for the last triangle asked for, so consecutive samples of one triangle
    // skip the work. The key is the index alone: a set of corners must not outlive a change to the
    // triangle's positions or flags, or to rayBias.
    if (prepared.triangle == triangle)
        return;
    const LightmapTriangle& t = triangles[triangle];
    Geom::Vec3* corners = prepared.corners;
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = positions[t.positions[k]];
    if (t.flags & kLightmapGroupingClears) {
        // Triangles without a stored plane normal use the raw cross product, which
        // InsetTriangleEdges accepts at any length.
        const Geom::Vec3 faceNormal = t.planeNormal >= 0 ? normals[t.planeNormal]
                                                         : Cross(corners[1] - corners[0], corners[2] - corners[0]);
        InsetTriangleEdges(corners, faceNormal, t.flags, kLightmapInsetBiases * rayBias);
    }
    prepared.triangle = triangle;
}

bool Lightmapper::EvaluateTriangleSample(int32_t triangle, int32_t chartIndex, const Geom::Vec2& point,
                                         LightmapSurfacePoint& out) const
{
    // Fresh corners for each call, so nothing is reused; loops over many samples should pass their
    // own to the other overload.
    LightmapSampleCorners corners;
    return EvaluateTriangleSample(triangle, chartIndex, point, out, corners);
}

bool Lightmapper::EvaluateTriangleSample(int32_t triangle, int32_t chartIndex, const Geom::Vec2& point,
                                         LightmapSurfacePoint& out, LightmapSampleCorners& prepared) const
{
    PrepareSampleCorners(triangle, prepared);
    const Geom::Vec3* corners = prepared.corners;
    const LightmapTriangle& t = triangles[triangle];
    float b1 = 0.0f, b2 = 0.0f;
    // Triangles with an owner are sampled through their 2D layout. The weights are clamped so that
    // a point slightly outside does not extrapolate far along either side.
    if (t.owner >= 0) {
        const Geom::Vec2 layout[3] = {uvs[t.layoutCoords[0]], uvs[t.layoutCoords[1]], uvs[t.layoutCoords[2]]};
        if (TriangleBarycentrics(layout, point, b1, b2)) {
            b1 = std::clamp(b1, 0.0f, 1.0f);
            b2 = std::clamp(b2, 0.0f, 1.0f);
        }
        InterpolateSurface(triangle, corners, b1, b2, out);
        return true;
    }
    // The low two bits of chartKey give the axis the chart is projected along. With axis 2, the
    // point (3, 5) becomes a line through (3, 5, 0) parallel to z, which is met with the triangle.
    const int32_t axis = charts[chartIndex]->chartKey & 3;
    Geom::Vec3 direction(0, 0, 0);
    direction[axis] = 1.0f;
    const Geom::Ray3 line(point.InsertAxis(axis, 0.0f), direction);
    const float hit = line.IntersectTriangle(corners[0], corners[1], corners[2], b1, b2, 0.0f);
    if (hit != Geom::NoHit) {
        InterpolateSurface(triangle, corners, b1, b2, out);
        // Taken from the line and not from the weights, so the position projects back onto the
        // sample point without interpolation error.
        out.position = line.At(hit);
        return true;
    }
    // The line misses when the point lies outside the projected triangle, which the inset makes
    // more likely near borders. The nearest point on an edge stands in, so the sample still gets a
    // surface.
    const Geom::Vec2 flat[3] = {corners[0].DropAxis(axis), corners[1].DropAxis(axis), corners[2].DropAxis(axis)};
    NearestTriangleEdge(flat, point, b1, b2);
    InterpolateSurface(triangle, corners, b1, b2, out);
    return true;
}

// Static-model instances carry their charts into world space when they join
// the bake; scene charts are in world space already.
bool Lightmapper::EvaluateSample(int32_t triangle, int32_t chartIndex, const Geom::Vec2& point,
                                 LightmapSurfacePoint& out) const
{
    LightmapSampleCorners corners;
    return EvaluateSample(triangle, chartIndex, point, out, corners);
}

bool Lightmapper::EvaluateSample(int32_t triangle, int32_t chartIndex, const Geom::Vec2& point,
                                 LightmapSurfacePoint& out, LightmapSampleCorners& corners) const
{
    if (!EvaluateTriangleSample(triangle, chartIndex, point, out, corners))
        return false;
    // The point comes out in model space. Normal and tangent take normalRotation, which has no
    // scale, so their lengths survive; the tangent's w is carried over unrotated.
    if (const LightmapInstance* instance = charts[chartIndex]->instance) {
        out.position = instance->matrix.TransformPoint(out.position);
        out.normal = out.normal * instance->normalRotation;
        const Geom::Vec3 tangent = Geom::Vec3(out.tangent.x, out.tangent.y, out.tangent.z) * instance->normalRotation;
        out.tangent = Geom::Vec4(tangent.x, tangent.y, tangent.z, out.tangent.w);
    }
    return true;
}

// Gives corners in the chart's own texels, without page position, rotation or half-texel shift;
// WriteChartLightmapCoords later writes page coordinates into the same field.
void Lightmapper::ComputeCornerTexelCoords(int32_t chartIndex)
{
    const LightmapGroup& chart = *charts[chartIndex];
    const Geom::Mat3 inverse = LightmapTexelsOfPlane(chart.projection);
    const int32_t axis = chart.chartKey & 3;
    for (int32_t triangle : chart.triangles) {
        LightmapTriangle& t = triangles[triangle];
        for (int32_t k = 0; k < 3; ++k) {
            // Charts with a patchIndex are laid out in uv space, others by dropping the projection
            // axis. The 1 appended below brings in the matrix's offset: with texels of 0.5
            // starting at 10, a plane coordinate of 12 is texel 4.
            const Geom::Vec2 plane = chart.patchIndex >= 0 ? uvs[t.layoutCoords[k]] : positions[t.positions[k]].DropAxis(axis);
            const Geom::Vec3 texel = Geom::Vec3(plane.x, plane.y, 1.0f) * inverse;
            t.lightmapCoords[k] = Geom::Vec2(texel.x, texel.y);
        }
    }
}

// Turns a chart's place on its page into coordinates. An instance's chart yields one offset and
// scale for the whole instance, while a scene chart writes coordinates into each triangle corner.
void Lightmapper::WriteChartLightmapCoords(const Array<LightmapGroup*>& chartList, int32_t chartIndex,
                                           int32_t pageWidth, int32_t pageHeight, int32_t x, int32_t y)
{
    const LightmapGroup& chart = *chartList[chartIndex];
    if (chart.staticModelChart && chart.instance) {
        // The instance's uv2 address its model lightmap from texel corners.
        LightmapInstance& instance = *chart.instance;
        instance.page = chart.page;
        instance.lightmapOffset = Geom::Vec2((float(x) + 0.5f) / float(pageWidth), (float(y) + 0.5f) / float(pageHeight));
        // A 256 x 128 chart on a 1024 x 1024 page gives a scale of (0.25, 0.125); placed at x 512,
        // its offset in u is 512.5 / 1024.
        instance.lightmapScale = Geom::Vec2(float(chart.width) / float(pageWidth), float(chart.height) / float(pageHeight));
        return;
    }
    // Sub-charts are placed through their instance. Their triangles are shared by all instances of
    // the model, so coordinates written here would hold for only one of them.
    if (chart.parent || chart.staticModelChart)
        return;
    const Geom::Mat3 inverse = LightmapTexelsOfPlane(chart.projection);
    const int32_t axis = chart.chartKey & 3;
    const float halfU = (flags & LM_NO_HALF_TEXEL) ? 0.0f : 0.5f / float(pageWidth);
    const float halfV = (flags & LM_NO_HALF_TEXEL) ? 0.0f : 0.5f / float(pageHeight);
    for (int32_t triangle : chart.triangles) {
        LightmapTriangle& t = triangles[triangle];
        for (int32_t k = 0; k < 3; ++k) {
            const Geom::Vec2 plane = chart.patchIndex >= 0 ? uvs[t.layoutCoords[k]] : positions[t.positions[k]].DropAxis(axis);
            Geom::Vec3 texel = Geom::Vec3(plane.x, plane.y, 1.0f) * inverse;
            // Swapped before the chart's corner is added, since x and y already refer to the
            // rotated rectangle. Without rotation, texel 4 of a chart at x 100 on a 1024-wide page
            // gets u = 104.5 / 1024, the half texel included.
            if (chart.rotated)
                std::swap(texel.x, texel.y);
            t.lightmapCoords[k] = Geom::Vec2((float(x) + texel.x) / float(pageWidth) + halfU,
                                             (float(y) + texel.y) / float(pageHeight) + halfV);
        }
    }
}
