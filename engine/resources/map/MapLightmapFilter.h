#pragma once
// The row filter of the stored lightmap layers: PNG filter type 4 (Paeth) on
// every row, 4 bytes per texel, neighbours outside the layer 0; arithmetic
// modulo 256. Both directions work in place without scratch rows, so they
// need no memory and cannot fail: the filter goes bottom up and right to
// left, so the neighbours it predicts from are still unfiltered; the inverse
// goes top down and left to right, so they are unfiltered already.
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

void FilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer);
void UnfilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer);
