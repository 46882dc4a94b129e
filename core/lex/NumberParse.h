#pragma once
// Readers that turn text on a byte stream into numbers, one byte at a time
// through Stream::ReadByte and Stream::UngetByte. Each leaves the stream on the
// first byte that is not part of the number.
//
// Errors: the reader stores a pointer to a static message in the caller's error
// slot (null = success) and returns 0 unless said otherwise; it never logs. A
// caller may pass no slot. The messages are "expected digit", "number too
// large", "unexpected character/EOF", "unexpected character" and "integer
// overflow".
//
// Blanks before a number are skipped, but never a line end: a number does not
// continue onto the next line.
#include <cstdarg>
#include <cstdint>

class Stream;

// Skips bytes <= 32; stops before CR and LF unless alsoLineEnds.
void SkipBlanks(Stream& stream, bool alsoLineEnds);

// Unsigned: optional '+', then decimal, or after a leading 0 octal, 0b binary or 0x hexadecimal.
uint64_t ParseUInt64FromStream(Stream& stream, const char** error = nullptr);
uint32_t ParseUInt32FromStream(Stream& stream, const char** error = nullptr);

// Signed: '+' or '-', then the unsigned form (which again skips blanks and one '+').
int32_t ParseIntFromStream(Stream& stream, const char** error = nullptr);
int64_t ParseInt64FromStream(Stream& stream, const char** error = nullptr);

// Decimal floating point. The value is assembled as E * F / S + E * I (integer
// part I, fraction digits F over scale S, E = pow(10, exponent)), so it may lie
// a few ulp from the correctly rounded value. Magnitudes <= 1e-307 read as zero.
double ParseDoubleFromStream(Stream& stream, const char** error = nullptr);
float ParseFloatFromStream(Stream& stream, const char** error = nullptr);  // magnitudes <= 1e-37 read as zero

// The tokenizer's numeric literal: decimal, 0b binary, 0x hexadecimal, leading-0
// octal (read on as decimal when a digit 8 or 9 follows), "'" digit separators,
// fraction and exponent. Returns the integer, or the double's bits when isFloat.
uint64_t ReadNumberLiteral(Stream& stream, bool& isFloat, const char** error = nullptr);

// Bounded printf into the caller's buffer, always NUL-terminated. Output that
// does not fit is not cut: the buffer holds the empty string and the result is
// -1, as it is when formatting fails. Otherwise the character count.
int32_t FormatToBuffer(char* buffer, int32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int32_t FormatToBufferV(char* buffer, int32_t size, const char* format, va_list arguments);
