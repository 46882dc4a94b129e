#pragma once
// The monotonic clock of the operating system.
#include <cstdint>

namespace OsClock {

constexpr uint64_t kTickFrequency = 10000000;    // ticks per second: 100 ns, as the Windows counter usually runs

uint64_t Ticks();                                // since an arbitrary fixed point
uint32_t Milliseconds();                         // the same clock in milliseconds, cut to 32 bits

}  // namespace OsClock
