// The map's lightmap bytes: the texel layout, the row filter over every stored
// layer, the blob of the file, and the 8 x 8 cells built after a load.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/io/Stream.h"
#include "core/system/Profiler.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/map/MapLightmapFilter.h"
#include "engine/resources/map/MapListIo.h"

namespace {

constexpr int32_t kMapTexelBytes = 4;

// The stored layers in page order, layer 0 before layer 1.
bool CollectMapLightmapLayers(const Array<MapLightmapPage>& pages, Array<MapLightmapLayer>& layers)
{
    for (const MapLightmapPage& page : pages) {
        if (page.kind != kMapLightmapPageStored)
            continue;
        if (page.layer0Size != 0 && layers.Add(MapLightmapLayer{page.offset, page.width, page.height}) < 0)
            return false;
        if (page.layer1Size != 0 &&
            layers.Add(MapLightmapLayer{page.offset + page.layer0Size, page.width, page.height}) < 0)
            return false;
    }
    return true;
}

// Whether a triangle in lightmap uv meets the rectangle [rectMin, rectMax]:
// the bounding boxes first, then each edge line with the triangle on its
// non-positive side, tested at the rectangle's corner that minimises it.
bool MapUvTriangleTouchesRect(const Geom::Vec2 (&uv)[3], const Geom::Vec2& rectMin, const Geom::Vec2& rectMax)
{
    const Geom::Vec2 triMin(std::min({uv[0].x, uv[1].x, uv[2].x}), std::min({uv[0].y, uv[1].y, uv[2].y}));
    const Geom::Vec2 triMax(std::max({uv[0].x, uv[1].x, uv[2].x}), std::max({uv[0].y, uv[1].y, uv[2].y}));
    if (triMin.x > triMax.x || triMin.y > triMax.y || rectMin.x > rectMax.x || rectMin.y > rectMax.y)
        return false;
    if (triMin.x > rectMax.x || rectMin.x > triMax.x || triMin.y > rectMax.y || rectMin.y > triMax.y)
        return false;
    const Geom::Vec2 centroid = (uv[0] + uv[1] + uv[2]) / 3.0f;
    for (int32_t k = 0; k < 3; ++k) {
        const Geom::Vec2 edge = uv[(k + 1) % 3] - uv[k];
        const float length = edge.Length();
        Geom::Vec2 normal = Geom::Vec2(-edge.y, edge.x) / (length != 0.0f ? length : 1.0f);
        float d = -Geom::Dot(normal, uv[k]);
        if (Geom::Dot(normal, centroid) + d > 0.0f) {
            normal = -normal;
            d = -d;
        }
        const Geom::Vec2 corner(normal.x >= 0.0f ? rectMin.x : rectMax.x, normal.y >= 0.0f ? rectMin.y : rectMax.y);
        if (Geom::Dot(normal, corner) + d > 0.0f)
            return false;
    }
    return true;
}

// A poly that can lie on a page's cells (on a page, neither sky nor
// invisible, with triangles), with the box of its triangles' lightmap
// coordinates. A cell rectangle outside the box meets none of its triangles,
// so the box rejects the poly at once; it is only used when every corner has
// coordinates and none is NaN, where that holds exactly.
struct MapCellPolyCandidate {
    int32_t poly;
    Geom::Vec2 uvMin;
    Geom::Vec2 uvMax;
    bool boxed;
};

bool MapPolyCanTouchCells(const MapPoly& poly)
{
    return poly.lightmapPage >= 0 && (poly.flags & (kMapPolySky | kMapPolyInvisible)) == 0 && poly.numTriangles != 0;
}

MapCellPolyCandidate MapCellPolyCandidateOf(const MapFile& map, int32_t p)
{
    const MapPoly& poly = map.polys[p];
    MapCellPolyCandidate candidate{p, Geom::Vec2(0.0f, 0.0f), Geom::Vec2(0.0f, 0.0f), true};
    bool first = true;
    for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
        for (int32_t packed : map.triangles[t].vertices) {
            const int32_t index = map.packedVertices[packed].lightmapUv;
            if (index < 0) {
                candidate.boxed = false;
                return candidate;
            }
            const Geom::Vec2& uv = map.uvs[index];
            if (uv.x != uv.x || uv.y != uv.y) {
                candidate.boxed = false;
                return candidate;
            }
            candidate.uvMin = first ? uv : Geom::Vec2(std::min(candidate.uvMin.x, uv.x), std::min(candidate.uvMin.y, uv.y));
            candidate.uvMax = first ? uv : Geom::Vec2(std::max(candidate.uvMax.x, uv.x), std::max(candidate.uvMax.y, uv.y));
            first = false;
        }
    }
    return candidate;
}

// The candidates of every page, page by page, each page's in poly order:
// those of page p are candidates[starts[p] .. starts[p + 1]).
struct MapPageCandidates {
    Array<MapCellPolyCandidate> candidates;
    Array<int32_t> starts;
};

bool BuildMapPageCandidates(const MapFile& map, MapPageCandidates& out)
{
    const int32_t pages = map.lightmapPages.count;
    if (!out.starts.Resize(pages + 1))
        return false;
    for (const MapPoly& poly : map.polys)
        if (MapPolyCanTouchCells(poly))
            ++out.starts[poly.lightmapPage + 1];
    for (int32_t p = 0; p < pages; ++p)
        out.starts[p + 1] += out.starts[p];
    if (!out.candidates.SetCount(out.starts[pages]))
        return false;
    Array<int32_t> next;
    if (!next.Assign(out.starts))
        return false;
    for (int32_t p = 0; p < map.polys.count; ++p)
        if (MapPolyCanTouchCells(map.polys[p]))
            out.candidates[next[map.polys[p].lightmapPage]++] = MapCellPolyCandidateOf(map, p);
    return true;
}

// The polys among the candidates whose triangles meet [rectMin, rectMax], each
// once, in candidate order.
void CollectMapCellPolys(const MapFile& map, const MapCellPolyCandidate* candidates, int32_t count,
                         const Geom::Vec2& rectMin, const Geom::Vec2& rectMax, HashSet<int32_t>& found)
{
    for (int32_t i = 0; i < count; ++i) {
        const MapCellPolyCandidate& candidate = candidates[i];
        if (candidate.boxed && (candidate.uvMin.x > rectMax.x || rectMin.x > candidate.uvMax.x ||
                                candidate.uvMin.y > rectMax.y || rectMin.y > candidate.uvMax.y))
            continue;
        const MapPoly& poly = map.polys[candidate.poly];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
            Geom::Vec2 uv[3];
            bool mapped = true;
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t index = map.packedVertices[map.triangles[t].vertices[k]].lightmapUv;
                mapped = mapped && index >= 0;
                uv[k] = mapped ? map.uvs[index] : Geom::Vec2(0.0f, 0.0f);
            }
            // A corner without lightmap coordinates places the triangle nowhere.
            if (mapped && MapUvTriangleTouchesRect(uv, rectMin, rectMax)) {
                found.Add(candidate.poly);
                break;
            }
        }
    }
}

// The cell's rectangle in lightmap uv, one texel of margin on every side.
void MapCellRect(int32_t x0, int32_t y0, const MapLightmapPage& page, Geom::Vec2& rectMin, Geom::Vec2& rectMax)
{
    const float width = float(page.width);
    const float height = float(page.height);
    const float u0 = float(x0 - 1) / width, u1 = float(x0 + kMapCellSize + 1) / width;
    const float v0 = float(y0 - 1) / height, v1 = float(y0 + kMapCellSize + 1) / height;
    rectMin = Geom::Vec2(std::min(u0, u1), std::min(v0, v1));
    rectMax = Geom::Vec2(std::max(u0, u1), std::max(v0, v1));
}

}  // namespace

uint32_t MapFile::ReadTexel(int32_t offset) const
{
    const uint8_t* b = lightmapData.items + offset;
    return uint32_t(b[2]) | uint32_t(b[1]) << 8 | uint32_t(b[0]) << 16 | uint32_t(b[3]) << 24;
}

void MapFile::WriteTexel(int32_t offset, uint32_t word)
{
    uint8_t* b = lightmapData.items + offset;
    b[0] = uint8_t(word >> 16);
    b[1] = uint8_t(word >> 8);
    b[2] = uint8_t(word);
    b[3] = uint8_t(word >> 24);
}

bool MapFile::FilterLightmapData(Array<uint8_t>& data, MapLightmapFilterSide side) const
{
    ProfileScope scope("MapFile::FilterLightmapData", 2);
    Array<MapLightmapLayer> layers;
    if (!CollectMapLightmapLayers(lightmapPages, layers))
        return false;
    if (layers.count == 0)
        return true;
    // Each job writes only its own layer; the layers do not overlap (LightmapLayoutFits).
    uint8_t* bytes = data.items;
    const auto filterOne = [&layers, bytes, side](int32_t index, int32_t) {
        ProfileScope layerScope("filter lightmap", 3);
        if (side == MapLightmapFilterSide::kSave)
            FilterLightmapLayer(bytes, layers[index]);
        else
            UnfilterLightmapLayer(bytes, layers[index]);
    };
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(filterOne), layers.count, 1);
    return true;
}

void MapFile::AsyncLightmapJob(Job*)
{
    FinishLightmapLoad();
}

bool MapFile::FinishLightmapLoad()
{
    const bool unfiltered = FilterLightmapData(lightmapData, MapLightmapFilterSide::kLoad);
    InitLightmapCells();
    return unfiltered;
}

void MapFile::InitLightmapCells()
{
    ProfileScope scope("MapFile::InitLightmapCells", 2);
    MapPageCandidates candidates;
    const bool indexed = BuildMapPageCandidates(*this, candidates);
    for (MapLightmapCell& cell : lightmapCells) {
        const MapLightmapPage& page = lightmapPages[cell.page];
        const int32_t cellsPerRow = page.width / kMapCellSize;
        const int32_t x0 = cell.index % cellsPerRow * kMapCellSize;
        const int32_t y0 = cell.index / cellsPerRow * kMapCellSize;
        for (int32_t layer = 0; layer < 2; ++layer) {
            // A page without a second layer has no bytes for it.
            if (layer == 1 && page.layer1Size == 0) {
                std::fill(std::begin(cell.baseTexels[1]), std::end(cell.baseTexels[1]), 0u);
                continue;
            }
            const int32_t layerOffset = page.offset + layer * page.layer0Size;
            for (int32_t y = 0; y < kMapCellSize; ++y)
                for (int32_t x = 0; x < kMapCellSize; ++x)
                    cell.baseTexels[layer][y * kMapCellSize + x] =
                        ReadTexel(layerOffset + ((y0 + y) * page.width + x0 + x) * kMapTexelBytes);
        }
        if (!indexed) {
            CollectCellPolys(cell, x0, y0, page, cell.page);
            continue;
        }
        cellPolySet.Clear();
        cell.polys.Clear();
        Geom::Vec2 rectMin, rectMax;
        MapCellRect(x0, y0, page, rectMin, rectMax);
        const int32_t first = candidates.starts[cell.page];
        CollectMapCellPolys(*this, candidates.candidates.items + first, candidates.starts[cell.page + 1] - first,
                            rectMin, rectMax, cellPolySet);
        for (const auto& entry : cellPolySet)
            cell.polys.Add(entry.key);
    }
    for (int32_t i = 0; i < lightmapCells.count; ++i) {
        if (lightmapCells[i].queued == 0) {
            lightmapCells[i].queued = 1;
            dirtyCells.Add(i);
        }
    }
}

void MapFile::CollectCellPolys(MapLightmapCell& cell, int32_t x0, int32_t y0, const MapLightmapPage& page,
                               int32_t pageIndex)
{
    cellPolySet.Clear();
    cell.polys.Clear();
    Geom::Vec2 rectMin, rectMax;
    MapCellRect(x0, y0, page, rectMin, rectMax);
    for (int32_t p = 0; p < polys.count; ++p) {
        if (polys[p].lightmapPage != pageIndex || !MapPolyCanTouchCells(polys[p]))
            continue;
        const MapCellPolyCandidate candidate = MapCellPolyCandidateOf(*this, p);
        CollectMapCellPolys(*this, &candidate, 1, rectMin, rectMax, cellPolySet);
    }
    for (const auto& entry : cellPolySet)
        cell.polys.Add(entry.key);
}

bool MapFile::LoadLightmaps(Stream& stream, bool async)
{
    ProfileScope scope("MapFile::LoadLightmaps", 2);
    int32_t size = 0;
    if (!MapListIo::ReadCount(stream, 1, size) || !MapListIo::ReadBlock(stream, lightmapData, size))
        return false;
    // From here on the pages and cells index these bytes, on the job's threads too.
    if (!LightmapLayoutFits())
        return false;
    JobSystem* jobs = JobSystem::Global();
    if (async && asyncJob_ && jobs) {
        jobs->Add(asyncJob_, Job::kFlagWorkerThreads);
        return true;
    }
    return FinishLightmapLoad();
}

bool MapFile::SaveLightmaps(Stream& stream) const
{
    // lightmapData stays unfiltered: the filter works on a copy.
    Array<uint8_t> filtered;
    if (!filtered.Assign(lightmapData) || !FilterLightmapData(filtered, MapLightmapFilterSide::kSave))
        return false;
    return MapListIo::WriteCount(stream, filtered.count) &&
           MapListIo::WriteBytes(stream, filtered.items, filtered.count);
}
