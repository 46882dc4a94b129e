#include "core/text/PlainFormat.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Appends what fits before the NUL's byte; counts every byte.
class PlainWriter {
public:
    PlainWriter(char* out, size_t size) : out_(out), room_(size > 0 ? size - 1 : 0) {}

    void Append(const char* bytes, size_t count)
    {
        if (length_ < room_) {
            const size_t kept = count < room_ - length_ ? count : room_ - length_;
            std::memcpy(out_ + length_, bytes, kept);
        }
        length_ += count;
    }
    void Put(char c) { Append(&c, 1); }
    void Decimal(uint32_t value) { Digits<10>(value, "0123456789"); }
    void Decimal64(uint64_t value)
    {
        if (value <= UINT32_MAX) {
            Decimal(uint32_t(value));
            return;
        }
        char text[20];
        char* start = text + sizeof(text);
        do {
            *--start = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Append(start, size_t(text + sizeof(text) - start));
    }
    void Hex(uint32_t value, bool upper) { Digits<16>(value, upper ? "0123456789ABCDEF" : "0123456789abcdef"); }
    int32_t Finish(size_t size)
    {
        if (size > 0)
            out_[length_ < room_ ? length_ : room_] = '\0';
        return int32_t(length_);
    }

private:
    // The constant bases let the compiler divide by multiplying.
    template <uint32_t kBase>
    void Digits(uint32_t value, const char* digits)
    {
        char text[10];
        char* start = text + sizeof(text);
        do {
            *--start = digits[value % kBase];
            value /= kBase;
        } while (value != 0);
        Append(start, size_t(text + sizeof(text) - start));
    }

    char* out_;
    size_t room_;
    size_t length_ = 0;
};

// The decimals of a fixed-point conversion the plain path writes: "%.N"
// with an optional '0' flag before it and an 'l' after it, then 'f', with N
// from 0 to 3; -1 for any other form. length gets the specification's bytes.
int32_t FixedDecimals(const char* spec, int32_t& length)
{
    const char* p = spec + 1;
    if (*p == '0')
        ++p;
    if (p[0] != '.' || p[1] < '0' || p[1] > '3')
        return -1;
    const int32_t decimals = p[1] - '0';
    p += 2;
    if (*p == 'l')
        ++p;
    if (*p != 'f')
        return -1;
    length = int32_t(p + 1 - spec);
    return decimals;
}

// value rounded to the decimals as printf rounds it: the exact binary value,
// halves to even. False for a value this cannot hold exactly (not finite, or
// at least 2^63), which the library then writes.
bool WriteFixed(PlainWriter& writer, double value, int32_t decimals)
{
    static constexpr uint32_t kScales[4] = {1, 10, 100, 1000};
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int32_t exponentBits = int32_t(bits >> 52 & 0x7FF);
    if (exponentBits == 0x7FF)
        return false;
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    // value = mantissa x 2^exponent exactly.
    const uint64_t mantissa = exponentBits != 0 ? fraction | uint64_t(1) << 52 : fraction;
    const int32_t exponent = (exponentBits != 0 ? exponentBits : 1) - 1075;
    const uint32_t scale = kScales[decimals];
    uint64_t whole = 0;
    uint32_t part = 0;                               // the decimals as an integer
    if (exponent >= 0) {
        if (exponent > 10)                          // 2^63 or more
            return false;
        whole = mantissa << exponent;                // an integer: the decimals are zeros
    } else {
        const uint64_t product = mantissa * scale;   // value x scale x 2^shift, below 2^63
        const int32_t shift = -exponent;
        uint64_t scaled = 0;                         // below a half when the shift is 64 or more
        if (shift < 64) {
            scaled = product >> shift;
            const uint64_t rest = product & ((uint64_t(1) << shift) - 1), half = uint64_t(1) << (shift - 1);
            if (rest > half || (rest == half && (scaled & 1) != 0))
                ++scaled;
        }
        if (scaled <= UINT32_MAX) {                 // a 64-bit division is a library call here
            whole = uint32_t(scaled) / scale;
            part = uint32_t(scaled) % scale;
        } else {
            whole = scaled / scale;
            part = uint32_t(scaled % scale);
        }
    }
    if (bits >> 63)
        writer.Put('-');
    writer.Decimal64(whole);
    if (decimals > 0) {
        writer.Put('.');
        char digits[3];
        for (int32_t i = decimals - 1; i >= 0; --i) {
            digits[i] = char('0' + part % 10);
            part /= 10;
        }
        writer.Append(digits, size_t(decimals));
    }
    return true;
}

}  // namespace

// One pass: the first conversion that is not plain hands the whole format,
// from its first argument, to vsnprintf, which writes the output afresh.
int32_t FormatPlain(char* out, size_t size, const char* format, va_list args)
{
    va_list fromFirst;
    va_copy(fromFirst, args);
    PlainWriter writer(out, size);
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            writer.Append(run, size_t(p - run));
            continue;
        }
        switch (p[1]) {
        case 'd':
        case 'i': {
            const int32_t value = va_arg(args, int);
            if (value < 0)
                writer.Put('-');
            writer.Decimal(value < 0 ? 0u - uint32_t(value) : uint32_t(value));
            break;
        }
        case 'u':
            writer.Decimal(va_arg(args, unsigned));
            break;
        case 'x':
        case 'X':
            writer.Hex(va_arg(args, unsigned), p[1] == 'X');
            break;
        case 'c':
            writer.Put(char(va_arg(args, int)));
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            writer.Append(text, std::strlen(text));
            break;
        }
        case '%':
            writer.Put('%');
            break;
        default: {
            int32_t length = 0;
            const int32_t decimals = FixedDecimals(p, length);
            if (decimals >= 0 && WriteFixed(writer, va_arg(args, double), decimals)) {
                p += length;
                continue;
            }
            // A flag, width, length, other conversion, a last '%' or a number the library writes.
            length = std::vsnprintf(out, size, format, fromFirst);
            va_end(fromFirst);
            return length;
        }
        }
        p += 2;
    }
    va_end(fromFirst);
    return writer.Finish(size);
}
