/*
 * Checks DateTime's conversions to and from Unix time, DOS stamps, file times and local time,
 * together with its calendar helpers. Hand-picked dates cover leap days, roll-over and the limits
 * of the year field, while random instants are compared with the C library and, where installed,
 * with Python. Several tests copy a record before a conversion that must fail and then compare all
 * fields, because a refused value has to leave the record as it was.
 */
#include "core/system/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Fields are narrowed without a range check, so a test can build January 32 or month 13. The day
// of the week keeps its default of 4 whatever the date is, and the milliseconds stay 0.
DateTime Make(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    DateTime t;
    t.year = uint16_t(year);
    t.month = uint8_t(month);
    t.day = uint8_t(day);
    t.hour = uint8_t(hour);
    t.minute = uint8_t(minute);
    t.second = uint8_t(second);
    return t;
}

// The day of the week counts from Sunday = 0 to Saturday = 6.
void ExpectDate(const DateTime& t, int year, int month, int day, int dayOfWeek)
{
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.dayOfWeek, dayOfWeek);
}

// Compares every field, including the day of the week and the milliseconds, which ToUnixTime would
// not reveal.
bool SameFields(const DateTime& a, const DateTime& b)
{
    return a.year == b.year && a.milliseconds == b.milliseconds && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.dayOfWeek == b.dayOfWeek && a.day == b.day && a.month == b.month;
}

TEST(DateTime, NewRecordIsTheEpoch)
{
    DateTime t;
    // January 1, 1970 was a Thursday, hence 4.
    ExpectDate(t, 1970, 1, 1, 4);
    EXPECT_EQ(t.ToUnixTime(), 0);
    EXPECT_EQ(t.DayOfYear(), 1);
}

TEST(DateTime, LeapDayOf2000)
{
    DateTime t;
    // The count is 11016 days of 86400 seconds: 30 years of 365 days, 7 leap days from 1972 to
    // 1996, and 59 days to February 29. From Thursday, 11016 days on leave a remainder of 5, which
    // gives Tuesday = 2.
    ASSERT_TRUE(t.FromUnixTime(951782400));
    ExpectDate(t, 2000, 2, 29, 2);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.ToUnixTime(), 951782400);
    // 31 days of January plus 29.
    EXPECT_EQ(t.DayOfYear(), 60);
}

TEST(DateTime, DatesBefore1970)
{
    // Dates before the epoch yield 0, the same value as the epoch itself, so the result alone
    // cannot tell them apart.
    for (int month : {1, 6, 12})
        EXPECT_EQ(Make(1969, month, 15, 12, 30, 1).ToUnixTime(), 0) << month;
    DateTime t = Make(2001, 2, 3, 4, 5, 6);
    const DateTime saved = t;
    EXPECT_FALSE(t.FromUnixTime(-1));
    EXPECT_TRUE(SameFields(t, saved));
    EXPECT_FALSE(Make(1969, 6, 1).UtcToLocal());
}

// Every instant from 1970 to 2100 agrees with the C library's calendar.
TEST(DateTime, RandomInstantsAgreeWithTheCLibrary)
{
    std::mt19937_64 random(1234);
    constexpr int64_t k2101 = 4133980800;  // 2101-01-01 00:00:00
    std::uniform_int_distribution<int64_t> pick(0, k2101 - 1);
    for (int n = 0; n < 2000; ++n) {
        // The first three instants are 0, 86399 and 172798: the epoch, the last second of January
        // 1 and 23:59:58 on January 2. The others come from a fixed seed and repeat on each run.
        const int64_t seconds = n < 3 ? int64_t(n) * 86399 : pick(random);
        const time_t asTime = time_t(seconds);
        std::tm expected{};
        ASSERT_TRUE(gmtime_r(&asTime, &expected));
        DateTime t;
        ASSERT_TRUE(t.FromUnixTime(seconds));
        SCOPED_TRACE(seconds);
        // The C structure counts years from 1900 and both months and days of the year from 0,
        // which explains the added constants.
        EXPECT_EQ(t.year, expected.tm_year + 1900);
        EXPECT_EQ(t.month, expected.tm_mon + 1);
        EXPECT_EQ(t.day, expected.tm_mday);
        EXPECT_EQ(t.hour, expected.tm_hour);
        EXPECT_EQ(t.minute, expected.tm_min);
        EXPECT_EQ(t.second, expected.tm_sec);
        EXPECT_EQ(t.dayOfWeek, expected.tm_wday);
        EXPECT_EQ(t.milliseconds, 0);
        EXPECT_EQ(t.DayOfYear(), expected.tm_yday + 1);
        // Comes last because timegm may rewrite the structure it is given.
        EXPECT_EQ(t.ToUnixTime(), int64_t(timegm(&expected)));
    }
}

// The same against Python's calendar: time.gmtime gives the fields and
// calendar.timegm turns them back into the count.
TEST(DateTime, RandomInstantsAgreeWithPythonsCalendar)
{
    if (std::system("python3 -c 'import calendar' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // A random tag keeps the two temporary files of parallel runs apart.
    const std::string tag = std::to_string(uint64_t(std::random_device()()));
    const std::filesystem::path input = folder / ("datetime_in_" + tag + ".txt");
    const std::filesystem::path output = folder / ("datetime_out_" + tag + ".txt");
    std::mt19937_64 random(4321);
    constexpr int64_t k2101 = 4133980800;  // 2101-01-01 00:00:00
    std::uniform_int_distribution<int64_t> pick(0, k2101 - 1);
    // The epoch, the leap day of 2000 and the last second of 2100 are tested in every run,
    // whatever the generator picks.
    std::vector<int64_t> instants = {0, 951782400, k2101 - 1};
    while (instants.size() < 1000)
        instants.push_back(pick(random));
    {
        // The inner scope closes the file, so all lines are on disk before Python opens it.
        std::ofstream file(input);
        for (int64_t seconds : instants)
            file << seconds << "\n";
    }
    // Python numbers weekdays from Monday = 0, so the script shifts them to Sunday = 0: Tuesday
    // goes from 1 to 2. One line of nine numbers comes back for each instant, in input order.
    const std::string command =
        "python3 -c 'import calendar, sys, time\n"
        "for line in open(sys.argv[1]):\n"
        "    t = time.gmtime(int(line))\n"
        "    print(*t[:6], (t.tm_wday + 1) % 7, t.tm_yday, calendar.timegm(t[:6]))' " +
        input.string() + " > " + output.string();
    const int status = std::system(command.c_str());
    std::ifstream results(output);
    // Removed before the status check, which would otherwise leave the file behind when it ends
    // the test.
    std::filesystem::remove(input);
    ASSERT_EQ(status, 0) << command;
    for (int64_t seconds : instants) {
        SCOPED_TRACE(seconds);
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, dayOfWeek = 0, dayOfYear = 0;
        int64_t count = -1;
        // Stops the test if the output has fewer lines than there are instants, instead of
        // comparing leftover values.
        ASSERT_TRUE(results >> year >> month >> day >> hour >> minute >> second >> dayOfWeek >> dayOfYear >> count);
        DateTime t;
        ASSERT_TRUE(t.FromUnixTime(seconds));
        EXPECT_EQ(t.year, year);
        EXPECT_EQ(t.month, month);
        EXPECT_EQ(t.day, day);
        EXPECT_EQ(t.hour, hour);
        EXPECT_EQ(t.minute, minute);
        EXPECT_EQ(t.second, second);
        EXPECT_EQ(t.dayOfWeek, dayOfWeek);
        EXPECT_EQ(t.DayOfYear(), dayOfYear);
        // Checks the way back from Python's fields, separately from the record filled above.
        EXPECT_EQ(Make(year, month, day, hour, minute, second).ToUnixTime(), count);
        EXPECT_EQ(count, seconds);
    }
    results.close();
    std::filesystem::remove(output);
}

TEST(DateTime, HugeCountsAreRefused)
{
    DateTime t;
    // Builds the last second that a 16-bit year can hold and takes it through a count and back.
    ASSERT_TRUE(t.FromUnixTime(Make(65535, 12, 31, 23, 59, 59).ToUnixTime()));
    // Passes the record's own day of the week, so only the date is checked here.
    ExpectDate(t, 65535, 12, 31, t.dayOfWeek);
    // One second more would need year 65536, so the call fails and the year is still 65535 at the
    // end.
    EXPECT_FALSE(t.FromUnixTime(t.ToUnixTime() + 1)) << "year 65536 does not fit";
    EXPECT_FALSE(t.FromUnixTime(INT64_MAX));
    EXPECT_EQ(t.year, 65535);
}

TEST(DateTime, NormalizeRollsDaysOver)
{
    // Each date is carried into the next month or year: January 32 becomes February 1, December 32
    // becomes January 1 of 2024, and month 13 of 2020 becomes January 2021. A valid leap day stays
    // put. Since Make leaves the weekday at 4, the expected weekdays show that it is worked out
    // anew.
    struct Case {
        DateTime in;
        int year, month, day, dayOfWeek;
    } const cases[] = {
        {Make(2023, 1, 32), 2023, 2, 1, 3},
        {Make(2023, 2, 29), 2023, 3, 1, 3},
        {Make(2024, 2, 29), 2024, 2, 29, 4},
        {Make(2023, 12, 32), 2024, 1, 1, 1},
        {Make(2020, 13, 1), 2021, 1, 1, 5},
    };
    for (const Case& c : cases) {
        DateTime t = c.in;
        // Normalize is expected to drop the milliseconds.
        t.milliseconds = 500;
        EXPECT_TRUE(t.Normalize());
        ExpectDate(t, c.year, c.month, c.day, c.dayOfWeek);
        EXPECT_EQ(t.milliseconds, 0);
    }
}

TEST(DateTime, DosDateAndTime)
{
    DateTime t = Make(2000, 1, 1, 12, 34, 57);
    // The hour starts at bit 11 and the minute at bit 5, and the low five bits hold half the
    // seconds: 57 / 2 = 28.
    EXPECT_EQ(t.ToDosTime(), 12 << 11 | 34 << 5 | 28) << "two-second steps: 57 s is stored as 56";
    // A DOS date counts years from 1980, so 2000 is stored as 20, above four bits of month and
    // five bits of day.
    EXPECT_EQ(t.ToDosDate(), 20 << 9 | 1 << 5 | 1);

    // February 2000 has 29 days, so day 30 rolls over to March 1.
    ASSERT_TRUE(t.FromDosDate(20 << 9 | 2 << 5 | 30)) << "February 30, 2000";
    ExpectDate(t, 2000, 3, 1, 3);
    EXPECT_EQ(t.hour, 12) << "the time of day stays";

    const DateTime saved = t;
    // Day 0, month 13 and month 0 are refused, unlike a day past the end of the month, which rolls
    // over.
    EXPECT_FALSE(t.FromDosDate(20 << 9 | 2 << 5 | 0));
    EXPECT_FALSE(t.FromDosDate(20 << 9 | 13 << 5 | 1));
    EXPECT_FALSE(t.FromDosDate(20 << 9 | 0 << 5 | 1));
    EXPECT_TRUE(SameFields(t, saved));

    struct TimeCase {
        uint16_t bits;
        bool ok;
        int hour, minute, second;
    } const times[] = {
        {uint16_t(23 << 11 | 59 << 5 | 29), true, 23, 59, 58},
        {uint16_t(1 << 11 | 2 << 5 | 30), true, 1, 2, 59},   // second 60 becomes 59
        {uint16_t(1 << 11 | 2 << 5 | 31), false, 0, 0, 0},  // 62 seconds
        {uint16_t(1 << 11 | 60 << 5 | 0), false, 0, 0, 0},
        {uint16_t(24 << 11), false, 0, 0, 0},
    };
    for (const TimeCase& c : times) {
        // Starts from 7:08:09, so a refused stamp can be recognised by those values staying.
        DateTime u = Make(2010, 5, 6, 7, 8, 9);
        EXPECT_EQ(u.FromDosTime(c.bits), c.ok) << c.bits;
        EXPECT_EQ(u.hour, c.ok ? c.hour : 7);
        EXPECT_EQ(u.minute, c.ok ? c.minute : 8);
        EXPECT_EQ(u.second, c.ok ? c.second : 9);
    }

    DateTime u;
    // The result is false because hour 24 is invalid, yet the date part is taken over: 43 stands
    // for 2023, and July 4 was a Tuesday.
    EXPECT_FALSE(u.FromDosDateTime(43 << 9 | 7 << 5 | 4, 24 << 11));
    ExpectDate(u, 2023, 7, 4, 2);
    EXPECT_TRUE(u.FromDosDateTime(43 << 9 | 7 << 5 | 4, 9 << 11 | 30 << 5 | 5));
    EXPECT_EQ(u.ToDosDate(), 43 << 9 | 7 << 5 | 4);
    EXPECT_EQ(u.ToDosTime(), 9 << 11 | 30 << 5 | 5);
}

TEST(DateTime, FileTime)
{
    // File times count steps of 100 ns from 1601; this many had passed by the start of 1970.
    EXPECT_EQ(DateTime().ToFileTime(), 116444736000000000ull);
    DateTime t;
    // The extra 9999999 steps are one short of a full second, so they must not carry into the next
    // one, and ToFileTime gives back the whole second.
    ASSERT_TRUE(t.FromFileTime(116444736000000000ull + 951782400ull * 10000000 + 9999999));
    ExpectDate(t, 2000, 2, 29, 2);
    EXPECT_EQ(t.ToFileTime(), 116444736000000000ull + 951782400ull * 10000000);

    const DateTime saved = t;
    EXPECT_FALSE(t.FromFileTime(130000000000000ull)) << "a time stamp in June 1601";
    // A single step before 1970 is already refused.
    EXPECT_FALSE(t.FromFileTime(116444736000000000ull - 1));
    EXPECT_TRUE(SameFields(t, saved));
}

TEST(DateTime, WeekOfYear)
{
    // Weeks start on Monday, and week 1 runs from January 1 to the first Sunday, however short. In
    // 2023 it is one day long, so January 2 is in week 2; 2024 starts on a Monday, so week 1 lasts
    // until January 7 and day 366 falls in week 53.
    struct Case {
        DateTime date;
        int week;
    } const cases[] = {
        {Make(2023, 1, 1), 1},   // a Sunday
        {Make(2023, 1, 2), 2},
        {Make(2024, 1, 7), 1},   // a Sunday; January 1, 2024 was a Monday
        {Make(2024, 1, 8), 2},
        {Make(2024, 12, 31), 53},
        {Make(2022, 1, 1), 1},   // a Saturday
        {Make(2022, 1, 3), 2},
        {Make(1900, 1, 8), 2},   // before 1970: January 1, 1900 was a Monday
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.date.WeekOfYear(), c.week) << c.date.year << "-" << int(c.date.month) << "-" << int(c.date.day);
}

TEST(DateTime, LeapYears)
{
    EXPECT_TRUE(DateTime::IsLeapYear(2000));
    EXPECT_TRUE(DateTime::IsLeapYear(2024));
    EXPECT_FALSE(DateTime::IsLeapYear(1900));
    EXPECT_FALSE(DateTime::IsLeapYear(2100));
    EXPECT_FALSE(DateTime::IsLeapYear(2023));
    EXPECT_EQ(DateTime::LeapYearsBetween(1969, 2001), 8);  // 1972 to 2000
    EXPECT_EQ(DateTime::LeapYearsBetween(1999, 2001), 1);
    // The lower year is not counted: 2000 is a leap year, yet the range from it to 2001 holds
    // none, while the range from 1999 holds one.
    EXPECT_EQ(DateTime::LeapYearsBetween(2000, 2001), 0);
    EXPECT_EQ(DateTime::LeapYearsBetween(2000, 2000), 0);
    // 1904 to 2096 gives 49; 1900 and 2100 are divisible by 100 but not by 400 and drop out.
    EXPECT_EQ(DateTime::LeapYearsBetween(1899, 2101), 49);
    EXPECT_EQ(DateTime::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DateTime::DaysInMonth(2100, 2), 28);
    // A month outside 1 to 12 gives 0 days, not an error.
    EXPECT_EQ(DateTime::DaysInMonth(2023, 13), 0);
}

TEST(DateTime, CurrentTime)
{
    // The two readings around NowUtc bracket its result.
    const int64_t before = int64_t(time(nullptr));
    const DateTime utc = DateTime::NowUtc();
    const int64_t after = int64_t(time(nullptr));
    EXPECT_GE(utc.ToUnixTime(), before);
    // time() reads the kernel's coarse clock, which can lag the precise
    // clock behind NowUtc by one tick across a second boundary.
    EXPECT_LE(utc.ToUnixTime(), after + 1);
    EXPECT_LT(utc.milliseconds, 1000);

    // Taken after utc, so once converted back it may be slightly later but not earlier. Two
    // seconds leave room for a second boundary and a slow run.
    DateTime local = DateTime::Now();
    ASSERT_TRUE(local.LocalToUtc());
    EXPECT_LE(local.ToUnixTime() - utc.ToUnixTime(), 2) << "local time converts back to universal time";
    EXPECT_GE(local.ToUnixTime() - utc.ToUnixTime(), 0);
}

TEST(DateTime, LocalAndUniversalTime)
{
    DateTime t = Make(2021, 6, 15, 12, 0, 0);
    t.milliseconds = 321;
    const time_t instant = time_t(t.ToUnixTime());
    std::tm expected{};
    // The expected fields come from the C library, so the test follows whatever time zone the
    // machine uses.
    ASSERT_TRUE(localtime_r(&instant, &expected));

    ASSERT_TRUE(t.UtcToLocal());
    EXPECT_EQ(t.hour, expected.tm_hour);
    EXPECT_EQ(t.day, expected.tm_mday);
    EXPECT_EQ(t.dayOfWeek, expected.tm_wday);
    // A Unix time holds whole seconds, so the milliseconds have to be carried across the
    // conversion separately, in both directions.
    EXPECT_EQ(t.milliseconds, 321);
    ASSERT_TRUE(t.LocalToUtc());
    EXPECT_EQ(t.ToUnixTime(), int64_t(instant));
    EXPECT_EQ(t.milliseconds, 321);
}

}  // namespace
