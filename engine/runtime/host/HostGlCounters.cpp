/*
 * Brackets each frame: the shared running counts are zeroed at its start and copied at its end.
 */
#include "engine/runtime/host/HostGlCounters.h"

HostGlCounters::HostGlCounters() : saved_(GlCallCounting::Install()) {}

HostGlCounters::~HostGlCounters()
{
    GlCallCounting::Restore(saved_);
}

void HostGlCounters::BeginFrame()
{
    GlCallCounting::counts = GlCallCounts();
}

void HostGlCounters::EndFrame()
{
    frame_ = GlCallCounting::counts;
}
