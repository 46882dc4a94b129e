#pragma once
// What the map geometry tests share: small maps made by hand (one position
// per packed vertex, vertex i at (i, 2i, 3i)), the fixture maps saved and
// loaded again, and a recording device that keeps what each upload carried
// and can refuse one vertex buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/render/RenderResourceKinds.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/io/File.h"
#include "core/tests/TestFolder.h"
#include "engine/render/MapGeometry.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "script/module/ScriptModule.h"

namespace MapGeometryTestSupport {

using Triangle = std::array<int32_t, 3>;

// A new vertex buffer of n packed vertices, numbered on from the last.
inline void AddBuffer(MapFile& map, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const float at = float(map.packedVertices.count);
        const int32_t position = map.positions.Add(Geom::Vec3(at, 2.0f * at, 3.0f * at));
        map.packedVertices.Add(MapPackedVertex{position, -1, -1, -1, -1, 0xFFFFFFFFu, -1, 0});
    }
    map.vertexBufferSizes.Add(uint32_t(n));
}

inline int32_t AddPoly(MapFile& map, int32_t buffer, const std::vector<Triangle>& triangles)
{
    MapPoly poly{};
    poly.firstTriangle = map.triangles.count;
    poly.planeIndex = -1;
    poly.numTriangles = uint16_t(triangles.size());
    poly.lightmapPage = -1;
    poly.vertexBuffer = uint16_t(buffer);
    const int32_t index = map.polys.Add(poly);
    for (const Triangle& t : triangles)
        map.triangles.Add(MapTriangle{{t[0], t[1], t[2]}, index, -1});
    return index;
}

inline void AddGroup(MapFile& map, int32_t firstPoly, int32_t polyCount)
{
    MapGroup& group = map.groups[map.groups.Add(MapGroup())];
    group.firstPoly = firstPoly;
    group.polyCount = polyCount;
}

inline void InstallHooks(SerializeContext* context)
{
    ScriptModule::InstallSerializerHooks(ScriptModule::Get(), context);
}

// The named fixture written into folder and loaded into map (the script
// module must run).
inline bool LoadFixture(const char* name, TestFolder& folder, MapFile& map)
{
    const String path = folder.Path(std::string(name) + ".cmap");
    if (!FixtureMaps::Write(String(name), path))
        return false;
    map.objectHook.BindFunction(&InstallHooks);
    File file;
    return file.Open(path, File::ModeRead, File::ShareRead) && map.Load(file, false, false);
}

class CapturingDevice : public RecordingRenderDevice {
public:
    struct Upload {
        RenderResource* buffer;                      // bound when uploaded
        int32_t first;
        std::vector<uint8_t> bytes;
    };

    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override
    {
        vertexUsages.push_back(usage);
        if (int32_t(vertexUsages.size()) - 1 == refusedVertexBuffer)
            return nullptr;
        return RecordingRenderDevice::CreateVertexBuffer(count, usage, format);
    }
    RenderIndexBuffer* CreateIndexBuffer(int32_t count, int32_t usage, bool indices32) override
    {
        if (indexCreations++ == refusedIndexBuffer)
            return nullptr;
        return RecordingRenderDevice::CreateIndexBuffer(count, usage, indices32);
    }
    bool SetVertexBuffer(RenderVertexBuffer* buffer) override
    {
        boundVertices = buffer;
        return RecordingRenderDevice::SetVertexBuffer(buffer);
    }
    bool SetIndexBuffer(RenderIndexBuffer* buffer) override
    {
        boundIndices = buffer;
        return RecordingRenderDevice::SetIndexBuffer(buffer);
    }
    bool SetVertexBufferData(const void* data, int32_t first, int32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        vertexUploads.push_back({boundVertices, first, {bytes, bytes + count * sizeof(MapVertex)}});
        return RecordingRenderDevice::SetVertexBufferData(data, first, count);
    }
    bool SetIndexBufferData(const void* data, int32_t first, int32_t count) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        indexUploads.push_back({boundIndices, first, {bytes, bytes + count * sizeof(uint16_t)}});
        return RecordingRenderDevice::SetIndexBufferData(data, first, count);
    }

    // The indices of the upload into buffer.
    std::vector<uint16_t> IndicesOf(const RenderResource* buffer) const
    {
        for (const Upload& upload : indexUploads)
            if (upload.buffer == buffer) {
                std::vector<uint16_t> indices(upload.bytes.size() / 2);
                std::memcpy(indices.data(), upload.bytes.data(), upload.bytes.size());
                return indices;
            }
        return {};
    }

    int32_t refusedVertexBuffer = -1;                // the creation (0 the first) that fails
    int32_t refusedIndexBuffer = -1;                 // likewise for index buffers
    int32_t indexCreations = 0;
    std::vector<int32_t> vertexUsages;               // of every creation asked for
    std::vector<Upload> vertexUploads;
    std::vector<Upload> indexUploads;
    RenderResource* boundVertices = nullptr;
    RenderResource* boundIndices = nullptr;
};

struct BreachCase {
    const char* name;
    void (*alter)(MapFile& map);
    const char* line;
};

// Maps the buffers cannot serve, each made from "mover" (the world's 24
// vertices in buffer 0, the mover's in buffer 1) and the log line it gives.
inline const BreachCase kBreachCases[] = {
    {"BufferAboveTheLimit",
     [](MapFile& map) {
         const int32_t last = map.vertexBufferSizes.count - 1;
         const MapPackedVertex copy = map.packedVertices[map.packedVertices.count - 1];
         while (map.vertexBufferSizes[last] < 65537u) {
             map.packedVertices.Add(copy);
             ++map.vertexBufferSizes[last];
         }
     },
     "unusable map geometry: vertex buffer 1 holds 65537 vertices, more than 65536"},
    {"InterleavedPolys",
     [](MapFile& map) {
         const MapPoly first = map.polys[0];
         map.polys[0] = map.polys[map.polys.count - 1];
         map.polys[map.polys.count - 1] = first;
     },
     "unusable map geometry: the polys of vertex buffer 1 are not consecutive (poly 6)"},
    {"TriangleOutsideItsBuffer",
     [](MapFile& map) { map.triangles[2].vertices[1] = int32_t(map.vertexBufferSizes[0]); },
     "unusable map geometry: poly 1 uses vertex 24 outside its vertex buffer 0"},
};

}  // namespace MapGeometryTestSupport
