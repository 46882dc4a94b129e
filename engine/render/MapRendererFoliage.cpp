// The foliage of the map's triangles. Until it comes, a map has no foliage
// triangles.
#include "engine/render/MapRenderer.h"

void MapRenderer::SetupFoliage() {}
