// The Lexer's quoted literals: strings, character literals, raw strings,
// their escapes, and the u'c' code-point literal.
#include <cstdint>

#include "core/lex/Lexer.h"
#include "core/text/HexDigit.h"
#include "core/text/Utf.h"

namespace {

bool IsOctal(int32_t c) { return c >= '0' && c <= '7'; }

void AppendUtf8(Token& out, int32_t codePoint)
{
    char bytes[6];
    const int32_t n = Utf8::Encode(codePoint, bytes, bytes + sizeof(bytes));
    for (int32_t i = 0; i < n; ++i)
        out.AppendText(bytes[i]);
}

// The byte an escape letter stands for; any other byte stands for itself.
char SimpleEscape(int32_t c)
{
    switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return char(c);
    }
}

}  // namespace

// The input end closes the literal without error; so does a NUL byte, which
// stays on the stream to end the input.
int32_t Lexer::ScanQuoted(Token& out, int32_t quote)
{
    out.kind = quote == '"' ? TokenString : TokenChar;
    if (quote == '"') {
        const int32_t second = Read();
        if (second == '"') {
            const int32_t third = Read();
            if (third == '"')
                return ScanRawString(out);
            Unget(third);
            return out.kind;
        }
        Unget(second);
    }
    for (;;) {
        const int32_t c = Read();
        if (c == quote)
            return out.kind;
        if (c <= 0) {
            Unget(c);
            return out.kind;
        }
        if (c == '\n' || c == '\r') {
            if (!rules_->lineEndInQuotes) {
                Unget(c);
                return Error(out, kNewlineInString);
            }
            TakeLineEnd(c);
            out.AppendText('\n');
        } else if (c == '\\') {
            if (!ReadEscape(out))
                return out.kind;
        } else {
            out.AppendText(char(c));
        }
    }
}

// After three double quotes, up to the next three: no escapes, each line end
// stored as one '\n'.
int32_t Lexer::ScanRawString(Token& out)
{
    int32_t quotes = 0;
    for (;;) {
        const int32_t c = Read();
        if (c == '"') {
            if (++quotes == 3)
                return out.kind;
            continue;
        }
        for (; quotes > 0; --quotes)
            out.AppendText('"');
        if (c <= 0) {
            Unget(c);
            return out.kind;
        }
        if (c == '\n' || c == '\r') {
            TakeLineEnd(c);
            out.AppendText('\n');
        } else {
            out.AppendText(char(c));
        }
    }
}

bool Lexer::ReadEscape(Token& out)
{
    const int32_t c = Read();
    if (c <= 0) {
        Unget(c);
        return false;
    }
    if (c == '\n' || c == '\r') {
        TakeLineEnd(c);
        return true;
    }
    if (IsOctal(c)) {
        int32_t value = c - '0';
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t d = Read();
            if (!IsOctal(d)) {
                Unget(d);
                break;
            }
            value = value * 8 + (d - '0');
        }
        out.AppendText(char(value));
        return true;
    }
    if (c == 'u' || c == 'U' || c == 'x') {
        const int32_t maxDigits = c == 'u' ? 4 : c == 'U' ? 8 : 2;
        uint32_t value = 0;
        int32_t digits = 0;
        for (; digits < maxDigits; ++digits) {
            const int32_t d = Read();
            const int32_t h = HexDigitValue(d);
            if (h < 0) {
                Unget(d);
                break;
            }
            value = value * 16 + uint32_t(h);
        }
        if (c == 'x')
            out.AppendText(digits == 0 ? 'x' : char(value));
        else if (digits == 0 || value == 0)
            out.AppendText('\\');
        else
            AppendUtf8(out, int32_t(value));
        return true;
    }
    out.AppendText(SimpleEscape(c));
    return true;
}

// u'c': exactly one whole UTF-8 sequence between the quotes.
int32_t Lexer::ScanUnicodeChar(Token& out)
{
    if (ScanQuoted(out, '\'') == TokenError)
        return TokenError;
    const char* cursor = out.Text();
    const char* end = cursor + out.length;
    const int32_t codePoint = Utf8::Decode(cursor, end);
    if (codePoint < 0 || cursor != end)
        return Error(out, kInvalidCharacterLiteral);
    out.value = uint32_t(codePoint);
    return out.kind = TokenUnicodeChar;
}
