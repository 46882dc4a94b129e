// The map's lightmap pages on the device. Until they come, no page is made
// and binding one binds nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::SetupMapLightmaps() {}

void MapRenderer::BindLightmaps(CommandBufferBase*, Material*, int32_t) {}
