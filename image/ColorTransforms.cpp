// Image::Color: YCbCr, YCoCg-R, RGBM and the gamma table. Right shifts of
// negative values are arithmetic (C++20).
#include <algorithm>
#include <cmath>

#include "image/Color.h"
#include "image/ColorRounding.h"
#include "image/ColorTables.h"

namespace Image {

namespace {

uint8_t ClampYuvChannel(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

void Color::FromYCbCr(int32_t y, int32_t cb, int32_t cr)
{
    // Brings y to the 16.16 scale of the chroma products. Values past the byte range are expected:
    // y 128 with cr 255 gives red 306, clamped to 255.
    const int32_t luma = y * 65536;
    r = ClampYuvChannel((luma + 91881 * (cr - 128) + 32768) >> 16);
    g = ClampYuvChannel((luma - 46802 * (cr - 128) - 22554 * (cb - 128)) >> 16);
    b = ClampYuvChannel((luma + 116130 * (cb - 128) + 32768) >> 16);
    a = 255;
}

void Color::YCbCrToRgb(int32_t y, int32_t cb, int32_t cr)
{
    const ColorTables& t = GetColorTables();
    // cb and cr index the tables directly and must be 0..255. With y in that range too, the sums
    // stay well inside the clamp table. Alpha is left alone.
    r = t.Clamp(y + t.crToRed[cr]);
    g = t.Clamp(y + ((t.crToGreen[cr] + t.cbToGreen[cb]) >> 16));
    b = t.Clamp(y + t.cbToBlue[cb]);
}

void Color::RgbToYCbCr(uint8_t& y, uint8_t& cb, uint8_t& cr) const
{
    // The three weights add up to 65536, so white gives exactly 255.
    y = ClampYuvChannel((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    // 0x808000 is the offset 128 plus one half in 16.16. Pure blue reaches 256, hence the upper
    // limit; the lowest result is 1, so no lower one is needed.
    cb = uint8_t(std::min((32768 * b - 21712 * g - 11056 * r + 0x808000) >> 16, 255));
    cr = uint8_t(std::min((32768 * r - 27440 * g - 5328 * b + 0x808000) >> 16, 255));
}

void Color::ToYCbCrFixed(int32_t& y, int32_t& cb, int32_t& cr) const
{
    y = 19595 * r + 38470 * g + 7471 * b;
    cb = 32768 * b - 21712 * g - 11056 * r + 0x800000;
    cr = 32768 * r - 27440 * g - 5328 * b + 0x800000;
}

void Color::FromYCoCg(int32_t y, int32_t co, int32_t cg)
{
    const int32_t orange = co - 256;
    const int32_t green = cg - 256;
    // Undoes the steps of ToYCoCg in reverse order. Using the same shifts recovers the bit each
    // one drops, which makes the round trip exact.
    const int32_t t = y - (green >> 1);
    const int32_t blue = t - (orange >> 1);
    g = ClampYuvChannel(t + green);
    b = ClampYuvChannel(blue);
    r = ClampYuvChannel(blue + orange);
}

void Color::ToYCoCg(int16_t& y, int16_t& co, int16_t& cg) const
{
    // For r 200, g 100, b 50: orange is 150, t is 125, green is -25 and y is 125 - 13 = 112, as
    // the shift rounds down. Stored co is 406 and cg 231.
    const int32_t orange = int32_t(r) - b;
    const int32_t t = b + (orange >> 1);
    const int32_t green = int32_t(g) - t;
    co = int16_t(orange + 256);
    cg = int16_t(green + 256);
    y = int16_t(t + (green >> 1));
}

void Color::EncodeRgbm(float red, float green, float blue, float range)
{
    float channels[3] = {red / range, green / range, blue / range};
    // The small floor keeps the multiplier above zero, so black divides cleanly and gets alpha 1.
    float m = std::max({channels[0], channels[1], channels[2], 0.000001f});
    // Colours beyond the range are scaled down as a whole, which keeps their channel ratios where
    // clipping each channel would not.
    if (m > 1.0f) {
        for (float& c : channels)
            c /= m;
        m = 1.0f;
    }
    // Rounding up to a multiple of 1/255 lets alpha hold the multiplier and keeps it no smaller
    // than m, so channels stay within a byte. For m = 0.5 alpha is 128 and the largest channel is
    // stored as 254.
    const float multiplier = std::ceil(m * 255.0f) / 255.0f;
    a = RoundToByte(multiplier * 255.0f);
    r = RoundToByte(channels[0] * 255.0f / multiplier);
    g = RoundToByte(channels[1] * 255.0f / multiplier);
    b = RoundToByte(channels[2] * 255.0f / multiplier);
}

void BuildGammaTable(float table[256], float gamma)
{
    const float step = 1.0f / 255.0f;
    for (int32_t i = 0; i < 256; ++i)
        table[i] = std::pow(float(i) * step, gamma);
}

}  // namespace Image
