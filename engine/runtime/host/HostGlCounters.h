#pragma once
// HostGlCounters: the GL calls of each host frame, counted by the counting
// shims over the entry-point table (app/opengl/GlCallCounting.h): draw
// calls by kind with their instances, state calls, uploads and their bytes.
// While it lives the shims are installed; the host starts each frame's
// count from zero (HeadlessHost::RunFrame) and keeps the last whole frame's.
// One at a time.
#include "app/opengl/GlCallCounting.h"

class HostGlCounters {
public:
    HostGlCounters();                                // the shims installed
    ~HostGlCounters();                               // the table as it was
    HostGlCounters(const HostGlCounters&) = delete;
    HostGlCounters& operator=(const HostGlCounters&) = delete;

    void BeginFrame();                               // the running count zeroed
    void EndFrame();                                 // the running count becomes the frame's
    const GlCallCounts& Frame() const { return frame_; }       // the last whole frame's
    const GlCallCounts& Running() const { return GlCallCounting::counts; }  // since BeginFrame

private:
    GlEntryPoints saved_;
    GlCallCounts frame_;
};
