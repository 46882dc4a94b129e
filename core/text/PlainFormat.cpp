#include "core/text/PlainFormat.h"

#include <cstdio>

namespace {

bool IsPlainConversion(char c)
{
    return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'c' || c == 's' || c == '%';
}

bool IsPlainFormat(const char* format)
{
    for (const char* p = format; *p; ++p)
        if (*p == '%' && !IsPlainConversion(*++p))
            return false;                            // a flag, width, length, other conversion or a last '%'
    return true;
}

// Appends to the output while there is room for the byte and the NUL; counts every byte.
class PlainWriter {
public:
    PlainWriter(char* out, size_t size) : out_(out), room_(size > 0 ? size - 1 : 0) {}

    void Put(char c)
    {
        if (length_ < room_)
            out_[length_] = c;
        ++length_;
    }
    void Put(const char* text)
    {
        while (*text)
            Put(*text++);
    }
    void Unsigned(uint32_t value, uint32_t base, const char* digits)
    {
        char reversed[32];
        int32_t count = 0;
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0);
        while (count > 0)
            Put(reversed[--count]);
    }
    int32_t Finish(size_t size)
    {
        if (size > 0)
            out_[length_ < room_ ? length_ : room_] = '\0';
        return int32_t(length_);
    }

private:
    char* out_;
    size_t room_;
    size_t length_ = 0;
};

}  // namespace

int32_t FormatPlain(char* out, size_t size, const char* format, va_list args)
{
    if (!IsPlainFormat(format))
        return std::vsnprintf(out, size, format, args);
    static constexpr char kLower[] = "0123456789abcdef";
    static constexpr char kUpper[] = "0123456789ABCDEF";
    PlainWriter writer(out, size);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            writer.Put(*p);
            continue;
        }
        switch (*++p) {
        case 'd':
        case 'i': {
            const int32_t value = va_arg(args, int);
            if (value < 0)
                writer.Put('-');
            writer.Unsigned(value < 0 ? 0u - uint32_t(value) : uint32_t(value), 10, kLower);
            break;
        }
        case 'u':
            writer.Unsigned(va_arg(args, unsigned), 10, kLower);
            break;
        case 'x':
            writer.Unsigned(va_arg(args, unsigned), 16, kLower);
            break;
        case 'X':
            writer.Unsigned(va_arg(args, unsigned), 16, kUpper);
            break;
        case 'c':
            writer.Put(char(va_arg(args, int)));
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            writer.Put(text ? text : "(null)");
            break;
        }
        default:                                     // '%'
            writer.Put('%');
            break;
        }
    }
    return writer.Finish(size);
}
