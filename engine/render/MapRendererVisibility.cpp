// Visibility: the frame stamp, the view handed to the visibility job, and
// the collection modes. Until the modes are built SetView notes its call in
// the StandInJournal and the modes collect nothing.
#include "engine/render/MapRenderer.h"
#include "engine/runtime/StandInJournal.h"

void MapRenderer::SetView(const RenderView&)
{
    StandInJournal::Note("MapRenderer::SetView");
}

void MapRenderer::AdvanceFrameStamp()
{
    ++frameStamp;
}

void MapRenderer::LatchFrameStamp()
{
    lastFrameStamp = frameStamp;
}

void MapRenderer::ResetVisibility()
{
    if (visibilityJob)
        visibilityJob->Wait();
    pvsMode = 0;
    eyeLeaf = -1;
}

void MapRenderer::Visibility(const RenderView&) {}

void MapRenderer::CollectPoly(int32_t, const Geom::Vec3&, const Geom::Frustum&) {}

void MapRenderer::CollectVisibleActors() {}

void MapRenderer::FinalizePVSPlain() {}

void MapRenderer::FinalizePVSRefined() {}

void MapRenderer::FinalizePVSDynamic() {}
