// Image::Color: hexadecimal text, float channels, HSV and HSL.
#include "image/Color.h"

#include <algorithm>
#include <cmath>

#include "core/text/HexDigit.h"
#include "image/ColorRounding.h"

namespace Image {

namespace {

Color ColorFromWord(uint32_t word)
{
    // Each cast keeps the low eight bits of the shifted word: 0x80FF4000 gives r 255, g 64, b 0
    // and a 128.
    return Color(uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24));
}

// The hue shared by HSV and HSL, in degrees 0..360, from channels in 0..1.
float HueOf(float r, float g, float b, float max, float min)
{
    // Greys have no hue; returning here also avoids dividing by a zero range.
    if (max == min)
        return 0.0f;
    // The largest channel sets a base of 0, 120 or 240 degrees, and the difference of the other
    // two moves the hue by up to 60 either way. On a tie both choices agree: yellow (1,1,0) is 60
    // from red and 120 - 60 from green.
    const float range = max - min;
    float hue;
    if (r == max)
        hue = std::fmod(60.0f * (g - b) / range, 360.0f);
    else if (g == max)
        hue = 60.0f * (b - r) / range + 120.0f;
    else
        hue = 60.0f * (r - g) / range + 240.0f;
    // Red with more blue than green comes out negative: (1, 0, 0.5) gives -30, which becomes 330.
    return hue < 0.0f ? hue + 360.0f : hue;
}

struct UnitChannels {
    float r, g, b, max, min;
};

// max and min are copies of the channel values, so HueOf can test them against r and g with exact
// equality.
UnitChannels UnitChannelsOf(const Color& c)
{
    const float r = c.r / 255.0f;
    const float g = c.g / 255.0f;
    const float b = c.b / 255.0f;
    return {r, g, b, std::max({r, g, b}), std::min({r, g, b})};
}

// The hue clamped to 0..360 in sixths of a turn; NaN, which has no sector to
// convert to, is taken as 0 as the byte rounding takes it.
float HueSectors(float hue)
{
    return hue > 0.0f ? std::min(hue, 360.0f) / 60.0f : 0.0f;
}

}  // namespace

Color Color::FromHexString(const char* text, int32_t defaultAlpha)
{
    const uint32_t alpha = uint32_t(std::clamp(defaultAlpha, 0, 255));
    if (!text)
        return Color(255, 255, 255, uint8_t(alpha));
    uint32_t value = 0;
    int32_t digits = 0;
    for (const char* p = text; *p; ++p) {
        const int32_t digit = HexDigitValue(*p);
        if (digit < 0)
            continue;
        // Older digits shift out at the top, so "123456789" ends as 0x23456789.
        value = value << 4 | uint32_t(digit);
        ++digits;
    }
    // Short text is not widened: "FFF" is 0x000FFF, so r 0, g 15, b 255. Seven digits already
    // reach the alpha byte and ignore the default: "1234567" has alpha 1.
    if (digits <= 6)
        value = (value & 0xFFFFFFu) | alpha << 24;
    return ColorFromWord(value);
}

void Color::SetRgbFloat(float red, float green, float blue)
{
    r = UnitToByte(red);
    g = UnitToByte(green);
    b = UnitToByte(blue);
}

void Color::FromHsv(float hue, float saturation, float value)
{
    const float h = HueSectors(hue);
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    const float v = std::clamp(value, 0.0f, 1.0f);
    // The sector number is 6 only for a hue of 360; the modulo below maps it to sector 0 with f =
    // 0, the same red as hue 0.
    const int32_t i = int32_t(h);
    const float f = h - float(i);
    // p is the lowest channel, q falls across the sector and t rises. Hue 90 at full saturation
    // and value has i = 1, f = 0.5 and q = 0.5, giving the bytes 128, 255, 0.
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - f * s);
    const float t = v * (1.0f - (1.0f - f) * s);
    switch (i % 6) {
    case 0: SetRgbFloat(v, t, p); break;
    case 1: SetRgbFloat(q, v, p); break;
    case 2: SetRgbFloat(p, v, t); break;
    case 3: SetRgbFloat(p, q, v); break;
    case 4: SetRgbFloat(t, p, v); break;
    default: SetRgbFloat(v, p, q); break;
    }
}

void Color::ToHsv(float& hue, float& saturation, float& value) const
{
    const UnitChannels u = UnitChannelsOf(*this);
    hue = HueOf(u.r, u.g, u.b, u.max, u.min);
    // Black would divide by zero, so its saturation is defined as 0.
    saturation = u.max == 0.0f ? 0.0f : 1.0f - u.min / u.max;
    value = u.max;
}

void Color::FromHsl(float hue, float saturation, float lightness)
{
    const float h = HueSectors(hue);
    const float s = std::clamp(saturation, 0.0f, 1.0f);
    const float l = std::clamp(lightness, 0.0f, 1.0f);
    // c is the spread between the largest and smallest channel, x the middle channel above the
    // smallest, and m the amount added to all three. Hue 120, saturation 1, lightness 0.75 gives c
    // = 0.5, x = 0, m = 0.5 and so (0.5, 1, 0.5).
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    const float m = l - c / 2.0f;
    float rgb[3];
    switch (int32_t(h) % 6) {
    case 0: rgb[0] = c, rgb[1] = x, rgb[2] = 0.0f; break;
    case 1: rgb[0] = x, rgb[1] = c, rgb[2] = 0.0f; break;
    case 2: rgb[0] = 0.0f, rgb[1] = c, rgb[2] = x; break;
    case 3: rgb[0] = 0.0f, rgb[1] = x, rgb[2] = c; break;
    case 4: rgb[0] = x, rgb[1] = 0.0f, rgb[2] = c; break;
    default: rgb[0] = c, rgb[1] = 0.0f, rgb[2] = x; break;
    }
    SetRgbFloat(m + rgb[0], m + rgb[1], m + rgb[2]);
}

void Color::ToHsl(float& hue, float& saturation, float& lightness) const
{
    const UnitChannels u = UnitChannelsOf(*this);
    hue = HueOf(u.r, u.g, u.b, u.max, u.min);
    lightness = (u.max + u.min) / 2.0f;
    // The divisor reaches 0 at both black and white, so these ends are given saturation 0.
    saturation = (lightness == 0.0f || lightness >= 1.0f)
                     ? 0.0f
                     : (u.max - u.min) / (1.0f - std::fabs(2.0f * lightness - 1.0f));
}

}  // namespace Image
