// RenderDeviceGLES20: creating shaders, programs and buffers, and buffer contents.
#include <cstdint>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/system/Profiler.h"

namespace {

// Registers a fresh resource, makes its GL object and destroys it again when
// that fails (listeners see it leave); null then.
template <typename T>
T* RegisterGlResource(RenderResourceManager* registry, T* resource, bool (T::*create)())
{
    // Registration comes before creation, so a failed resource leaves by the same DestroyOrAbandon
    // path as a finished one.
    registry->Register(resource);
    if ((resource->*create)())
        return resource;
    resource->DestroyOrAbandon();
    return nullptr;
}

// GL sizes are signed pointer-sized: larger byte counts are refused.
bool FitsGlSize(uint64_t bytes)
{
    // The largest size accepted is 2147483647 bytes; one byte more is refused.
    return bytes <= uint64_t(INT32_MAX);
}

}  // namespace

RenderShader* RenderDeviceGLES20::CreateShader(int32_t stage)
{
    return RegisterGlResource(registry_.Get(), new GlShader(stage), &GlShader::Create);
}

RenderProgram* RenderDeviceGLES20::CreateProgram()
{
    return RegisterGlResource(registry_.Get(), new GlProgram(), &GlProgram::Create);
}

// The new buffer is left bound as the current vertex buffer, replacing the caller's, because the
// data call below works on the bound buffer.
RenderVertexBuffer* RenderDeviceGLES20::CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format)
{
    GlVertexBuffer* buffer = new GlVertexBuffer(format);
    registry_->Register(buffer);
    GlBufferStorage& storage = buffer->Storage();
    // The element size is the format's stride, so count means vertices from here on.
    if (!storage.Generate(count, format.GetStride(), usage)) {
        buffer->DestroyOrAbandon();
        return nullptr;
    }
    buffer->SetMemorySize(storage.ByteSize());
    SetVertexBuffer(buffer);
    // Null data over the full count makes GL allocate the storage with undefined contents; later
    // uploads then replace ranges of it.
    SetVertexBufferData(nullptr, 0, count);
    return buffer;
}

RenderIndexBuffer* RenderDeviceGLES20::CreateIndexBuffer(int32_t count, int32_t usage, bool indices32)
{
    GlIndexBuffer* buffer = new GlIndexBuffer();
    registry_->Register(buffer);
    GlBufferStorage& storage = buffer->Storage();
    // Indices take 4 or 2 bytes each, and this element size later turns index positions into byte
    // offsets in the draws.
    if (!storage.Generate(count, indices32 ? 4 : 2, usage)) {
        buffer->DestroyOrAbandon();
        return nullptr;
    }
    buffer->SetMemorySize(storage.ByteSize());
    // As with vertex buffers, the new buffer has to be bound before its storage is allocated, and
    // it stays bound.
    SetIndexBuffer(buffer);
    SetIndexBufferData(nullptr, 0, count);
    return buffer;
}

// Works on whatever buffer is bound to target, so storage must belong to that buffer. Positions
// and counts are in elements, not bytes.
bool RenderDeviceGLES20::SetBufferData(GlBufferStorage* storage, GLenum target, const void* data, int32_t first,
                                       int32_t count)
{
    // Subtracting first avoids the overflow that first + count could cause. With 100 elements and
    // first 90, a count of 10 passes and 11 is refused. Checking the whole size also bounds each
    // byte offset computed below.
    if (!storage || first < 0 || first >= storage->count || count <= 0 || count > storage->count - first ||
        !FitsGlSize(storage->ByteSize()))
        return false;
    const GLsizeiptr elementSize = storage->elementSize;
    stats_.bytesUploaded += uint64_t(count) * uint64_t(elementSize);
    // Existing storage is updated in place, leaving elements outside the range untouched.
    if (storage->allocated) {
        gl.glBufferSubData(target, first * elementSize, count * elementSize, data);
    } else {
        gl.glBufferData(target, count * elementSize, data, storage->usage);
        storage->allocated = true;
    }
    return true;
}

bool RenderDeviceGLES20::SetVertexBufferData(const void* data, int32_t first, int32_t count)
{
    ProfileScope scope("RenderDeviceGLES20::SetVertexBufferData");
    // With no buffer bound the storage is null, which SetBufferData refuses.
    return SetBufferData(vertexBuffer_ ? &vertexBuffer_->Storage() : nullptr, Gl::kArrayBuffer, data, first, count);
}

bool RenderDeviceGLES20::SetIndexBufferData(const void* data, int32_t first, int32_t count)
{
    ProfileScope scope("RenderDeviceGLES20::SetIndexBufferData");
    return SetBufferData(indexBuffer_ ? &indexBuffer_->Storage() : nullptr, Gl::kElementArrayBuffer, data, first,
                         count);
}

// Respecifying the store at the same size with null data lets the driver hand out fresh memory
// while pending draws finish with the old one. The contents are undefined until written again.
bool RenderDeviceGLES20::DiscardBufferData(GlBufferStorage* storage, GLenum target)
{
    if (!storage)
        return false;
    gl.glBufferData(target, GLsizeiptr(storage->ByteSize()), nullptr, storage->usage);
    storage->allocated = true;
    return true;
}

bool RenderDeviceGLES20::DiscardVertexBufferData()
{
    return DiscardBufferData(vertexBuffer_ ? &vertexBuffer_->Storage() : nullptr, Gl::kArrayBuffer);
}

bool RenderDeviceGLES20::DiscardIndexBufferData()
{
    return DiscardBufferData(indexBuffer_ ? &indexBuffer_->Storage() : nullptr, Gl::kElementArrayBuffer);
}

// The buffer and its storage come from the same pointer, so the null test on storage covers both.
// A real change of size loses the contents.
bool RenderDeviceGLES20::ResizeBuffer(RenderResource* buffer, GlBufferStorage* storage, GLenum target, int32_t count)
{
    if (!storage || count < 1 || !FitsGlSize(uint64_t(count) * uint64_t(storage->elementSize)))
        return false;
    // An unchanged count returns before GL is called, so the contents survive.
    if (count == storage->count)
        return true;
    // The count is stored first because the sizes below are read back from the storage. The GL
    // name stays the same, so applied attribute pointers remain valid.
    storage->count = count;
    gl.glBufferData(target, GLsizeiptr(storage->ByteSize()), nullptr, storage->usage);
    storage->allocated = true;
    buffer->SetMemorySize(storage->ByteSize());
    return true;
}

bool RenderDeviceGLES20::ResizeVertexBuffer(int32_t count)
{
    return ResizeBuffer(vertexBuffer_, vertexBuffer_ ? &vertexBuffer_->Storage() : nullptr, Gl::kArrayBuffer, count);
}

bool RenderDeviceGLES20::ResizeIndexBuffer(int32_t count)
{
    return ResizeBuffer(indexBuffer_, indexBuffer_ ? &indexBuffer_->Storage() : nullptr, Gl::kElementArrayBuffer,
                        count);
}
