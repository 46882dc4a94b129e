#include "engine/render/MapGeometry.h"

#include <algorithm>
#include <cmath>

#include "app/render/RenderTypes.h"
#include "app/render/VertexFormat.h"
#include "core/text/String.h"

static_assert(Render::kAttribFloat == 4 && Render::kAttribNormUnsignedByte == 6 && Render::kAttribNormShort == 7);

int16_t PackMapShort(float v)
{
    float x = v * 32768.0f;
    if (std::isnan(x))
        return 0;                                // would pass both clamps
    x = std::max(x, -32768.0f);
    x = std::min(x, 32767.0f);
    // The half is added in float before the truncation, so a value just
    // below a half-way point can round up: the packing is this sum, not
    // the nearest short.
    x = std::signbit(x) ? x - 0.5f : x + 0.5f;
    return int16_t(int32_t(x));
}

void BuildMapVertexFormat(VertexFormat& format)
{
    const auto add = [&format](const char* name, int32_t type, int32_t components, size_t offset) {
        if (VertexAttribute* attribute = format.AddAttribute(String(name)))
            *attribute = VertexAttribute{type, components, int32_t(offset)};
    };
    add("pos", Render::kAttribFloat, 3, offsetof(MapVertex, position));
    add("color", Render::kAttribNormUnsignedByte, 4, offsetof(MapVertex, color));
    add("uv", Render::kAttribFloat, 2, offsetof(MapVertex, uv));
    add("uv2", Render::kAttribFloat, 2, offsetof(MapVertex, uv2));
    add("tang", Render::kAttribNormShort, 4, offsetof(MapVertex, tangent));
    add("norm", Render::kAttribNormShort, 3, offsetof(MapVertex, normal));
    format.SetStride(int32_t(sizeof(MapVertex)));
}
