#include "engine/resources/map/MapLightmapFilter.h"

#include <cstring>

#include "core/containers/StackArray.h"

namespace {

constexpr int32_t kLightmapTexelBytes = 4;
constexpr int32_t kLightmapScratchRowBytes = 8192;

using LightmapScratchRow = StackArray<uint8_t, kLightmapScratchRowBytes>;

inline int32_t PaethDistance(int32_t a) { return a < 0 ? -a : a; }

}  // namespace

uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t upLeft)
{
    const int32_t p = int32_t(left) + up - upLeft;
    const int32_t pa = PaethDistance(p - left);
    const int32_t pb = PaethDistance(p - up);
    const int32_t pc = PaethDistance(p - upLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

bool FilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer)
{
    const int32_t rowBytes = layer.width * kLightmapTexelBytes;
    LightmapScratchRow prev, cur;
    if (!prev.Resize(rowBytes) || !cur.SetCount(rowBytes))
        return false;
    uint8_t* row = data + layer.offset;
    for (int32_t y = 0; y < layer.height; ++y, row += rowBytes) {
        std::memcpy(cur.items, row, size_t(rowBytes));
        for (int32_t i = 0; i < kLightmapTexelBytes; ++i)
            row[i] = uint8_t(cur[i] - prev[i]);
        for (int32_t i = kLightmapTexelBytes; i < rowBytes; ++i)
            row[i] = uint8_t(cur[i] - PaethPredictor(cur[i - 4], prev[i], prev[i - 4]));
        prev.Swap(cur);
    }
    return true;
}

bool UnfilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer)
{
    const int32_t rowBytes = layer.width * kLightmapTexelBytes;
    LightmapScratchRow prev;
    if (!prev.Resize(rowBytes))
        return false;
    uint8_t* row = data + layer.offset;
    for (int32_t y = 0; y < layer.height; ++y, row += rowBytes) {
        for (int32_t i = 0; i < kLightmapTexelBytes; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (int32_t i = kLightmapTexelBytes; i < rowBytes; ++i)
            row[i] = uint8_t(row[i] + PaethPredictor(row[i - 4], prev[i], prev[i - 4]));
        std::memcpy(prev.items, row, size_t(rowBytes));
    }
    return true;
}
