#pragma once
// Stream form and hash shared by the double-precision types: each component
// is 8 raw bytes (IEEE double, little-endian), one stream call per component.
#include <cstdint>

class Stream;

namespace Geom {

// Success only when every call moved exactly 8 bytes; at the first failure the
// components read so far keep their new values and the rest are unchanged.
bool ReadDoubles(Stream& stream, double* components, int32_t count);
bool WriteDoubles(Stream& stream, const double* components, int32_t count);
// HashBytes (seed 0) over the components' patterns, -0 read as +0 so that
// values equal by comparison hash alike (NaNs keep their patterns).
uint32_t HashDoubles(const double* components, int32_t count);  // count at most 16

}  // namespace Geom
