// The DCT basis, the JPEG quantisation tables and the coefficient scan orders
// of Mat8.
#include <cmath>
#include <cstring>

#include "geom/Mat8.h"

namespace Geom {

namespace {

// ITU-T T.81 Annex K, table K.1 (luminance), natural order.
constexpr uint8_t kLuminanceQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,
    12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,
    14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,
    24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
};

// ITU-T T.81 Annex K, table K.2 (chrominance), natural order.
constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
};

// Scan position of each natural index: the JPEG zigzag (T.81 Figure A.6).
constexpr uint8_t kZigzagScan[64] = {
     0,  1,  5,  6, 14, 15, 27, 28,
     2,  4,  7, 13, 16, 26, 29, 42,
     3,  8, 12, 17, 25, 30, 41, 43,
     9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};

// Scan position of each natural index in the radial order: by row^2 +
// column^2, ties by the smaller natural index. Low frequencies of both axes
// come first, which suits the image codec's nearly isotropic spectra.
constexpr uint8_t kRadialScan[64] = {
     0,  1,  4,  9, 15, 22, 33, 43,
     2,  3,  6, 11, 17, 26, 35, 45,
     5,  7,  8, 13, 20, 28, 37, 50,
    10, 12, 14, 19, 23, 31, 41, 52,
    16, 18, 21, 24, 30, 39, 48, 56,
    25, 27, 29, 32, 40, 46, 54, 59,
    34, 36, 38, 42, 49, 55, 58, 61,
    44, 47, 51, 53, 57, 60, 62, 63,
};

const uint8_t* ScanTable(int32_t zigzag) { return zigzag != 0 ? kZigzagScan : kRadialScan; }

}  // namespace

void Mat8::SetDctBasis()
{
    const float rowZero = 1.0f / std::sqrt(8.0f);
    for (int32_t j = 0; j < 8; ++j)
        At(0, j) = rowZero;
    for (int32_t i = 1; i < 8; ++i) {
        for (int32_t j = 0; j < 8; ++j) {
            int32_t k = (2 * j + 1) * i;
            float angle = float(k) * 3.1415927f * 0.0625f;   // k pi / 16, rounded as a float
            At(i, j) = float(std::cos(double(angle))) * 0.5f;  // sqrt(2/8)
        }
    }
}

void Mat8::SetQuantTable(int32_t quality, int32_t chrominance)
{
    int32_t q = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
    float scale = q <= 50 ? 50.0f / float(q) : float(100 - q) / 50.0f;
    const uint8_t* base = chrominance != 0 ? kChrominanceQuant : kLuminanceQuant;
    for (int32_t n = 0; n < 64; ++n) {
        float scaled = float(base[n]) * scale;
        float rounded = std::round(scaled);  // half away from zero
        rows[n / 8].v[n % 8] = rounded < 1.0f ? 1.0f : (rounded > 255.0f ? 255.0f : rounded);
    }
}

void Mat8::Permute(const void* natural, void* scanned, int32_t zigzag)
{
    const uint8_t* scan = ScanTable(zigzag);
    const uint8_t* in = static_cast<const uint8_t*>(natural);
    uint8_t* out = static_cast<uint8_t*>(scanned);
    for (int32_t n = 0; n < 64; ++n)
        std::memcpy(out + 4 * scan[n], in + 4 * n, 4);
}

void Mat8::Unpermute(const void* scanned, void* natural, int32_t zigzag)
{
    const uint8_t* scan = ScanTable(zigzag);
    const uint8_t* in = static_cast<const uint8_t*>(scanned);
    uint8_t* out = static_cast<uint8_t*>(natural);
    for (int32_t n = 0; n < 64; ++n)
        std::memcpy(out + 4 * n, in + 4 * scan[n], 4);
}

}  // namespace Geom
