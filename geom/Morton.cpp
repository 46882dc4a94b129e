#include "geom/Morton.h"

#include <cmath>

namespace Geom {

namespace {

constexpr int32_t kTableSize = 2048;  // 11 bits per look-up

constexpr uint64_t SpreadBits(uint32_t i)
{
    uint64_t spread = 0;
    for (int32_t k = 0; k < 11; ++k) {
        if (i & (1u << k))
            spread |= uint64_t(1) << (3 * k);
    }
    return spread;
}

struct MortonTable {
    uint64_t entries[kTableSize];
};

constexpr MortonTable BuildTable()
{
    MortonTable t{};
    for (uint32_t i = 0; i < kTableSize; ++i)
        t.entries[i] = SpreadBits(i);
    return t;
}

// Built at compile time so that keys are right even before Geom start-up;
// InitMortonTable rewrites the same values.
constinit MortonTable gTable = BuildTable();

// Round half away from zero (-0 gives 0), bias by 2^20. Values outside the
// int32 range (and NaN) take the x86 conversion result 0x80000000.
uint32_t BiasedCoordinate(float v)
{
    const float n = std::signbit(v) ? v - 0.5f : v + 0.5f;
    const int32_t i = (n > -2147483648.0f && n < 2147483648.0f) ? static_cast<int32_t>(n) : INT32_MIN;
    return static_cast<uint32_t>(i) + 0x100000u;
}

}  // namespace

void InitMortonTable()
{
    for (uint32_t i = 0; i < kTableSize; ++i)
        gTable.entries[i] = SpreadBits(i);
}

uint64_t MortonTableEntry(int32_t i)
{
    return gTable.entries[i];
}

uint64_t MortonCode3(const Vec3& p, float scale)
{
    const uint32_t ux = BiasedCoordinate(p.x * scale);
    const uint32_t uy = BiasedCoordinate(p.y * scale);
    const uint32_t uz = BiasedCoordinate(p.z * scale);
    const uint64_t* t = gTable.entries;
    const uint64_t high = 4 * t[(uz >> 11) & 0x3FF] + 2 * t[(uy >> 11) & 0x3FF] + t[(ux >> 11) & 0x3FF];
    return (high << 33) + 4 * t[uz & 0x7FF] + 2 * t[uy & 0x7FF] + t[ux & 0x7FF];
}

}  // namespace Geom
