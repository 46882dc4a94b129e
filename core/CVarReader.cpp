/*
 * Reads names, numbers, strings and single symbols from a byte stream, one token per call. The
 * readers look ahead by taking a byte and putting it back, so the first byte that does not belong
 * to a number or name stays for the next call. SkipSpace drops space and // comments in front of a
 * token; ReadInt and ReadFloat get this through ReadSign. A false return does not rewind the
 * stream: bytes taken up to then are gone.
 */
#include "core/CVarReader.h"

#include <cstdlib>

#include "core/Stream.h"

namespace {

bool IsSpace(int32_t c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsIdentifierStart(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierByte(int32_t c) { return IsIdentifierStart(c) || IsDigit(c); }

int32_t HexDigit(int32_t c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t CVarReader::Peek()
{
    const int32_t c = stream_.ReadByte();
    stream_.UngetByte(c);
    return c;
}

void CVarReader::SkipSpace()
{
    for (;;) {
        int32_t c = stream_.ReadByte();
        if (IsSpace(c))
            continue;
        if (c == '/') {
            const int32_t next = stream_.ReadByte();
            if (next == '/') {
                while (c >= 0 && c != '\n')
                    c = stream_.ReadByte();
                continue;
            }
            // Two bytes go back, the later one first, so that they are read again in their old
            // order.
            stream_.UngetByte(next);
        }
        stream_.UngetByte(c);
        return;
    }
}

bool CVarReader::AtEnd()
{
    SkipSpace();
    return Peek() < 0;
}

bool CVarReader::ReadIdentifier(String& name)
{
    // Appends to name without clearing it, which lets ReadName join the parts of a.b into one
    // text.
    SkipSpace();
    if (!IsIdentifierStart(Peek()))
        return false;
    while (IsIdentifierByte(Peek()))
        name += stream_.ReadByte();
    return true;
}

bool CVarReader::ReadName(String& name)
{
    name.Clear();
    if (!ReadIdentifier(name))
        return false;
    for (;;) {
        // Space may surround the dot, so a . b reads as a.b. When no identifier follows a dot,
        // name keeps what was read so far.
        SkipSpace();
        if (Peek() != '.')
            return true;
        stream_.ReadByte();
        name += '.';
        if (!ReadIdentifier(name))
            return false;
    }
}

bool CVarReader::ReadSymbol(char symbol)
{
    SkipSpace();
    // Takes the byte even when it differs. The cast keeps a symbol above 127 from comparing as a
    // negative number.
    return stream_.ReadByte() == uint8_t(symbol);
}

bool CVarReader::ReadSign(bool& negative)
{
    SkipSpace();
    negative = false;
    const int32_t c = Peek();
    if (c == '+' || c == '-') {
        stream_.ReadByte();
        negative = c == '-';
        // ReadNumberText skips no space itself, so a sign set apart from its digits, as in - 5,
        // depends on this call.
        SkipSpace();
    }
    return true;
}

bool CVarReader::ReadNumberText(String& text, bool& isInteger)
{
    text.Clear();
    isInteger = true;
    int32_t c = Peek();
    if (c == '0') {
        text += stream_.ReadByte();
        const int32_t x = Peek();
        if (x == 'x' || x == 'X') {
            text += stream_.ReadByte();
            while (HexDigit(Peek()) >= 0)
                text += stream_.ReadByte();
            return text.Length() > 2 && !IsIdentifierByte(Peek());
        }
    }
    // A leading 0 already taken counts as a digit, so 0 and 0. are numbers while a lone dot is
    // not.
    int32_t digits = text.Length();
    while (IsDigit(Peek())) {
        text += stream_.ReadByte();
        ++digits;
    }
    if (Peek() == '.') {
        isInteger = false;
        text += stream_.ReadByte();
        while (IsDigit(Peek())) {
            text += stream_.ReadByte();
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    c = Peek();
    if (c == 'e' || c == 'E') {
        isInteger = false;
        text += stream_.ReadByte();
        c = Peek();
        if (c == '+' || c == '-')
            text += stream_.ReadByte();
        if (!IsDigit(Peek()))
            return false;
        while (IsDigit(Peek()))
            text += stream_.ReadByte();
    }
    // The suffix stays out of the text and is allowed only after a dot or an exponent: 1.5f
    // passes, 1f fails the check below.
    if (!isInteger && (Peek() == 'f' || Peek() == 'F'))
        stream_.ReadByte();
    return !IsIdentifierByte(Peek()) && Peek() != '.';
}

bool CVarReader::ReadInt(int32_t& value)
{
    bool negative = false;
    String text;
    bool isInteger = false;
    if (!ReadSign(negative) || !ReadNumberText(text, isInteger) || !isInteger)
        return false;
    // Wider literals keep their low 32 bits, as the tokenizer's integers do.
    const uint64_t literal = std::strtoull(text.CStr(), nullptr, 0);
    // Negating as unsigned avoids signed overflow: -2147483648 has the low word 0x80000000, which
    // negates to itself and becomes the smallest int32_t.
    const uint32_t low = uint32_t(literal);
    value = int32_t(negative ? 0u - low : low);
    return true;
}

bool CVarReader::ReadFloat(float& value)
{
    bool negative = false;
    String text;
    bool isInteger = false;
    if (!ReadSign(negative) || !ReadNumberText(text, isInteger))
        return false;
    // Integer text goes through strtoull as in ReadInt, so both agree that 010 is octal 8, where
    // strtod would give 10.
    const double literal = isInteger ? double(std::strtoull(text.CStr(), nullptr, 0)) : std::strtod(text.CStr(), nullptr);
    value = float(negative ? -literal : literal);
    return true;
}

bool CVarReader::ReadEscape(String& value)
{
    static constexpr char kLetters[] = "abtnvr0";
    static constexpr char kBytes[] = {7, 8, 9, 10, 11, 13, 0};
    const int32_t c = stream_.ReadByte();
    if (c < 0)
        return false;
    // A character without an entry in the table stands for itself, which covers escaped quotes and
    // backslashes.
    char raw = char(c);
    for (int32_t i = 0; i < int32_t(sizeof(kBytes)); ++i) {
        if (c == kLetters[i])
            raw = kBytes[i];
    }
    if (c == 'x') {
        int32_t byte = 0;
        int32_t digits = 0;
        // At most two hex digits belong to the byte: \x414 gives 0x41 and then a plain 4.
        while (digits < 2 && HexDigit(Peek()) >= 0) {
            byte = byte * 16 + HexDigit(stream_.ReadByte());
            ++digits;
        }
        if (digits == 0)
            return false;
        raw = char(byte);
    }
    // Appended as a range, because \0 produces a zero byte at which a C string would end.
    value.Append(&raw, &raw + 1);
    return true;
}

bool CVarReader::ReadString(String& value)
{
    SkipSpace();
    const int32_t quote = stream_.ReadByte();
    if (quote != '"' && quote != '\'')
        return false;
    // Collected apart so that value changes only when the closing quote is found.
    String text;
    for (;;) {
        const int32_t c = stream_.ReadByte();
        if (c < 0 || c == '\n')
            return false;
        if (c == quote)
            break;
        if (c == '\\') {
            if (!ReadEscape(text))
                return false;
            continue;
        }
        const char raw = char(c);
        text.Append(&raw, &raw + 1);
    }
    value = text;
    return true;
}
