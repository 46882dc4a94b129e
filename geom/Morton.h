#pragma once
// 3D Morton (Z-order) keys: sorting by key groups points that are close in
// space. Bit 3k of a key is bit k of the biased x, 3k + 1 of y, 3k + 2 of z,
// for the 21 low bits of each coordinate rounded and biased by 2^20.
#include <cstdint>

#include "geom/Vec3.h"

namespace Geom {

void InitMortonTable();                          // fills the spread-bit table; Geom start-up calls it
uint64_t MortonCode3(const Vec3& p, float scale);
uint64_t MortonTableEntry(int32_t i);            // i (0 to 2047) with bit k moved to bit 3k

}  // namespace Geom
