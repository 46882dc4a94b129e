#pragma once
// UTF-8 characters, and bulk conversions between UTF-8, UTF-16 and the 8-bit
// code pages.
//
// The engine keeps text as UTF-8; UTF-16 (char16_t) is only for the operating
// system's wide-character interfaces. Code page 0 in any conversion stands for
// the process-wide default code page (UTF-8 unless set otherwise); a code page
// number this module does not know is read as UTF-8.
//
// Invalid UTF-8 is tolerated everywhere: each invalid sequence reads as one '?'.
// The bulk conversions return the units written, or with no room given
// (size <= 0) the units needed. None of them writes a terminating zero.
#include <cstdint>

enum CodePage : int32_t {
    CodePageDefault = 0,
    CodePageUtf8 = 1,
    CodePageIso8859_1 = 2,
    CodePageIso8859_2 = 3,
    CodePageWindows1252 = 4,
    CodePageWindows1250 = 5,
};

namespace Utf8 {

// Reads one sequence at cursor. Returns the code point, or -1: at or past end
// (cursor kept), at a byte that cannot start a sequence (cursor kept), or for a
// sequence cut short by a non-continuation byte (consumed) or by the end.
// Overlong forms, surrogates and values above 0x10FFFF are returned as they are.
int32_t Decode(const char*& cursor, const char* end);
// Writes the 1- to 6-byte form of codePoint (31 bits; negative -> '?').
// Returns the bytes written, 0 when the whole form does not fit before end.
int32_t Encode(int32_t codePoint, char* out, char* end);
int32_t EncodedLength(int32_t codePoint);    // 1..6; 0 for a negative code point

}  // namespace Utf8

int32_t CodePageToUtf8(const char* text, int32_t byteCount, char* out, int32_t outSize, int32_t codePage);
// UTF-8 input gives one unit per character; characters from 0x10000 on become '?'.
int32_t CodePageToUtf16(const char* text, int32_t byteCount, char16_t* out, int32_t outUnits, int32_t codePage);
// UTF-8 output encodes each unit by itself: a surrogate pair becomes two 3-byte forms.
int32_t Utf16ToCodePage(const char16_t* units, int32_t unitCount, char* out, int32_t outSize, int32_t codePage);
// To an 8-bit code page, measuring returns the input byte count (an upper bound).
int32_t Utf8ToCodePage(const char* text, int32_t byteCount, char* out, int32_t outSize, int32_t codePage);

void SetDefaultCodePage(int32_t codePage);   // 0 means UTF-8; meant for start-up
int32_t DefaultCodePage();                   // never 0
