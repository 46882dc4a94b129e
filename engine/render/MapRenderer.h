#pragma once
// MapRenderer: the per-map render state of the loaded compiled map (its
// leaves and zones with the actors in them, buffers, lightmaps, decals,
// foliage) and the passes that draw it. This declaration carries the
// operations the runtime and the actors reach; the state and its bodies
// come with the map renderer itself (until then nothing is attached and
// no zone is found).
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/render/MapGeometry.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"

class MapFile;
class RenderDevice;

namespace Engine {
class ZoneInfo;
}

class MapRenderer {
public:
    void AttachActors();                             // every actor of the map into its leaves and zones
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point);   // null: no zone holds the point

    // Map geometry buffers (MapRendererGeometry.cpp): one vertex and one
    // index buffer per map vertex buffer; the buffers from the one after
    // the world's last poly on hold the movable groups and are dynamic.
    // A map that breaks what the buffers need (at most 65536 vertices per
    // buffer, the polys of a buffer consecutive, every triangle inside its
    // poly's buffer) gets records without buffers and draws nothing.
    void SetupMapVertexBuffers();                    // mapBuffers and polyFirstIndex for mapFile
    void BuildMapVertex(int32_t packedVertex, MapVertex& out) const;
    void FlushMapIndexBuffer(Array<uint16_t>& indices, int32_t vertexBuffer);   // creates and fills; empties indices
    // Moves a movable group (above 0) by transform (row vectors): its
    // planes, its vertices on the device (directly, not through the
    // command buffer) and its polys' bounds.
    void UpdateRegionGeometry(const Geom::Mat4& transform, int32_t region);

    RenderDevice* device = nullptr;
    MapFile* mapFile = nullptr;
    Array<MapBufferRecord> mapBuffers;               // one per map vertex buffer
    Array<int32_t> polyFirstIndex;                   // per poly: its first index in its buffer's index buffer
    Array<MapVertex> regionScratch;                  // scratch of UpdateRegionGeometry
};
