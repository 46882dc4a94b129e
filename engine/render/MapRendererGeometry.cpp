// The map's vertex and index buffers, and the rewrite of a movable group's
// geometry when its brush moves.
//
// Indices are 16 bits relative to their buffer's first vertex, and each
// vertex buffer gets one index buffer built from one run of polys. So
// before anything is made the map is checked for what that needs: no
// buffer above 65536 vertices (indices would wrap), the polys of a buffer
// listed consecutively (a second run would make a second index buffer that
// replaces the first), every triangle inside its poly's buffer. A map that
// breaks one gets no buffer at all, so nothing out of range reaches the
// device.
#include <cstdint>

#include "app/render/RenderDevice.h"
#include "app/render/VertexFormat.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/text/String.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Box3.h"
#include "geom/Vec4.h"

namespace {

const char* const kMapBufferName = "*map";

// The first rule the map breaks, with the buffer or poly; empty when none.
String FindGeometryBreach(const MapFile& map)
{
    Array<int64_t> starts;                       // first packed vertex of each buffer
    if (!starts.SetCount(map.vertexBufferSizes.count))
        return String("out of memory");
    int64_t total = 0;
    for (int32_t k = 0; k < map.vertexBufferSizes.count; ++k) {
        if (map.vertexBufferSizes[k] > uint32_t(MapFile::kMaxBufferVertices))
            return String::FromFormat("vertex buffer %d holds %u vertices, more than %d", k, map.vertexBufferSizes[k],
                                      MapFile::kMaxBufferVertices);
        starts[k] = total;
        total += map.vertexBufferSizes[k];
    }

    Array<uint8_t> started;
    if (!started.Resize(map.vertexBufferSizes.count))
        return String("out of memory");
    int32_t current = -1;
    for (int32_t p = 0; p < map.polys.count; ++p) {
        const MapPoly& poly = map.polys[p];
        const int32_t buffer = poly.vertexBuffer;
        if (buffer != current) {
            if (started[buffer])
                return String::FromFormat("the polys of vertex buffer %d are not consecutive (poly %d)", buffer, p);
            started[buffer] = 1;
            current = buffer;
        }
        const int64_t first = starts[buffer];
        const int64_t end = first + map.vertexBufferSizes[buffer];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (int32_t vertex : map.triangles[t].vertices)
                if (vertex < first || vertex >= end)
                    return String::FromFormat("poly %d uses vertex %d outside its vertex buffer %d", p, vertex,
                                              buffer);
    }
    return String();
}

// Buffers from the one after the world's last poly on hold movable groups.
int32_t FirstDynamicBuffer(const MapFile& map)
{
    if (map.groups.IsEmpty() || map.groups[0].polyCount <= 0)
        return 0;
    const MapGroup& world = map.groups[0];
    return map.polys[world.firstPoly + world.polyCount - 1].vertexBuffer + 1;
}

void MoveMapVertex(MapVertex& vertex, const Geom::Mat4& transform)
{
    const Geom::Vec3& p = vertex.position;
    vertex.position = (Geom::Vec4(p.x, p.y, p.z, 1.0f) * transform).Xyz();

    const int16_t* n = vertex.normal;
    const Geom::Vec4 normal = Geom::Vec4(UnpackMapShort(n[0]), UnpackMapShort(n[1]), UnpackMapShort(n[2]),
                                         UnpackMapShort(n[3])) *
                              transform;
    vertex.normal[0] = PackMapShort(normal.x);
    vertex.normal[1] = PackMapShort(normal.y);
    vertex.normal[2] = PackMapShort(normal.z);
    vertex.normal[3] = PackMapShort(normal.w);

    // The handedness in the fourth short stays as stored.
    const int16_t* t = vertex.tangent;
    const Geom::Vec4 tangent =
        Geom::Vec4(UnpackMapShort(t[0]), UnpackMapShort(t[1]), UnpackMapShort(t[2]), 0.0f) * transform;
    vertex.tangent[0] = PackMapShort(tangent.x);
    vertex.tangent[1] = PackMapShort(tangent.y);
    vertex.tangent[2] = PackMapShort(tangent.z);
}

// Each local plane moved: its point nearest the origin and its normal
// carried by the transform, the normal made unit (unless 0).
void MoveGroupPlanes(MapFile& map, const MapGroup& group, const Geom::Mat4& transform)
{
    for (int32_t i = 0; i < group.planes.count; ++i) {
        const int32_t target = group.planeRange.first + i;
        if (target >= map.planes.count)
            return;
        Geom::Plane3 plane = group.planes[i].Transformed(transform);
        plane.Normalize();
        map.planes[target] = plane;
    }
}

}  // namespace

void MapRenderer::SetupMapVertexBuffers()
{
    ProfileScope scope("Renderer::SetupMapVertexBuffers");
    mapBuffers.Clear();
    polyFirstIndex.Clear();
    if (!mapFile)
        return;
    const MapFile& map = *mapFile;
    if (!mapBuffers.Resize(map.vertexBufferSizes.count) || !polyFirstIndex.Resize(map.polys.count)) {
        LogLine::Printf("unusable map geometry: out of memory");
        mapBuffers.Clear();
        polyFirstIndex.Clear();
        return;
    }
    // Every record knows its first vertex, made or not.
    int32_t first = 0;
    for (int32_t k = 0; k < mapBuffers.count; ++k) {
        mapBuffers[k].firstVertex = first;
        first += int32_t(map.vertexBufferSizes[k]);
    }
    const String breach = FindGeometryBreach(map);
    if (!breach.IsEmpty()) {
        LogLine::Printf("unusable map geometry: %s", breach.CStr());
        return;
    }
    if (!device)
        return;

    VertexFormat format;
    BuildMapVertexFormat(format);
    const int32_t firstDynamic = FirstDynamicBuffer(map);
    Array<MapVertex> scratch;
    for (int32_t k = 0; k < mapBuffers.count; ++k) {
        MapBufferRecord& record = mapBuffers[k];
        const int32_t n = int32_t(map.vertexBufferSizes[k]);
        const bool built = scratch.SetCount(n);
        for (int32_t i = 0; built && i < n; ++i)
            BuildMapVertex(record.firstVertex + i, scratch[i]);
        const bool dynamic = k >= firstDynamic;
        LogLine::Printf("vbuff %d vertices %d dynamic %d", k, n, int(dynamic));
        RenderVertexBuffer* buffer =
            built ? device->CreateVertexBuffer(n, dynamic ? Render::kUsageDynamic : Render::kUsageStatic, format)
                  : nullptr;
        if (!buffer) {
            LogLine::Printf("failed to create lightmap vertex buffer (%d elems)", n);
            continue;
        }
        buffer->SetName(String(kMapBufferName));
        record.vertexBuffer = buffer;
        device->SetVertexBuffer(buffer);
        if (n > 0)                               // an empty buffer (a map may close one) has nothing to upload
            device->SetVertexBufferData(scratch.items, 0, n);
    }
    device->SetVertexBuffer(nullptr);

    // One run of polys per buffer: each poly's indices follow the last.
    Array<uint16_t> pending;
    int32_t current = -1;
    for (int32_t p = 0; p < map.polys.count; ++p) {
        const MapPoly& poly = map.polys[p];
        if (poly.vertexBuffer != current) {
            if (!pending.IsEmpty())
                FlushMapIndexBuffer(pending, current);
            current = poly.vertexBuffer;
        }
        polyFirstIndex[p] = pending.count;
        const int32_t base = mapBuffers[current].firstVertex;
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (int32_t vertex : map.triangles[t].vertices)
                pending.Add(uint16_t(vertex - base));
    }
    if (!pending.IsEmpty())
        FlushMapIndexBuffer(pending, current);
}

void MapRenderer::FlushMapIndexBuffer(Array<uint16_t>& indices, int32_t vertexBuffer)
{
    if (device && vertexBuffer >= 0 && vertexBuffer < mapBuffers.count) {
        if (RenderIndexBuffer* buffer = device->CreateIndexBuffer(indices.count, Render::kUsageStatic, false)) {
            buffer->SetName(String(kMapBufferName));
            mapBuffers[vertexBuffer].indexBuffer = buffer;
            device->SetIndexBuffer(buffer);
            device->SetIndexBufferData(indices.items, 0, indices.count);
            device->SetIndexBuffer(nullptr);
        }
    }
    LogLine::Printf("ibuff %d indices %d", vertexBuffer, indices.count);
    indices.Clear();
}

// A missing attribute (index -1) reads as zeros.
void MapRenderer::BuildMapVertex(int32_t packedVertex, MapVertex& out) const
{
    const MapFile& map = *mapFile;
    const MapPackedVertex& packed = map.packedVertices[packedVertex];
    out.position = map.positions[packed.position];
    out.color = packed.colour;
    out.uv = packed.uv >= 0 ? map.uvs[packed.uv] : Geom::Vec2(0.0f, 0.0f);
    out.uv2 = packed.lightmapUv >= 0 ? map.uvs[packed.lightmapUv] : Geom::Vec2(0.0f, 0.0f);
    const Geom::Vec4 tangent = packed.tangent >= 0 ? map.tangents[packed.tangent] : Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    out.tangent[0] = PackMapShort(tangent.x);
    out.tangent[1] = PackMapShort(tangent.y);
    out.tangent[2] = PackMapShort(tangent.z);
    out.tangent[3] = PackMapShort(tangent.w);
    const Geom::Vec3 normal = packed.normal >= 0 ? map.normals[packed.normal] : Geom::Vec3(0.0f, 0.0f, 0.0f);
    out.normal[0] = PackMapShort(normal.x);
    out.normal[1] = PackMapShort(normal.y);
    out.normal[2] = PackMapShort(normal.z);
    out.normal[3] = 0;
}

// The world (group 0) never moves, and the group number comes from object
// data: anything else is left alone. A range whose buffer was not made is
// not written, but its vertices still count in the bounds.
void MapRenderer::UpdateRegionGeometry(const Geom::Mat4& transform, int32_t region)
{
    if (!mapFile || region <= 0 || region >= mapFile->groups.count)
        return;
    MapFile& map = *mapFile;
    const MapGroup& group = map.groups[region];
    MoveGroupPlanes(map, group, transform);

    Geom::Box3 box;
    for (const MapBufferRange& range : group.bufferRanges) {
        if (range.count <= 0 || !regionScratch.SetCount(range.count))
            continue;
        for (int32_t i = 0; i < range.count; ++i) {
            MapVertex& vertex = regionScratch[i];
            BuildMapVertex(range.firstVertex + i, vertex);
            MoveMapVertex(vertex, transform);
            box.AddPoint(vertex.position);
        }
        const bool recorded = range.vertexBuffer >= 0 && range.vertexBuffer < mapBuffers.count;
        const MapBufferRecord* record = recorded ? &mapBuffers[range.vertexBuffer] : nullptr;
        if (!device || !record || !record->vertexBuffer)
            continue;
        device->SetVertexBuffer(record->vertexBuffer.Get());
        device->SetVertexBufferData(regionScratch.items, range.firstVertex - record->firstVertex, range.count);
    }
    for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p)
        map.polys[p].bounds = box;
}
