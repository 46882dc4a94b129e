#pragma once
// DateTime: a calendar date and time of day, with conversions to seconds
// since 1970 (the form files store and comparisons use), to the DOS date and
// time of ZIP headers, to the Windows FILETIME count, and between local and
// universal time.
//
// Conversions that involve seconds cover 1970 and later; a negative count is
// refused, and so is one whose year would not fit the 16-bit field. The
// calendar is the Gregorian one throughout; leap seconds do not exist here.
// Errors: false results that leave the record unchanged (except where noted).
#include <cstdint>

struct DateTime {
    uint16_t year = 1970;
    uint16_t milliseconds = 0;                       // 0 to 999
    uint8_t hour = 0;                                // 0 to 23
    uint8_t minute = 0;                              // 0 to 59
    uint8_t second = 0;                              // 0 to 59
    uint8_t dayOfWeek = 4;                           // 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday
    uint8_t day = 1;                                 // 1 to 31
    uint8_t month = 1;                               // 1 to 12

    static constexpr int64_t kFileTimeUnixOffset = 11644473600;   // seconds from 1601 to 1970
    static constexpr uint64_t kFileTimeTicksPerSecond = 10000000; // 100-nanosecond units

    static DateTime Now();                           // local time, to the millisecond
    static DateTime NowUtc();                        // universal time, to the millisecond

    int64_t ToUnixTime() const;                      // reads neither milliseconds nor day of week; 0 before 1970
    bool FromUnixTime(int64_t seconds);              // every field, milliseconds 0
    bool Normalize();                                // rolls out-of-range days over, fills the day of week

    uint16_t ToDosDate() const;                      // (year - 1980) << 9 | month << 5 | day
    uint16_t ToDosTime() const;                      // hour << 11 | minute << 5 | second / 2
    bool FromDosDate(uint16_t date);                 // false for day 0 or a month outside 1-12; then Normalize
    bool FromDosTime(uint16_t time);                 // false beyond 23:59:60; second 60 is stored as 59
    bool FromDosDateTime(uint16_t date, uint16_t time);  // a bad time fails after the date is set

    uint64_t ToFileTime() const;                     // 100-nanosecond units since 1601
    bool FromFileTime(uint64_t fileTime);            // false before 1970

    bool UtcToLocal();                               // in the current time zone; milliseconds kept
    bool LocalToUtc();

    int32_t DayOfYear() const;                       // January 1 is 1
    int32_t WeekOfYear() const;                      // weeks start on Monday; the week of January 1 is 1

    static bool IsLeapYear(int32_t year);
    static int32_t LeapYearsBetween(int32_t a, int32_t b);  // leap years from a + 1 to b - 1
    static int32_t DaysInMonth(int32_t year, int32_t month);  // month 1 to 12
};

static_assert(sizeof(DateTime) == 10, "two 16-bit and six 8-bit fields");
