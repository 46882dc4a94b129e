// Filling pixel words: every count from none to past three steps of sixteen,
// at every offset within a vector, writes exactly the words asked for.
#include <gtest/gtest.h>

#include <vector>

#include "image/bitmap/PixelFill.h"

TEST(PixelFillTest, EveryCountAtEveryOffsetFillsItsWordsOnly)
{
    constexpr uint32_t kAround = 0x01020304u, kPixel = 0xFF8040C0u;
    for (int32_t offset = 0; offset < 4; ++offset)
        for (int32_t count = 0; count <= 53; ++count) {
            std::vector<uint32_t> words(64, kAround);
            Image::FillPixelWords(words.data() + offset, count, kPixel);
            for (int32_t i = 0; i < int32_t(words.size()); ++i)
                ASSERT_EQ(words[i], i >= offset && i < offset + count ? kPixel : kAround)
                    << "offset " << offset << ", count " << count << ", word " << i;
        }
}

TEST(PixelFillTest, ANegativeCountFillsNothing)
{
    std::vector<uint32_t> words(8, 7u);
    Image::FillPixelWords(words.data(), -3, 9u);
    EXPECT_EQ(words, std::vector<uint32_t>(8, 7u));
}
