// The companding tables shared by the reader and the writer.
#include <cmath>

#include "audio/kwl/KwlFile.h"

void KwlFile::BuildLogTable(int32_t codeBits, uint16_t flags, float* logTable)
{
    const int32_t half = (1 << codeBits) / 2;
    const float level = (flags & kKwlFlagFullScaleLevel) ? float(half) - 1.0f : float(half) - 0.5f;
    const float step = 1.0f / level;
    // Entry a holds ln(|a - half| / level), so the last one, a = half, is minus infinity; logTable
    // needs half + 1 entries.
    for (int32_t a = 0; a <= half; ++a)
        logTable[a] = std::log(std::fabs(float(a - half) * step));
}

void KwlFile::BuildDequantTable(int32_t codeBits, const float* logTable, float exponent, float* table)
{
    const int32_t half = (1 << codeBits) / 2;
    for (int32_t a = 0; a < half; ++a)
        table[a] = -std::exp(logTable[a] / exponent);
    table[half] = 0.0f;
    // Code 0 has no positive mirror: with 3 bits, codes 5 to 7 negate entries 3 to 1.
    for (int32_t k = 1; k < half; ++k)
        table[half + k] = -table[half - k];
}
