// The models of a view. Until they come, sorting notes its call in the
// StandInJournal (so tests see each view's flags reach the frame) and the
// model passes draw nothing.
#include "engine/render/MapRenderer.h"
#include "engine/runtime/StandInJournal.h"

void MapRenderer::SortModels(const RenderView& view)
{
    StandInJournal::Note("MapRenderer::SortModels %d", int(view.flags));
}

void MapRenderer::RenderModels(const RenderView&, int32_t) {}
