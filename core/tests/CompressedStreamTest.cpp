/*
 * Checks the streams that inflate on reading, deflate on writing, or alter bytes as they pass
 * through. zlib serves as the reference: it makes the compressed input for the reading tests and
 * decodes what the writing test produced. Most reading goes through one helper that asks for
 * pieces of a fixed size until a read delivers nothing, and the tests repeat it with different
 * sizes because the result must not depend on them.
 */
#include "core/compression/InflateStream.h"

#include <gtest/gtest.h>

#include "core/compression/DeflateStream.h"
#include "core/io/FilterStream.h"
#include "core/zip/ZipKeys.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

// A successful read of 0 bytes counts as the end, so piece must be above 0. When a read fails, the
// bytes it still delivered are not added to the result.
Bytes ReadInPieces(Stream& stream, int32_t piece, bool& ok)
{
    Bytes out;
    Bytes buffer(size_t(piece) + 1);
    ok = true;
    for (;;) {
        int32_t transferred = 0;
        if (!stream.Read(buffer.data(), piece, transferred)) {
            ok = false;
            return out;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + transferred);
        if (transferred == 0)
            return out;
    }
}

TEST(InflateStreamTest, ReadsToTheEndInAnyPieces)
{
    const Bytes data = LongMatches(90000);
    const Bytes zlib = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, 15);
    for (int32_t piece : {1, 7, 4096, 70000}) {
        MemoryStream source = MemoryStream::FromBuffer(zlib.data(), int32_t(zlib.size()));
        InflateStream stream(&source, Inflate::FormatZlib, false);
        bool ok = false;
        EXPECT_EQ(ReadInPieces(stream, piece, ok), data) << piece;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(stream.IsEof());
        // Starts at 5 so the check shows that a read at the end succeeds and sets the count to 0
        // itself.
        int32_t transferred = 5;
        uint8_t byte = 0;
        EXPECT_TRUE(stream.Read(&byte, 1, transferred));
        EXPECT_EQ(transferred, 0);
        EXPECT_EQ(stream.GetCaps(), Stream::CapOpen | Stream::CapRead);
        EXPECT_EQ(stream.Size(), -1);
        EXPECT_FALSE(stream.Seek(0, Stream::FromCurrent));
    }
}

TEST(InflateStreamTest, DamagedTrailerFailsTheReadThatReachesIt)
{
    const Bytes data = Text(50000);                   // more than one fill of the ring
    Bytes zlib = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, 15);
    // Flips one bit in the checksum at the end of the zlib stream. The compressed data stays
    // intact, so only the final comparison can fail.
    zlib.back() ^= 1;
    MemoryStream source = MemoryStream::FromBuffer(zlib.data(), int32_t(zlib.size()));
    InflateStream stream(&source, Inflate::FormatZlib, false);
    Bytes first(1000);
    int32_t transferred = 0;
    ASSERT_TRUE(stream.Read(first.data(), 1000, transferred));
    EXPECT_EQ(transferred, 1000);
    Bytes rest(60000);
    EXPECT_FALSE(stream.Read(rest.data(), 60000, transferred));
    // The rest of the first fill still arrives; the fill that met the check does not.
    EXPECT_GE(transferred, Inflate::kFillBudget - 1000);
    // Reaching 49000 would mean that all the data was handed out in spite of the failed check.
    EXPECT_LT(transferred, int32_t(data.size()) - 1000);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + transferred), Bytes(data.begin() + 1000, data.begin() + 1000 + transferred));
    EXPECT_FALSE(stream.IsEof());
}

// Traditional PKWARE encryption of plain bytes, the inverse of ZipKeys::Decrypt.
Bytes Encrypt(const Bytes& plain, const uint32_t* keys)
{
    ZipKeys state;
    state.Set(keys);
    Bytes out;
    for (uint8_t p : plain) {
        // The key byte comes from the low 16 bits of the third word with bit 1 set: t times t ^ 1,
        // shifted down by 8.
        const uint32_t t = (state.words[2] | 2) & 0xFFFF;
        out.push_back(uint8_t(p ^ ((t * (t ^ 1)) >> 8)));
        // The state advances with the plain byte, which decryption also has once it has undone the
        // XOR. With the cipher byte the two sides would drift apart.
        state.Update(p);
    }
    return out;
}

TEST(InflateStreamTest, EncryptedEntriesDecryptAndRewind)
{
    const Bytes data = Text(20000);
    const Bytes raw = ZlibCompress(data, 9, Z_DEFAULT_STRATEGY, -15);
    const uint32_t keys[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    const Bytes cipher = Encrypt(raw, keys);
    void* memory = InflateStream::Allocate();
    ASSERT_NE(memory, nullptr);
    Ref<InflateStream> stream(new (memory) InflateStream(Inflate::FormatRawCrc));
    // Raw DEFLATE carries neither checksum nor length, so the decoder is told both before reading
    // starts.
    stream->Decoder().SetExpectedChecksum(ZlibCrc(data));
    stream->Decoder().SetStoredSize(int32_t(data.size()));
    MemoryStream* source = new MemoryStream(MemoryStream::FromBuffer(cipher.data(), int32_t(cipher.size())));
    ASSERT_TRUE(stream->SetSource(source, keys, true));
    EXPECT_EQ(stream->Size(), int64_t(data.size()));
    bool ok = false;
    EXPECT_EQ(ReadInPieces(*stream, 3000, ok), data);
    EXPECT_TRUE(ok);
    // Rewinding has to restore the starting keys along with the decoder. With the keys left over
    // from the first pass, the second would decrypt to garbage.
    ASSERT_TRUE(stream->Rewind());
    EXPECT_EQ(ReadInPieces(*stream, 777, ok), data);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(stream->Close());                    // deletes the owned source
}

TEST(FilterStreamTest, FiltersReadsAndRepeatsAfterARewind)
{
    const Bytes data = RandomBytes(1000, 3);
    MemoryStream inner = MemoryStream::FromBuffer(data.data(), int32_t(data.size()));
    int calls = 0;
    FilterStream filter(&inner, FilterStream::Filter::FromLambda([&calls](uint8_t* bytes, int32_t n) {
        ++calls;
        for (int32_t i = 0; i < n; ++i)
            bytes[i] ^= 0x5A;
    }));
    Bytes expected = data;
    for (uint8_t& b : expected)
        b ^= 0x5A;
    bool ok = false;
    EXPECT_EQ(ReadInPieces(filter, 300, ok), expected);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(filter.GetCaps(), inner.GetCaps());
    // The second pass must match too: had the filter changed the source's own bytes, XOR with 0x5A
    // would now undo itself and give the original data.
    ASSERT_TRUE(filter.Rewind());
    EXPECT_EQ(filter.Tell(), 0);
    EXPECT_EQ(ReadInPieces(filter, 999, ok), expected);
    FilterStream empty;
    int32_t transferred = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(empty.Read(&byte, 1, transferred));
    EXPECT_EQ(empty.Tell(), -1);
}

TEST(DeflateStreamTest, WritesInAnyPiecesDecode)
{
    const Bytes data = Binary(100000);
    for (Deflate::Format format : {Deflate::FormatRawCrc, Deflate::FormatZlib, Deflate::FormatGzip}) {
        MemoryStream target;
        DeflateStream stream(&target, format, 5);
        XorShift r{uint32_t(format)};
        for (size_t at = 0; at < data.size();) {
            const int32_t n = int32_t(std::min<size_t>(1 + r.Below(5000), data.size() - at));
            ASSERT_TRUE(stream.WriteAll(data.data() + at, n));
            at += size_t(n);
        }
        // A negative size must fail and set the count to 0, yet leave the stream usable: the Close
        // and the decoding below still have to succeed.
        int32_t transferred = 1;
        EXPECT_FALSE(stream.Write(data.data(), -1, transferred));
        EXPECT_EQ(transferred, 0);
        // Close comes before the target is examined, because the stream's end can be written only
        // once no more input will follow.
        ASSERT_TRUE(stream.Close());
        Bytes out;
        // zlib picks the wrapper by window bits: 15 expects a zlib header, 31 (15 + 16) a gzip
        // header, and -15 raw data.
        const int windowBits = format == Deflate::FormatZlib ? 15 : format == Deflate::FormatGzip ? 31 : -15;
        ASSERT_TRUE(ZlibInflate(StreamBytes(target), windowBits, out));
        EXPECT_EQ(out, data);
        if (format == Deflate::FormatRawCrc) {
            // The raw format stores no checksum for zlib to verify, so the compressor's own value
            // is compared here.
            EXPECT_EQ(stream.Compressor().GetChecksum(), ZlibCrc(data));
        }
    }
}

}  // namespace
