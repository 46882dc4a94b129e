/*
 * Appends clipboard text in pieces to a ClipboardChunks and reads the joined text back to check
 * how it is assembled, cut at a NUL and bounded. Tables drive the joining and the piece lengths;
 * the limit test first fills an object exactly, then goes one byte over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application/ClipboardChunks.h"

TEST(ClipboardChunksTest, PiecesJoinUpToTheFirstNul)
{
    const struct {
        std::vector<std::string> pieces;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{"abc"}, "abc"},
        {{"ab", "", "cd", "e"}, "abcde"},
        {{"ab", std::string("c\0d", 3), "ef"}, "abc"},
        {{std::string("\0", 1), "x"}, ""},
    };
    for (const auto& c : cases) {
        ClipboardChunks chunks;
        for (const std::string& piece : c.pieces)
            EXPECT_TRUE(chunks.Append(piece.data(), int32_t(piece.size())));
        EXPECT_STREQ(chunks.Text().CStr(), c.text);
    }
}

TEST(ClipboardChunksTest, TransferPastTheLimitIsRefused)
{
    std::vector<char> big(1 << 20, 'x');
    ClipboardChunks chunks;
    // The loop lands on the limit exactly because kMaxBytes is a multiple of the 1 MiB piece; the
    // length check after it confirms that.
    for (int32_t i = 0; i < ClipboardChunks::kMaxBytes / int32_t(big.size()); ++i)
        ASSERT_TRUE(chunks.Append(big.data(), int32_t(big.size())));
    EXPECT_EQ(chunks.Text().Length(), ClipboardChunks::kMaxBytes);
    EXPECT_FALSE(chunks.Append("y", 1));
    EXPECT_TRUE(chunks.IsRefused());
    EXPECT_TRUE(chunks.Text().IsEmpty());
    EXPECT_FALSE(chunks.Append("z", 1));                      // stays refused

    ClipboardChunks negative;
    EXPECT_FALSE(negative.Append("a", -1));
    EXPECT_TRUE(negative.IsRefused());
}

TEST(ClipboardChunksTest, PieceLengths)
{
    // Offset 8 of 10 bytes leaves 2, less than the chunk of 4. A start at or past the end, a
    // negative offset and a zero chunk give 0.
    const struct {
        int32_t textBytes, offset, chunk, length;
    } cases[] = {
        {10, 0, 4, 4}, {10, 8, 4, 2}, {10, 10, 4, 0}, {10, 12, 4, 0}, {10, -1, 4, 0}, {10, 0, 0, 0}, {0, 0, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardChunks::PieceLength(c.textBytes, c.offset, c.chunk), c.length)
            << c.textBytes << " " << c.offset << " " << c.chunk;
}
