// The screen-space portal flow of views that are neither shadow views nor
// opaque-only ones. Until it is built such views take the refined mode, so
// the default r_dynamicpvs 1 still collects what they see; its finishing
// step is never reached meanwhile.
#include "engine/render/MapRenderer.h"

void MapRenderer::CollectPVSDynamic(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum)
{
    CollectPVSRefined(cameraLeaf, view, frustum);
}

void MapRenderer::FinalizePVSDynamic() {}
