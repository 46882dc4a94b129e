#pragma once
// StringCharIterator: walks the UTF-8 characters of a String.
//
// Each step decodes one sequence with Utf8::Decode; an invalid sequence is one
// character whose code point reads as '?' and whose width is the bytes the
// decoder consumed (at least 1). The end iterator has a null position.
#include <cstdint>

struct StringCharIterator {
    const char* position = nullptr;   // start of the current character
    const char* end = nullptr;        // one past the last byte of the text
    int32_t codepoint = -1;
    int32_t index = 0;                // character index, from 0
    int32_t offset = 0;               // byte offset from the text start
    int32_t width = 0;                // bytes of the current character

    StringCharIterator() = default;   // the end iterator
    StringCharIterator(const char* text, int32_t byteCount);  // at the first character

    void Next();                      // to the next character or to the end
    bool IsEnd() const { return position == nullptr; }

    int32_t operator*() const { return codepoint; }
    StringCharIterator& operator++()
    {
        Next();
        return *this;
    }
    bool operator==(const StringCharIterator& other) const { return position == other.position; }

private:
    void DecodeCurrent();
};
