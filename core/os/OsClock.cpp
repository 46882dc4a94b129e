/*
 * Reads the monotonic clock in nanoseconds and divides it down to ticks or milliseconds.
 */
#include "core/os/OsClock.h"

#include <time.h>

namespace OsClock {

namespace {

uint64_t Nanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

}  // namespace

uint64_t Ticks() { return Nanoseconds() / (1000000000u / kTickFrequency); }
// Wraps to 0 after 2^32 ms, about 49.7 days.
uint32_t Milliseconds() { return uint32_t(Nanoseconds() / 1000000u); }

}  // namespace OsClock
