/*
 * Fills the single ColorTables instance that GetColorTables hands out by reference. BuildTables
 * must run before the tables are used, since until then the static storage holds only zeros. The
 * clamp and chroma tables are computed independently of each other.
 */
#include "image/ColorTables.h"

#include <algorithm>
#include <cstdlib>

#include "image/Image.h"

namespace Image {

namespace {

ColorTables g_colorTables;

// sign(d) * ((factor * |d| + 0.5) >> 16): symmetric rounding about 128.
int32_t RoundedChromaTerm(int32_t factor, int32_t component)
{
    const int32_t d = component - 128;
    // 32768 is one half in 16.16. Shifting the magnitude avoids the downward rounding of a
    // negative shift: factor 116130 at component 0 gives 227, returned as -227.
    const int32_t magnitude = (factor * std::abs(d) + 32768) >> 16;
    return d < 0 ? -magnitude : magnitude;
}

void BuildClampTables(ColorTables& t)
{
    for (int32_t i = 0; i < 2048; ++i)
        t.clamp[i] = uint8_t(std::clamp(i - ColorTables::kClampBias, 0, 255));
    for (int32_t i = 0; i < 768; ++i) {
        const uint32_t c = uint32_t(std::clamp(i - ColorTables::kChannelBias, 0, 255));
        t.red[i] = c << 16;
        t.green[i] = c << 8;
        t.blue[i] = c;
        t.opaqueBlue[i] = c | 0xFF000000u;
    }
}

void BuildYCbCrTables(ColorTables& t)
{
    for (int32_t i = 0; i < 256; ++i) {
        t.crToRed[i] = RoundedChromaTerm(91881, i);
        t.cbToBlue[i] = RoundedChromaTerm(116130, i);
        // The rounding half sits in this table alone, because a green value adds one entry from
        // each table before a single shift.
        t.crToGreen[i] = 32768 - 46802 * (i - 128);
        t.cbToGreen[i] = -22554 * (i - 128);
    }
}

}  // namespace

const ColorTables& GetColorTables() { return g_colorTables; }

void BuildTables()
{
    BuildClampTables(g_colorTables);
    BuildYCbCrTables(g_colorTables);
}

}  // namespace Image
