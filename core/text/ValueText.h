#pragma once
// Plain-text forms of numbers written straight to a stream, for settings files
// and the console: the text alone, no terminator, in one Stream::Write.
#include <cstdint>

class Stream;

bool WriteIntText(Stream& stream, const int32_t* value);   // "%d"; true when the stream took it all
bool WriteFloatText(Stream& stream, const float* value);   // "%g" of the value widened to double
