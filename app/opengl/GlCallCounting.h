#pragma once
// GlCallCounting: counting shims over the engine's GL entry-point table, for
// benchmarks and test hosts. Install wraps every entry in a shim that counts
// the call into GlCallCounting::counts and forwards it; Restore puts the
// saved table back. One set of shims per process: install from one place at
// a time, on the GL thread.
//
// Kinds of call, decided once per entry by its name:
// - draws: glDrawArrays, glDrawElements, glDrawElementsInstanced and
//   glMultiDrawElements, each with its instances (1 a plain draw, the
//   instance count of an instanced one, the draw count of a multi-draw);
// - uploads: glBufferData, glBufferSubData, glTexImage2D, glTexSubImage2D
//   and the compressed texture pair, when they carry data (storage made
//   without data is no upload), with their bytes (texels: width x height x
//   the bytes of a pixel of their format and type, rows unpadded);
// - state: the calls that set pipeline state (capabilities, blending,
//   depth, stencil, masks, viewport and scissor, bindings, the program and
//   its uniforms, vertex attributes, texture parameters, pixel storage,
//   draw and read buffers, clear values);
// - everything else only counts as a call.
#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlTypes.h"

struct GlCallCounts {
    enum DrawKind { kDrawArrays, kDrawElements, kDrawElementsInstanced, kMultiDrawElements, kDrawKindCount };
    struct Draws {
        int64_t calls = 0;
        int64_t instances = 0;
    };

    int64_t calls = 0;                               // every call through the table
    std::array<Draws, kDrawKindCount> draws{};
    int64_t stateCalls = 0;
    int64_t uploads = 0;
    int64_t uploadBytes = 0;

    int64_t DrawCalls() const
    {
        int64_t total = 0;
        for (const Draws& kind : draws)
            total += kind.calls;
        return total;
    }
};

namespace GlCallCounting {

inline GlCallCounts counts;

enum class CallKind { kOther, kState, kDraw, kUpload };

inline bool StartsWith(const char* name, const char* prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

inline CallKind KindOf(const char* name)
{
    static const char* const kDraws[] = {"glDrawArrays", "glDrawElements", "glMultiDrawElements"};
    static const char* const kUploads[] = {"glBufferData", "glBufferSubData", "glTexImage2D", "glTexSubImage2D",
                                           "glCompressedTexImage2D", "glCompressedTexSubImage2D"};
    static const char* const kStatePrefixes[] = {
        "glEnable", "glDisable", "glBlend", "glDepthFunc", "glDepthMask", "glDepthRange", "glCullFace",
        "glFrontFace", "glColorMask", "glStencil", "glScissor", "glViewport", "glPolygonOffset", "glLineWidth",
        "glBindBuffer", "glBindFramebuffer", "glBindRenderbuffer", "glBindTexture", "glBindVertexArray",
        "glActiveTexture", "glUseProgram", "glUniform", "glVertexAttrib", "glTexParameter", "glPixelStore",
        "glDrawBuffers", "glReadBuffer", "glClearColor", "glClearDepth", "glClearStencil", "glHint",
        "glSampleCoverage"};
    for (const char* draw : kDraws)
        if (StartsWith(name, draw))
            return CallKind::kDraw;
    for (const char* upload : kUploads)
        if (std::strcmp(name, upload) == 0)
            return CallKind::kUpload;
    for (const char* prefix : kStatePrefixes)
        if (StartsWith(name, prefix))
            return CallKind::kState;
    return CallKind::kOther;
}

// Bytes of one pixel of an uncompressed upload's format and type.
inline int64_t PixelBytes(GLenum format, GLenum type)
{
    constexpr GLenum kHalfFloat = 0x140B;
    constexpr GLenum kPacked16[] = {0x8363, 0x8033, 0x8034};     // 5_6_5, 4_4_4_4, 5_5_5_1
    constexpr GLenum kUnsignedInt248 = 0x84FA;
    for (const GLenum packed : kPacked16)
        if (type == packed)
            return 2;
    if (type == kUnsignedInt248)
        return 4;
    int64_t components = 4;
    if (format == Gl::kRgb)
        components = 3;
    else if (format == Gl::kRg || format == Gl::kDepthStencil)
        components = 2;
    else if (format == Gl::kRed || format == Gl::kDepthComponent || format == 0x1906 || format == 0x1909)
        components = 1;                               // also GL_ALPHA and GL_LUMINANCE
    else if (format == 0x190A)
        components = 2;                               // GL_LUMINANCE_ALPHA
    const int64_t componentBytes = type == Gl::kFloat || type == Gl::kUnsignedInt ? 4
                                   : type == kHalfFloat || type == Gl::kUnsignedShort ? 2
                                                                                      : 1;
    return components * componentBytes;
}

template <typename... A>
void CountDraw(const char* name, A... args)
{
    const auto values = std::make_tuple(args...);
    GlCallCounts::Draws* kind = nullptr;
    int64_t instances = 1;
    if constexpr (sizeof...(A) == 5) {               // the instanced and the multi-draw: the count last
        instances = int64_t(std::get<4>(values));
        kind = &counts.draws[std::strcmp(name, "glMultiDrawElements") == 0 ? GlCallCounts::kMultiDrawElements
                                                                            : GlCallCounts::kDrawElementsInstanced];
    } else {
        kind = &counts.draws[std::strcmp(name, "glDrawArrays") == 0 ? GlCallCounts::kDrawArrays
                                                                     : GlCallCounts::kDrawElements];
    }
    ++kind->calls;
    kind->instances += instances;
}

template <typename... A>
void CountUpload(const char* name, A... args)
{
    const auto values = std::make_tuple(args...);
    int64_t bytes = -1;                              // -1: no data
    if constexpr (sizeof...(A) == 4) {               // glBufferData (size, data) or glBufferSubData (size, data)
        if (std::strcmp(name, "glBufferData") == 0) {
            if (std::get<2>(values))
                bytes = int64_t(std::get<1>(values));
        } else if (std::get<3>(values)) {
            bytes = int64_t(std::get<2>(values));
        }
    } else if constexpr (sizeof...(A) == 8) {        // glCompressedTexImage2D: imageSize, data
        if (std::get<7>(values))
            bytes = int64_t(std::get<6>(values));
    } else if constexpr (sizeof...(A) == 9) {        // glTexImage2D, glTexSubImage2D: the texels; the compressed sub-image
        if (std::get<8>(values)) {
            if (std::strcmp(name, "glCompressedTexSubImage2D") == 0)
                bytes = int64_t(std::get<7>(values));
            else if (std::strcmp(name, "glTexImage2D") == 0)
                bytes = int64_t(std::get<3>(values)) * int64_t(std::get<4>(values)) *
                        PixelBytes(GLenum(std::get<6>(values)), GLenum(std::get<7>(values)));
            else
                bytes = int64_t(std::get<4>(values)) * int64_t(std::get<5>(values)) *
                        PixelBytes(GLenum(std::get<6>(values)), GLenum(std::get<7>(values)));
        }
    }
    if (bytes < 0)
        return;
    ++counts.uploads;
    counts.uploadBytes += bytes;
}

template <auto Member>
struct Shim;

template <typename R, typename... A, R (*GlEntryPoints::*Member)(A...)>
struct Shim<Member> {
    static inline R (*original)(A...) = nullptr;
    static inline const char* name = nullptr;
    static inline CallKind kind = CallKind::kOther;
    static R Call(A... args)
    {
        ++counts.calls;
        if (kind == CallKind::kState)
            ++counts.stateCalls;
        else if (kind == CallKind::kDraw)
            CountDraw(name, args...);
        else if (kind == CallKind::kUpload)
            CountUpload(name, args...);
        return original(args...);
    }
    static void Install(const char* entryName)
    {
        name = entryName;
        kind = KindOf(entryName);
        original = gl.*Member;
        if (original)
            gl.*Member = &Call;
    }
};

#define ENGINE_GL_COUNTING_SHIM(ret, name, ...) GlCallCounting::Shim<&GlEntryPoints::name>::Install(#name);
#define ENGINE_GL_COUNTING_NO_SHIM(...)

// The counts zeroed and every entry of the table wrapped; the table as it
// was returned, for Restore.
inline GlEntryPoints Install()
{
    const GlEntryPoints saved = gl;
    counts = GlCallCounts();
    ENGINE_GL_ENTRY_POINTS(ENGINE_GL_COUNTING_SHIM, ENGINE_GL_COUNTING_SHIM, ENGINE_GL_COUNTING_NO_SHIM,
                           ENGINE_GL_COUNTING_SHIM)
    return saved;
}

#undef ENGINE_GL_COUNTING_SHIM
#undef ENGINE_GL_COUNTING_NO_SHIM

inline void Restore(const GlEntryPoints& saved)
{
    gl = saved;
}

}  // namespace GlCallCounting
