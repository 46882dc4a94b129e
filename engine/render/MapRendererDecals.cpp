// Decals on the map. Until they come, placing one does nothing, the frame's
// decal job finds none and the decal pass draws none.
#include "engine/render/MapRenderer.h"

void MapRenderer::PlaceDecal(const String&, const Geom::Vec3&, const Geom::Vec3&, float, float, float, float) {}

void MapRenderer::DecalJob(int32_t, const RenderView&) {}

void MapRenderer::RenderDecals(const RenderView&) {}
