// What Inflate and Deflate produce, pinned by digests taken from the
// straightforward implementations: the inflated bytes of zlib's streams and
// of our own, and Deflate's bytes at every level through both of its input
// paths, over the test corpus and the benchmarks' inputs. Speed-ups must keep
// every digest.
#include <gtest/gtest.h>

#include <string>

#include "core/compression/DeflateStream.h"
#include "core/tests/CompressionTestSupport.h"
#include "core/tests/OutputDigest.h"

using namespace CompressionTest;

namespace {

// The test corpus, then the benchmarks' CRC-32 input (a megabyte of long matches).
std::vector<const Bytes*> ChecksumInputs()
{
    static const Bytes megabyte = LongMatches(1 << 20);
    std::vector<const Bytes*> inputs;
    for (const CorpusEntry& entry : Corpus())
        inputs.push_back(&entry.data);
    inputs.push_back(&megabyte);
    return inputs;
}

// Raw DEFLATE of data made against a preset dictionary of zeros: its
// distances reach before the stream's first byte, which this decoder reads
// as zeros, so it gives the data back.
Bytes CompressAgainstZeroHistory(const Bytes& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const Bytes zeros(32768, 0);
    deflateSetDictionary(&z, zeros.data(), uInt(zeros.size()));
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(DataOf(data));
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Every stream through one reused decoder, so that nothing may leak from one
// stream into the next (the zero history above comes after other streams).
class InflateDigest {
public:
    explicit InflateDigest(Inflate::Format format) { inflater_.SetFormat(format); }

    bool Add(const Bytes& stream, const Bytes& expected)
    {
        MemoryStream source = MemoryStream::FromBuffer(DataOf(stream), int32_t(stream.size()));
        MemoryStream destination;
        inflater_.SetSource(&source, false);
        inflater_.SetOutput(&destination);
        inflater_.Reset();
        const bool ok = inflater_.Process(Inflate::kNoLimit);
        inflater_.DetachSource();
        const Bytes out = StreamBytes(destination);
        digest_.AddInt(ok);
        digest_.AddInt(int64_t(out.size()));
        digest_.Add(DataOf(out), out.size());
        return ok && out == expected;
    }
    uint64_t Value() const { return digest_.value; }

private:
    Inflate inflater_;
    OutputDigest digest_;
};

TEST(CompressionChecksumTest, InflatedBytes)
{
    InflateDigest zlibFormat(Inflate::FormatZlib);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
        for (int level : {0, 1, 6, 9})
            for (const Bytes* input : ChecksumInputs())
                ASSERT_TRUE(zlibFormat.Add(ZlibCompress(*input, level, strategy, 15), *input))
                    << "level " << level << " strategy " << strategy;
    EXPECT_EQ(zlibFormat.Value(), 5089366038959869077u);

    InflateDigest rawFormat(Inflate::FormatRaw);
    for (const Bytes* input : ChecksumInputs()) {
        Bytes zeroFirst(3000, 0);
        zeroFirst.insert(zeroFirst.end(), input->begin(), input->end());
        ASSERT_TRUE(rawFormat.Add(ZlibCompress(*input, 6, Z_DEFAULT_STRATEGY, -15), *input));
        ASSERT_TRUE(rawFormat.Add(CompressAgainstZeroHistory(zeroFirst), zeroFirst));
        for (int32_t level = 0; level <= Deflate::kMaxLevel; level += 5)
            ASSERT_TRUE(rawFormat.Add(DeflateBytes(Deflate::FormatRaw, level, *input), *input));
    }
    EXPECT_EQ(rawFormat.Value(), 5049068309437882264u);
}

// The same input written through DeflateStream in pieces of a few odd sizes.
Bytes DeflatePushed(int32_t level, const Bytes& input)
{
    MemoryStream destination;
    {
        DeflateStream stream(&destination, Deflate::FormatZlib, level);
        static constexpr int32_t kPieces[] = {1, 700, 4093, 40000};
        size_t at = 0;
        for (int32_t i = 0; at < input.size(); ++i) {
            const int32_t n = int32_t(std::min(input.size() - at, size_t(kPieces[i % 4])));
            int32_t written = 0;
            if (!stream.Write(input.data() + at, n, written) || written != n)
                return Bytes();
            at += size_t(n);
        }
        if (!stream.Close())
            return Bytes();
    }
    return StreamBytes(destination);
}

TEST(CompressionChecksumTest, DeflatedBytesAtEveryLevel)
{
    // Both input paths give the same bytes.
    static constexpr uint64_t kDigests[Deflate::kMaxLevel + 1] = {
        4654640321104892345u,  // level 0
        8757124154845412979u,  // level 1
        14660099758168481009u,  // level 2
        13178213139683057422u,  // level 3
        17332912983792422306u,  // level 4
        14909310983220803573u,  // level 5
        17060911943133899883u,  // level 6
        3782495457419996910u,  // level 7
        6676183437290859701u,  // level 8
        13521988900559277002u,  // level 9
        5161795412766159563u,  // level 10
    };
    for (int32_t level = 0; level <= Deflate::kMaxLevel; ++level) {
        OutputDigest pulled;
        OutputDigest pushed;
        for (const Bytes* input : ChecksumInputs()) {
            const Bytes bytes = DeflateBytes(Deflate::FormatZlib, level, *input);
            pulled.AddInt(int64_t(bytes.size()));
            pulled.Add(DataOf(bytes), bytes.size());
            const Bytes streamed = DeflatePushed(level, *input);
            pushed.AddInt(int64_t(streamed.size()));
            pushed.Add(DataOf(streamed), streamed.size());
        }
        EXPECT_EQ(pulled.value, kDigests[level]) << "level " << level;
        EXPECT_EQ(pushed.value, kDigests[level]) << "level " << level;
    }
}

// The other wrappers at the benchmarks' level.
TEST(CompressionChecksumTest, DeflatedBytesInEveryFormat)
{
    static constexpr uint64_t kDigests[Deflate::FormatGzip + 1] = {
        17321930357457581396u,  // format 0
        17321930357457581396u,  // format 1
        16728250391940402083u,  // format 2
        17060911943133899883u,  // format 3
        8476673754157172316u,  // format 4
    };
    for (int32_t format = 0; format <= Deflate::FormatGzip; ++format) {
        OutputDigest digest;
        for (const Bytes* input : ChecksumInputs()) {
            const Bytes bytes = DeflateBytes(format, 6, *input);
            digest.AddInt(int64_t(bytes.size()));
            digest.Add(DataOf(bytes), bytes.size());
        }
        EXPECT_EQ(digest.value, kDigests[format]) << "format " << format;
    }
}

}  // namespace
