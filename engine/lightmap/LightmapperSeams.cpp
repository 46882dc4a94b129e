// Seam stitching: the seam edges between placed charts, the stitching points
// along them, the page texels under the points, and the optimisation of
// every basis against copies of the pages as bled.
#include <algorithm>
#include <cmath>

#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// Points per texel of edge length on the longer side.
constexpr float kStitchPointsPerTexel = 3.0f;

}  // namespace

void Lightmapper::FixSeams()
{
    if (!(flags & LM_FIX_SEAMS))
        return;
    LogLine::Print("LM: fix seams");
    ReportProgress(0, 100, String("Fixing seams"));

    LightmapSeamEdgeSet edges;
    FindSeamEdges(edges);
    LogLine::Printf("%d seam edges found", int(edges.Count()));
    LightmapSeams seams;
    ExtractStitchPoints(edges, seams);
    LogLine::Printf("%d stitching points extracted", int(seams.points.count));
    ExtractStitchTexels(seams);

    LogLine::Print("optimizing seams");
    CopySeamReferences(seams);
    // Each basis reads and writes only its own pages.
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([this, &seams](int32_t basis, int32_t) {
                               OptimizeSeamBasis(basis, seams);
                           }),
                           basisCount, 1);
}

void Lightmapper::FindSeamEdges(LightmapSeamEdgeSet& edges) const
{
    // A chart left off the pages (larger than a page) has no coordinates to
    // stitch.
    const int32_t pageCount = atlases[0].GetPageCount();
    auto placed = [&](const LightmapTriangle& t) { return t.page >= 0 && t.page < pageCount && t.planeNormal >= 0; };
    for (int32_t c = 0; c < charts.count; ++c) {
        const LightmapGroup& chart = *charts[c];
        if (chart.staticModelChart || chart.patchIndex >= 0)
            continue;
        const float cosine = SmoothingAngleCosines[(chart.flags >> kLightmapSmoothingShift) & 7];
        for (int32_t t : chart.triangles) {
            const LightmapTriangle& own = triangles[t];
            if (!placed(own))
                continue;
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t n = FindNeighbour(t, k);
                if (n < 0)
                    continue;
                const LightmapTriangle& other = triangles[n];
                // A static model's triangles carry coordinates of the model's
                // own layout, not of a page.
                if (other.chart == c || other.chart < 0 || other.chart >= charts.count ||
                    charts[other.chart]->staticModelChart || !placed(other))
                    continue;
                if (Dot(normals[other.planeNormal], normals[own.planeNormal]) < cosine)
                    continue;
                const int32_t start = own.positions[k];
                const int32_t end = own.positions[(k + 1) % 3];
                int32_t m = 0;
                while (m < 3 && !(other.positions[m] == end && other.positions[(m + 1) % 3] == start))
                    ++m;
                if (m == 3)
                    continue;
                const bool ownFirst = t < n;
                edges.Add({std::min(start, end), std::max(start, end), ownFirst ? t : n, ownFirst ? n : t,
                           ownFirst ? k : m, ownFirst ? m : k});
            }
        }
    }
}

void Lightmapper::ExtractStitchPoints(const LightmapSeamEdgeSet& edges, LightmapSeams& seams) const
{
    auto texelOf = [&](const LightmapTriangle& t, int32_t corner) {
        const Bitmap& page = atlases[0].GetPage(t.page)->GetBitmap();
        const float w = float(page.Width());
        const float h = float(page.Height());
        const Geom::Vec2& uv = t.lightmapCoords[corner];
        return Geom::Vec2((uv.x - 0.5f / w) * w, (uv.y - 0.5f / h) * h);
    };
    for (const LightmapSeamEdgeSet::Entry& entry : edges) {
        const LightmapSeamEdge& edge = entry.key;
        const LightmapTriangle& a = triangles[edge.triangleA];
        const LightmapTriangle& b = triangles[edge.triangleB];
        // Both sides run from the same position: A along its corner order,
        // B against its own.
        const Geom::Vec2 startA = texelOf(a, edge.edgeA);
        const Geom::Vec2 alongA = texelOf(a, (edge.edgeA + 1) % 3) - startA;
        const Geom::Vec2 startB = texelOf(b, (edge.edgeB + 1) % 3);
        const Geom::Vec2 alongB = texelOf(b, edge.edgeB) - startB;
        const int32_t count = int32_t(std::max(std::lround(kStitchPointsPerTexel * alongA.Length()),
                                               std::lround(kStitchPointsPerTexel * alongB.Length())));
        for (int32_t k = 0; k < count; ++k) {
            const float f = k == 0 ? 0.0f : float(k) / float(count - 1);
            seams.points.Add({a.page, b.page, startA + alongA * f, startB + alongB * f});
        }
    }
}

void Lightmapper::ExtractStitchTexels(LightmapSeams& seams) const
{
    auto footprint = [&](int32_t page, const Geom::Vec2& point, auto&& visit) {
        const Bitmap& bitmap = atlases[0].GetPage(page)->GetBitmap();
        const int32_t x = int32_t(point.x);
        const int32_t y = int32_t(point.y);
        for (int32_t j = 0; j < 2; ++j)
            for (int32_t i = 0; i < 2; ++i)
                if (x + i >= 0 && y + j >= 0 && x + i < bitmap.Width() && y + j < bitmap.Height())
                    visit(LightmapTexelKey{page, x + i, y + j});
    };
    for (const LightmapStitchPoint& point : seams.points) {
        for (int32_t side = 0; side < 2; ++side)
            footprint(side ? point.pageB : point.pageA, side ? point.b : point.a, [&](const LightmapTexelKey& key) { seams.texelIndex.Add(key); });
    }
    seams.texels.Resize(seams.texelIndex.Count());
    for (int32_t i = 0; i < seams.texels.count; ++i)
        seams.texels[i].key = seams.texelIndex.KeyAt(i);
    LogLine::Printf("%d stitching texels extracted, mapping points to texels", int(seams.texels.count));

    // Each texel lists, in point order, every point one of whose sides on
    // the texel's page covers it. Walking the points once and finding their
    // footprints' texels by key gives those lists without testing every
    // point against every texel.
    for (int32_t p = 0; p < seams.points.count; ++p) {
        const LightmapStitchPoint& point = seams.points[p];
        for (int32_t side = 0; side < 2; ++side)
            footprint(side ? point.pageB : point.pageA, side ? point.b : point.a, [&](const LightmapTexelKey& key) {
                Array<int32_t>& listed = seams.texels[seams.texelIndex.FindIndex(key)].points;
                if (listed.IsEmpty() || listed.Last() != p)
                    listed.Add(p);
            });
    }
}

void Lightmapper::CopySeamReferences(LightmapSeams& seams) const
{
    for (int32_t basis = 0; basis < basisCount; ++basis) {
        const Atlas& atlas = atlases[basis];
        seams.references[basis].Resize(atlas.GetPageCount());
        for (int32_t page = 0; page < atlas.GetPageCount(); ++page)
            seams.references[basis][page] = atlas.GetPage(page)->GetBitmap();
    }
}
