// The coronas of the visible lights. Until they come, the pass draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::RenderCoronas(const RenderView&) {}
