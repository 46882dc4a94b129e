// The map's lightmap pages on the device. Until they come, no page is made,
// binding one binds nothing and no cell is rebuilt.
#include "engine/render/MapRenderer.h"

void MapRenderer::SetupMapLightmaps() {}

void MapRenderer::BindLightmaps(CommandBufferBase*, Material*, int32_t) {}

void MapRenderer::UpdateLightmapCells() {}
