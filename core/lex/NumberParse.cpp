#include "core/lex/NumberParse.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/io/Stream.h"

namespace {

const char* const kExpectedDigit = "expected digit";
const char* const kTooLarge = "number too large";
const char* const kUnexpectedCharOrEof = "unexpected character/EOF";
const char* const kUnexpectedChar = "unexpected character";
const char* const kIntegerOverflow = "integer overflow";

// Exponent digits past this cannot change pow(10, n) any more (it is 0 or inf).
const int32_t kExponentCap = 100000;

bool IsDecimalDigit(int32_t c) { return c >= '0' && c <= '9'; }

// Value of c as a digit of the base, or -1.
int32_t DigitValue(int32_t c, int32_t base)
{
    int32_t value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

// value = value * base + digit; false when that no longer fits in 64 bits.
bool AccumulateChecked(uint64_t& value, int32_t base, int32_t digit)
{
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
        return false;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    return true;
}

// Reads digits of the base starting with the byte `first` (already read);
// pushes back the first other byte.
uint64_t ReadUnsignedDigits(Stream& stream, int32_t first, int32_t base, const char** error)
{
    uint64_t value = 0;
    int32_t c = first;
    for (int32_t digit; (digit = DigitValue(c, base)) >= 0; c = stream.ReadByte()) {
        if (!AccumulateChecked(value, base, digit)) {
            *error = kTooLarge;
            return 0;
        }
    }
    stream.UngetByte(c);
    return value;
}

// After "0b" or "0x": digits follow only when the next byte is one; otherwise
// that byte and the letter go back and the number is 0.
uint64_t ReadPrefixedDigits(Stream& stream, int32_t letter, int32_t base, const char** error)
{
    const int32_t next = stream.ReadByte();
    if (DigitValue(next, base) < 0) {
        stream.UngetByte(next);
        stream.UngetByte(letter);
        return 0;
    }
    return ReadUnsignedDigits(stream, next, base, error);
}

// c is a "'" inside a digit run: when a digit of the base follows, the
// separator is skipped and c becomes that digit; otherwise the follower goes
// back and c stays the "'" that ends the run.
void SkipSeparator(Stream& stream, int32_t& c, int32_t base)
{
    const int32_t next = stream.ReadByte();
    if (DigitValue(next, base) >= 0)
        c = next;
    else
        stream.UngetByte(next);
}

// mantissa x factor, where a zero mantissa stays zero even when the factor
// overflowed to infinity (0 x inf would be NaN).
double Scale(double mantissa, double factor) { return mantissa == 0.0 ? mantissa : mantissa * factor; }

// 'e' or 'E' (the next byte), optional sign, digits: pow(10, +-n). When no
// digit follows, every byte read goes back and the factor is 1.
double ReadExponentFactor(Stream& stream)
{
    const int32_t e = stream.ReadByte();
    int32_t c = stream.ReadByte();
    int32_t sign = 0;
    if (c == '+' || c == '-') {
        sign = c;
        c = stream.ReadByte();
    }
    if (!IsDecimalDigit(c)) {
        stream.UngetByte(c);
        if (sign)
            stream.UngetByte(sign);
        stream.UngetByte(e);
        return 1.0;
    }
    int32_t n = 0;
    for (;;) {
        if (n < kExponentCap)
            n = n * 10 + (c - '0');
        c = stream.ReadByte();
        if (c == '\'')
            SkipSeparator(stream, c, 10);
        if (!IsDecimalDigit(c)) {
            stream.UngetByte(c);
            break;
        }
    }
    return pow(10.0, sign == '-' ? -n : n);
}

// Exponent factor when 'e' or 'E' comes next, else 1.
double ReadOptionalExponent(Stream& stream)
{
    const int32_t c = stream.ReadByte();
    stream.UngetByte(c);
    return (c == 'e' || c == 'E') ? ReadExponentFactor(stream) : 1.0;
}

// Fraction digits after the '.', combined with the integer part x as
// E * F / S + E * x. The first byte must be a digit.
double ReadFraction(Stream& stream, double x, const char** error)
{
    int32_t c = stream.ReadByte();
    if (!IsDecimalDigit(c)) {
        stream.UngetByte(c);
        *error = kExpectedDigit;
        return 0.0;
    }
    double f = 0.0;
    double s = 1.0;
    for (;;) {
        // Digits past the largest finite scale are dropped: taking them would
        // make S, and soon F, infinite and the quotient NaN.
        if (s * 10.0 <= DBL_MAX) {
            f = f * 10.0 + (c - '0');
            s *= 10.0;
        }
        c = stream.ReadByte();
        if (c == '\'')
            SkipSeparator(stream, c, 10);
        if (!IsDecimalDigit(c)) {
            stream.UngetByte(c);
            break;
        }
    }
    const double e = ReadOptionalExponent(stream);
    return Scale(f, e) / s + Scale(x, e);
}

// The readers share one slot shape: a caller without a slot gets a local one.
struct ErrorSlot {
    explicit ErrorSlot(const char** slot) : slot(slot ? slot : &local) { *this->slot = nullptr; }
    const char* local = nullptr;
    const char** slot;
};

double ParseDoubleRaw(Stream& stream, const char** error)
{
    SkipBlanks(stream, false);
    const int32_t signByte = stream.ReadByte();
    double sign = 1.0;
    if (signByte == '-')
        sign = -1.0;
    else if (signByte != '+')
        stream.UngetByte(signByte);
    const bool hadSign = signByte == '-' || signByte == '+';

    const int32_t ch = stream.ReadByte();
    if (ch == '.') {
        const int32_t next = stream.ReadByte();
        stream.UngetByte(next);
        if (IsDecimalDigit(next))
            return sign * ReadFraction(stream, 0.0, error);
    } else if (IsDecimalDigit(ch)) {
        double integer = 0.0;
        int32_t c = ch;
        for (; IsDecimalDigit(c); c = stream.ReadByte())
            integer = integer * 10.0 + (c - '0');
        if (c == '.') {
            const int32_t next = stream.ReadByte();
            stream.UngetByte(next);
            if (IsDecimalDigit(next))
                return sign * ReadFraction(stream, integer, error);
            if (next == 'e' || next == 'E')
                return Scale(sign * integer, ReadExponentFactor(stream));
            return sign * integer;
        }
        stream.UngetByte(c);
        if (c == 'e' || c == 'E')
            return Scale(sign * integer, ReadExponentFactor(stream));
        return sign * integer;
    }
    // Not a number: the stream goes back to where the blanks ended.
    *error = kExpectedDigit;
    stream.UngetByte(ch);
    if (hadSign)
        stream.UngetByte(signByte);
    return 0.0;
}

// A sign, or a digit left for the unsigned reader, then the magnitude in
// range: down to -2^(bits-1) with '-', below 2^(bits-1) without.
template <typename T>
T ParseSigned(Stream& stream, const char** error)
{
    ErrorSlot slot(error);
    SkipBlanks(stream, false);
    const int32_t s = stream.ReadByte();
    if (!IsDecimalDigit(s) && s != '+' && s != '-') {
        stream.UngetByte(s);
        *slot.slot = kUnexpectedCharOrEof;
        return 0;
    }
    if (IsDecimalDigit(s))
        stream.UngetByte(s);
    const uint64_t magnitude = ParseUInt64FromStream(stream, slot.slot);
    if (*slot.slot)
        return 0;
    const uint64_t limit = uint64_t(1) << (sizeof(T) * 8 - 1);
    if (s == '-' ? magnitude > limit : magnitude >= limit) {
        *slot.slot = kTooLarge;
        return 0;
    }
    using Unsigned = std::make_unsigned_t<T>;
    return T(s == '-' ? Unsigned(0 - magnitude) : Unsigned(magnitude));
}

double FlushTiny(double value) { return fabs(value) <= 1e-307 ? copysign(0.0, value) : value; }

uint64_t DoubleBits(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// A literal's digits read three ways: in its base (integer and double), and,
// for octal and binary, as decimal, in case a digit 8 or 9 turns it decimal.
struct LiteralDigits {
    uint64_t value = 0;
    double real = 0.0;
    bool overflow = false;
    uint64_t decimalValue = 0;
    double decimalReal = 0.0;
    bool decimalOverflow = false;

    void Add(int32_t digit, int32_t base)
    {
        Accumulate(value, overflow, base, digit);
        real = real * base + digit;
        if (base != 10) {
            Accumulate(decimalValue, decimalOverflow, 10, digit);
            decimalReal = decimalReal * 10.0 + digit;
        }
    }

    // Keeps the wrapped value once it no longer fits, and remembers that.
    static void Accumulate(uint64_t& v, bool& overflowed, int32_t base, int32_t digit)
    {
        if (!AccumulateChecked(v, base, digit)) {
            overflowed = true;
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        }
    }

    void SwitchToDecimal()
    {
        value = decimalValue;
        real = decimalReal;
        overflow = decimalOverflow;
    }
};

// Accumulates digits of the base starting with c; returns the byte that ended
// them, not yet pushed back ("'" when a separator was not followed by a digit,
// whose follower is back on the stream already).
int32_t ReadLiteralDigits(Stream& stream, int32_t c, int32_t base, LiteralDigits& digits)
{
    for (;;) {
        digits.Add(DigitValue(c, base), base);
        c = stream.ReadByte();
        if (c == '\'')
            SkipSeparator(stream, c, base);
        if (DigitValue(c, base) < 0)
            return c;
    }
}

// The base after a leading '0' (c is the byte after it), or 0 when the literal
// is the integer 0. The byte that decides is pushed back except for the 0b/0x letter.
int32_t LiteralBase(Stream& stream, int32_t c)
{
    if (c == 'b' || c == 'B' || c == 'x' || c == 'X') {
        const int32_t base = (c == 'b' || c == 'B') ? 2 : 16;
        const int32_t next = stream.ReadByte();
        stream.UngetByte(next);
        if (DigitValue(next, base) >= 0)
            return base;
        stream.UngetByte(c);
        return 0;
    }
    stream.UngetByte(c);
    if (c == '.')
        return 10;
    if (c >= '0' && c <= '7')
        return 8;
    return 0;
}

uint64_t IntegerLiteral(const LiteralDigits& digits, const char** error)
{
    if (digits.overflow)
        *error = kIntegerOverflow;
    return digits.value;
}

// A decimal literal's tail after its digits (terminator t read): '.', or an
// exponent, makes it a float; else it stays an integer and t goes back.
uint64_t FinishDecimalLiteral(Stream& stream, int32_t t, const LiteralDigits& digits, bool& isFloat, const char** error)
{
    if (t == '.') {
        isFloat = true;
        const int32_t next = stream.ReadByte();
        stream.UngetByte(next);
        if (IsDecimalDigit(next))
            return DoubleBits(ReadFraction(stream, digits.real, error));
        if (next == 'e' || next == 'E')
            return DoubleBits(Scale(digits.real, ReadExponentFactor(stream)));
        return DoubleBits(digits.real);
    }
    if (t == 'e' || t == 'E') {
        int32_t next = stream.ReadByte();
        int32_t sign = 0;
        if (next == '+' || next == '-') {
            sign = next;
            next = stream.ReadByte();
        }
        stream.UngetByte(next);
        if (sign)
            stream.UngetByte(sign);
        stream.UngetByte(t);
        if (!IsDecimalDigit(next))
            return IntegerLiteral(digits, error);
        isFloat = true;
        return DoubleBits(Scale(digits.real, ReadExponentFactor(stream)));
    }
    stream.UngetByte(t);
    return IntegerLiteral(digits, error);
}

}  // namespace

void SkipBlanks(Stream& stream, bool alsoLineEnds)
{
    for (;;) {
        const int32_t c = stream.ReadByte();
        if (c < 0)
            return;
        if (c > 32 || (!alsoLineEnds && (c == '\n' || c == '\r'))) {
            stream.UngetByte(c);
            return;
        }
    }
}

uint64_t ParseUInt64FromStream(Stream& stream, const char** error)
{
    ErrorSlot slot(error);
    SkipBlanks(stream, false);
    int32_t c = stream.ReadByte();
    if (c == '+')
        c = stream.ReadByte();
    if (!IsDecimalDigit(c)) {
        *slot.slot = kExpectedDigit;
        return 0;
    }
    if (c != '0')
        return ReadUnsignedDigits(stream, c, 10, slot.slot);

    const int32_t next = stream.ReadByte();
    if (next >= '0' && next <= '7')
        return ReadUnsignedDigits(stream, next, 8, slot.slot);
    if (next == 'b' || next == 'B')
        return ReadPrefixedDigits(stream, next, 2, slot.slot);
    if (next == 'x' || next == 'X')
        return ReadPrefixedDigits(stream, next, 16, slot.slot);
    stream.UngetByte(next);
    return 0;
}

uint32_t ParseUInt32FromStream(Stream& stream, const char** error)
{
    ErrorSlot slot(error);
    const uint64_t value = ParseUInt64FromStream(stream, slot.slot);
    if (*slot.slot)
        return 0;
    if (value > UINT32_MAX) {
        *slot.slot = kTooLarge;
        return 0;
    }
    return static_cast<uint32_t>(value);
}

int64_t ParseInt64FromStream(Stream& stream, const char** error)
{
    return ParseSigned<int64_t>(stream, error);
}

int32_t ParseIntFromStream(Stream& stream, const char** error)
{
    return ParseSigned<int32_t>(stream, error);
}

double ParseDoubleFromStream(Stream& stream, const char** error)
{
    ErrorSlot slot(error);
    return FlushTiny(ParseDoubleRaw(stream, slot.slot));
}

float ParseFloatFromStream(Stream& stream, const char** error)
{
    const float value = static_cast<float>(ParseDoubleFromStream(stream, error));
    return fabsf(value) <= 1e-37f ? copysignf(0.0f, value) : value;
}

uint64_t ReadNumberLiteral(Stream& stream, bool& isFloat, const char** error)
{
    ErrorSlot slot(error);
    isFloat = false;
    const int32_t n = stream.ReadByte();
    if (n == '.') {
        stream.UngetByte(n);
        const double value = ParseDoubleFromStream(stream, slot.slot);
        if (*slot.slot)
            return 0;
        isFloat = true;
        return DoubleBits(value);
    }
    if (!IsDecimalDigit(n)) {
        stream.UngetByte(n);
        *slot.slot = kUnexpectedChar;
        return 0;
    }

    int32_t base = 10;
    if (n == '0') {
        base = LiteralBase(stream, stream.ReadByte());
        if (base == 0)
            return 0;
    }
    LiteralDigits digits;
    int32_t t = ReadLiteralDigits(stream, n, base, digits);
    if ((base == 2 || base == 8) && IsDecimalDigit(t)) {
        digits.SwitchToDecimal();
        base = 10;
        t = ReadLiteralDigits(stream, t, 10, digits);
    }
    if (base == 10)
        return FinishDecimalLiteral(stream, t, digits, isFloat, slot.slot);
    stream.UngetByte(t);
    return IntegerLiteral(digits, slot.slot);
}

int32_t FormatToBufferV(char* buffer, int32_t size, const char* format, va_list arguments)
{
    if (!buffer || size <= 0)
        return -1;
    const int written = vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
    if (written < 0 || written >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return written;
}

int32_t FormatToBuffer(char* buffer, int32_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int32_t result = FormatToBufferV(buffer, size, format, arguments);
    va_end(arguments);
    return result;
}
