#pragma once
// Checks of printf-style calls: the argument kinds a format string expects,
// and whether an argument's kind may stand for a conversion. The compiler
// checks calls with a literal format; the runtime's formatter checks every
// argument it formats. Kinds are DataType kinds, plus kFormatAnyKind.
//
// Conversions (after optional digits, '+', '-', '.' and one 'l'):
//   d i x X u   int (long with l)      c   int
//   f g         float (double with l)  n   name
//   p           strong reference       s   string
//   t           any type
// "%%" is a percent sign; any other character after a '%' takes no argument
// and is read again as text, so a '%' there starts a new conversion.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"

inline constexpr int32_t kFormatAnyKind = 27;

void ParseFormatString(const String& format, Array<int32_t>& kinds);   // [FormatArgumentKinds]
bool FormatArgMatches(int32_t argumentKind, int32_t expectedKind);    // [FormatKindMatches]
bool FormatArgMatches(int32_t expectedKind, const int32_t* argumentKind);  // the formatter's form
