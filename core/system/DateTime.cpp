/*
 * Converts between calendar fields, seconds since 1970, DOS date and time words and FILETIME
 * counts. ToUnixTime and FromUnixTime are the hub: normalising, FILETIME and time-zone conversions
 * all pass through seconds. The DOS conversions work on the packed bits directly, but an unpacked
 * date is normalised too, which fills the day of week.
 */
#include "core/system/DateTime.h"

#include "core/os/OsTime.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Leap years from year 1 to year y.
constexpr int64_t LeapYearsThrough(int64_t y) { return y / 4 - y / 100 + y / 400; }

// Days from 1970-01-01 to January 1 of the year; negative before 1970.
constexpr int64_t DaysBeforeYear(int64_t year)
{
    // The last two terms count the leap days since 1970: January 1, 1973 is 3 * 365 + 478 - 477 =
    // 1096 days.
    return 365 * (year - 1970) + LeapYearsThrough(year - 1) - LeapYearsThrough(1969);
}

// From here on the year no longer fits 16 bits.
constexpr int64_t kFirstUnrepresentableSecond = DaysBeforeYear(65536) * kSecondsPerDay;

int32_t YearLength(int32_t year) { return DateTime::IsLeapYear(year) ? 366 : 365; }

// Days of the months before the month (at most all twelve) plus day - 1.
int32_t DaysIntoYear(int32_t year, int32_t month, int32_t day)
{
    int32_t days = day - 1;
    for (int32_t m = 1; m < month && m <= 12; ++m)
        days += DateTime::DaysInMonth(year, m);
    return days;
}

DateTime FromOsClock(bool local)
{
    int32_t milliseconds = 0;
    int64_t seconds = OsTime::UtcNow(milliseconds);
    if (local)
        OsTime::UtcToLocal(seconds, seconds);
    DateTime now;
    now.FromUnixTime(seconds);
    // Set last, because FromUnixTime clears the milliseconds.
    now.milliseconds = uint16_t(milliseconds);
    return now;
}

}  // namespace

DateTime DateTime::Now() { return FromOsClock(true); }
DateTime DateTime::NowUtc() { return FromOsClock(false); }

bool DateTime::IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DateTime::LeapYearsBetween(int32_t a, int32_t b)
{
    if (b - 1 < a + 1)
        return 0;
    return int32_t(LeapYearsThrough(b - 1) - LeapYearsThrough(a));
}

int32_t DateTime::DaysInMonth(int32_t year, int32_t month)
{
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

int64_t DateTime::ToUnixTime() const
{
    // A year before 1970 gives 0, the same as the epoch itself, so the time-zone conversions test
    // the year before they call this.
    if (year < 1970)
        return 0;
    const int64_t days = 365 * int64_t(year - 1970) + LeapYearsBetween(1969, year) + DaysIntoYear(year, month, day);
    return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool DateTime::FromUnixTime(int64_t seconds)
{
    // Tested before any field is written, so a refused count leaves the record as it was.
    if (seconds < 0 || seconds >= kFirstUnrepresentableSecond)
        return false;
    int64_t days = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;
    hour = uint8_t(rest / 3600);
    minute = uint8_t(rest / 60 % 60);
    second = uint8_t(rest % 60);
    milliseconds = 0;
    dayOfWeek = uint8_t((days + 4) % 7);

    // A year has at most 366 days, so this start is never past the right year.
    int32_t y = int32_t(1970 + days / 366);
    days -= DaysBeforeYear(y);
    // The estimate can fall short, so whole years are stepped off: day 365 starts at 1970, leaves
    // 365, and moves on to 1971 with 0 left.
    while (days >= YearLength(y))
        days -= YearLength(y++);
    year = uint16_t(y);

    int32_t m = 1;
    while (days >= DaysInMonth(y, m))
        days -= DaysInMonth(y, m++);
    month = uint8_t(m);
    day = uint8_t(days + 1);
    return true;
}

// Days past the month's end carry over on the way through seconds: February 31, 2023 comes back as
// March 3. Milliseconds are lost.
bool DateTime::Normalize() { return FromUnixTime(ToUnixTime()); }

// The year has seven bits, enough for 1980 to 2107: March 15, 2024 packs as 44 << 9 | 3 << 5 | 15
// = 22639.
uint16_t DateTime::ToDosDate() const { return uint16_t(uint32_t(year - 1980) << 9 | uint32_t(month) << 5 | day); }
uint16_t DateTime::ToDosTime() const { return uint16_t(hour << 11 | minute << 5 | second / 2); }

bool DateTime::FromDosDate(uint16_t date)
{
    const int32_t d = date & 31;
    const int32_t m = date >> 5 & 15;
    if (d == 0 || m < 1 || m > 12)
        return false;
    year = uint16_t(1980 + (date >> 9));
    month = uint8_t(m);
    day = uint8_t(d);
    return Normalize();
}

bool DateTime::FromDosTime(uint16_t time)
{
    const int32_t s = 2 * (time & 31);
    const int32_t m = time >> 5 & 63;
    const int32_t h = time >> 11;
    // The seconds field counts in twos, so 30 means 60 and is let through, while 31 means 62 and
    // is refused.
    if (s > 60 || m > 59 || h > 23)
        return false;
    second = uint8_t(s == 60 ? 59 : s);
    minute = uint8_t(m);
    hour = uint8_t(h);
    return true;
}

bool DateTime::FromDosDateTime(uint16_t date, uint16_t time) { return FromDosDate(date) && FromDosTime(time); }

uint64_t DateTime::ToFileTime() const { return uint64_t(ToUnixTime() + kFileTimeUnixOffset) * kFileTimeTicksPerSecond; }

bool DateTime::FromFileTime(uint64_t fileTime)
{
    if (fileTime < uint64_t(kFileTimeUnixOffset) * kFileTimeTicksPerSecond)
        return false;
    return FromUnixTime(int64_t(fileTime / kFileTimeTicksPerSecond) - kFileTimeUnixOffset);
}

bool DateTime::UtcToLocal()
{
    int64_t local = 0;
    DateTime converted;
    // The result is built in a second record, so a failure at any of these steps leaves this one
    // untouched.
    if (year < 1970 || !OsTime::UtcToLocal(ToUnixTime(), local) || !converted.FromUnixTime(local))
        return false;
    converted.milliseconds = milliseconds;
    *this = converted;
    return true;
}

bool DateTime::LocalToUtc()
{
    int64_t utc = 0;
    DateTime converted;
    if (year < 1970 || !OsTime::LocalToUtc(ToUnixTime(), utc) || !converted.FromUnixTime(utc))
        return false;
    converted.milliseconds = milliseconds;
    *this = converted;
    return true;
}

int32_t DateTime::DayOfYear() const { return DaysIntoYear(year, month, day) + 1; }

int32_t DateTime::WeekOfYear() const
{
    const int64_t januaryFirst = DaysBeforeYear(year);
    const int32_t sundayBased = int32_t(((januaryFirst + 4) % 7 + 7) % 7);
    const int32_t mondayBased = (sundayBased + 6) % 7;
    // January 1, 2023 was a Sunday, so mondayBased is 6: that day gives 6 / 7 + 1 = 1, and January
    // 2 gives 7 / 7 + 1 = 2.
    return (DaysIntoYear(year, month, day) + mondayBased) / 7 + 1;
}
