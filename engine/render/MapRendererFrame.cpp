// The map render frame: the view, the frame stamp and the visibility state.
// The drawing comes with the frame's passes; until then SetView and
// RenderMap draw nothing and note their calls in the StandInJournal.
#include "engine/render/MapRenderer.h"
#include "engine/runtime/StandInJournal.h"

void MapRenderer::SetView(const RenderView&)
{
    StandInJournal::Note("MapRenderer::SetView");
}

void MapRenderer::RenderMap(const RenderView& view)
{
    StandInJournal::Note("MapRenderer::RenderMap %d", int(view.flags));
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
