/*
 * Turns a printf-style format string into the list of argument kinds it calls for, and decides
 * whether an argument's kind may fill one of those places. ParseFormatString scans the text once,
 * looks each conversion letter up in a constant table and appends one kind per conversion, so the
 * list is in argument order. FormatArgMatches then compares one argument with one entry, first
 * folding the argument's kind to those the table uses. No state is kept between calls.
 */
#include "script/compiler/FormatCheck.h"

#include "script/compiler/DataType.h"

namespace {

struct FormatConversion {
    char letter;
    int32_t kind;
    int32_t longKind;                          // with the 'l' length
};

// Where both kinds of a row are equal, an 'l' is accepted and changes nothing.
constexpr FormatConversion kFormatConversions[] = {
    {'d', DataType::KindInt, DataType::KindLong},     {'i', DataType::KindInt, DataType::KindLong},
    {'x', DataType::KindInt, DataType::KindLong},     {'X', DataType::KindInt, DataType::KindLong},
    {'u', DataType::KindInt, DataType::KindLong},     {'c', DataType::KindInt, DataType::KindInt},
    {'f', DataType::KindFloat, DataType::KindDouble}, {'g', DataType::KindFloat, DataType::KindDouble},
    {'n', DataType::KindNameType, DataType::KindNameType},
    {'p', DataType::KindStrongPtr, DataType::KindStrongPtr},
    {'s', DataType::KindString, DataType::KindString}, {'t', kFormatAnyKind, kFormatAnyKind},
};

const FormatConversion* ConversionOf(char letter)
{
    for (const FormatConversion& conversion : kFormatConversions)
        if (conversion.letter == letter)
            return &conversion;
    return nullptr;
}

bool IsFormatFlag(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// Replaces the contents of kinds: "%ld of %s" gives KindLong, then KindString.
void ParseFormatString(const String& format, Array<int32_t>& kinds)
{
    kinds.Clear();
    const char* text = format.CStr();
    const int32_t length = format.Length();
    for (int32_t i = 0; i < length;) {
        if (text[i++] != '%')
            continue;
        if (i < length && text[i] == '%') {
            ++i;
            continue;
        }
        // Flags are skipped in any order and number; their meaning plays no part here.
        while (i < length && IsFormatFlag(text[i]))
            ++i;
        const bool isLong = i < length && text[i] == 'l';
        if (isLong)
            ++i;
        const FormatConversion* conversion = i < length ? ConversionOf(text[i]) : nullptr;
        // i stays on the unknown character. In "%5%d" the 5 is skipped, the second '%' is no
        // conversion letter, and the scan resumes on it and finds %d: one int. A '%' at the very
        // end also leaves here.
        if (!conversion)
            continue;
        kinds.Add(isLong ? conversion->longKind : conversion->kind);
        ++i;
    }
}

bool FormatArgMatches(int32_t argumentKind, int32_t expectedKind)
{
    if (expectedKind == kFormatAnyKind)
        return true;
    // Decided on the spot, so a small integer never passes for a float or a long.
    if (argumentKind >= DataType::KindBool && argumentKind <= DataType::KindUInt)
        return expectedKind == DataType::KindInt;
    if (argumentKind == DataType::KindLong || argumentKind == DataType::KindULong)
        return expectedKind == DataType::KindLong;
    // Raw pointers and null may stand for %p; a weak pointer is not folded and fails the
    // comparison.
    if (argumentKind == DataType::KindRawPtr || argumentKind == DataType::KindNull)
        argumentKind = DataType::KindStrongPtr;
    return argumentKind == expectedKind;
}

// Takes the expected kind first, the reverse of the other overload, and reads through
// argumentKind, which must not be null.
bool FormatArgMatches(int32_t expectedKind, const int32_t* argumentKind)
{
    return FormatArgMatches(*argumentKind, expectedKind);
}
