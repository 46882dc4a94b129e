#pragma once
// Trace: the runtime's trace world over the loaded map (collision and
// visibility questions, the actor tree rebuilt at the end of every frame).
// This declaration carries what the Runtime drives; until the map trace
// answers, nothing is traced and no actor is picked.
#include "core/object/RefCounted.h"
#include "geom/Vec3.h"

class MapFile;

namespace Engine {
class Actor;
}

class Trace {
public:
    void SetMap(MapFile* map);                       // once, at runtime start
    void Setup();                                    // after each map load
    void RegisterModelCallbacks();                   // after the job system's worker count changed
    void UpdateTree();                               // the end-of-frame job: the actor tree rebuilt
    // The actor whose pickable surface the viewer looks at within range,
    // from start (null: the viewer's origin); null when none.
    Ref<Engine::Actor> PickActor(Engine::Actor* viewer, float range, const Geom::Vec3* start);

    MapFile* map = nullptr;                          // the runtime's; not owned
};
