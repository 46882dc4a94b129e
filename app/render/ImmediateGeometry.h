#pragma once
// The pure parts of immediate-mode drawing into a command buffer: the 16-bit
// indices a primitive of n vertices takes once strips and fans become plain
// lines and triangles, the two vertex layouts of the command buffers, and
// the packing of texture coordinates into normalised 16-bit pairs.
#include <cstddef>
#include <cstdint>

#include "app/render/VertexFormat.h"

// Vertex and index storage of one command buffer: indices are 16-bit and
// count from vertex 0 of the storage, so more vertices could not be reached.
inline constexpr int32_t kImmediateMaxVertices = 65536;
inline constexpr int32_t kImmediateMaxIndices = 3 * kImmediateMaxVertices;

// Indices a primitive of vertexCount vertices takes: a line strip 2n - 2,
// strips and fans 3(n - 2), the rest n; <= 0 when it draws nothing; -1 for a
// type above 5; INT32_MAX when it would pass the int32 range.
int32_t ImmediateIndexCount(int32_t primitiveType, int32_t vertexCount);
// The type the indices draw: a line strip becomes lines, strips and fans
// triangles.
int32_t ImmediateDrawType(int32_t primitiveType);
// Writes ImmediateIndexCount indices for vertices first .. first + n - 1:
// lines b, b+1, b+1, b+2 ...; strip triangles with the winding kept,
// (v, v+1, v+2) then (v, v-1, v+1) from v += 2; fans (b, b+k, b+k+1).
void WriteImmediateIndices(int32_t primitiveType, int32_t vertexCount, uint16_t first, uint16_t* out);

// Each value x 65535, rounded half away from zero, clamped to 0 .. 65535.
struct Unorm16x2 {
    uint16_t u, v;
};
Unorm16x2 PackUnorm16x2(float u, float v);

// The two layouts: "pos" 3 floats, "color" 4 normalised bytes r, g, b, a at
// 12, then "uv" and "uv2" as 2 floats at 16 and 24 (stride 32), or "uv" as 2
// normalised unsigned shorts at 16 (stride 20).
struct PosColorUv2Vertex {
    float x, y, z;
    uint8_t color[4];
    float u, v, u2, v2;
};
static_assert(sizeof(PosColorUv2Vertex) == 32 && offsetof(PosColorUv2Vertex, color) == 12 &&
              offsetof(PosColorUv2Vertex, u) == 16 && offsetof(PosColorUv2Vertex, u2) == 24);

struct PosColorUvVertex {
    float x, y, z;
    uint8_t color[4];
    uint16_t u, v;
};
static_assert(sizeof(PosColorUvVertex) == 20 && offsetof(PosColorUvVertex, color) == 12 &&
              offsetof(PosColorUvVertex, u) == 16);

VertexFormat PosColorUv2VertexFormat();
VertexFormat PosColorUvVertexFormat();
