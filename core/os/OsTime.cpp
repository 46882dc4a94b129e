/*
 * Reads the system clock and shifts whole seconds between universal time and the wall clock of the
 * current zone; the converters write their output only on success.
 */
#include "core/os/OsTime.h"

#include <time.h>

namespace OsTime {

int64_t UtcNow(int32_t& milliseconds)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    milliseconds = int32_t(now.tv_nsec / 1000000);
    return int64_t(now.tv_sec);
}

bool UtcToLocal(int64_t utcSeconds, int64_t& localSeconds)
{
    const time_t utc = time_t(utcSeconds);
    tm local;
    if (int64_t(utc) != utcSeconds || !localtime_r(&utc, &local))
        return false;
    localSeconds = utcSeconds + local.tm_gmtoff;
    return true;
}

bool LocalToUtc(int64_t localSeconds, int64_t& utcSeconds)
{
    // gmtime_r splits the wall seconds as if they were universal, which gives the plain calendar
    // fields that mktime then reads as local time.
    const time_t wall = time_t(localSeconds);
    tm fields;
    if (int64_t(wall) != localSeconds || !gmtime_r(&wall, &fields))
        return false;
    fields.tm_isdst = -1;                 // let the zone rules decide
    const time_t utc = mktime(&fields);
    if (utc == time_t(-1))
        return false;
    utcSeconds = int64_t(utc);
    return true;
}

}  // namespace OsTime
