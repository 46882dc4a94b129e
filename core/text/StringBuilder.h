#pragma once
// StringBuilder: a growable byte buffer for building UTF-8 text piece by piece.
//
// GetView and CStr put a NUL behind the text and remember it (nulAppended_);
// every later edit first takes that NUL away again, so it never becomes part
// of the text. Storage grows by the array's 3/2 steps.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/StringView.h"

class String;

class StringBuilder {
public:
    StringBuilder();                                     // 1025 bytes reserved
    explicit StringBuilder(const char* text);            // null appends nothing
    StringBuilder(const char* begin, const char* end);

    void Reserve(int32_t n);                             // room for n bytes in all
    void Clear();                                        // storage kept
    void Reset();                                        // storage freed

    void Append(const char* text);                       // null appends nothing
    void AppendView(StringView view);
    void AppendString(const String& text);
    void AppendCodePoint(int32_t codePoint);             // UTF-8 form; negative -> '?'
    void AppendWide(const char16_t* text);               // unit by unit: surrogate pairs stay apart
    void Prepend(StringView view);
    // printf-style, through a 64000-byte buffer (longer output is cut to 63999 bytes).
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));  // replaces the text
    void ToLower();                                      // ASCII letters only
    void ToUpper();

    int32_t Length() const { return bytes_.count - (nulAppended_ ? 1 : 0); }
    StringView GetView();                                // hash 0; valid until the next edit
    const char* CStr();
    void DropNul();                                      // takes away the NUL the last GetView/CStr added

private:
    void AppendBytes(const char* bytes, int32_t n);
    void AppendNul();

    Array<char> bytes_;
    bool nulAppended_ = false;
};
