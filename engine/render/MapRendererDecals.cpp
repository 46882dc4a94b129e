// Decals on the map. Until they come, placing one does nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::PlaceDecal(const String&, const Geom::Vec3&, const Geom::Vec3&, float, float, float, float) {}
