#pragma once
// The stream form and hash of every geometry record, float or double
// (vectors, planes, quaternions, boxes, matrices): each component is one raw
// little-endian transfer of its own size in member order, and -0 hashes as
// +0 so that records equal by comparison hash alike (NaNs keep their bits).
#include <cstdint>

class Stream;

namespace Geom {

// One Read call per component; stops at the first short or failed transfer,
// keeping the components already read (the rest are unchanged).
template <typename S>
bool ReadComponents(Stream& stream, S* components, int32_t count);
template <typename S>
bool WriteComponents(Stream& stream, const S* components, int32_t count);
template <typename S>
uint32_t HashComponents(const S* components, int32_t count);  // count at most 16

inline bool ReadFloats(Stream& stream, float* c, int32_t count) { return ReadComponents(stream, c, count); }
inline bool WriteFloats(Stream& stream, const float* c, int32_t count) { return WriteComponents(stream, c, count); }
inline uint32_t HashFloats(const float* c, int32_t count) { return HashComponents(c, count); }
inline bool ReadDoubles(Stream& stream, double* c, int32_t count) { return ReadComponents(stream, c, count); }
inline bool WriteDoubles(Stream& stream, const double* c, int32_t count) { return WriteComponents(stream, c, count); }
inline uint32_t HashDoubles(const double* c, int32_t count) { return HashComponents(c, count); }

}  // namespace Geom
