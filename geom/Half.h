#pragma once
// Half floats: IEEE 754 binary16 values (bit 15 sign, bits 10-14 exponent with
// bias 15, bits 0-9 mantissa) held in a 16-bit integer. The compressed audio
// codec stores some of its values this way.
//
// The pair is deliberately not a full IEEE conversion, because the codec's
// files rely on these exact rules: the encoder flushes anything below 2^-14 to
// a signed zero (it never produces subnormals), rounds the mantissa half up,
// and maps every NaN to 0x7FFF. The decoder is exact, and returns every NaN as
// the one quiet NaN 0x7FC00000.
#include <cstdint>

namespace Geom {

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

}  // namespace Geom
