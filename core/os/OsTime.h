#pragma once
// The operating system's calendar clock and time zone, in whole seconds since
// 1970-01-01 00:00:00 (universal time, leap seconds not counted). "Local
// seconds" count the same way on the wall clock of the current time zone.
#include <cstdint>

namespace OsTime {

int64_t UtcNow(int32_t& milliseconds);                          // and the millisecond within the second
bool UtcToLocal(int64_t utcSeconds, int64_t& localSeconds);     // false when the system cannot convert
bool LocalToUtc(int64_t localSeconds, int64_t& utcSeconds);     // an ambiguous wall time takes the system's pick

}  // namespace OsTime
