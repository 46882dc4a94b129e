#include "core/Deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/DeflateStream.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

int WindowBitsOf(int32_t format)
{
    switch (format) {
    case Deflate::FormatZlib:
        return 15;
    case Deflate::FormatGzip:
        return 31;
    default:
        return -15;
    }
}

// Decodes our output with zlib in the matching mode (a zlib body gets its
// two header bytes back first).
bool ZlibDecodes(int32_t format, const Bytes& compressed, Bytes& out)
{
    if (format != Deflate::FormatZlibBody)
        return ZlibInflate(compressed, WindowBitsOf(format), out);
    Bytes withHeader(compressed.size() + 2);
    withHeader[0] = 0x78;
    withHeader[1] = 0xDA;
    std::copy(compressed.begin(), compressed.end(), withHeader.begin() + 2);
    return ZlibInflate(withHeader, 15, out);
}

TEST(DeflateTest, EveryLevelAndFormatDecodesWithZlib)
{
    for (int32_t level = 0; level <= Deflate::kMaxLevel; ++level) {
        for (int32_t format = 0; format <= Deflate::FormatGzip; ++format) {
            for (const CorpusEntry& entry : Corpus()) {
                SCOPED_TRACE(entry.name + " level " + std::to_string(level) + " format " + std::to_string(format));
                const Bytes compressed = DeflateBytes(format, level, entry.data);
                Bytes out;
                ASSERT_TRUE(ZlibDecodes(format, compressed, out));
                ASSERT_EQ(out, entry.data);
                ASSERT_TRUE(InflateBytes(format, compressed, out, ZlibCrc(entry.data)));
                ASSERT_EQ(out, entry.data);
            }
        }
    }
}

}  // namespace
