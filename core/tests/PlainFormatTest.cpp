// The plain conversions written without the C library, against vsnprintf on
// the same formats, arguments and buffer sizes; other formats are passed on.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/text/PlainFormat.h"

namespace {

struct Formatted {
    std::string bytes;                               // the whole buffer, so that an early NUL shows
    int32_t result;
};

Formatted ByPlain(size_t size, const char* format, ...)
{
    std::string buffer(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int32_t result = FormatPlain(buffer.data(), size, format, args);
    va_end(args);
    return {buffer, result};
}

Formatted ByLibrary(size_t size, const char* format, ...)
{
    std::string buffer(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int32_t result = std::vsnprintf(buffer.data(), size, format, args);
    va_end(args);
    return {buffer, result};
}

}  // namespace

TEST(PlainFormatTest, WritesWhatVsnprintfWritesAtEverySize)
{
#define SAME_AS_LIBRARY(...)                                                                  \
    for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(64)}) {            \
        const Formatted plain = ByPlain(size, __VA_ARGS__);                                   \
        const Formatted library = ByLibrary(size, __VA_ARGS__);                               \
        EXPECT_EQ(plain.result, library.result) << #__VA_ARGS__ << " size " << size;          \
        EXPECT_EQ(plain.bytes, library.bytes) << #__VA_ARGS__ << " size " << size;            \
    }
    SAME_AS_LIBRARY("line %d of thread %d", 99999, 7);
    SAME_AS_LIBRARY("%d %i %d %d", INT_MIN, INT_MAX, 0, -1);
    SAME_AS_LIBRARY("%u|%x|%X", UINT_MAX, 0xdeadbeefu, 0xdeadbeefu);
    SAME_AS_LIBRARY("[%s] [%s] [%s]", "text", "", static_cast<const char*>(nullptr));
    SAME_AS_LIBRARY("%c%c%c", 'a', 0x80 | 'b', 'c');
    SAME_AS_LIBRARY("a%cb", 0);                      // the NUL written where it falls
    SAME_AS_LIBRARY("100%% of %s", "it");
    SAME_AS_LIBRARY("no conversion at all");
    SAME_AS_LIBRARY("");
    // Not plain: passed on to the library as they are.
    SAME_AS_LIBRARY("%5d|%-3s|%03x", 42, "ab", 7u);
    SAME_AS_LIBRARY("%0.3lf ms %lld", 1.25, -5LL);
    SAME_AS_LIBRARY("%.2s|%p", "abc", static_cast<void*>(nullptr));
    SAME_AS_LIBRARY("%s %d then %5d and %s", "plain", -12, 7, "after");   // handed on midway
#undef SAME_AS_LIBRARY
}
