/*
 * Gathers text in one growable byte array and hands it out with a NUL behind it on request. The
 * append methods measure, encode or format their input and pass the bytes to AppendBytes, while
 * Prepend shifts the array itself. Both call DropNul first, because nulAppended_ says that the
 * array's last byte is a terminator and not text. Code that changes the byte count directly has to
 * keep that flag in step, or Length is off by one.
 */
#include "core/text/StringBuilder.h"

#include <cstdarg>
#include <cstring>

#include "core/text/FormatBuffer.h"
#include "core/text/String.h"
#include "core/text/Utf.h"

namespace {
constexpr int32_t kInitialReserve = 1025;
}

StringBuilder::StringBuilder() { bytes_.Reserve(kInitialReserve); }

StringBuilder::StringBuilder(const char* text) : StringBuilder() { Append(text); }

StringBuilder::StringBuilder(const char* begin, const char* end) : StringBuilder()
{
    if (begin && end > begin)
        AppendBytes(begin, int32_t(end - begin));
}

void StringBuilder::Reserve(int32_t n) { bytes_.Reserve(n); }

void StringBuilder::Clear()
{
    bytes_.Clear();
    nulAppended_ = false;
}

void StringBuilder::Reset()
{
    bytes_.Free();
    nulAppended_ = false;
}

void StringBuilder::DropNul()
{
    if (!nulAppended_)
        return;
    // Only the count shrinks; the byte stays in storage and the next append overwrites it.
    --bytes_.count;
    nulAppended_ = false;
}

void StringBuilder::AppendBytes(const char* bytes, int32_t n)
{
    // Runs even when n is 0, so an empty append also takes the terminator out of the count.
    DropNul();
    if (n > 0)
        bytes_.Append(bytes, n);
}

void StringBuilder::AppendNul()
{
    if (nulAppended_)
        return;
    const char nul = 0;
    // The flag follows the append's result: if it were set after a failed append, DropNul would
    // later cut off a byte of real text.
    nulAppended_ = bytes_.Append(&nul, 1) >= 0;
}

void StringBuilder::Append(const char* text)
{
    if (text)
        AppendBytes(text, int32_t(std::strlen(text)));
}

void StringBuilder::AppendView(StringView view) { AppendBytes(view.text, view.length); }

void StringBuilder::AppendString(const String& text) { AppendBytes(text.CStr(), text.Length()); }

void StringBuilder::AppendCodePoint(int32_t codePoint)
{
    char bytes[6];
    AppendBytes(bytes, Utf8::Encode(codePoint, bytes, bytes + sizeof(bytes)));
}

void StringBuilder::AppendWide(const char16_t* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        AppendCodePoint(*text);
}

void StringBuilder::Prepend(StringView view)
{
    DropNul();
    const int32_t n = view.length;
    if (n <= 0)
        return;
    // The view may show this builder's own text, which growth moves.
    Array<char> copy;
    if (copy.Append(view.text, n) < 0)
        return;
    const int32_t length = bytes_.count;
    if (!bytes_.Grow(length + n))
        return;
    bytes_.count = length + n;
    // The old text must move before the new bytes go in, and the ranges overlap when n is below
    // length. Prepending "ab" to "cde" moves three bytes from 0 to 2, then fills 0 and 1.
    std::memmove(bytes_.items + n, bytes_.items, size_t(length));
    std::memcpy(bytes_.items, copy.items, size_t(n));
}

void StringBuilder::AppendFormat(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t length = FormatInto(buffer, format, args);
    va_end(args);
    AppendBytes(buffer, length);
}

void StringBuilder::Format(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    const int32_t length = FormatInto(buffer, format, args);
    va_end(args);
    // Cleared only after formatting, so an argument may point into this builder's own text.
    Clear();
    AppendBytes(buffer, length);
}

void StringBuilder::ToLower()
{
    for (char& c : bytes_)
        if (c >= 'A' && c <= 'Z')
            c |= 0x20;
}

void StringBuilder::ToUpper()
{
    for (char& c : bytes_)
        if (c >= 'a' && c <= 'z')
            c &= ~0x20;
}

StringView StringBuilder::GetView()
{
    if (Length() == 0)
        return StringView("", 0);
    // Comes before bytes_.items is read, since adding the NUL can move the storage.
    AppendNul();
    return StringView(bytes_.items, Length());
}

const char* StringBuilder::CStr()
{
    AppendNul();
    return nulAppended_ ? bytes_.items : "";
}
