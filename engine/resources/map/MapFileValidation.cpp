// The checks that stand between what a load read and what it derives: every
// index and range that later code follows is compared with its array here,
// once, so that the builders, the cells, the renderer and the traces can
// index without checks. The kd-trees' own structure and the navigation
// meshes are checked as they are read (KdTreeSection.cpp, MapNavMesh.cpp).
#include <bit>
#include <cstdint>

#include "core/containers/Sort.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/map/TreeChildClaims.h"

namespace {

// The 64-bit parameters let signed and unsigned 32-bit fields through without changing their
// value.
bool MapIndexIn(int64_t index, int64_t count)
{
    return index >= 0 && index < count;
}

// Only -1 means "none"; any other negative value is rejected.
bool MapIndexOrNone(int64_t index, int64_t count)
{
    return index == -1 || MapIndexIn(index, count);
}

// The sum is formed in 64 bits, so first 2147483647 with count 1 gives 2147483648 and fails
// instead of wrapping to a negative number. An empty range may start at the very end: first 10,
// count 0, size 10 passes.
bool MapRangeIn(int64_t first, int64_t count, int64_t size)
{
    return first >= 0 && count >= 0 && first + count <= size;
}

// A list in the shared index array whose entries all name one of count things.
bool MapIndexListIn(const Array<uint32_t>& indices, int64_t first, int64_t length, int64_t count)
{
    // Has to come first: it keeps i below indices.count, which makes both the access and the
    // narrowing to int32_t in the loop valid.
    if (!MapRangeIn(first, length, indices.count))
        return false;
    // The unsigned entry is widened to 64 bits for the comparison, so 0xFFFFFFFF counts as
    // 4294967295 and fails rather than passing as -1.
    for (int64_t i = first; i < first + length; ++i)
        if (indices[int32_t(i)] >= count)
            return false;
    return true;
}

// A position is required, while normal, tangent and both uv indices may be -1. CollectMapCellPolys
// relies on that and skips triangles with a corner that has no lightmap uv.
bool MapVerticesValid(const MapFile& map)
{
    for (const MapPackedVertex& v : map.packedVertices)
        if (!MapIndexIn(v.position, map.positions.count) || !MapIndexOrNone(v.normal, map.normals.count) ||
            !MapIndexOrNone(v.tangent, map.tangents.count) || !MapIndexOrNone(v.uv, map.uvs.count) ||
            !MapIndexOrNone(v.lightmapUv, map.uvs.count))
            return false;
    // The buffers together must account for exactly the packed vertices: sizes 3 and 5 need 8 of
    // them. The 64-bit sum keeps large sizes from wrapping to a matching total.
    int64_t buffered = 0;
    for (uint32_t size : map.vertexBufferSizes)
        buffered += size;
    return buffered == map.packedVertices.count;
}

bool MapTrianglesValid(const MapFile& map)
{
    for (const MapTriangle& t : map.triangles)
        if (!MapIndexIn(t.vertices[0], map.packedVertices.count) ||
            !MapIndexIn(t.vertices[1], map.packedVertices.count) ||
            !MapIndexIn(t.vertices[2], map.packedVertices.count) || !MapIndexIn(t.poly, map.polys.count) ||
            !MapIndexOrNone(t.normal, map.normals.count))
            return false;
    return true;
}

// The triangle range is what the cell builder walks unchecked, and lightmapPage is what
// BuildMapPageCandidates uses to index its counters. A page of -1 keeps the poly off every page.
bool MapPolysValid(const MapFile& map)
{
    for (const MapPoly& p : map.polys)
        if (!MapRangeIn(p.firstTriangle, p.numTriangles, map.triangles.count) ||
            !MapIndexOrNone(p.planeIndex, map.planes.count) || p.materialIndex >= map.strings.count ||
            !MapIndexOrNone(p.lightmapPage, map.lightmapPages.count) ||
            p.vertexBuffer >= map.vertexBufferSizes.count)
            return false;
    return true;
}

// Looks only at the triangle numbers the tree holds, not at its nodes.
bool MapTreeElementsValid(const KdTree3<int32_t>& tree, int32_t triangleCount)
{
    for (int32_t id : tree.elementIds)
        if (!MapIndexIn(id, triangleCount))
            return false;
    return true;
}

bool MapGroupsValid(const MapFile& map)
{
    for (const MapGroup& g : map.groups)
        if (!MapRangeIn(g.firstPoly, g.polyCount, map.polys.count) ||
            !MapTreeElementsValid(g.renderTree, map.triangles.count) ||
            !MapTreeElementsValid(g.collisionTree, map.triangles.count))
            return false;
    return true;
}

bool MapBspChildValid(int32_t child, int32_t node, int32_t nodeCount)
{
    // Children come after their parent, so every descent ends.
    return child == -1 || (child > node && child < nodeCount);
}

// Besides the child order, both children of each node are registered with claims, and a refused
// claim fails the map. The plane is checked only where leaf is -1, since FindLeaf returns at a
// leaf before it reads the plane.
bool MapBspNodesValid(const MapFile& map)
{
    const int32_t count = map.bspNodes.count;
    TreeChildClaims claims;
    if (!claims.Start(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const MapBspNode& node = map.bspNodes[i];
        if (!MapBspChildValid(node.front, i, count) || !MapBspChildValid(node.back, i, count) ||
            !claims.Claim(node.front) || !claims.Claim(node.back) ||
            !MapIndexOrNone(node.leaf, map.leafs.count) ||
            (node.leaf == -1 && !MapIndexIn(node.plane, map.planes.count)))
            return false;
    }
    return true;
}

// One past the highest bit that pvsData[offset, offset + length) sets, decoded
// as PvsIterator decodes it; the range lies inside pvsData.
int64_t MapPvsBitEnd(const Array<uint8_t>& pvs, int32_t offset, int32_t length)
{
    const int64_t rangeEnd = int64_t(offset) + length;
    int64_t bit = 0;
    int64_t end = 0;
    // 0x00 and 0xFF are followed by a byte holding the number of extra copies; other bytes stand
    // for themselves. The bytes 00 02 05 give three zero bytes, moving bit to 24, then 05 with a
    // bit width of 3, so the end is 27.
    for (int64_t position = offset; position < rangeEnd;) {
        const uint8_t byte = pvs[int32_t(position++)];
        int64_t copies = 1;
        if (byte == 0x00 || byte == 0xFF) {
            if (position >= rangeEnd)
                break;                           // a run without its count ends the range
            copies = int64_t(pvs[int32_t(position++)]) + 1;
        }
        // Zero bytes advance bit but not end, so zero padding past the last leaf is accepted. For
        // a run of FF only the last copy matters: FF 01 at bit 0 gives 8 * 1 + 8 = 16.
        if (byte != 0)
            end = bit + 8 * (copies - 1) + std::bit_width(byte);
        bit += 8 * copies;
    }
    return end;
}

// The renderer reads bit i of a leaf's or a visportal's visible set as leaf i.
bool MapPvsOfLeafs(const MapFile& map, int32_t offset, int32_t length)
{
    // The range test must stay in front, because MapPvsBitEnd reads pvsData without checking. With
    // 10 leafs the bytes 05 03 end at bit 10 and pass, while 05 04 end at 11 and fail.
    return MapRangeIn(offset, length, map.pvsData.count) &&
           MapPvsBitEnd(map.pvsData, offset, length) <= map.leafs.count;
}

bool MapPortalsValid(const MapFile& map)
{
    for (const MapPortal& p : map.portals)
        if (!MapIndexListIn(map.indices, p.firstPoint, p.pointCount, map.positions.count) ||
            !MapIndexIn(p.plane, map.planes.count))
            return false;
    // The renderer's portal walks follow a visportal to its portal and on to the leaf across it.
    for (const MapVisPortal& v : map.visPortals)
        if (!MapPvsOfLeafs(map, v.pvsOffset, v.pvsLength) || !MapIndexIn(v.portal, map.portals.count) ||
            !MapIndexIn(v.toLeaf, map.leafs.count))
            return false;
    for (const MapZonePortal& z : map.zonePortals)
        if (!MapIndexIn(z.portal, map.portals.count))
            return false;
    return true;
}

bool MapLeafsAndZonesValid(const MapFile& map)
{
    // Both poly lists of a leaf share polyCount, so each start is checked with the same length. A
    // zone of -1 is allowed.
    for (const MapLeaf& leaf : map.leafs)
        if (!MapPvsOfLeafs(map, leaf.pvsOffset, leaf.pvsLength) || !MapIndexOrNone(leaf.zone, map.zones.count) ||
            !MapRangeIn(leaf.firstVisPortal, leaf.visPortalCount, map.visPortals.count) ||
            !MapIndexListIn(map.indices, leaf.polyListFirst, leaf.polyCount, map.polys.count) ||
            !MapIndexListIn(map.indices, leaf.firstPoly, leaf.polyCount, map.polys.count))
            return false;
    for (const MapZone& zone : map.zones)
        if (!MapRangeIn(zone.pvsOffset, zone.pvsLength, map.pvsData.count) ||
            !MapRangeIn(zone.firstZonePortal, zone.zonePortalCount, map.indices.count))
            return false;
    return true;
}

// Cells and lights each reach their cell lights through a list in the shared index array, and
// every cell light names its cell and light in return. All these directions are range-checked, but
// not whether they agree with each other.
bool MapCellLightsValid(const MapFile& map)
{
    for (const MapLightmapCell& cell : map.lightmapCells)
        if (!MapIndexListIn(map.indices, cell.firstLight, cell.lightCount, map.cellLights.count))
            return false;
    for (const MapLight& light : map.lights)
        if (!MapIndexListIn(map.indices, light.firstCellLight, light.cellLightCount, map.cellLights.count))
            return false;
    for (const MapCellLight& cellLight : map.cellLights)
        if (!MapIndexIn(cellLight.cell, map.lightmapCells.count) || !MapIndexIn(cellLight.light, map.lights.count))
            return false;
    return true;
}

// Half-open: end is the first byte behind the page.
struct MapByteSpan {
    int64_t first;
    int64_t end;
};

bool MapPagesFit(const Array<MapLightmapPage>& pages, int64_t dataSize)
{
    Array<MapByteSpan> spans;
    for (const MapLightmapPage& page : pages) {
        if (page.kind != kMapLightmapPageStored)
            continue;
        const int64_t layerBytes = int64_t(page.width) * page.height * 4;
        // Layer 0 must have its exact size because layer 1 is located by adding layer0Size to the
        // offset. A 256 x 128 page needs 131072 bytes per layer, so with both layers at offset 0
        // the data must hold at least 262144.
        if (page.width <= 0 || page.height <= 0 || page.offset < 0 || page.layer0Size != layerBytes ||
            (page.layer1Size != 0 && page.layer1Size != layerBytes) ||
            int64_t(page.offset) + page.layer0Size + page.layer1Size > dataSize)
            return false;
        if (spans.Add(MapByteSpan{page.offset, int64_t(page.offset) + page.layer0Size + page.layer1Size}) < 0)
            return false;
    }
    // The filter jobs of two pages run at once: their bytes must be apart.
    StableSort(spans.items, spans.count, [](const MapByteSpan& a, const MapByteSpan& b) { return a.first < b.first; });
    // After sorting by start, comparing neighbours is enough to find any overlap. Spans that
    // merely touch, such as 0 to 100 and 100 to 200, pass.
    for (int32_t i = 1; i < spans.count; ++i)
        if (spans[i].first < spans[i - 1].end)
            return false;
    return true;
}

bool MapCellsFit(const Array<MapLightmapCell>& cells, const Array<MapLightmapPage>& pages)
{
    for (const MapLightmapCell& cell : cells) {
        if (!MapIndexIn(cell.page, pages.count))
            return false;
        const MapLightmapPage& page = pages[cell.page];
        // The width test also keeps the number of cells per row above zero, which the division
        // below and the one in InitLightmapCells depend on.
        if (page.kind != kMapLightmapPageStored || page.width < kMapCellSize || cell.index < 0)
            return false;
        // With 8 x 8 cells a 64 x 32 page has 8 per row. Index 31 lies in row 3 and ends at texel
        // row 32, which fits; index 32 would end at 40 and fails.
        const int64_t row = cell.index / (page.width / kMapCellSize);
        if ((row + 1) * kMapCellSize > page.height)
            return false;
    }
    // Distinct cells are rebuilt on several threads at once: no two may write the same texels.
    Array<int64_t> places;
    if (!places.SetCount(cells.count))
        return false;
    // Page in the upper half, index in the lower, so two cells get the same key only when both
    // match. Sorting then puts equal keys side by side for the loop below.
    for (int32_t i = 0; i < cells.count; ++i)
        places[i] = int64_t(cells[i].page) << 32 | uint32_t(cells[i].index);
    StableSort(places.items, places.count, [](int64_t a, int64_t b) { return a < b; });
    for (int32_t i = 1; i < places.count; ++i)
        if (places[i] == places[i - 1])
            return false;
    return true;
}

}  // namespace

// Runs in LoadPayload once all sections are read and before BuildGroupRanges. The page a cell
// names is not covered here but in LightmapLayoutFits.
bool MapFile::IndicesInRange() const
{
    return MapVerticesValid(*this) && MapTrianglesValid(*this) && MapPolysValid(*this) && MapGroupsValid(*this) &&
           MapBspNodesValid(*this) && MapPortalsValid(*this) && MapLeafsAndZonesValid(*this) &&
           MapCellLightsValid(*this);
}

// Needs lightmapData in place, as its size bounds the pages. LoadLightmaps therefore calls it
// after reading the bytes and before the filter or the cell setup touches them.
bool MapFile::LightmapLayoutFits() const
{
    return MapPagesFit(lightmapPages, lightmapData.count) && MapCellsFit(lightmapCells, lightmapPages);
}
