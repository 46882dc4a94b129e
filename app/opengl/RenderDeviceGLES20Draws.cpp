// RenderDeviceGLES20: uniforms, draws and their statistics.
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/system/Log.h"

namespace {

// Primitive types 0..5: GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES,
// GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN (GL_LINE_LOOP, 2, has no type).
GLenum GlPrimitiveMode(int32_t type)
{
    static constexpr GLenum kModes[6] = {Gl::kPoints, Gl::kLines, Gl::kLineStrip, Gl::kTriangles, Gl::kTriangleStrip,
                                         Gl::kTriangleFan};
    // An unknown type draws as points, while AddPrimitiveStats counts nothing for it.
    return type >= 0 && type < 6 ? kModes[type] : Gl::kPoints;
}

const void* GlIndexOffset(int32_t first, int32_t indexSize)
{
    // Widening before the multiplication keeps large offsets from overflowing 32 bits where
    // pointers are wider. First 6 with 2-byte indices gives byte offset 12.
    return reinterpret_cast<const void*>(intptr_t(first) * indexSize);
}

}  // namespace

// Uniform sizes in bytes: int and float 4, vec2 8, vec3 12, vec4 16, mat2 16,
// mat3 36, mat4 64; arrays count times that.
bool RenderDeviceGLES20::SetUniformMat4Array(int32_t location, int32_t count, const float* values, bool transpose)
{
    // GL reports -1 for a uniform the program doesn't use, so a false result here can simply mean
    // that. The test precedes the statistics, so refused calls add no bytes.
    if (location < 0 || !values)
        return false;
    // The product is formed in 64 bits; three matrices add 192 bytes.
    stats_.bytesUploaded += uint64_t(64) * uint32_t(count);
    // The value goes to the program in use, so SetProgram must have selected the one the location
    // came from.
    gl.glUniformMatrix4fv(location, count, transpose ? Gl::kTrue : Gl::kFalse, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformMat3Array(int32_t location, int32_t count, const float* values, bool transpose)
{
    if (location < 0 || !values)
        return false;
    // Matrices are read tightly packed, nine floats each without padding to four per column.
    stats_.bytesUploaded += uint64_t(36) * uint32_t(count);
    gl.glUniformMatrix3fv(location, count, transpose ? Gl::kTrue : Gl::kFalse, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformMat2Array(int32_t location, int32_t count, const float* values, bool transpose)
{
    if (location < 0 || !values)
        return false;
    // Four floats per matrix, so two matrices add 32 bytes.
    stats_.bytesUploaded += uint64_t(16) * uint32_t(count);
    gl.glUniformMatrix2fv(location, count, transpose ? Gl::kTrue : Gl::kFalse, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformVec4Array(int32_t location, int32_t count, const float* values)
{
    if (location < 0 || !values)
        return false;
    // The count is in vectors, not floats: count 2 reads eight floats and adds 32 bytes.
    stats_.bytesUploaded += uint64_t(16) * uint32_t(count);
    gl.glUniform4fv(location, count, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformVec3Array(int32_t location, int32_t count, const float* values)
{
    if (location < 0 || !values)
        return false;
    // Vectors are packed at three floats each, so an array padded to four would be read wrongly.
    stats_.bytesUploaded += uint64_t(12) * uint32_t(count);
    gl.glUniform3fv(location, count, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformVec2Array(int32_t location, int32_t count, const float* values)
{
    if (location < 0 || !values)
        return false;
    stats_.bytesUploaded += uint64_t(8) * uint32_t(count);
    gl.glUniform2fv(location, count, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformFloatArray(int32_t location, int32_t count, const float* values)
{
    if (location < 0 || !values)
        return false;
    stats_.bytesUploaded += uint64_t(4) * uint32_t(count);
    gl.glUniform1fv(location, count, values);
    return true;
}

// Sampler arrays are set through this call too, as GL takes their texture units as integers.
bool RenderDeviceGLES20::SetUniformIntArray(int32_t location, int32_t count, const int32_t* values)
{
    if (location < 0 || !values)
        return false;
    stats_.bytesUploaded += uint64_t(4) * uint32_t(count);
    gl.glUniform1iv(location, count, values);
    return true;
}

bool RenderDeviceGLES20::SetUniformMat4(int32_t location, const float* values, bool transpose)
{
    // The single-value forms pass a count of one, so the location and null checks and the byte
    // count stay in the array forms.
    return SetUniformMat4Array(location, 1, values, transpose);
}

bool RenderDeviceGLES20::SetUniformMat3(int32_t location, const float* values, bool transpose)
{
    return SetUniformMat3Array(location, 1, values, transpose);
}

bool RenderDeviceGLES20::SetUniformMat2(int32_t location, const float* values, bool transpose)
{
    return SetUniformMat2Array(location, 1, values, transpose);
}

bool RenderDeviceGLES20::SetUniformVec4(int32_t location, const float* values)
{
    return SetUniformVec4Array(location, 1, values);
}

bool RenderDeviceGLES20::SetUniformVec3(int32_t location, const float* values)
{
    return SetUniformVec3Array(location, 1, values);
}

bool RenderDeviceGLES20::SetUniformVec2(int32_t location, const float* values)
{
    return SetUniformVec2Array(location, 1, values);
}

// The value comes by copy, so there is no pointer to check and the array form isn't needed.
bool RenderDeviceGLES20::SetUniformFloat(int32_t location, float value)
{
    if (location < 0)
        return false;
    stats_.bytesUploaded += 4;
    gl.glUniform1f(location, value);
    return true;
}

bool RenderDeviceGLES20::SetUniformInt(int32_t location, int32_t value)
{
    if (location < 0)
        return false;
    stats_.bytesUploaded += 4;
    // For a sampler the value is the unit index, as given to BindTexture, not a GL texture name.
    gl.glUniform1i(location, value);
    return true;
}

// Per draw of count vertices or indices, times the instances: points n, lines
// n / 2, line strip max(n - 1, 0), triangles n / 3, strip and fan max(n - 2, 0).
void RenderDeviceGLES20::AddPrimitiveStats(int32_t type, int32_t count, int32_t instances)
{
    // Strips shorter than one primitive would otherwise subtract from the totals: a triangle strip
    // of one vertex gives -1, clamped to 0.
    const auto atLeast0 = [](int32_t n) { return n > 0 ? n : 0; };
    switch (type) {
    case Render::kPoints: stats_.points += count * instances; break;
    // The division happens before the multiplication, so leftover vertices are dropped per
    // instance: 7 vertices in 3 instances give 3 * 3 = 9 lines, not 10.
    case Render::kLines: stats_.lines += count / 2 * instances; break;
    case Render::kLineStrip: stats_.lines += atLeast0(count - 1) * instances; break;
    case Render::kTriangles: stats_.triangles += count / 3 * instances; break;
    case Render::kTriangleStrip:
    // Each vertex after the second adds a triangle, so 6 vertices in 2 instances count 8.
    case Render::kTriangleFan: stats_.triangles += atLeast0(count - 2) * instances; break;
    default: break;
    }
}

bool RenderDeviceGLES20::DrawArrays(int32_t type, int32_t first, int32_t count)
{
    // Counted before the checks, so drawCalls includes attempts that are refused; primitives are
    // added only once the draw is ready.
    ++stats_.drawCalls;
    // BindAttributes brings the attribute arrays up to date here and fails without a program.
    if (!vertexBuffer_ || !BindAttributes())
        return false;
    AddPrimitiveStats(type, count, 1);
    gl.glDrawArrays(GlPrimitiveMode(type), first, count);
    return true;
}

// Shared precondition of the indexed draws: both buffers are bound, and then the attributes are
// matched. The order spares the matching work when there are no indices to draw.
bool RenderDeviceGLES20::PrepareIndexedDraw()
{
    return vertexBuffer_ && indexBuffer_ && BindAttributes();
}

bool RenderDeviceGLES20::DrawIndexed(int32_t type, int32_t first, int32_t count)
{
    ++stats_.drawCalls;
    if (!PrepareIndexedDraw())
        return false;
    AddPrimitiveStats(type, count, 1);
    GlBufferStorage& indices = indexBuffer_->Storage();
    // first counts indices, so it is scaled by the index size; GL reads it as an offset into the
    // bound index buffer.
    gl.glDrawElements(GlPrimitiveMode(type), count, indexBuffer_->GetIndexType(), GlIndexOffset(first, indices.elementSize));
    return true;
}

bool RenderDeviceGLES20::DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances)
{
    ++stats_.drawCalls;
    // The entry point is null where the context doesn't offer it, and calling it then would crash.
    if (!gl.glDrawElementsInstanced) {
        LogLine::Print("glDrawElementsInstanced not found! need OpenGL 3.1+");
        return false;
    }
    if (!PrepareIndexedDraw())
        return false;
    // The instance count multiplies the primitives, while the whole call stays one draw call in
    // the statistics.
    AddPrimitiveStats(type, count, instances);
    GlBufferStorage& indices = indexBuffer_->Storage();
    gl.glDrawElementsInstanced(GlPrimitiveMode(type), count, indexBuffer_->GetIndexType(),
                               GlIndexOffset(first, indices.elementSize), instances);
    return true;
}

// firsts and counts run in parallel, one entry per range, and each must hold drawCount entries.
bool RenderDeviceGLES20::MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t drawCount)
{
    // Each range counts as a draw call, even when a single GL call submits them all.
    stats_.drawCalls += drawCount;
    if (!PrepareIndexedDraw())
        return false;
    const int32_t indexSize = indexBuffer_->Storage().elementSize;
    // The primitives are counted once here, ahead of both submission paths, so neither adds them
    // again.
    for (int32_t i = 0; i < drawCount; ++i)
        AddPrimitiveStats(type, counts[i], 1);
    // One call where the context has it, the same primitives; a negative
    // count fails the whole call there, so such a list goes range by range.
    if (gl.glMultiDrawElements && drawCount > 1 && multiDrawOffsets_.SetCount(drawCount)) {
        // One negative count clears the flag for good, which sends the whole list to the loop at
        // the end.
        bool counted = true;
        for (int32_t i = 0; i < drawCount; ++i) {
            counted = counted && counts[i] >= 0;
            // GL wants byte offsets where firsts holds index positions: firsts 0 and 6 with 4-byte
            // indices become 0 and 24. The member array is reused between calls.
            multiDrawOffsets_[i] = GlIndexOffset(firsts[i], indexSize);
        }
        if (counted) {
            gl.glMultiDrawElements(GlPrimitiveMode(type), counts, indexBuffer_->GetIndexType(), multiDrawOffsets_.items,
                                   drawCount);
            return true;
        }
    }
    // Range by range, GL rejects a negative count for that draw alone, and the other ranges are
    // still drawn.
    for (int32_t i = 0; i < drawCount; ++i)
        gl.glDrawElements(GlPrimitiveMode(type), counts[i], indexBuffer_->GetIndexType(), GlIndexOffset(firsts[i], indexSize));
    return true;
}
