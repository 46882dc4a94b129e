// Actors in the map's leaves and zones. Until they come, nothing is
// attached and no zone is found.
#include "engine/render/MapRenderer.h"

void MapRenderer::AttachActors(bool) {}

Engine::ZoneInfo* MapRenderer::GetZoneAt(const Geom::Vec3&)
{
    return nullptr;
}
