// String splitting, escaping, quoting, number conversion and printf-style
// formatting.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/text/FormatBuffer.h"
#include "core/io/Stream.h"
#include "core/text/String.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"

namespace {

// The bytes that have a short escape, in the order of the letters below.
constexpr char kShortEscapeBytes[] = {7, 8, 9, 10, 11, 13};
// Both tables are indexed together, so they must keep the same length and order. Byte 12 is in
// neither and comes out as \x0c.
constexpr char kShortEscapeLetters[] = {'a', 'b', 't', 'n', 'v', 'r'};

// Bytes from 0x80 up are escaped one by one, so a two-byte character such as "é" becomes the eight
// bytes \xc3\xa9.
bool NeedsEscape(uint8_t c) { return c < 32 || c == '"' || c == '\'' || c == '\\' || c >= 0x80; }

// Writes the escaped form of c at out (when out is not null); returns its bytes.
int32_t EscapeByte(uint8_t c, char* out)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    if (!NeedsEscape(c)) {
        if (out)
            out[0] = char(c);
        return 1;
    }
    // The offset of the hit in the byte table picks the letter: 10 is found at index 3, which
    // gives 'n'. Quotes and the backslash are not in the table and stand for themselves after the
    // backslash.
    const char* shortEscape = static_cast<const char*>(std::memchr(kShortEscapeBytes, c, sizeof(kShortEscapeBytes)));
    if (c == '"' || c == '\'' || c == '\\' || shortEscape) {
        if (out) {
            out[0] = '\\';
            out[1] = shortEscape ? kShortEscapeLetters[shortEscape - kShortEscapeBytes] : char(c);
        }
        return 2;
    }
    if (out) {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = kHexDigits[c >> 4];
        out[3] = kHexDigits[c & 15];
    }
    return 4;
}

bool IsSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

bool AppendCodePoint(Array<char>& out, int32_t codePoint)
{
    char bytes[6];
    const int32_t length = Utf8::Encode(codePoint, bytes, bytes + sizeof(bytes));
    return out.Append(bytes, length) >= 0;
}

}  // namespace

String String::TokenizeBytes(const char* separators, int32_t n, int32_t& position) const
{
    const int32_t length = Length();
    if (position < 0 || !separators)
        return String();
    // A position past the end is pulled back to the length, which yields an empty last token
    // instead of a read outside the text.
    const int32_t start = std::min(position, length);
    const char* text = CStr();
    for (int32_t i = start; i < length; ++i) {
        // Each byte of the set is a separator by itself, and an empty set matches nothing, so the
        // rest of the text is then one token.
        if (std::memchr(separators, text[i], size_t(n))) {
            position = i + 1;
            return FromBytes(text + start, i - start);
        }
    }
    // Marks the end for the caller's loop. After a trailing separator, position equals the length
    // and one more, empty token comes first: "a," gives "a" and then "".
    position = -1;
    return FromBytes(text + start, length - start);
}

String String::Tokenize(int32_t separator, int32_t& position) const
{
    if (IsEmpty()) {
        position = -1;
        return String();
    }
    char bytes[6];
    const int32_t n = Utf8::Encode(separator, bytes, bytes + sizeof(bytes));
    return TokenizeBytes(bytes, n, position);
}

String String::Tokenize(const char* separators, int32_t& position) const
{
    if (IsEmpty()) {
        position = -1;
        return String();
    }
    return TokenizeBytes(separators, separators ? int32_t(std::strlen(separators)) : 0, position);
}

String String::Tokenize(const String& separators, int32_t& position) const
{
    if (IsEmpty())
        return String();
    return TokenizeBytes(separators.CStr(), separators.Length(), position);
}

Array<String> String::SplitBytes(const char* separators, int32_t n, bool keepEmpty) const
{
    Array<String> tokens;
    if (IsEmpty())
        return tokens;
    int32_t position = 0;
    while (position >= 0) {
        String token = TokenizeBytes(separators, n, position);
        // Without keepEmpty, runs of separators collapse: "a,,b" gives two tokens, with keepEmpty
        // three.
        if (keepEmpty || !token.IsEmpty())
            tokens.Add(std::move(token));
    }
    return tokens;
}

Array<String> String::Split(int32_t separator, bool keepEmpty) const
{
    char bytes[6];
    const int32_t n = Utf8::Encode(separator, bytes, bytes + sizeof(bytes));
    return SplitBytes(bytes, n, keepEmpty);
}

Array<String> String::Split(const char* separators, bool keepEmpty) const
{
    // A null set splits nowhere, like an empty one.
    return SplitBytes(separators ? separators : "", separators ? int32_t(std::strlen(separators)) : 0, keepEmpty);
}

Array<String> String::Split(const String& separators, bool keepEmpty) const
{
    return SplitBytes(separators.CStr(), separators.Length(), keepEmpty);
}

String String::Escape() const
{
    const uint8_t* text = reinterpret_cast<const uint8_t*>(CStr());
    const int32_t length = Length();
    // Escaping can make the text four times as long, so the sum is kept in 64 bits and checked
    // against the largest block before it is narrowed.
    int64_t escapedLength = 0;
    for (int32_t i = 0; i < length; ++i)
        escapedLength += EscapeByte(text[i], nullptr);
    // An escaped byte takes at least two bytes, so equal lengths prove that nothing needs escaping
    // and the block can be shared.
    if (escapedLength == length)
        return *this;
    StringData* block = escapedLength <= StringData::kMaxCapacity ? StringData::Allocate(int32_t(escapedLength)) : nullptr;
    if (!block)
        return String();
    char* out = block->text;
    // This pass must make the same choices as the measuring pass above, as the block has room for
    // exactly that many bytes.
    for (int32_t i = 0; i < length; ++i)
        out += EscapeByte(text[i], out);
    block->length = int32_t(escapedLength);
    block->text[block->length] = 0;
    String escaped;
    // The new block already carries a count of 1, which this handle takes over, so no increment is
    // needed.
    escaped.data_ = block;
    return escaped;
}

bool String::WriteQuoted(Stream& stream) const
{
    const String escaped = Escape();
    return stream.WriteAll("\"", 1) && (escaped.IsEmpty() || stream.WriteAll(escaped.CStr(), escaped.Length())) &&
           stream.WriteAll("\"", 1);
}

bool String::ReadQuoted(Stream& stream)
{
    // Leading whitespace is not skipped, and the byte read is gone from the stream even when it is
    // not a quote.
    if (stream.ReadByte() != '"')
        return false;
    // Escapes stay as written: a backslash keeps the byte after it, so an
    // escaped quote does not end the text.
    Array<char> text;
    for (;;) {
        int32_t c = stream.ReadByte();
        if (c < 0)
            return false;
        if (c == '"')
            break;
        if (c == '\\') {
            if (!AppendCodePoint(text, c))
                return false;
            // The byte after a backslash is taken without a test for the closing quote. For the
            // input "a\"b" the stored text is the four bytes a\"b.
            c = stream.ReadByte();
            if (c < 0)
                return false;
        }
        if (!AppendCodePoint(text, c))
            return false;
    }
    String result = FromBytes(text.items, text.count);
    // A shorter result means the string could not be built. Everything happens in locals up to the
    // swap, so each failure leaves this string unchanged.
    if (result.Length() != text.count)
        return false;
    Swap(result);
    return true;
}

int32_t String::ToInt() const
{
    const char* p = CStr();
    while (IsSpace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Accumulate towards the sign's limit; once past it, the value stays clamped.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : INT32_MAX;
    int64_t value = 0;
    // value never exceeds 2147483648 here, so the multiplication fits in 64 bits. With
    // "-2147483649" the last digit gives 2147483649, which is clamped to 2147483648 and negated to
    // INT32_MIN. The loop stops at the first other byte, the final NUL included, so "12ab" gives
    // 12 and text without digits gives 0.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min(value * 10 + (*p - '0'), limit);
    return int32_t(negative ? -value : value);
}

void String::Format(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t length = FormatInto(buffer, format, args);
    va_end(args);
    // The output is complete in the local buffer before the old block is released, so an argument
    // may be this string's own CStr().
    AssignBytes(buffer, length, CodePageUtf8);
}

String String::FromFormat(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t length = FormatInto(buffer, format, args);
    va_end(args);
    return FromBytes(buffer, length);
}
