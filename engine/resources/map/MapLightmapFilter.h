#pragma once
// The row filter of the stored lightmap layers: PNG filter type 4 (Paeth) on
// every row, 4 bytes per texel, neighbours outside the layer 0. Rows are
// filtered top to bottom; arithmetic is modulo 256. A row up to 2048 texels
// needs no heap (two 8192-byte scratch rows on the stack).
#include <cstdint>

// PNG's predictor: the neighbour nearest to left + up - upLeft; ties favour
// left, then up.
uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t upLeft);

// One page layer: width x height texels from byte offset on.
struct MapLightmapLayer {
    int32_t offset;
    int32_t width;
    int32_t height;
};

// In place; false (the layer unchanged) when a scratch row wider than the
// stack's cannot be had.
bool FilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer);
bool UnfilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer);   // the inverse
