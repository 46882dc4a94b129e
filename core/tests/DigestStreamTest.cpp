/*
 * Checks the filter streams that compute MD5, SHA-512 or CRC-32 over the bytes passing through
 * them to or from an inner stream. The expected values are fixed digests of short texts or come
 * from feeding the same bytes straight to the digest, without a stream. The tests vary piece
 * sizes, limit or fail the inner stream, and replace or drop it, to pin down which bytes count and
 * when the running value restarts.
 */
#include "core/digest/Crc32Stream.h"
#include "core/digest/Md5Stream.h"
#include "core/digest/Sha512Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/text/String.h"

namespace {

constexpr const char* kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kSha512Abc =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

// A linear congruential generator with a fixed seed, so equal sizes give equal bytes and a shorter
// result is a prefix of a longer one. The top byte is used because the low bits of such a
// generator repeat after a short period.
std::vector<uint8_t> TestBytes(int32_t n)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

template <class Digest>
std::string OneShot(const std::vector<uint8_t>& bytes)
{
    Digest digest;
    digest.Feed(bytes.data(), int32_t(bytes.size()));
    digest.Finish();
    return digest.ToHex().CStr();
}

// A memory stream that takes at most writeLimit bytes per write, counts its
// flushes and can be told to fail them.
class ProbeStream : public MemoryStream {
public:
    // A shortened write still reports success; only `transferred` tells the caller that bytes are
    // left.
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        return MemoryStream::Write(buffer, std::min(size, writeLimit), transferred);
    }
    bool Flush() override
    {
        // Counts the call even when it is set to fail.
        ++flushes;
        return flushSucceeds;
    }

    int32_t writeLimit = 1 << 30;
    int32_t flushes = 0;
    bool flushSucceeds = true;
};

// Writes bytes in pieces whose sizes cycle through the pattern.
template <class Filter>
void WriteInPieces(Filter& filter, const std::vector<uint8_t>& bytes, const std::vector<int32_t>& pattern)
{
    size_t done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
        const int32_t piece = std::min<int32_t>(pattern[i % pattern.size()], int32_t(bytes.size() - done));
        // Starts at -1 so that a write that leaves its result unset is noticed.
        int32_t written = -1;
        ASSERT_TRUE(filter.Write(bytes.data() + done, piece, written));
        ASSERT_EQ(written, piece);
        done += size_t(piece);
    }
}

// MD5 works in blocks of 64 bytes and SHA-512 in blocks of 128. The patterns hit these sizes
// exactly, stop one short, go one past, span several blocks and mix in empty writes.
const std::vector<int32_t> kPiecePatterns[] = {
    {1}, {3, 61}, {64}, {128}, {127, 1, 129}, {200}, {5000}, {0, 7, 0, 300},
};

TEST(DigestStream, AbcWholeOrByteByByte)
{
    for (int32_t piece : {3, 1}) {
        SCOPED_TRACE(piece);
        Sha512Stream sha;
        Md5Stream md5;
        // One write of 3 bytes in the first round, three writes of 1 byte in the second; `"abc" +
        // i` moves the pointer along the text.
        for (int32_t i = 0; i < 3; i += piece) {
            int32_t written = 0;
            EXPECT_TRUE(sha.Write("abc" + i, piece, written));
            EXPECT_EQ(written, piece);
            EXPECT_TRUE(md5.Write("abc" + i, piece, written));
        }
        EXPECT_STREQ(sha.GetDigest().ToHex().CStr(), kSha512Abc);
        EXPECT_STREQ(md5.GetDigest().ToHex().CStr(), kMd5Abc);
    }
}

TEST(DigestStream, AnySplitOfTheWritesGivesTheOneShotDigest)
{
    for (int32_t size : {0, 64, 128, 1000, 4096, 7777}) {
        const std::vector<uint8_t> bytes = TestBytes(size);
        for (const std::vector<int32_t>& pattern : kPiecePatterns) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", first piece " << pattern[0]);
            Md5Stream md5;
            Sha512Stream sha;
            WriteInPieces(md5, bytes, pattern);
            WriteInPieces(sha, bytes, pattern);
            EXPECT_EQ(std::string(md5.GetDigest().ToHex().CStr()), OneShot<Md5>(bytes));
            EXPECT_EQ(std::string(sha.GetDigest().ToHex().CStr()), OneShot<Sha512>(bytes));
        }
    }
}

TEST(DigestStream, GetDigestTwiceGivesTheSameValue)
{
    // Reading the digest must not finish the running state, or the second call would pad again.
    // Sizes 128 and 256 end exactly on a SHA-512 block, where no partial block is pending.
    for (int32_t size : {3, 128, 256}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = TestBytes(size);
        Sha512Stream sha;
        WriteInPieces(sha, bytes, {size});
        const std::string first = sha.GetDigest().ToHex().CStr();
        EXPECT_EQ(first, OneShot<Sha512>(bytes));
        EXPECT_EQ(std::string(sha.GetDigest().ToHex().CStr()), first);
    }
}

TEST(DigestStream, ReadsThroughTheInnerStreamAreDigested)
{
    const std::vector<uint8_t> bytes = TestBytes(3000);
    for (int32_t readSize : {1, 63, 64, 100, 4096}) {
        SCOPED_TRACE(readSize);
        MemoryStream source = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Md5Stream md5(&source);
        EXPECT_EQ(md5.GetCaps(), source.GetCaps());
        std::vector<uint8_t> got(static_cast<size_t>(readSize));
        int32_t total = 0;
        for (;;) {
            int32_t read = -1;
            ASSERT_TRUE(md5.Read(got.data(), readSize, read));
            // A successful read of 0 bytes marks the end. Shorter reads before it are normal, so
            // the comparison below advances by what was really read.
            if (read == 0)
                break;
            ASSERT_EQ(memcmp(got.data(), bytes.data() + total, size_t(read)), 0);
            total += read;
        }
        EXPECT_EQ(total, 3000);
        EXPECT_EQ(std::string(md5.GetDigest().ToHex().CStr()), OneShot<Md5>(bytes));
    }
}

TEST(DigestStream, ShortInnerWriteStillCountsEveryByte)
{
    ProbeStream inner;
    inner.writeLimit = 2;
    Md5Stream md5(&inner);
    int32_t written = -1;
    EXPECT_TRUE(md5.Write("abc", 3, written));
    // The result reports the 2 bytes the inner stream took, but the digest covers all 3. A caller
    // that wrote the remaining byte again would have it digested twice.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(inner.GetSize(), 2);
    EXPECT_STREQ(md5.GetDigest().ToHex().CStr(), kMd5Abc);
}

TEST(DigestStream, SeekingLeavesTheDigestAlone)
{
    MemoryStream inner;
    Md5Stream md5(&inner);
    int32_t written = 0;
    EXPECT_TRUE(md5.Write("abx", 3, written));
    EXPECT_TRUE(md5.Seek(2, Stream::FromStart));
    EXPECT_EQ(md5.Tell(), 2);
    // The "c" overwrites the "x", so the inner stream ends up as "abc". The digest follows the
    // order of the writes, not the final content, and covers "abxc".
    EXPECT_TRUE(md5.Write("c", 1, written));
    EXPECT_EQ(std::string(inner.ToString().CStr()), "abc");
    Md5 expected;
    expected.Feed("abxc", 4);
    EXPECT_EQ(std::string(md5.GetDigest().ToHex().CStr()), expected.ToHex().CStr());
}

TEST(DigestStream, WithoutAnInnerStreamOnlyWritesWork)
{
    // With no inner stream a digest filter still works as a plain sink for writes, while the other
    // operations fail, apart from Close. The rejected and empty writes add nothing, as the final
    // digest is still that of "abc".
    Sha512Stream sha;
    char buffer[4];
    int32_t transferred = -1;
    EXPECT_EQ(sha.GetCaps(), 0u);
    EXPECT_FALSE(sha.Read(buffer, 4, transferred));
    EXPECT_EQ(transferred, 0);
    EXPECT_FALSE(sha.Seek(0, Stream::FromStart));
    EXPECT_EQ(sha.Tell(), -1);
    EXPECT_FALSE(sha.Flush());
    EXPECT_FALSE(sha.Truncate());
    EXPECT_TRUE(sha.Write("abc", 3, transferred));
    EXPECT_EQ(transferred, 3);
    EXPECT_FALSE(sha.Write(nullptr, 3, transferred));
    EXPECT_FALSE(sha.Write("abc", -1, transferred));
    EXPECT_TRUE(sha.Write("abc", 0, transferred));
    EXPECT_TRUE(sha.Close());
    EXPECT_STREQ(sha.GetDigest().ToHex().CStr(), kSha512Abc);
}

TEST(DigestStream, SetInnerRestartsAndFailsOnAFailedFlush)
{
    ProbeStream first;
    MemoryStream second;
    Md5Stream md5(&first);
    int32_t written = 0;
    md5.Write("zzz", 3, written);

    // The switch has to flush the old inner stream first, and a failure there leaves that stream
    // attached with caps at 0. Writes still reach it: 3 bytes and then 1 make 4.
    first.flushSucceeds = false;
    EXPECT_FALSE(md5.SetInner(&second));
    EXPECT_EQ(md5.GetCaps(), 0u) << "a failed switch leaves caps 0";
    EXPECT_TRUE(md5.Write("q", 1, written));
    EXPECT_EQ(first.GetSize(), 4) << "the old inner stream stays";

    first.flushSucceeds = true;
    EXPECT_TRUE(md5.SetInner(&second));
    EXPECT_EQ(md5.GetCaps(), second.GetCaps());
    md5.Write("abc", 3, written);
    EXPECT_STREQ(md5.GetDigest().ToHex().CStr(), kMd5Abc) << "the digest restarted";
    EXPECT_EQ(second.GetSize(), 3);
}

TEST(DigestStream, SetStateContinuesFromAnotherDigest)
{
    const std::vector<uint8_t> bytes = TestBytes(200);
    Md5 prefix;
    // The first 128 of 200 bytes go in directly and the stream takes over for the other 72, so the
    // result must equal the digest of all 200.
    prefix.Feed(bytes.data(), 128);
    Md5Stream md5;
    md5.SetState(prefix);
    int32_t written = 0;
    md5.Write(bytes.data() + 128, 72, written);
    EXPECT_EQ(std::string(md5.GetDigest().ToHex().CStr()), OneShot<Md5>(bytes));
}

TEST(DigestStream, CloseAndDestructionFlushButNeverCloseTheInner)
{
    ProbeStream inner;
    {
        Md5Stream md5(&inner);
        EXPECT_TRUE(md5.Close());
        EXPECT_EQ(inner.flushes, 1);
        EXPECT_EQ(md5.GetCaps(), inner.GetCaps()) << "caps are kept; only the stream is dropped";
        EXPECT_EQ(md5.Tell(), -1);
    }
    // Close flushed the inner stream once and let go of it, so the destructor had nothing left to
    // flush. Without a Close, as in the next block, the destructor does the flush.
    EXPECT_EQ(inner.flushes, 1) << "a dropped inner stream is not flushed again";
    {
        Md5Stream md5(&inner);
    }
    EXPECT_EQ(inner.flushes, 2);
    inner.flushSucceeds = false;
    Md5Stream md5(&inner);
    EXPECT_FALSE(md5.Close());
    EXPECT_EQ(md5.Tell(), 0) << "a failed close keeps the inner stream";
    inner.flushSucceeds = true;
}

TEST(Crc32Stream, ReadToTheEndGivesTheCrcOfTheWholeSource)
{
    const std::vector<uint8_t> bytes = TestBytes(5000);
    // The last argument is the starting CRC, 0 for new data; passing an earlier result continues
    // it.
    const uint32_t whole = CRC32(bytes.data(), uint32_t(bytes.size()), 0);
    for (int32_t readSize : {1, 7, 512, 8192}) {
        SCOPED_TRACE(readSize);
        MemoryStream source = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Crc32Stream crc(&source);
        std::vector<uint8_t> got(static_cast<size_t>(readSize));
        int32_t read = 0;
        do {
            ASSERT_TRUE(crc.Read(got.data(), readSize, read));
        } while (read > 0);
        EXPECT_EQ(crc.GetCrc(), whole);
    }
}

TEST(Crc32Stream, WritesPassThroughAndCountInFull)
{
    ProbeStream inner;
    Crc32Stream crc(&inner);
    EXPECT_EQ(crc.GetCrc(), 0u);
    int32_t written = 0;
    EXPECT_TRUE(crc.Write("12345", 5, written));
    // From here the inner stream takes one byte per write, so "6" arrives and "789" does not. The
    // CRC still covers all four, which is why it equals that of the full nine digits.
    inner.writeLimit = 1;
    EXPECT_TRUE(crc.Write("6789", 4, written));
    EXPECT_EQ(written, 1);
    EXPECT_EQ(crc.GetCrc(), 0xCBF43926u) << "CRC-32 check value of \"123456789\"";
    EXPECT_EQ(std::string(inner.ToString().CStr()), "123456");

    EXPECT_TRUE(crc.Seek(0, Stream::FromStart));
    EXPECT_EQ(crc.GetCrc(), 0xCBF43926u);
    EXPECT_FALSE(crc.Write("x", -1, written));
    EXPECT_EQ(crc.GetCrc(), 0xCBF43926u);

    // Starts from the CRC of "1234" as if those bytes had passed through, so writing "56789" ends
    // at the same value as the whole text.
    crc.SetCrc(CRC32("1234", 4, 0));
    inner.writeLimit = 100;
    crc.Write("56789", 5, written);
    EXPECT_EQ(crc.GetCrc(), 0xCBF43926u);
}

TEST(Crc32Stream, WithoutAnInnerStreamEverythingFails)
{
    Crc32Stream crc;
    char buffer[4];
    int32_t transferred = -1;
    EXPECT_EQ(crc.GetCaps(), 0u);
    EXPECT_FALSE(crc.Read(buffer, 4, transferred));
    // Unlike the digest streams, this one rejects writes when it has no inner stream, and the CRC
    // stays 0.
    EXPECT_FALSE(crc.Write("abc", 3, transferred));
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(crc.GetCrc(), 0u);
    EXPECT_FALSE(crc.Seek(0, Stream::FromStart));
    EXPECT_EQ(crc.Tell(), -1);
    EXPECT_FALSE(crc.Flush());
    EXPECT_FALSE(crc.Truncate());
}

TEST(Crc32Stream, SetInnerRestartsTheCrc)
{
    ProbeStream first;
    MemoryStream second;
    Crc32Stream crc(&first);
    int32_t written = 0;
    // Gives the CRC a nonzero value, so that keeping it after the failed switch and clearing it
    // after the successful one can be told apart.
    crc.Write("zz", 2, written);
    first.flushSucceeds = false;
    EXPECT_FALSE(crc.SetInner(&second));
    EXPECT_EQ(crc.GetCaps(), 0u);
    EXPECT_NE(crc.GetCrc(), 0u);
    first.flushSucceeds = true;
    EXPECT_TRUE(crc.SetInner(&second));
    EXPECT_EQ(crc.GetCaps(), second.GetCaps());
    EXPECT_EQ(crc.GetCrc(), 0u);
    crc.Write("123456789", 9, written);
    EXPECT_EQ(crc.GetCrc(), 0xCBF43926u);
}

}  // namespace
