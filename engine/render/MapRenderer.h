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
#include "core/containers/Array.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

class MapFile;

namespace Engine {
class Actor;
class Backdrop;
class ZoneInfo;
}  // namespace Engine

class MapRenderer {
public:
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

    MapFile* mapFile = nullptr;                      // the compiled map
    Array<Array<Engine::Actor*>> leafActors;         // per map leaf; not counted (actors unfile themselves)
    Array<Engine::ZoneInfo*> zoneActors;             // per zone, strong references, or null
    Engine::Backdrop* backdropActor = nullptr;       // the map's backdrop actor, or null; not counted
};
