// The foliage pass. Until the per-frame query and culling come, no
// triangle is queried and the pass draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::RenderFoliage(const RenderView&) {}
