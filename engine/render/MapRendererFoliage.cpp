// The foliage of the map's triangles. Until it comes, a map has no foliage
// triangles and the foliage pass draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::SetupFoliage() {}

void MapRenderer::RenderFoliage(const RenderView&) {}
