#pragma once
// HostGlContext: the process's one headless GL context for the headless
// host, made at the first request and kept until Drop (a context costs
// about 2 s under an emulator). Always the 3.2 request: the renderer needs
// instanced draws, four colour attachments, depth textures and the
// fragment outputs the device binds on 3.2 only (llvmpipe answers with
// "4.5 (Core Profile)").
//
// Before libEGL loads, Mesa is pointed at llvmpipe: LIBGL_ALWAYS_SOFTWARE=1,
// GALLIUM_DRIVER=llvmpipe and LP_NUM_THREADS, each unless already set.
#include <cstdint>

#include "app/opengl/HeadlessGlContext.h"
#include "core/text/String.h"

namespace HostGlContext {

// The shared context, made current; null where none can be made, with
// failure "no OpenGL: " and the failing step (the same text every call).
HeadlessGlContext* Get(int32_t llvmpipeThreads, String& failure);
void Drop();
// glGetError of the driver: the device never queries errors, so the
// entry-point table has no entry for it. Null while no context exists.
using GetErrorEntry = uint32_t (*)();
GetErrorEntry GetError();
int32_t CreatedCount();                              // contexts made in this process so far                                         // destroys the context; the next Get makes a new one

}  // namespace HostGlContext
