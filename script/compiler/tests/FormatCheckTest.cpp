// The format-string checks of printf-style calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/DataType.h"
#include "script/compiler/FormatCheck.h"

namespace {

struct FormatRow {
    const char* format;
    std::vector<int32_t> kinds;
};

// An unsupported or broken-off conversion adds no kind, but the percent sign that breaks it off
// can open the next one, so "%-%d" and "%h%d" still give the int of their %d. One l turns %d into
// a long and %f into a double yet leaves %c an int; a second l, a space, # or * makes the
// conversion give nothing.
const std::vector<FormatRow> kFormatRows = {
    {"%5.2f %s %ld %%", {DataType::KindFloat, DataType::KindString, DataType::KindLong}},
    {"%lld", {}},
    {"%-%d", {DataType::KindInt}},
    {"", {}},
    {"100%%", {}},
    {"%-08.3lx", {DataType::KindLong}},
    {"%c%n%p%t%lf%g", {DataType::KindInt, DataType::KindNameType, DataType::KindStrongPtr, kFormatAnyKind,
                       DataType::KindDouble, DataType::KindFloat}},
    {"%h%d", {DataType::KindInt}},
    {"% d%#x%*d", {}},
    {"trailing %", {}},
    {"%lc", {DataType::KindInt}},
};

TEST(FormatCheck, ConversionsGiveTheirKinds)
{
    for (const FormatRow& row : kFormatRows) {
        Array<int32_t> kinds;
        // The stale 99 proves that parsing replaces what the array held: without it, the rows that
        // expect no kinds would pass even if old entries survived.
        kinds.Add(99);
        ParseFormatString(String(row.format), kinds);
        std::vector<int32_t> found(kinds.begin(), kinds.end());
        EXPECT_EQ(found, row.kinds) << row.format;
    }
}

struct MatchRow {
    int32_t argument;
    int32_t expected;
    bool matches;
};

// The small integer kinds pass as int, but long and int never stand in for each other, nor do
// float and double. A weak pointer is refused where a strong, raw or null one is expected to fit,
// and passes only for kFormatAnyKind.
const MatchRow kMatchRows[] = {
    {DataType::KindBool, DataType::KindInt, true},       {DataType::KindEnum, DataType::KindInt, true},
    {DataType::KindUInt, DataType::KindInt, true},       {DataType::KindChar, DataType::KindInt, true},
    {DataType::KindLong, DataType::KindInt, false},      {DataType::KindLong, DataType::KindLong, true},
    {DataType::KindULong, DataType::KindLong, true},     {DataType::KindInt, DataType::KindLong, false},
    {DataType::KindDouble, DataType::KindFloat, false},  {DataType::KindFloat, DataType::KindDouble, false},
    {DataType::KindFloat, DataType::KindFloat, true},    {DataType::KindNull, DataType::KindStrongPtr, true},
    {DataType::KindRawPtr, DataType::KindStrongPtr, true}, {DataType::KindStruct, kFormatAnyKind, true},
    {DataType::KindWeakPtr, DataType::KindStrongPtr, false}, {DataType::KindWeakPtr, kFormatAnyKind, true},
    {DataType::KindString, DataType::KindNameType, false}, {DataType::KindNameType, DataType::KindNameType, true},
};

TEST(FormatCheck, ArgumentKindsAgainstConversions)
{
    for (const MatchRow& row : kMatchRows) {
        EXPECT_EQ(FormatArgMatches(row.argument, row.expected), row.matches)
            << DataType::KindName(row.argument) << " for " << row.expected;
        EXPECT_EQ(FormatArgMatches(row.expected, &row.argument), row.matches);
    }
}

}  // namespace
