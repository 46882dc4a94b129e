#include "engine/render/MapRenderer.h"

void MapRenderer::AttachActors(bool) {}

Engine::ZoneInfo* MapRenderer::GetZoneAt(const Geom::Vec3&)
{
    return nullptr;
}
