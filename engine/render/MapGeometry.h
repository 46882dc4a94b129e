#pragma once
// The map's geometry on the render device: the 48-byte vertex every map
// vertex buffer holds, its vertex format, the normalised-short packing of
// its normals and tangents, and the record of one map vertex buffer with
// its index buffer.
//
// Vertex layout (byte offsets): "pos" 3 floats at 0, "color" 4 normalised
// unsigned bytes at 12, "uv" and "uv2" 2 floats each at 16 and 24, "tang"
// 4 normalised shorts at 32 (xyz and the handedness), "norm" 3 normalised
// shorts at 40 and a fourth short, always 0, at 46.
#include <cstddef>
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/object/RefCounted.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class VertexFormat;

struct MapVertex {
    Geom::Vec3 position;
    uint32_t color;                              // the packed vertex's four bytes, in memory order
    Geom::Vec2 uv;
    Geom::Vec2 uv2;                              // the lightmap uv
    int16_t tangent[4];
    int16_t normal[4];                           // the fourth is 0
};
static_assert(sizeof(MapVertex) == 48);
static_assert(offsetof(MapVertex, color) == 12 && offsetof(MapVertex, uv) == 16 && offsetof(MapVertex, uv2) == 24 &&
              offsetof(MapVertex, tangent) == 32 && offsetof(MapVertex, normal) == 40);

// v x 32768 clamped to -32768..32767, then half a unit away from zero by the
// sign bit (so -0.0 is 0) and truncated: 1.0 -> 32767, -1.0 -> -32768,
// 0.5 -> 16384. NaN packs to 0.
int16_t PackMapShort(float v);
inline float UnpackMapShort(int16_t s) { return float(s) / 32768.0f; }

// The six attributes of MapVertex, stride 48.
void BuildMapVertexFormat(VertexFormat& format);

// One map vertex buffer on the device. A record keeps its number and
// firstVertex when a buffer could not be made; its polys then draw nothing.
struct MapBufferRecord {
    Ref<RenderVertexBuffer> vertexBuffer;
    Ref<RenderIndexBuffer> indexBuffer;          // 16-bit, relative to firstVertex, one contiguous range per poly
    int32_t firstVertex = 0;                     // the map-wide number of the buffer's first packed vertex
};
