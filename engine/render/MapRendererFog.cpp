// The fog pass. Until it comes, it draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::RenderFog(const RenderView&) {}
