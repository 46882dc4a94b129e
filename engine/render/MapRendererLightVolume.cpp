// The sphere that bounds a dynamic light. Until it comes, no buffer is made.
#include "engine/render/MapRenderer.h"

void MapRenderer::CreateLightVolume() {}
