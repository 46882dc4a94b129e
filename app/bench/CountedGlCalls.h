#pragma once
// Counts every call made through the engine's GL entry-point table while an
// instance lives, and the draw calls among them: each entry is wrapped in a
// shim that counts and forwards.
#include <cstdint>
#include <cstring>

#include "app/opengl/GlEntryPoints.h"

namespace GlBench {

inline int64_t callCount = 0;
inline int64_t drawCount = 0;

template <auto Member>
struct CountingShim;

template <typename R, typename... A, R (*GlEntryPoints::*Member)(A...)>
struct CountingShim<Member> {
    static inline R (*original)(A...) = nullptr;
    static inline bool draws = false;
    static R Call(A... args)
    {
        ++callCount;
        drawCount += draws;
        return original(args...);
    }
    static void Install(const char* name)
    {
        // glDrawBuffer(s) picks targets and draws nothing.
        draws = (std::strncmp(name, "glDraw", 6) == 0 && std::strncmp(name, "glDrawBuffer", 12) != 0) ||
                std::strncmp(name, "glMultiDraw", 11) == 0;
        original = gl.*Member;
        if (original)
            gl.*Member = &Call;
    }
};

#define ENGINE_GL_BENCH_COUNT_SHIM(ret, name, ...) GlBench::CountingShim<&GlEntryPoints::name>::Install(#name);
#define ENGINE_GL_BENCH_NO_SHIM(...)

}  // namespace GlBench

class CountedGlCalls {
public:
    CountedGlCalls() : saved_(gl)
    {
        GlBench::callCount = 0;
        GlBench::drawCount = 0;
        ENGINE_GL_ENTRY_POINTS(ENGINE_GL_BENCH_COUNT_SHIM, ENGINE_GL_BENCH_COUNT_SHIM, ENGINE_GL_BENCH_NO_SHIM,
                               ENGINE_GL_BENCH_COUNT_SHIM)
    }
    ~CountedGlCalls() { gl = saved_; }
    int64_t Count() const { return GlBench::callCount; }
    int64_t DrawCount() const { return GlBench::drawCount; }

private:
    GlEntryPoints saved_;
};
