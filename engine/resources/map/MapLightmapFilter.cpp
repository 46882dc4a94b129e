#include "engine/resources/map/MapLightmapFilter.h"

namespace {

constexpr int32_t kLightmapTexelBytes = 4;

inline int32_t PaethDistance(int32_t a) { return a < 0 ? -a : a; }

// Row by row in place; prev is the row above as the predictor sees it
// (unfiltered), or null for the first row, whose neighbours above are 0 and
// so predict the left one.
void UnfilterLightmapRow(uint8_t* row, const uint8_t* prev, int32_t rowBytes)
{
    if (!prev) {
        for (int32_t i = kLightmapTexelBytes; i < rowBytes; ++i)
            row[i] = uint8_t(row[i] + row[i - kLightmapTexelBytes]);
        return;
    }
    for (int32_t i = 0; i < kLightmapTexelBytes; ++i)
        row[i] = uint8_t(row[i] + prev[i]);
    for (int32_t i = kLightmapTexelBytes; i < rowBytes; ++i)
        row[i] = uint8_t(row[i] + PaethPredictor(row[i - kLightmapTexelBytes], prev[i], prev[i - kLightmapTexelBytes]));
}

// Right to left, so that the left neighbour is still unfiltered when a byte is done.
void FilterLightmapRow(uint8_t* row, const uint8_t* prev, int32_t rowBytes)
{
    if (!prev) {
        for (int32_t i = rowBytes - 1; i >= kLightmapTexelBytes; --i)
            row[i] = uint8_t(row[i] - row[i - kLightmapTexelBytes]);
        return;
    }
    for (int32_t i = rowBytes - 1; i >= kLightmapTexelBytes; --i)
        row[i] = uint8_t(row[i] - PaethPredictor(row[i - kLightmapTexelBytes], prev[i], prev[i - kLightmapTexelBytes]));
    for (int32_t i = 0; i < kLightmapTexelBytes; ++i)
        row[i] = uint8_t(row[i] - prev[i]);
}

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

void FilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer)
{
    // Bottom up, so that the row above is still unfiltered when a row is done.
    const int32_t rowBytes = layer.width * kLightmapTexelBytes;
    uint8_t* first = data + layer.offset;
    for (int32_t y = layer.height - 1; y >= 0; --y)
        FilterLightmapRow(first + y * rowBytes, y > 0 ? first + (y - 1) * rowBytes : nullptr, rowBytes);
}

void UnfilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer)
{
    // Top down: the row above is unfiltered already.
    const int32_t rowBytes = layer.width * kLightmapTexelBytes;
    uint8_t* first = data + layer.offset;
    for (int32_t y = 0; y < layer.height; ++y)
        UnfilterLightmapRow(first + y * rowBytes, y > 0 ? first + (y - 1) * rowBytes : nullptr, rowBytes);
}
