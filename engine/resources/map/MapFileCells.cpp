// MapFile's lightmap cells at run time: the queue of cells to re-light, the
// page rects to re-upload, the rebuild of a cell from its baked texels and
// its lights' scaled contributions, and the sampling of a page.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/system/Profiler.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kCellTexelBytes = 4;

// byte x scale rounded half away from zero, within 0..255 (a NaN scale gives 0).
uint32_t ScaleCellByte(uint32_t byte, float scale)
{
    const float scaled = float(byte) * scale;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return uint32_t(scaled + 0.5f);
}

// One light's contribution added to a cell's texels: layer 0 accumulates
// (each colour byte saturating), layer 1 keeps the strongest contribution,
// and with it layer 0's alpha.
void AddCellLight(uint32_t (&buffer)[2][kMapCellTexels], const uint32_t (&contribution)[2][kMapCellTexels],
                  float scale)
{
    for (int32_t t = 0; t < kMapCellTexels; ++t) {
        const uint32_t light0 = contribution[0][t];
        const uint32_t light1 = contribution[1][t];
        uint32_t scaled0[3];
        uint32_t scaled1[3];
        for (int32_t k = 0; k < 3; ++k) {
            scaled0[k] = ScaleCellByte(light0 >> (8 * k) & 0xFF, scale);
            scaled1[k] = ScaleCellByte(light1 >> (8 * k) & 0xFF, scale);
        }
        uint32_t& texel0 = buffer[0][t];
        uint32_t& texel1 = buffer[1][t];
        const uint32_t strongest = (texel1 & 0xFF) + (texel1 >> 8 & 0xFF) + (texel1 >> 16 & 0xFF);
        if (scaled1[0] + scaled1[1] + scaled1[2] > strongest) {
            texel1 = scaled1[0] | scaled1[1] << 8 | scaled1[2] << 16 | (light1 & 0xFF000000u);
            texel0 = (texel0 & 0x00FFFFFFu) | (light0 & 0xFF000000u);
        }
        uint32_t summed = texel0 & 0xFF000000u;
        for (int32_t k = 0; k < 3; ++k)
            summed |= std::min<uint32_t>((texel0 >> (8 * k) & 0xFF) + scaled0[k], 255) << (8 * k);
        texel0 = summed;
    }
}

float TexelChannel(const uint8_t* texel, int32_t byte)
{
    return float(texel[byte]) / 255.0f;
}

}  // namespace

void MapFile::MarkCellDirty(int32_t cell)
{
    MapLightmapCell& target = lightmapCells[cell];
    // Flagged only once queued, so that a failed append does not lose the cell for good.
    if (target.queued == 0 && dirtyCells.Add(cell) >= 0)
        target.queued = 1;
}

void MapFile::AddCellToRegion(int32_t cell)
{
    const MapLightmapCell& source = lightmapCells[cell];
    MapLightmapPage& page = lightmapPages[source.page];
    const int32_t cellsPerRow = page.width / kMapCellSize;
    page.region.Add(Rect(source.index % cellsPerRow * kMapCellSize, source.index / cellsPerRow * kMapCellSize,
                         kMapCellSize, kMapCellSize));
}

void MapFile::RebuildGlobalCell(int32_t cell)
{
    ProfileScope scope("MapFile::RebuildGlobalCell", 2);
    MapLightmapCell& target = lightmapCells[cell];
    uint32_t buffer[2][kMapCellTexels];
    std::memcpy(buffer, target.baseTexels, sizeof(buffer));
    for (int32_t i = 0; i < target.lightCount; ++i) {
        const MapCellLight& light = cellLights[int32_t(indices[target.firstLight + i])];
        AddCellLight(buffer, light.texels, lights[light.light].intensity);
    }
    const MapLightmapPage& page = lightmapPages[target.page];
    const int32_t cellsPerRow = page.width / kMapCellSize;
    const int32_t x0 = target.index % cellsPerRow * kMapCellSize;
    const int32_t y0 = target.index / cellsPerRow * kMapCellSize;
    // A page without a second layer has no bytes for it.
    const int32_t layers = page.layer1Size != 0 ? 2 : 1;
    for (int32_t layer = 0; layer < layers; ++layer) {
        const int32_t layerOffset = page.offset + layer * page.layer0Size;
        for (int32_t y = 0; y < kMapCellSize; ++y)
            for (int32_t x = 0; x < kMapCellSize; ++x)
                WriteTexel(layerOffset + ((y0 + y) * page.width + x0 + x) * kCellTexelBytes,
                           buffer[layer][y * kMapCellSize + x]);
    }
    target.queued = 0;
}

Geom::Vec4 MapFile::SampleLightmap(int32_t pageIndex, int32_t layer, const Geom::Vec2& uv) const
{
    const Geom::Vec4 none(0.0f, 0.0f, 0.0f, 0.0f);
    // Polys without a lightmap (page -1), pages not in lightmapData, absent
    // layers and coordinates without a value have nothing to read.
    if (pageIndex < 0 || pageIndex >= lightmapPages.count || layer < 0 || layer > 1 || std::isnan(uv.x) ||
        std::isnan(uv.y))
        return none;
    const MapLightmapPage& page = lightmapPages[pageIndex];
    const int32_t layerSize = layer == 0 ? page.layer0Size : page.layer1Size;
    if (page.kind != kMapLightmapPageStored || layerSize == 0 || page.width <= 0 || page.height <= 0)
        return none;
    // Beyond -1 and the size every texel clamps to the same edge, so the
    // coordinates are limited there first: the result is the same and the
    // conversion to an integer stays defined.
    const float fx = std::clamp(float(page.width) * uv.x, -1.0f, float(page.width));
    const float fy = std::clamp(float(page.height) * uv.y, -1.0f, float(page.height));
    const int32_t ix = int32_t(fx);
    const int32_t iy = int32_t(fy);
    const float wx = fx - float(ix);
    const float wy = fy - float(iy);
    const uint8_t* layerBytes = lightmapData.items + page.offset + layer * page.layer0Size;
    auto texel = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, page.width - 1);
        y = std::clamp(y, 0, page.height - 1);
        const uint8_t* bytes = layerBytes + (y * page.width + x) * kCellTexelBytes;
        return Geom::Vec4(TexelChannel(bytes, 2), TexelChannel(bytes, 1), TexelChannel(bytes, 0),
                          TexelChannel(bytes, 3));
    };
    const Geom::Vec4 top = texel(ix, iy) + (texel(ix + 1, iy) - texel(ix, iy)) * wx;
    const Geom::Vec4 bottom = texel(ix, iy + 1) + (texel(ix + 1, iy + 1) - texel(ix, iy + 1)) * wx;
    return top + (bottom - top) * wy;
}
