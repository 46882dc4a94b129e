/*
 * Turns a primitive type and a vertex count into 16-bit indices that draw it as points, lines or
 * triangles, and describes the two vertex layouts. ImmediateIndexCount comes first, because its
 * result is the room that WriteImmediateIndices fills without checking; ImmediateDrawType gives
 * the type those indices are drawn with. The three switch on the same types and have to be changed
 * together. The functions keep no state.
 */
#include "app/render/ImmediateGeometry.h"

#include <cstddef>
#include <cstdint>

int32_t ImmediateIndexCount(int32_t primitiveType, int32_t vertexCount)
{
    // 64 bits because the product can pass the int32 range: a fan of 1,000,000,000 vertices would
    // take almost 3,000,000,000 indices.
    int64_t count;
    switch (primitiveType) {
    case Render::kPoints:
    case Render::kLines:
    case Render::kTriangles:
        return vertexCount;
    case Render::kLineStrip:
        count = 2 * int64_t(vertexCount) - 2;
        break;
    case Render::kTriangleStrip:
    case Render::kTriangleFan:
        count = 3 * (int64_t(vertexCount) - 2);
        break;
    default:
        return -1;
    }
    // No storage holds more than INT32_MAX indices, so a larger count just never fits.
    return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// Types that need no conversion, and unknown ones, come back unchanged.
int32_t ImmediateDrawType(int32_t primitiveType)
{
    if (primitiveType == Render::kLineStrip)
        return Render::kLines;
    if (primitiveType == Render::kTriangleStrip || primitiveType == Render::kTriangleFan)
        return Render::kTriangles;
    return primitiveType;
}

// Too few vertices for a single line or triangle write nothing, in step with a count of 0 from
// ImmediateIndexCount.
void WriteImmediateIndices(int32_t primitiveType, int32_t vertexCount, uint16_t first, uint16_t* out)
{
    const uint32_t b = first;
    switch (primitiveType) {
    case Render::kLineStrip:
        for (int32_t k = 0; k + 1 < vertexCount; ++k) {
            *out++ = uint16_t(b + uint32_t(k));
            *out++ = uint16_t(b + uint32_t(k) + 1);
        }
        break;
    case Render::kTriangleStrip: {
        // v moves on by two after each even triangle, and the odd ones reach back by one. Five
        // vertices from 10 give (10, 11, 12), (12, 11, 13), (12, 13, 14).
        uint32_t v = b;
        for (int32_t t = 0; t + 2 < vertexCount; ++t) {
            if (t % 2 == 0) {
                *out++ = uint16_t(v);
                *out++ = uint16_t(v + 1);
                *out++ = uint16_t(v + 2);
                v += 2;
            } else {
                *out++ = uint16_t(v);
                *out++ = uint16_t(v - 1);
                *out++ = uint16_t(v + 1);
            }
        }
        break;
    }
    case Render::kTriangleFan:
        // Each triangle shares the first vertex: four vertices from 10 give (10, 11, 12) and (10,
        // 12, 13).
        for (int32_t k = 1; k + 1 < vertexCount; ++k) {
            *out++ = uint16_t(b);
            *out++ = uint16_t(b + uint32_t(k));
            *out++ = uint16_t(b + uint32_t(k) + 1);
        }
        break;
    default:
        for (int32_t k = 0; k < vertexCount; ++k)
            *out++ = uint16_t(b + uint32_t(k));
        break;
    }
}

namespace {

// Rounded half away from zero and clamped; negatives and NaN pack as 0. Only
// positive values reach the conversion, whose truncation is the rounding
// (no call to trunc, which is a library call without SSE4.1).
uint16_t PackUnorm16(float value)
{
    // Adding a half turns truncation into rounding: 0.5 gives 32767.5 + 0.5 = 32768.
    const float rounded = value * 65535.0f + 0.5f;
    // Negated so that NaN, which fails any comparison, lands here too.
    if (!(rounded >= 1.0f))
        return 0;
    // The upper bound is tested before the conversion, since converting a float outside the
    // integer's range is undefined. An input of 1.0 gives 65535.5 and is caught here.
    return rounded >= 65535.0f ? uint16_t(65535) : uint16_t(int32_t(rounded));
}

}  // namespace

Unorm16x2 PackUnorm16x2(float u, float v)
{
    return {PackUnorm16(u), PackUnorm16(v)};
}

VertexFormat PosColorUv2VertexFormat()
{
    VertexFormat format;
    *format.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 3, int32_t(offsetof(PosColorUv2Vertex, x))};
    *format.AddAttribute("color") =
        VertexAttribute{Render::kAttribNormUnsignedByte, 4, int32_t(offsetof(PosColorUv2Vertex, color))};
    *format.AddAttribute("uv") = VertexAttribute{Render::kAttribFloat, 2, int32_t(offsetof(PosColorUv2Vertex, u))};
    *format.AddAttribute("uv2") = VertexAttribute{Render::kAttribFloat, 2, int32_t(offsetof(PosColorUv2Vertex, u2))};
    // BeginPrimitive compares the caller's vertex size with this stride, so it has to be the size
    // of the struct that callers fill in.
    format.SetStride(int32_t(sizeof(PosColorUv2Vertex)));
    return format;
}

// Here the texture coordinates are normalised shorts, which the GPU turns back into 0 .. 1; they
// have to be written through PackUnorm16x2 rather than as floats.
VertexFormat PosColorUvVertexFormat()
{
    VertexFormat format;
    *format.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 3, int32_t(offsetof(PosColorUvVertex, x))};
    *format.AddAttribute("color") =
        VertexAttribute{Render::kAttribNormUnsignedByte, 4, int32_t(offsetof(PosColorUvVertex, color))};
    *format.AddAttribute("uv") =
        VertexAttribute{Render::kAttribNormUnsignedShort, 2, int32_t(offsetof(PosColorUvVertex, u))};
    format.SetStride(int32_t(sizeof(PosColorUvVertex)));
    return format;
}
