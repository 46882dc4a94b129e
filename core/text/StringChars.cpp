// Character-level String operations: every one counts with StringCharIterator,
// so an invalid UTF-8 sequence is one character everywhere.
#include <algorithm>
#include <atomic>

#include "core/text/String.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"

StringCharIterator::StringCharIterator(const char* text, int32_t byteCount)
{
    // Leaves the default members, which equal the end iterator, so a loop over null or empty text
    // runs zero times.
    if (!text || byteCount <= 0)
        return;
    position = text;
    end = text + byteCount;
    index = 0;
    offset = 0;
    DecodeCurrent();
}

void StringCharIterator::DecodeCurrent()
{
    // Decode advances this copy, and the distance it covers becomes the width; position itself
    // must stay at the character's start.
    const char* cursor = position;
    const int32_t c = Utf8::Decode(cursor, end);
    codepoint = c < 0 ? '?' : c;
    // The minimum of 1 guarantees that Next makes progress and a walk over the text ends.
    width = std::max<int32_t>(int32_t(cursor - position), 1);
}

void StringCharIterator::Next()
{
    if (!position)
        return;
    offset += width;
    index += 1;
    position += width;
    if (position >= end)
        *this = StringCharIterator();
    else
        DecodeCurrent();
}

StringCharIterator String::begin() const
{
    return IsEmpty() ? StringCharIterator() : StringCharIterator(data_->text, data_->length);
}

int32_t String::CharCount() const
{
    // Non-empty text has at least one character, which leaves a cached 0 free to mean "not
    // computed".
    if (IsEmpty())
        return 0;
    // Any thread computes the same count, so a relaxed store is enough.
    std::atomic_ref<int32_t> cached(data_->charCount);
    int32_t count = cached.load(std::memory_order_relaxed);
    if (count)
        return count;
    for (StringCharIterator it = begin(); !it.IsEnd(); it.Next())
        ++count;
    cached.store(count, std::memory_order_relaxed);
    return count;
}

bool String::HasMultiByteChars() const { return CharCount() != Length(); }

int32_t String::ByteOffsetOfChar(int32_t n) const
{
    if (n <= 0)
        return 0;
    // Walks from the start, so the cost grows with n. In "aéb" the characters start at bytes 0, 1
    // and 3: n = 2 gives 3, and n = 3 falls through to the length, 4.
    for (StringCharIterator it = begin(); !it.IsEnd(); it.Next())
        if (it.index == n)
            return it.offset;
    return Length();
}

int32_t String::CharIndexOfByte(int32_t byteOffset) const
{
    int32_t count = 0;
    // Counts the characters that start before byteOffset, so an offset inside a character includes
    // that one. In "aéb" offset 1 gives 1, while 2 and 3 both give 2.
    for (StringCharIterator it = begin(); !it.IsEnd() && it.offset < byteOffset; it.Next())
        ++count;
    return count;
}

int32_t String::CharSizeAt(int32_t byteOffset) const
{
    if (byteOffset < 0 || byteOffset >= Length())
        return 0;
    const char* cursor = data_->text + byteOffset;
    Utf8::Decode(cursor, data_->text + data_->length);
    return int32_t(cursor - (data_->text + byteOffset));
}

int32_t String::CodePointAt(int32_t byteOffset) const
{
    if (byteOffset < 0 || byteOffset >= Length())
        return -1;
    const char* cursor = data_->text + byteOffset;
    // A negative result is passed on as it is, where the iterator would turn it into '?', so
    // callers can tell invalid bytes from a real question mark.
    return Utf8::Decode(cursor, data_->text + data_->length);
}

void String::Reverse()
{
    if (Length() < 2)
        return;
    MakeUnique();
    // The block is still shared if no own copy could be made; the text then stays as it was,
    // because other handles read it.
    if (!IsUnique())
        return;
    // Reverse the bytes of each character, then the whole text: the characters
    // change places and each one's bytes come out in their first order.
    char* text = data_->text;
    // Swapping bytes during the walk works because Next decodes only the following character,
    // which is still untouched.
    for (StringCharIterator it = begin(); !it.IsEnd(); it.Next())
        std::reverse(text + it.offset, text + it.offset + it.width);
    // For "aé" the bytes 61 C3 A9 become 61 A9 C3 in the loop and C3 A9 61 here, which reads "éa".
    std::reverse(text, text + data_->length);
    data_->ResetCaches();
}
