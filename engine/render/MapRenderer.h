#pragma once
// MapRenderer: the per-map render state of the loaded compiled map (its
// leaves and zones with the actors in them, buffers, lightmaps, decals,
// foliage) and the passes that draw it. This declaration carries the
// operations the runtime and the actors reach; the state and its bodies
// come with the map renderer itself (until then nothing is attached and
// no zone is found).
#include "geom/Vec3.h"

namespace Engine {
class ZoneInfo;
}

class MapRenderer {
public:
    void AttachActors(bool fromSaveGame);            // every actor of the map into its leaves and zones
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point);   // null: no zone holds the point
};
