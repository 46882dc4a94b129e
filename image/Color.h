#pragma once
// Image::Color and Image::PackedColor: the colour value types of the engine,
// and the conversions that work on one colour.
//
// Color is four bytes r, g, b, a in that order; PackedColor is the 32-bit
// word 0xAARRGGBB, a Bitmap pixel (bytes B, G, R, A in memory).
//
// Float-to-byte conversions round half away from zero (add 0.5, or subtract
// it for a negative value, then truncate) and clamp to 0..255 where stated.
// Conversions named From... set r, g, b and leave alpha alone unless they
// say otherwise. YCbCrToRgb reads the module's tables (image/ColorTables.h),
// so it needs Image::Init; the others need nothing.
#include <cstdint>

namespace Image {

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color() = default;
    constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) : r(red), g(green), b(blue), a(alpha) {}

    // Hexadecimal digits of the text (other characters skipped, the last eight
    // kept); up to six digits take defaultAlpha, clamped to 0..255. A null text
    // is white, an empty one black, both with that alpha.
    static Color FromHexString(const char* text, int32_t defaultAlpha);

    void SetRgbFloat(float red, float green, float blue);        // each clamped to 0..1
    void FromHsv(float hue, float saturation, float value);      // hue in degrees, clamped to 0..360
    void ToHsv(float& hue, float& saturation, float& value) const;
    void FromHsl(float hue, float saturation, float lightness);
    void ToHsl(float& hue, float& saturation, float& lightness) const;

    // ITU-R BT.601 full range (JFIF), 16.16 fixed point; components 0..255.
    void FromYCbCr(int32_t y, int32_t cb, int32_t cr);            // arithmetic; alpha becomes 255
    void YCbCrToRgb(int32_t y, int32_t cb, int32_t cr);           // through the tables
    void RgbToYCbCr(uint8_t& y, uint8_t& cb, uint8_t& cr) const;  // rounded
    void ToYCbCrFixed(int32_t& y, int32_t& cb, int32_t& cr) const;  // unrounded, 16.16

    // Lossless YCoCg-R; co and cg carry an offset of 256, so they are 1..511.
    void FromYCoCg(int32_t y, int32_t co, int32_t cg);
    void ToYCoCg(int16_t& y, int16_t& co, int16_t& cg) const;

    // RGBM of an HDR colour divided by range: the multiplier goes to alpha.
    void EncodeRgbm(float red, float green, float blue, float range);

    bool operator==(const Color&) const = default;
};

static_assert(sizeof(Color) == 4);

struct PackedColor {
    uint32_t packed = 0;                                          // (a << 24) | (r << 16) | (g << 8) | b

    constexpr PackedColor() = default;
    constexpr explicit PackedColor(uint32_t word) : packed(word) {}
    constexpr PackedColor(Color c)
        : packed(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b))
    {
    }

    bool operator==(const PackedColor&) const = default;
};

static_assert(sizeof(PackedColor) == 4);

// table[i] = (i * (1/255 as a float)) raised to gamma.
void BuildGammaTable(float table[256], float gamma);

// core/reflect/TypeName.h finds these by argument-dependent look-up.
inline const char* ReflectedTypeName(const Color*) { return "Image::Color"; }
inline const char* ReflectedTypeName(const PackedColor*) { return "Image::PackedColor"; }

}  // namespace Image
