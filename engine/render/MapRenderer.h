#pragma once
// MapRenderer: the per-map render state of the loaded compiled map (its
// leaves and zones with the actors in them, buffers, lightmaps, decals,
// foliage) and the passes that draw it.
//
// Leaves and zones (MapRendererActors.cpp): every map leaf lists the actors
// whose registration box touches it (the actors file and unfile themselves
// as they move, through the runtime's Engine::ActorWorld), and every zone
// has the Engine::ZoneInfo actor that describes it. The tables are sized
// by the map set-up; they have no lock, so actors do not move while
// visibility reads them and two actors never change one leaf list at once.
//
// Geometry buffers (MapRendererGeometry.cpp): one vertex and one index
// buffer per map vertex buffer; the buffers from the one after the world's
// last poly on hold the movable groups and are dynamic. A map that breaks
// what the buffers need (at most 65536 vertices per buffer, the polys of a
// buffer consecutive, every triangle inside its poly's buffer) gets records
// without buffers and draws nothing.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/render/MapGeometry.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"

class MapFile;
class RenderDevice;

namespace Engine {
class Actor;
class Backdrop;
class ZoneInfo;
}  // namespace Engine

class MapRenderer {
public:
    // Geometry buffers.
    void SetupMapVertexBuffers();                    // mapBuffers and polyFirstIndex for mapFile
    void BuildMapVertex(int32_t packedVertex, MapVertex& out) const;
    void FlushMapIndexBuffer(Array<uint16_t>& indices, int32_t vertexBuffer);   // creates and fills; empties indices
    // Moves a movable group (above 0) by transform (row vectors): its
    // planes, its vertices on the device (directly, not through the
    // command buffer) and its polys' bounds.
    void UpdateRegionGeometry(const Geom::Mat4& transform, int32_t region);

    // Leaves and zones.
    void AddActorToLeaf(Engine::Actor* actor, int32_t leaf);      // the caller adds an actor once per leaf
    bool RemoveActorFromLeaf(Engine::Actor* actor, int32_t leaf);   // false: no such leaf or not in it
    // The leaves the box touches, front side first, each once; none without a tree.
    void CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& leaves) const;
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) const;   // null: no zone, or none has an actor
    // Makes the zone actor the actor of the zone holding its origin (the
    // last one assigned wins); false when no zone holds it.
    bool AssignZone(Engine::ZoneInfo* zone);
    // After the map's actors were loaded: zone table and zone portals reset,
    // every actor's Loaded hook, the backdrop found and, unless restoring a
    // saved game, the actors' attach links resolved.
    void AttachActors(bool fromSaveGame);

    RenderDevice* device = nullptr;
    MapFile* mapFile = nullptr;                      // the compiled map
    Array<MapBufferRecord> mapBuffers;               // one per map vertex buffer
    Array<int32_t> polyFirstIndex;                   // per poly: its first index in its buffer's index buffer
    Array<Array<Engine::Actor*>> leafActors;         // per map leaf; not counted (actors unfile themselves)
    Array<Engine::ZoneInfo*> zoneActors;             // per zone, strong references, or null
    Array<MapVertex> regionScratch;                  // scratch of UpdateRegionGeometry
    Engine::Backdrop* backdropActor = nullptr;       // the map's backdrop actor, or null; not counted
};
