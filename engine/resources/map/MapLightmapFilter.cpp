#include "engine/resources/map/MapLightmapFilter.h"

#include <emmintrin.h>

#include <cstring>

namespace {

constexpr int32_t kLightmapTexelBytes = 4;

// A texel's four bytes in the low four 16-bit lanes, and back.
inline __m128i LoadLightmapTexel(const uint8_t* at)
{
    int32_t bytes;
    std::memcpy(&bytes, at, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
}

inline void StoreLightmapTexel(uint8_t* at, __m128i lanes)
{
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes));
    std::memcpy(at, &bytes, 4);
}

inline __m128i AbsLanes(__m128i x)
{
    const __m128i sign = _mm_srai_epi16(x, 15);
    return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}

inline __m128i SelectLanes(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// PaethPredictor on the four bytes of a texel at once: with p = a + b - c,
// p - a = b - c, p - b = a - c and p - c = (b - c) + (a - c). The nearest
// wins, ties going to a, then b, as in PaethPredictor.
inline __m128i PaethPredictTexel(__m128i left, __m128i up, __m128i upLeft)
{
    const __m128i toLeft = _mm_sub_epi16(up, upLeft);
    const __m128i toUp = _mm_sub_epi16(left, upLeft);
    const __m128i distLeft = AbsLanes(toLeft);
    const __m128i distUp = AbsLanes(toUp);
    const __m128i distUpLeft = AbsLanes(_mm_add_epi16(toLeft, toUp));
    const __m128i nearest = _mm_min_epi16(distUpLeft, _mm_min_epi16(distLeft, distUp));
    return SelectLanes(_mm_cmpeq_epi16(nearest, distLeft), left,
                       SelectLanes(_mm_cmpeq_epi16(nearest, distUp), up, upLeft));
}

// One row; prev is the row above as the predictor sees it (unfiltered), or
// null for the first row (zeros). Bytes stay below 256 in their 16-bit lanes:
// a byte-wise add or subtract wraps the low byte and leaves the high one 0.
void UnfilterLightmapRow(uint8_t* row, const uint8_t* prev, int32_t width)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero, upLeft = zero;
    for (int32_t x = 0; x < width; ++x, row += kLightmapTexelBytes) {
        const __m128i up = prev ? LoadLightmapTexel(prev + x * kLightmapTexelBytes) : zero;
        left = _mm_add_epi8(LoadLightmapTexel(row), PaethPredictTexel(left, up, upLeft));
        StoreLightmapTexel(row, left);
        upLeft = up;
    }
}

void FilterLightmapRow(uint8_t* row, const uint8_t* prev, int32_t width)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero, upLeft = zero;
    for (int32_t x = 0; x < width; ++x, row += kLightmapTexelBytes) {
        const __m128i up = prev ? LoadLightmapTexel(prev + x * kLightmapTexelBytes) : zero;
        const __m128i texel = LoadLightmapTexel(row);
        StoreLightmapTexel(row, _mm_sub_epi8(texel, PaethPredictTexel(left, up, upLeft)));
        left = texel;
        upLeft = up;
    }
}

}  // namespace

uint8_t PaethPredictor(uint8_t left, uint8_t up, uint8_t upLeft)
{
    const int32_t p = int32_t(left) + up - upLeft;
    const int32_t pa = p > left ? p - left : left - p;
    const int32_t pb = p > up ? p - up : up - p;
    const int32_t pc = p > upLeft ? p - upLeft : upLeft - p;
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
        FilterLightmapRow(first + y * rowBytes, y > 0 ? first + (y - 1) * rowBytes : nullptr, layer.width);
}

void UnfilterLightmapLayer(uint8_t* data, const MapLightmapLayer& layer)
{
    // Top down: the row above is unfiltered already.
    const int32_t rowBytes = layer.width * kLightmapTexelBytes;
    uint8_t* first = data + layer.offset;
    for (int32_t y = 0; y < layer.height; ++y)
        UnfilterLightmapRow(first + y * rowBytes, y > 0 ? first + (y - 1) * rowBytes : nullptr, layer.width);
}
