// The dynamic lights, drawn deferred over the scene. Until they come, the
// pass draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::RenderDynamicLightsDeferred(int32_t, const RenderView&) {}
