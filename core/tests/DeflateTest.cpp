/*
 * Checks the Deflate compressor by undoing its output with decoders that share none of its code.
 * Most tests build input, compress it through DeflateBytes, a Deflate object or a DeflateStream,
 * and compare the decoded bytes with the input. Where the choice of matches matters and not just
 * the result, Trace turns a raw stream back into literals and matches so that lengths and
 * distances can be checked. The remaining tests cover object behaviour: copying, reuse after a
 * finished stream, short reads, header fields, and targets that fail. A stream has to be finished
 * or closed before its target is decoded, because the tail is written only then.
 */
#include "core/compression/Deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/compression/DeflateStream.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

// Gives zlib's windowBits argument: 15 expects a zlib header, adding 16 selects gzip (31), and a
// negative value means raw data with no header or trailer. Formats without a wrapper take the
// default branch.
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
    // The body format lacks the two bytes zlib insists on, so they are put back and the result
    // decodes as an ordinary zlib stream. The pair must be divisible by 31 when read as a
    // big-endian number: 0x78DA is 30938, which is 998 * 31. Changing one byte alone would make
    // zlib reject the header.
    Bytes withHeader(compressed.size() + 2);
    withHeader[0] = 0x78;
    withHeader[1] = 0xDA;
    std::copy(compressed.begin(), compressed.end(), withHeader.begin() + 2);
    return ZlibInflate(withHeader, 15, out);
}

TEST(DeflateTest, EveryLevelAndFormatDecodesWithZlib)
{
    for (int32_t level = 0; level <= Deflate::kMaxLevel; ++level) {
        // Formats are walked as plain integers, so a format numbered above FormatGzip would not be
        // covered by this loop.
        for (int32_t format = 0; format <= Deflate::FormatGzip; ++format) {
            for (const CorpusEntry& entry : Corpus()) {
                SCOPED_TRACE(entry.name + " level " + std::to_string(level) + " format " + std::to_string(format));
                const Bytes compressed = DeflateBytes(format, level, entry.data);
                Bytes out;
                ASSERT_TRUE(ZlibDecodes(format, compressed, out));
                ASSERT_EQ(out, entry.data);
                // The expected CRC is computed by zlib from the input, so this check does not
                // depend on a checksum produced by Deflate.
                ASSERT_TRUE(InflateBytes(format, compressed, out, ZlibCrc(entry.data)));
                ASSERT_EQ(out, entry.data);
            }
        }
    }
}

// The gzip output of every level over the corpus passes the gzip tool's own
// check (its CRC-32 and size trailer included), all files in one run.
TEST(DeflateTest, GzipToolAcceptsEveryLevel)
{
    // A nonzero status means the shell could not run gzip, and the test is then skipped instead of
    // failing.
    if (std::system("gzip --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gzip is not installed";
    // The random suffix keeps parallel runs apart. If the name is taken all the same,
    // create_directory returns false and the assertion stops the test before it touches foreign
    // files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("deflate_gzip_" + std::to_string(uint64_t(std::random_device()())));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::string command = "gzip -t";
    for (int32_t level = 0; level <= Deflate::kMaxLevel; ++level) {
        for (size_t i = 0; i < Corpus().size(); ++i) {
            const Bytes gzip = DeflateBytes(Deflate::FormatGzip, level, Corpus()[i].data);
            const std::filesystem::path path =
                folder / ("level" + std::to_string(level) + "-entry" + std::to_string(i) + ".gz");
            // The stream is a temporary, so it is flushed and closed at the end of this statement
            // and the file is complete before gzip reads it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(gzip.data()),
                                                        std::streamsize(gzip.size()));
            command += " " + path.string();
        }
    }
    // The status is kept and the folder removed before the check, so a failing run leaves no files
    // behind either. One damaged file is enough to make gzip return nonzero.
    const int status = std::system(command.c_str());
    std::filesystem::remove_all(folder);
    EXPECT_EQ(status, 0) << command;
}

// The LZ77 items of a raw DEFLATE stream, read back by a small independent
// decoder, so that tests can see the parse.
struct Item {
    bool match;
    int literal;
    int length;
    int distance;
};

// Hands out bits starting with the lowest bit of each byte, as DEFLATE packs them. `acc` holds the
// rest of the current byte and `held` counts its unread bits; past the end of the input, zero bits
// are returned. The byte 0x03, for example, yields 1, 1, 0 and so on: the final-block flag is 1
// and the two type bits give 1, a fixed-code block.
struct TraceReader {
    const Bytes& in;
    size_t at = 0;
    int held = 0;
    uint32_t acc = 0;
    int Bit()
    {
        if (held == 0) {
            acc = at < in.size() ? in[at] : 0;
            ++at;
            held = 8;
        }
        const int bit = int(acc & 1);
        acc >>= 1;
        --held;
        return bit;
    }
    // The first bit read becomes the lowest bit of the result. With n = 0 nothing is consumed and
    // the result is 0, which the codes without extra bits rely on.
    int Bits(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v |= Bit() << i;
        return v;
    }
};

// A canonical Huffman code, kept as the number of codes per length plus the symbols sorted by
// length and then by value. The 320 entries fit the largest dynamic header, 288 literal and length
// codes plus 32 distance codes.
struct TraceCode {
    int count[16] = {};
    int symbols[320] = {};
    // Must run once on a fresh object, because the counts add up from zero.
    void Build(const int* lengths, int n)
    {
        int offsets[16] = {};
        for (int i = 0; i < n; ++i)
            ++count[lengths[i]];
        // Length 0 marks an unused symbol. Clearing its count makes the symbols of length 1 start
        // at offset 0.
        count[0] = 0;
        for (int i = 1; i < 16; ++i)
            offsets[i] = offsets[i - 1] + count[i - 1];
        for (int i = 0; i < n; ++i)
            if (lengths[i])
                symbols[offsets[lengths[i]]++] = i;
    }
    // Huffman codes arrive with their top bit first, so the code grows by shifting left, one bit
    // per length. `first` is the smallest code of the current length and `index` the place of its
    // symbol. With lengths {1, 2, 2} the bits 1, 1 fail at length 1; then first = 2, index = 1 and
    // code = 3, which picks symbols[1 + 3 - 2], symbol 2.
    int Decode(TraceReader& r) const
    {
        int code = 0, first = 0, index = 0;
        for (int length = 1; length < 16; ++length) {
            code |= r.Bit();
            if (code - first < count[length])
                return symbols[index + code - first];
            index += count[length];
            first = (first + count[length]) << 1;
            code <<= 1;
        }
        // No code of up to 15 bits matched.
        return -1;
    }
};

// Expects a well-formed raw stream and records its items in order, without replaying the matches
// into output bytes. Stored bytes appear as literals.
std::vector<Item> Trace(const Bytes& raw)
{
    // Indexed by symbol - 257. Symbol 265 means 11 plus one extra bit, so length 11 or 12, and the
    // last entry, symbol 285, is length 258 with no extra bits.
    static const int kBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int kDistanceBase[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
                                        513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    std::vector<Item> items;
    TraceReader r{raw};
    for (int last = 0; !last;) {
        last = r.Bit();
        const int type = r.Bits(2);
        if (type == 0) {
            // A stored block continues at the next byte boundary, so the unread bits of the
            // current byte are dropped.
            r.held = 0;
            const int length = r.Bits(16);
            // Skips the one's complement of the length that follows it.
            r.Bits(16);
            for (int i = 0; i < length; ++i)
                items.push_back({false, r.Bits(8), 0, 0});
            continue;
        }
        TraceCode literals, distances;
        int lengths[320];
        if (type == 1) {
            // Symbols 286 and 287 do not occur in data but still take up 8-bit codes. Without them
            // the 9-bit codes would start at 396 instead of 400 and decode wrongly.
            for (int i = 0; i < 288; ++i)
                lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            literals.Build(lengths, 288);
            for (int i = 0; i < 30; ++i)
                lengths[i] = 5;
            distances.Build(lengths, 30);
        } else {
            const int hlit = r.Bits(5) + 257, hdist = r.Bits(5) + 1, hclen = r.Bits(4) + 4;
            // The order in which the code length lengths are stored. A header may stop early, and
            // the entries it leaves out stay 0 through the initializer below.
            static const int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            int codeLengths[19] = {};
            for (int i = 0; i < hclen; ++i)
                codeLengths[kOrder[i]] = r.Bits(3);
            TraceCode codeLengthCode;
            codeLengthCode.Build(codeLengths, 19);
            // Literal and distance lengths form one sequence, and a repeat may run across the
            // border between them. They are therefore read into one array and split only after the
            // loop.
            for (int i = 0; i < hlit + hdist;) {
                const int symbol = codeLengthCode.Decode(r);
                int repeat = 1, value = symbol;
                // Symbol 16 repeats the previous length 3 to 6 times, so it needs at least one
                // length before it. Symbols 17 and 18 write runs of 3 to 10 and 11 to 138 zeros.
                if (symbol == 16) {
                    value = lengths[i - 1];
                    repeat = 3 + r.Bits(2);
                } else if (symbol == 17) {
                    value = 0;
                    repeat = 3 + r.Bits(3);
                } else if (symbol == 18) {
                    value = 0;
                    repeat = 11 + r.Bits(7);
                }
                while (repeat--)
                    lengths[i++] = value;
            }
            literals.Build(lengths, hlit);
            distances.Build(lengths + hlit, hdist);
        }
        for (;;) {
            const int symbol = literals.Decode(r);
            if (symbol < 256) {
                items.push_back({false, symbol, 0, 0});
                continue;
            }
            if (symbol == 256)
                break;
            const int length = kBase[symbol - 257] + r.Bits(kExtra[symbol - 257]);
            const int d = distances.Decode(r);
            // Distance codes 0 to 3 carry no extra bits; after that the number grows by one every
            // two codes. Code 10 has base 33 and 10 / 2 - 1 = 4 extra bits, covering 33 to 48, and
            // the next base is 49.
            const int distance = kDistanceBase[d] + r.Bits(d < 4 ? 0 : d / 2 - 1);
            items.push_back({true, 0, length, distance});
        }
    }
    return items;
}

Bytes Of(const char* text) { return Bytes(text, text + strlen(text)); }

TEST(DeflateTest, EmptyZlibStream)
{
    // After the two header bytes, 0x03 0x00 is a final fixed-code block holding just the end
    // symbol. The last four bytes are the Adler-32 of no data, 1, in big-endian order.
    EXPECT_EQ(DeflateBytes(Deflate::FormatZlib, 9, Bytes()), Bytes({0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// One-step lazy matching: a match at the next position replaces the pending
// one only when it is longer, and the pending one's first byte is then a literal.
TEST(DeflateTest, LazyMatchRule)
{
    // In the first text, "abcde" at 18 matches position 0 and "bcdef" at 19 matches position 9,
    // both 5 long, so the earlier match stays and 'f' is left over. In the second, "bcdefg" at 20
    // matches position 9 with length 6 and beats the 5 found at 19, so 'a' becomes a literal.
    struct Case {
        const char* what;
        const char* text;
        int at;                                      // output position of the interesting item
        std::vector<Item> expected;
    } cases[] = {
        {"equal length at the next position loses", "abcdeQxyzbcdefRuvwabcdefS0123456789", 18,
         {{true, 0, 5, 18}, {false, 'f', 0, 0}, {false, 'S', 0, 0}}},
        {"longer match at the next position wins", "abcdeQxyzbcdefgRuvwabcdefgS0123456789", 19,
         {{false, 'a', 0, 0}, {true, 0, 6, 11}, {false, 'S', 0, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<Item> items = Trace(DeflateBytes(Deflate::FormatRaw, 9, Of(c.text)));
        size_t first = 0;
        // Adds up output sizes, a match counting its length and a literal 1, until `first` is the
        // item that starts at the wanted position.
        for (int position = 0; first < items.size() && position < c.at; ++first)
            position += items[first].match ? items[first].length : 1;
        ASSERT_GE(items.size(), first + c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Item& got = items[first + i];
            const Item& want = c.expected[i];
            EXPECT_EQ(got.match, want.match) << c.what << " item " << i;
            EXPECT_EQ(got.literal, want.literal) << c.what << " item " << i;
            EXPECT_EQ(got.length, want.length) << c.what << " item " << i;
            EXPECT_EQ(got.distance, want.distance) << c.what << " item " << i;
        }
    }
}

// Level 0 reaches 112/256 of the bytes before a position, level 9 all of them.
TEST(DeflateTest, LevelLimitsTheReach)
{
    // The input is 4000 random bytes, the 500 repeated ones, the filler and the 500 again, so the
    // second copy starts at 4500 + gap and lies 500 + gap after the first. For level 0 the limits
    // come to 2100 bytes at position 4800 and 3281 at position 7500. The seeds differ so that the
    // other parts do not repeat each other.
    const Bytes repeated = RandomBytes(500, 1);
    const auto build = [&](int32_t gap) {
        Bytes data = RandomBytes(4000, 2);
        data.insert(data.end(), repeated.begin(), repeated.end());
        const Bytes filler = RandomBytes(gap, 3);
        data.insert(data.end(), filler.begin(), filler.end());
        data.insert(data.end(), repeated.begin(), repeated.end());
        return data;
    };
    struct Case {
        int32_t gap;
        int32_t level;
        bool reached;
    } cases[] = {
        {300, 0, true},                              // distance 800 within 4800 * 112 / 256
        {3000, 0, false},                            // distance 3500 beyond 7500 * 112 / 256
        {3000, 9, true},
    };
    for (const Case& c : cases) {
        const Bytes data = build(c.gap);
        const int32_t distance = 500 + c.gap;
        const Bytes raw = DeflateBytes(Deflate::FormatRaw, c.level, data);
        bool reached = false;
        // Random data can contain short chance matches, so only a match at the exact distance of
        // the two copies counts.
        for (const Item& item : Trace(raw))
            reached |= item.match && item.distance == distance;
        EXPECT_EQ(reached, c.reached) << "gap " << c.gap << " level " << c.level;
        Bytes out;
        ASSERT_TRUE(ZlibInflate(raw, -15, out));
        EXPECT_EQ(out, data);
    }
}

// The same input pushed through DeflateStream and pulled by Process gives
// the same bytes.
TEST(DeflateTest, PushedAndPulledInputAgree)
{
    for (const CorpusEntry& entry : Corpus()) {
        MemoryStream target;
        {
            DeflateStream stream(&target, Deflate::FormatZlib, 6);
            // The fixed seed makes the piece sizes the same in every run, and adding 1 keeps the
            // loop advancing.
            XorShift r{7};
            size_t at = 0;
            while (at < entry.data.size()) {
                const size_t n = std::min<size_t>(1 + r.Below(20000), entry.data.size() - at);
                ASSERT_TRUE(stream.WriteAll(entry.data.data() + at, int32_t(n)));
                at += n;
            }
            // Closing writes what the compressor still holds, so it has to come before the
            // comparison.
            ASSERT_TRUE(stream.Close());
        }
        EXPECT_EQ(StreamBytes(target), DeflateBytes(Deflate::FormatZlib, 6, entry.data)) << entry.name;
    }
}

TEST(DeflateTest, ShortInputIsParsedOnlyAtTheFinish)
{
    const Bytes data = Text(300);
    MemoryStream target;
    DeflateStream stream(&target, Deflate::FormatZlib, 9);
    ASSERT_TRUE(stream.WriteAll(data.data(), 300));
    // Flush succeeds without forcing out the pending 300 bytes; the target stays empty until
    // Close.
    ASSERT_TRUE(stream.Flush());
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(stream.GetCaps(), Stream::CapOpen | Stream::CapWrite);
    ASSERT_TRUE(stream.Close());
    Bytes out;
    ASSERT_TRUE(ZlibInflate(StreamBytes(target), 15, out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(stream.Compressor().TotalIn(), 300u);
    EXPECT_EQ(stream.Compressor().BytesWritten(), uint64_t(target.GetSize()));
}

// A copy carries the whole state: after it, original and copy go on with
// different input and each finishes a valid stream of its own.
TEST(DeflateTest, CopiesAreDeepAndIndependent)
{
    const Bytes first = LongMatches(50000);
    const Bytes second = Text(20000);
    const Bytes other = Binary(20000);
    MemoryStream target;
    Deflate original;
    original.SetLevel(6);
    original.SetFormat(Deflate::FormatZlib);
    original.SetOutput(&target);
    ASSERT_TRUE(original.PushInput(first.data(), int32_t(first.size())));
    // Output must already have reached the target, so that the copies are taken in the middle of a
    // stream and not at its start.
    const int32_t prefix = target.GetSize();
    ASSERT_GT(prefix, 0);
    Deflate copy(original);
    Deflate assigned;
    assigned = original;

    ASSERT_TRUE(original.PushInput(second.data(), int32_t(second.size())));
    ASSERT_TRUE(original.Finish());
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    Bytes out;
    ASSERT_TRUE(ZlibInflate(StreamBytes(target), 15, out));
    EXPECT_EQ(out, expected);

    // Both copies still point to the same target as the original. Before each one goes on, the
    // target is cut back to the prefix that was written before the copying, which is the part
    // their own output continues.
    for (Deflate* d : {&copy, &assigned}) {
        ASSERT_TRUE(target.Seek(prefix, Stream::FromStart));
        ASSERT_TRUE(target.Truncate());
        ASSERT_TRUE(d->PushInput(other.data(), int32_t(other.size())));
        ASSERT_TRUE(d->Finish());
        Bytes alternative = first;
        alternative.insert(alternative.end(), other.begin(), other.end());
        ASSERT_TRUE(ZlibInflate(StreamBytes(target), 15, out));
        EXPECT_EQ(out, alternative);
        // The byte count was copied too, so it includes the prefix written by the original.
        EXPECT_EQ(d->BytesWritten(), uint64_t(target.GetSize()));
        EXPECT_EQ(d->GetChecksum(), ZlibAdler(alternative));
    }
}

// Each Process without the continue flag starts a fresh stream, checksum included.
TEST(DeflateTest, ProcessAfterFinishStartsANewStream)
{
    const Bytes a = Text(5000), b = Binary(3000);
    MemoryStream sourceA = MemoryStream::FromBuffer(a.data(), int32_t(a.size()));
    MemoryStream sourceB = MemoryStream::FromBuffer(b.data(), int32_t(b.size()));
    MemoryStream outA, outB;
    Deflate deflater(&sourceA, &outA, 9);
    deflater.SetFormat(Deflate::FormatGzip);
    ASSERT_TRUE(deflater.Process(0));
    // Only source and target change here. The format set above still applies, as the second output
    // also decodes in gzip mode.
    deflater.SetSource(&sourceB);
    deflater.SetOutput(&outB);
    ASSERT_TRUE(deflater.Process(0));
    Bytes out;
    ASSERT_TRUE(ZlibInflate(StreamBytes(outA), 31, out));
    EXPECT_EQ(out, a);
    ASSERT_TRUE(ZlibInflate(StreamBytes(outB), 31, out));
    EXPECT_EQ(out, b);
}

// A source that delivers a few bytes per read still gets compressed whole.
class TrickleSource : public Stream {
public:
    // Keeps a reference to the bytes, so they must outlive the source.
    TrickleSource(const Bytes& bytes, int32_t piece) : bytes_(bytes), piece_(piece) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        // Delivers the smallest of the requested size, the piece size and what is left. At the end
        // that is 0 bytes with a true result, which is how the end differs from a short read.
        transferred = std::min({size, piece_, int32_t(bytes_.size()) - at_});
        memcpy(buffer, bytes_.data() + at_, size_t(transferred));
        at_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const Bytes& bytes_;
    int32_t piece_;
    int32_t at_ = 0;
};

TEST(DeflateTest, ShortReadsAreNotTheEnd)
{
    const Bytes data = Text(5000);
    // 5000 bytes in pieces of 100 take 50 reads, so a compressor that took the first short read
    // for the end would keep only 100 bytes.
    TrickleSource source(data, 100);
    MemoryStream target;
    Deflate deflater(&source, &target, 6);
    deflater.SetFormat(Deflate::FormatRawCrc);
    ASSERT_TRUE(deflater.Process(0));
    Bytes out;
    ASSERT_TRUE(ZlibInflate(StreamBytes(target), -15, out));
    EXPECT_EQ(out, data);
    EXPECT_EQ(deflater.GetChecksum(), ZlibCrc(data));
}

TEST(DeflateTest, GzipHeaderFieldsReachTheDecoder)
{
    const Bytes data = Text(2000);
    MemoryStream target;
    {
        DeflateStream stream(&target, Deflate::FormatGzip, 6);
        // Set before any data is written, since these fields sit in front of the compressed data
        // in a gzip stream.
        stream.Compressor().SetGzipHeader("file.txt", "about it", 1234567);
        // There is no Close here: the destructor at the end of the scope finishes the stream, and
        // the decoding below depends on that.
        ASSERT_TRUE(stream.WriteAll(data.data(), int32_t(data.size())));
    }
    Bytes out;
    ASSERT_TRUE(ZlibInflate(StreamBytes(target), 31, out));
    EXPECT_EQ(out, data);
    const Bytes gzip = StreamBytes(target);
    MemoryStream source = MemoryStream::FromBuffer(gzip.data(), int32_t(gzip.size()));
    MemoryStream decoded;
    Inflate inflater(&source, &decoded);
    inflater.SetFormat(Inflate::FormatGzip);
    ASSERT_TRUE(inflater.Process(Inflate::kNoLimit));
    EXPECT_STREQ(inflater.GzipName().CStr(), "file.txt");
    EXPECT_STREQ(inflater.GzipComment().CStr(), "about it");
    EXPECT_EQ(inflater.GzipTime(), 1234567u);
}

// Writes fail once the target is full; Discard then stops all output.
TEST(DeflateTest, FailingTargetAndDiscard)
{
    // Random bytes do not shrink, so the output is sure to exceed the 1000 bytes the target takes.
    const Bytes data = RandomBytes(100000, 4);
    FullStream full(1000);
    {
        DeflateStream stream(&full, Deflate::FormatRaw, 6);
        EXPECT_FALSE(stream.WriteAll(data.data(), int32_t(data.size())));
        stream.Compressor().Discard();
    }
    EXPECT_EQ(full.written_, 1000);
    FullStream roomy(1 << 20);
    {
        DeflateStream stream(&roomy, Deflate::FormatRaw, 6);
        // These 1000 bytes are still held by the compressor when Discard is called, so the
        // destructor has nothing to write.
        ASSERT_TRUE(stream.WriteAll(data.data(), 1000));
        stream.Compressor().Discard();
    }
    EXPECT_EQ(roomy.written_, 0);                    // nothing had reached the target
    Deflate noTarget;
    EXPECT_FALSE(noTarget.Finish());
    noTarget.Discard();
}

}  // namespace
