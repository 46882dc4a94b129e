// Texel samples: the triangle under each lighting sample of a chart, packed
// into runs, and the group tasks that split the charts for the lighting jobs.
#include <algorithm>
#include <cmath>

#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

constexpr int32_t kLightmapPackScratch = 2000;
// Run lengths are stored in a uint8_t, so 255 is the longest that fits; a longer stretch becomes
// several runs.
constexpr int32_t kLightmapLongestRun = 255;
constexpr int32_t kTexelsPerGroupTask = 4096;
// In layout coordinates: gives the point query a little thickness, so that triangles whose boxes
// only touch the point are found despite rounding.
constexpr float kLightmapPatchQueryMargin = 1e-6f;

}  // namespace

// Weights b1 and b2 belong to corners 1 and 2, and corner 0 takes the rest: 0.25 and 0.5 leave it
// 0.25. The corners passed in must be the positions of the same triangle, as normals and tangents
// are looked up by its index.
void Lightmapper::InterpolateSurface(int32_t triangle, const Geom::Vec3* corners, float b1, float b2,
                                     LightmapSurfacePoint& out) const
{
    const LightmapTriangle& t = triangles[triangle];
    out.position = corners[0] + (corners[1] - corners[0]) * b1 + (corners[2] - corners[0]) * b2;
    const Geom::Vec3& n0 = normals[t.normals[0]];
    // A blend of unit normals is shorter than one wherever they differ, hence the normalizing.
    out.normal = (n0 + (normals[t.normals[1]] - n0) * b1 + (normals[t.normals[2]] - n0) * b2).Normalized();
    const Geom::Vec4& t0 = t.tangents[0];
    const Geom::Vec4 d1 = t.tangents[1] - t0, d2 = t.tangents[2] - t0;
    out.tangent = Geom::Vec4(t0.x + d1.x * b1 + d2.x * b2, t0.y + d1.y * b1 + d2.y * b2, t0.z + d1.z * b1 + d2.z * b2,
                             t0.w + d1.w * b1 + d2.w * b2)
                      .NormalizedXyz();
}

// The fall-back of the sample searches: the nearest candidate, if any, at the
// barycentrics found for it.
bool Lightmapper::SurfaceOfNearest(int32_t nearest, float b1, float b2, int32_t& triangle,
                                   LightmapSurfacePoint& out) const
{
    // Without a candidate, triangle and out stay untouched, so the -1 that PackChartSamples put
    // there survives as the mark of a miss.
    if (nearest < 0)
        return false;
    const LightmapTriangle& t = triangles[nearest];
    const Geom::Vec3 corners[3] = {positions[t.positions[0]], positions[t.positions[1]], positions[t.positions[2]]};
    triangle = nearest;
    InterpolateSurface(nearest, corners, b1, b2, out);
    return true;
}

// Solves for the weights by ratios of signed areas, so the winding cancels out. For corners (0,0),
// (4,0), (0,2) and point (1,1) the area term is 8, b1 = 2 / 8 = 0.25 and b2 = 4 / 8 = 0.5. Points
// outside get weights below 0 or a sum above 1, which callers must test for themselves.
bool Lightmapper::TriangleBarycentrics(const Geom::Vec2* corners, const Geom::Vec2& point, float& b1, float& b2)
{
    const Geom::Vec2 e1 = corners[1] - corners[0], e2 = corners[2] - corners[0], q = point - corners[0];
    const float area = Cross(e1, e2);
    // A triangle flattened to a line has no such weights; b1 and b2 are then left as they were.
    if (area == 0.0f)
        return false;
    b1 = Cross(q, e2) / area;
    b2 = Cross(e1, q) / area;
    return true;
}

// Projects the point onto each edge, clamped to its ends, and returns the squared distance to the
// closest one with the weights of that spot. A point inside the triangle is also measured to its
// outline, so callers try for a direct hit first.
float Lightmapper::NearestTriangleEdge(const Geom::Vec2* corners, const Geom::Vec2& point, float& b1, float& b2)
{
    float best = 0.0f;
    for (int32_t k = 0; k < 3; ++k) {
        const Geom::Vec2& a = corners[k];
        const Geom::Vec2 e = corners[(k + 1) % 3] - a;
        const float ee = Dot(e, e);
        // An edge of zero length counts as its first corner, which avoids dividing by zero.
        const float s = ee > 0.0f ? std::clamp(Dot(point - a, e) / ee, 0.0f, 1.0f) : 0.0f;
        const Geom::Vec2 gap = a + e * s - point;
        const float distanceSq = Dot(gap, gap);
        if (k == 0 || distanceSq < best) {
            best = distanceSq;
            // Corner k weighs 1 - s and corner k + 1 weighs s.
            b1 = k == 0 ? s : k == 1 ? 1.0f - s : 0.0f;
            // On edge 2, from corner 2 back to corner 0, s = 0.25 gives b1 = 0 and b2 = 0.75, with
            // the remaining 0.25 on corner 0.
            b2 = k == 0 ? 0.0f : k == 1 ? s : 1.0f - s;
        }
    }
    return best;
}

// Finds the triangle under every sample of every texel, row by row, and stores the answers as runs
// of equal indexes. DecodeTexelSamples reads them back in the same order, so the texel order and
// the rule that a run never crosses a texel must stay in step with it.
void Lightmapper::PackChartSamples(int32_t chartIndex, int32_t width, int32_t height, int32_t worker)
{
    LightmapGroup& chart = *charts[chartIndex];
    StackArray<int32_t, kLightmapPackScratch> runTriangles;
    StackArray<uint8_t, kLightmapPackScratch> runLengths;
    const int32_t samples = samplesPerTexel;
    int32_t found[kLightmapMaxSamples];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t texel = y * width + x;
            bool covered = false;
            for (int32_t j = 0; j < samples; ++j) {
                const Geom::Vec2& offset = LightmapSampleOffsets[j];
                // The row vector with a 1 in third place lets the projection also translate. The
                // result is a position on the chart's plane, or a layout coordinate for a patch
                // chart.
                const Geom::Vec3 plane = Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1.0f) * chart.projection;
                LightmapSurfacePoint point;
                found[j] = -1;
                if (!FindSampleTriangle(chartIndex, found[j], Geom::Vec2(plane.x, plane.y), point, worker))
                    continue;
                covered = true;
                const int32_t material = triangles[found[j]].material;
                // Each sample adds its share of the glow: with 4 samples, 3 of them on a material
                // emitting 8, the texel gains 6. Ambient occlusion bakes take no light from
                // materials.
                if (aoDistance <= 0.0f && material >= 0 && material < materials.count) {
                    const Geom::Vec3& emissive = materials[material].emissive;
                    if (emissive.x != 0.0f || emissive.y != 0.0f || emissive.z != 0.0f)
                        chart.sourceLight[texel] += emissive / float(samples);
                }
            }
            // One sample that finds a triangle is enough to cover the texel.
            if (covered)
                chart.MarkCovered(texel);
            // Triangles 7, 7, -1, 7 become the runs (7, 2), (-1, 1), (7, 1). Misses are stored
            // too, so the lengths of a texel add up to its sample count.
            for (int32_t j = 0; j < samples;) {
                int32_t length = 1;
                while (j + length < samples && found[j + length] == found[j] && length < kLightmapLongestRun)
                    ++length;
                runTriangles.Add(found[j]);
                runLengths.Add(uint8_t(length));
                j += length;
            }
        }
    }
    chart.runTriangles.Assign(runTriangles);
    chart.runLengths.Assign(runLengths);
}

// Casts a line through the sample along the chart's axis and takes the first of the chart's
// triangles it meets. If there is none, the triangle nearest in the plane is used, provided it
// lies within reach, so texels at a chart's rim still get a surface.
bool Lightmapper::FindSampleTriangle(int32_t chartIndex, int32_t& triangle, const Geom::Vec2& point,
                                     LightmapSurfacePoint& out, int32_t worker)
{
    const LightmapGroup& chart = *charts[chartIndex];
    if (chart.patchIndex >= 0)
        return FindPatchSampleTriangle(chartIndex, triangle, point, out);
    // AddTriangle packs the dominant axis into the low two bits of the key, below the sign bit and
    // the group.
    const int32_t axis = chart.chartKey & 3;
    const float reach = 2.0f * std::max(chart.texelSizeU, chart.texelSizeV);
    // The box spans the chart's whole depth along the axis, widened by rayBias so that a flat
    // chart's box still has thickness.
    const Geom::Vec3 low = Geom::Vec2(point.x - reach, point.y - reach).InsertAxis(axis, chart.worldBounds.minv[axis] - rayBias);
    const Geom::Vec3 high = Geom::Vec2(point.x + reach, point.y + reach).InsertAxis(axis, chart.worldBounds.maxv[axis] + rayBias);
    Array<int32_t>& candidates = workerCandidates[worker];
    candidates.Clear();
    tree.CollectOverlaps(worker, low.x, low.y, low.z, high.x, high.y, high.z, candidates);

    Geom::Vec3 direction(0, 0, 0);
    direction[axis] = 1.0f;
    const Geom::Ray3 line(point.InsertAxis(axis, 0.0f), direction);
    float bestSq = reach * reach;
    int32_t nearest = -1;
    float nearestB1 = 0.0f, nearestB2 = 0.0f;
    for (int32_t candidate : candidates) {
        const LightmapTriangle& t = triangles[candidate];
        // The tree holds triangles of other charts too, and a sample may only land on its own.
        if (t.chart != chartIndex)
            continue;
        const Geom::Vec3 corners[3] = {positions[t.positions[0]], positions[t.positions[1]], positions[t.positions[2]]};
        float b1 = 0.0f, b2 = 0.0f;
        const float hit = line.IntersectTriangle(corners[0], corners[1], corners[2], b1, b2, 0.0f);
        if (hit != Geom::NoHit) {
            triangle = candidate;
            InterpolateSurface(candidate, corners, b1, b2, out);
            // The line starts at 0 on the axis with a unit direction, so this point keeps the
            // sample's exact plane coordinates, free of the rounding in the interpolated position.
            out.position = line.At(hit);
            return true;
        }
        const Geom::Vec2 flat[3] = {corners[0].DropAxis(axis), corners[1].DropAxis(axis), corners[2].DropAxis(axis)};
        const float distanceSq = NearestTriangleEdge(flat, point, b1, b2);
        // The first candidate may lie exactly at reach; later ones must be strictly nearer, so a
        // tie keeps the earlier one.
        if (distanceSq <= bestSq && (nearest < 0 || distanceSq < bestSq)) {
            bestSq = distanceSq;
            nearest = candidate;
            nearestB1 = b1;
            nearestB2 = b2;
        }
    }
    return SurfaceOfNearest(nearest, nearestB1, nearestB2, triangle, out);
}

// Works in the patch's layout coordinates, where the chart's own box tree narrows down the
// triangles. It keeps no per-worker state, hence no worker argument.
bool Lightmapper::FindPatchSampleTriangle(int32_t chartIndex, int32_t& triangle, const Geom::Vec2& uv,
                                          LightmapSurfacePoint& out)
{
    const LightmapGroup& chart = *charts[chartIndex];
    // Samples that fall outside the layout square are moved to its border.
    const Geom::Vec3 at(std::clamp(uv.x, 0.0f, 1.0f), std::clamp(uv.y, 0.0f, 1.0f), 0.0f);
    Geom::Box3 box(at, at);
    box.Inflate(kLightmapPatchQueryMargin);
    StackArray<int32_t, 64> candidates;
    chart.boxTree.Query(box, candidates);
    const Geom::Vec2 point(at.x, at.y);
    int32_t nearest = -1;
    float nearestSq = 0.0f, nearestB1 = 0.0f, nearestB2 = 0.0f;
    for (int32_t candidate : candidates) {
        const LightmapTriangle& t = triangles[candidate];
        const Geom::Vec2 layout[3] = {uvs[t.layoutCoords[0]], uvs[t.layoutCoords[1]], uvs[t.layoutCoords[2]]};
        float b1 = 0.0f, b2 = 0.0f;
        // A triangle with no area in the layout cannot be inverted to a surface point.
        if (!TriangleBarycentrics(layout, point, b1, b2))
            continue;
        const Geom::Vec3 corners[3] = {positions[t.positions[0]], positions[t.positions[1]], positions[t.positions[2]]};
        if (b1 >= 0.0f && b2 >= 0.0f && b1 + b2 <= 1.0f) {
            triangle = candidate;
            InterpolateSurface(candidate, corners, b1, b2, out);
            return true;
        }
        float e1 = 0.0f, e2 = 0.0f;
        // Only the distance is used, to rank the candidates; the weights kept below are the
        // point's own, each held to 0 .. 1.
        const float distanceSq = NearestTriangleEdge(layout, point, e1, e2);
        if (nearest < 0 || distanceSq < nearestSq) {
            nearest = candidate;
            nearestSq = distanceSq;
            nearestB1 = std::clamp(b1, 0.0f, 1.0f);
            nearestB2 = std::clamp(b2, 0.0f, 1.0f);
        }
    }
    return SurfaceOfNearest(nearest, nearestB1, nearestB2, triangle, out);
}

// Expands the runs of one texel into indexes, which needs room for samplesPerTexel entries, and
// leaves run at the next texel's first run. Runs differ in number per texel, so texels must be
// decoded in order from a known start.
void Lightmapper::DecodeTexelSamples(const LightmapGroup& chart, int32_t* indexes, int32_t& run) const
{
    int32_t filled = 0;
    while (filled < chart.samplesPerTexel && run < chart.runTriangles.count) {
        const int32_t length = std::min<int32_t>(chart.runLengths[run], chart.samplesPerTexel - filled);
        std::fill(indexes + filled, indexes + filled + length, chart.runTriangles[run]);
        filled += length;
        ++run;
    }
    // If the runs give out early, the remaining samples read as misses.
    std::fill(indexes + filled, indexes + chart.samplesPerTexel, -1);
}

// Whole rows of one chart per task, about kTexelsPerGroupTask texels, each
// with the run of its first texel so that tasks decode on their own; model
// charts are lit with their instances.
void Lightmapper::BuildGroupTasks()
{
    groupTasks.Clear();
    taskVisibility_.Free();                             // bits of the old tasks
    int32_t indexes[kLightmapMaxSamples];
    for (int32_t index = 0; index < charts.count; ++index) {
        const LightmapGroup& chart = *charts[index];
        if (chart.staticModelChart)
            continue;
        // A chart 100 wide and 100 high gets 40 rows per task, so tasks of 40, 40 and 20 rows.
        // Above 4096 texels in width the division gives 0 and the task still takes one row.
        const int32_t rowsPerTask = std::max(1, chart.width > 0 ? kTexelsPerGroupTask / chart.width : 1);
        int32_t run = 0;
        for (int32_t row = 0; row < chart.height; row += rowsPerTask) {
            const int32_t rows = std::min(rowsPerTask, chart.height - row);
            groupTasks.Add({index, row, rows, run});
            // Decoded only to move run on to the next task's first texel; the indexes themselves
            // are dropped.
            for (int32_t texel = 0; texel < rows * chart.width; ++texel)
                DecodeTexelSamples(chart, indexes, run);
        }
    }
    LogLine::Printf("%d group tasks", int(groupTasks.count));
}
