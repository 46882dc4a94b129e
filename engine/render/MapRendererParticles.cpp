// The particle effects of a view. Until they come, the frame's particle job
// prepares nothing and the pass draws nothing.
#include "engine/render/MapRenderer.h"

void MapRenderer::ParticleJob(const RenderView&) {}

void MapRenderer::RenderParticles(const RenderView&) {}
