#pragma once
// The image module's lookup tables: built once by Image::BuildTables and
// read-only afterwards, from any thread.
//
// A decoder composes an opaque pixel from possibly out-of-range channel values
// as red[r + 256] | green[g + 256] | opaqueBlue[b + 256]. The YCbCr tables hold
// the BT.601 full-range (JFIF) coefficients 1.402, 0.71414, 0.34414 and 1.772
// in 16.16 fixed point.
#include <cstdint>

namespace Image {

struct ColorTables {
    static constexpr int32_t kClampBias = 1024;                  // clamp[v + 1024], v in -1024..1023
    static constexpr int32_t kChannelBias = 256;                 // red[v + 256], v in -256..511

    uint8_t clamp[2048];                                         // v clamped to 0..255
    uint32_t red[768];                                           // clamp(v) << 16
    uint32_t green[768];                                         // clamp(v) << 8
    uint32_t blue[768];                                          // clamp(v)
    uint32_t opaqueBlue[768];                                    // clamp(v) | 0xFF000000
    int32_t crToRed[256];                                        // rounded 1.402 (Cr - 128)
    int32_t cbToBlue[256];                                       // rounded 1.772 (Cb - 128)
    int32_t crToGreen[256];                                      // -0.71414 (Cr - 128) in 16.16, rounding term included
    int32_t cbToGreen[256];                                      // -0.34414 (Cb - 128) in 16.16

    uint8_t Clamp(int32_t v) const { return clamp[v + kClampBias]; }   // v in -1024..1023
};

const ColorTables& GetColorTables();

}  // namespace Image
