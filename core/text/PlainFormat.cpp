#include "core/text/PlainFormat.h"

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
        default: {                                   // a flag, width, length, other conversion or a last '%'
            const int32_t length = std::vsnprintf(out, size, format, fromFirst);
            va_end(fromFirst);
            return length;
        }
        }
        p += 2;
    }
    va_end(fromFirst);
    return writer.Finish(size);
}
