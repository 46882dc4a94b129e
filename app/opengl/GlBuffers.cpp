/*
 * Creates and deletes the GL buffer names that vertex and index buffers own; both destructors
 * release their links before the name goes.
 */
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlResources.h"

namespace {

constexpr GLenum kGlBufferUsages[3] = {Gl::kStaticDraw, Gl::kDynamicDraw, Gl::kStreamDraw};

}  // namespace

bool GlBufferStorage::Generate(int32_t elementCount, int32_t bytesPerElement, int32_t usageIndex)
{
    count = elementCount;
    elementSize = bytesPerElement;
    // An index outside 0 to 2 falls back to static draw.
    usage = kGlBufferUsages[usageIndex >= 0 && usageIndex < 3 ? usageIndex : 0];
    gl.glGenBuffers(1, &name);
    return name != 0;
}

void GlBufferStorage::Delete()
{
    if (name)
        gl.glDeleteBuffers(1, &name);
    // Zeroed so that a second Delete skips the GL call.
    name = 0;
    allocated = false;
}

GlVertexBuffer::~GlVertexBuffer()
{
    ReleaseLinks();
    storage_.Delete();
}

GlIndexBuffer::~GlIndexBuffer()
{
    ReleaseLinks();
    storage_.Delete();
}
