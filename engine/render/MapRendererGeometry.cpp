// The map's geometry buffers. Until they come, a map gets no device
// geometry and draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::SetupMapVertexBuffers() {}
