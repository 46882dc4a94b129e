#pragma once
// The stream form and hash shared by every float record (vectors, planes,
// quaternions, boxes, matrices): each component is one 4-byte transfer in
// member order, and -0 hashes as +0 so that equal records hash alike.
#include <cstdint>

class Stream;

namespace Geom {

// One Read call per component; stops at the first short or failed transfer,
// keeping the components already read.
bool ReadFloats(Stream& stream, float* components, int32_t count);
bool WriteFloats(Stream& stream, const float* components, int32_t count);
uint32_t HashFloats(const float* components, int32_t count);  // count at most 16

}  // namespace Geom
