#pragma once
// Counts every call made through the engine's GL entry-point table while an
// instance lives, and the draw calls among them (GlCallCounting's shims).
#include <cstdint>

#include "app/opengl/GlCallCounting.h"

class CountedGlCalls {
public:
    CountedGlCalls() : saved_(GlCallCounting::Install()) {}
    ~CountedGlCalls() { GlCallCounting::Restore(saved_); }
    CountedGlCalls(const CountedGlCalls&) = delete;
    CountedGlCalls& operator=(const CountedGlCalls&) = delete;
    int64_t Count() const { return GlCallCounting::counts.calls; }
    int64_t DrawCount() const { return GlCallCounting::counts.DrawCalls(); }

private:
    GlEntryPoints saved_;
};
