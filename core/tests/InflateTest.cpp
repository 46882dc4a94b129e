/*
 * Checks the inflate decoder against zlib and against streams written bit by bit. Most tests
 * compress generated data with zlib, wrap the raw stream for the format under test, decode it and
 * compare the bytes; damaged, cut or limited input must fail in a defined way. Streams that zlib's
 * compressor would not write come from BitWriter and the helpers built on it. Tests that need the
 * decoder's own state drive an Inflate object directly: the format, source and output are set
 * before Process runs.
 */
#include "core/compression/Inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/compression/DeflateCodes.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

// zlib's settings under which every stream of the corpus is decoded.
struct ZlibConfig {
    int level;
    int strategy;
};

std::vector<ZlibConfig> Configs()
{
    std::vector<ZlibConfig> configs;
    // Five strategies by ten levels make 50 settings. Level 0 yields stored blocks and Z_FIXED
    // keeps to the fixed code, so the different block types are reached.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
        for (int level = 0; level <= 9; ++level)
            configs.push_back({level, strategy});
    return configs;
}

TEST(InflateTest, DecodesZlibOutputInEveryFormat)
{
    // Name, comment, extra field and header CRC are all present, so the decoder has to step over
    // each optional part to find the data.
    GzipFields named;
    named.name = "corpus.bin";
    named.comment = "made by the test";
    named.headerCrc = true;
    named.extraLength = 5;
    for (const ZlibConfig& config : Configs()) {
        for (const CorpusEntry& entry : Corpus()) {
            SCOPED_TRACE(entry.name + " level " + std::to_string(config.level) + " strategy " +
                         std::to_string(config.strategy));
            const Bytes& data = entry.data;
            // The last argument follows zlib's window bits: -15 gives a bare deflate stream, 15 a
            // zlib wrapper and 31 a gzip wrapper.
            const Bytes raw = ZlibCompress(data, config.level, config.strategy, -15);
            Bytes out;
            ASSERT_TRUE(InflateBytes(Inflate::FormatRaw, raw, out));
            ASSERT_EQ(out, data);
            // The raw stream carries no checksum, so the expected CRC is handed in from outside.
            ASSERT_TRUE(InflateBytes(Inflate::FormatRawCrc, raw, out, ZlibCrc(data)));
            ASSERT_EQ(out, data);
            const Bytes zlib = WrapZlib(raw, data);
            ASSERT_TRUE(InflateBytes(Inflate::FormatZlib, zlib, out));
            ASSERT_EQ(out, data);
            // This format begins after the two header bytes but still ends with the Adler-32
            // trailer.
            ASSERT_TRUE(InflateBytes(Inflate::FormatZlibBody, Bytes(zlib.begin() + 2, zlib.end()), out));
            ASSERT_EQ(out, data);
            ASSERT_TRUE(InflateBytes(Inflate::FormatGzip, WrapGzip(raw, data, named), out));
            ASSERT_EQ(out, data);
        }
    }
}

TEST(InflateTest, DecodesZlibsOwnWrappers)
{
    for (const CorpusEntry& entry : Corpus()) {
        SCOPED_TRACE(entry.name);
        Bytes out;
        // Here zlib writes header and trailer itself, so a mistake shared by the test's wrapping
        // helpers and the decoder cannot hide.
        ASSERT_TRUE(InflateBytes(Inflate::FormatZlib, ZlibCompress(entry.data, 6, Z_DEFAULT_STRATEGY, 15), out));
        ASSERT_EQ(out, entry.data);
        ASSERT_TRUE(InflateBytes(Inflate::FormatGzip, ZlibCompress(entry.data, 6, Z_DEFAULT_STRATEGY, 31), out));
        ASSERT_EQ(out, entry.data);
    }
}

TEST(InflateTest, GzipHeaderFieldsAreKept)
{
    const Bytes data = Text(3000);
    const Bytes raw = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, -15);
    GzipFields fields;
    fields.name = "name.txt";
    fields.comment = "a comment";
    fields.headerCrc = true;
    fields.time = 0x5E0BE100;
    const Bytes gzip = WrapGzip(raw, data, fields);
    MemoryStream source = MemoryStream::FromBuffer(gzip.data(), int32_t(gzip.size()));
    MemoryStream destination;
    // The decoder is driven directly because the header fields are read from the object
    // afterwards.
    Inflate inflater(&source, &destination);
    inflater.SetFormat(Inflate::FormatGzip);
    ASSERT_TRUE(inflater.Process(Inflate::kNoLimit));
    EXPECT_EQ(StreamBytes(destination), data);
    EXPECT_STREQ(inflater.GzipName().CStr(), "name.txt");
    EXPECT_STREQ(inflater.GzipComment().CStr(), "a comment");
    EXPECT_EQ(inflater.GzipTime(), 0x5E0BE100u);
    EXPECT_EQ(inflater.TotalOut(), data.size());
}

TEST(InflateTest, BadGzipHeadersFail)
{
    const Bytes data = Text(500);
    const Bytes raw = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, -15);
    GzipFields fields;
    fields.name = "x";
    fields.headerCrc = true;
    const Bytes good = WrapGzip(raw, data, fields);
    // The header CRC is the last two bytes of the gzip header, so its position depends on the
    // optional fields before it.
    const size_t crcAt = GzipHeader(fields).size() - 2;
    // The trailer is eight bytes, CRC first and then the size, hence the offsets 8 and 4 from the
    // end. XOR and + 1 make sure the new value differs from the good one.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"first id byte", 0, 30},
        {"second id byte", 1, 0x8C},
        {"method", 2, 7},
        {"reserved flag", 3, uint8_t(good[3] | 0x20)},
        {"header CRC", crcAt, uint8_t(good[crcAt] ^ 1)},
        {"trailer CRC", good.size() - 8, uint8_t(good[good.size() - 8] ^ 0x80)},
        {"trailer size", good.size() - 4, uint8_t(good[good.size() - 4] + 1)},
    };
    Bytes out;
    // The undamaged stream has to pass, or the failures below would prove nothing.
    ASSERT_TRUE(InflateBytes(Inflate::FormatGzip, good, out));
    for (const Case& c : cases) {
        // A fresh copy keeps each case to a single changed byte.
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_FALSE(InflateBytes(Inflate::FormatGzip, bad, out)) << c.what;
    }
}

TEST(InflateTest, ZlibHeaderChecks)
{
    const Bytes data = Text(400);
    const Bytes raw = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, -15);
    // Puts the given two header bytes, and a four-byte dictionary identifier if asked for, before
    // the same body and Adler-32 trailer. The two header bytes read as one big-endian number must
    // divide by 31: 0x789C is 30876 = 31 * 996, and 0x789D is one too many.
    const auto withHeader = [&](uint8_t cmf, uint8_t flg, bool dictionary) {
        Bytes out = {cmf, flg};
        if (dictionary)
            PutBigEndian(out, 0xDEADBEEF);
        out.insert(out.end(), raw.begin(), raw.end());
        PutBigEndian(out, ZlibAdler(data));
        return out;
    };
    struct Case {
        uint8_t cmf, flg;
        bool dictionary;
        bool ok;
    } cases[] = {
        {0x78, 0x9C, false, true},
        {0x78, 0xDA, false, true},
        {0x08, 0x1D, false, true},                  // smallest window
        {0x78, 0x20, true, true},                   // preset dictionary: identifier skipped
        {0x78, 0x9D, false, false},                 // check not a multiple of 31
        {0x79, 0x9C, false, false},                 // method 9
        {0x88, 0x1C, false, false},                 // window size field above 7
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(InflateBytes(Inflate::FormatZlib, withHeader(c.cmf, c.flg, c.dictionary), out), c.ok)
            << int(c.cmf) << " " << int(c.flg);
        // After a refusal the content of out is left unchecked.
        if (c.ok) {
            EXPECT_EQ(out, data);
        }
    }
}

// Every strict prefix of a valid stream fails, in every format.
TEST(InflateTest, TruncatedStreamsFail)
{
    const Bytes data = Text(1500);
    const Bytes raw = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, -15);
    GzipFields fields;
    fields.name = "t";
    const Bytes zlib = WrapZlib(raw, data);
    struct Case {
        int32_t format;
        Bytes stream;
    } cases[] = {
        {Inflate::FormatRaw, raw},
        {Inflate::FormatRawCrc, raw},
        {Inflate::FormatZlib, zlib},
        {Inflate::FormatZlibBody, Bytes(zlib.begin() + 2, zlib.end())},
        {Inflate::FormatGzip, WrapGzip(raw, data, fields)},
    };
    // Only the raw format with an outside CRC depends on this value; the others are expected to
    // decode with it as well.
    const uint32_t crc = ZlibCrc(data);
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(InflateBytes(c.format, c.stream, out, crc)) << c.format;
        // Starts with the empty stream and ends one byte short. Even a raw stream without checksum
        // fails there, because its last byte still holds bits the decoder needs.
        for (size_t n = 0; n < c.stream.size(); ++n) {
            const Bytes prefix(c.stream.begin(), c.stream.begin() + ptrdiff_t(n));
            ASSERT_FALSE(InflateBytes(c.format, prefix, out, crc)) << "format " << c.format << " prefix " << n;
        }
    }
}

// A flipped bit never yields wrong data reported as success in the checked
// formats; raw streams may decode either way but stay inside their buffers.
TEST(InflateTest, FlippedBitsFailOrDecodeUnchanged)
{
    const Bytes data = Text(4000);
    const Bytes raw = ZlibCompress(data, 9, Z_DEFAULT_STRATEGY, -15);
    GzipFields fields;
    fields.headerCrc = true;
    const Bytes zlib = WrapZlib(raw, data);
    const Bytes gzip = WrapGzip(raw, data, fields);
    const uint32_t crc = ZlibCrc(data);
    XorShift r{2024};
    int failures = 0;
    for (int flip = 0; flip < 150; ++flip) {
        // A bit number covers the whole stream: bit 19 is bit 3 of byte 2.
        const uint32_t bit = r.Below(uint32_t(raw.size()) * 8);
        Bytes out;
        Bytes bad = raw;
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        // The result is ignored, since a bare stream has no checksum to tell good data from bad;
        // the call only has to return.
        InflateBytes(Inflate::FormatRaw, bad, out);
        if (!InflateBytes(Inflate::FormatRawCrc, bad, out, crc))
            ++failures;
        else
            ASSERT_EQ(out, data) << bit;
        for (const Bytes* wrapped : {&zlib, &gzip}) {
            const int32_t format = wrapped == &zlib ? Inflate::FormatZlib : Inflate::FormatGzip;
            const uint32_t at = r.Below(uint32_t(wrapped->size()) * 8);
            Bytes flipped = *wrapped;
            flipped[at / 8] ^= uint8_t(1 << (at % 8));
            // Success is allowed because a flip can be harmless, for instance in the padding bits
            // after the last code. The data must then be unchanged.
            if (InflateBytes(format, flipped, out)) {
                ASSERT_EQ(out, data) << "format " << format << " bit " << at;
            }
        }
    }
    // Keeps the loop from passing without having tested much: over 100 of the 150 flips must be
    // caught by the CRC format.
    EXPECT_GT(failures, 100);
}

// zlib on a raw stream with 32 KiB of zero bytes as its history, the history
// this decoder starts from. Empty when zlib took the stream; else its message.
std::string ZlibInflateAfterZeros(const Bytes& stream, Bytes& out)
{
    // Static because thousands of rounds share it. 32768 bytes fill the whole window, so even the
    // longest distance finds a zero.
    static const Bytes kZeros(32768, 0);
    z_stream z{};
    inflateInit2(&z, -15);
    // Has to come before the first inflate call, so that matches at the very start already see the
    // zeros.
    inflateSetDictionary(&z, kZeros.data(), uInt(kZeros.size()));
    out.clear();
    z.next_in = const_cast<Bytef*>(DataOf(stream));
    z.avail_in = uInt(stream.size());
    int result = Z_OK;
    // Runs until the stream ends or zlib reports an error. When the input is used up early, a call
    // that makes no progress returns Z_BUF_ERROR, which also ends the loop.
    while (result == Z_OK) {
        uint8_t piece[16384];
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        result = inflate(&z, Z_NO_FLUSH);
        // Only what this call wrote is added: with 16000 bytes of the piece still free, that is
        // 384.
        out.insert(out.end(), piece, piece + (sizeof(piece) - z.avail_out));
    }
    const std::string message = result == Z_STREAM_END ? "" : z.msg ? z.msg : "truncated";
    inflateEnd(&z);
    return message;
}

// Damaged raw streams, whatever they turn into, decode as zlib decodes them
// after zero history: the same bytes when both take a stream, and no stream
// zlib takes is refused. Only incomplete codes, which this decoder accepts
// until an unused pattern occurs, may pass where zlib stops.
TEST(InflateTest, DamagedStreamsDecodeAsZlibDoes)
{
    XorShift r{77};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    int both = 0;
    for (int round = 0; round < 3000; ++round) {
        const int32_t size = int32_t(r.Below(3000));
        // Rounds alternate between text, binary and random data, which leads zlib to different
        // kinds of blocks.
        const Bytes data = round % 3 == 0 ? Text(size) : round % 3 == 1 ? Binary(size) : RandomBytes(size, uint32_t(round));
        Bytes stream = ZlibCompress(data, int(r.Below(10)), strategies[r.Below(5)], -15);
        // Even empty data compresses to at least one byte, so there is a bit to flip. Two flips
        // may hit the same bit and cancel out, which does no harm as zlib is the judge.
        for (uint32_t flips = 1 + r.Below(3); flips > 0; --flips) {
            const uint32_t bit = r.Below(uint32_t(stream.size()) * 8);
            stream[bit / 8] ^= uint8_t(1 << (bit % 8));
        }
        // Some rounds also lose their tail, possibly down to an empty stream.
        if (r.Below(4) == 0)
            stream.resize(r.Below(uint32_t(stream.size())));
        Bytes ours;
        Bytes theirs;
        const bool decoded = InflateBytes(Inflate::FormatRaw, stream, ours);
        const std::string zlibMessage = ZlibInflateAfterZeros(stream, theirs);
        SCOPED_TRACE("round " + std::to_string(round) + ", zlib: " + zlibMessage);
        // The comparison is one-sided. Whatever zlib accepts must decode here to the same bytes,
        // while a stream only this decoder accepts must have stopped zlib with one of the two
        // messages about a code set.
        if (zlibMessage.empty()) {
            ASSERT_TRUE(decoded);
            ASSERT_EQ(ours, theirs);
            ++both;
        } else if (decoded) {
            ASSERT_TRUE(zlibMessage == "invalid literal/lengths set" || zlibMessage == "invalid distances set");
        }
    }
    EXPECT_GT(both, 1000);   // most damage still leaves a decodable stream
}

// Matches and literal runs both stop at the limit, whichever byte it falls on.
TEST(InflateTest, OutputLimit)
{
    struct Case {
        const char* name;
        Bytes data;
        int strategy;
    };
    // Z_HUFFMAN_ONLY produces no matches, so in the second case the limit falls among literals; in
    // the first it can fall inside a match.
    const Case cases[] = {
        {"long matches", LongMatches(50000), Z_DEFAULT_STRATEGY},
        {"literals only", Text(50000), Z_HUFFMAN_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes zlib = ZlibCompress(c.data, 6, c.strategy, 15);
        const int64_t size = int64_t(c.data.size());
        Bytes out;
        // A limit equal to the data size is enough; the decoder needs no spare byte to see the
        // end.
        EXPECT_TRUE(InflateBytes(Inflate::FormatZlib, zlib, out, 0, 0, size));
        EXPECT_EQ(out, c.data);
        // Five limits just short of the size make the stop fall on different bytes of the last
        // match or literal run. What was written up to there must be a correct prefix.
        for (int64_t limit = size - 5; limit < size; ++limit) {
            EXPECT_FALSE(InflateBytes(Inflate::FormatZlib, zlib, out, 0, 0, limit));
            EXPECT_EQ(int64_t(out.size()), limit);     // never more than the limit
            EXPECT_TRUE(std::equal(out.begin(), out.end(), c.data.begin()));
        }
        // A negative limit fails before a single byte is written.
        EXPECT_FALSE(InflateBytes(Inflate::FormatZlib, zlib, out, 0, 0, -1));
        EXPECT_TRUE(out.empty());
    }
}

TEST(InflateTest, StoredFormatChecksItsCrc)
{
    // Stored data is copied as it stands, so CRC and size both come from the caller. 70000 bytes
    // are more than one 65535-byte deflate block could hold.
    const Bytes data = RandomBytes(70000, 8);
    Bytes out;
    EXPECT_TRUE(InflateBytes(Inflate::FormatStored, data, out, ZlibCrc(data), int32_t(data.size())));
    EXPECT_EQ(out, data);
    EXPECT_FALSE(InflateBytes(Inflate::FormatStored, data, out, ZlibCrc(data) ^ 1, int32_t(data.size())));
    // The source is one byte shorter than the size announced.
    EXPECT_FALSE(InflateBytes(Inflate::FormatStored, Bytes(data.begin(), data.end() - 1), out, ZlibCrc(data),
                              int32_t(data.size())));
    // Size 0: no bytes, and the check passes only for the CRC of nothing.
    EXPECT_TRUE(InflateBytes(Inflate::FormatStored, data, out, 0, 0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(InflateBytes(Inflate::FormatStored, data, out, 1, 0));
}

TEST(InflateTest, ProcessAfterTheEndTouchesNothing)
{
    const Bytes data = Text(2000);
    const Bytes zlib = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY, 15);
    MemoryStream source = MemoryStream::FromBuffer(zlib.data(), int32_t(zlib.size()));
    MemoryStream destination;
    Inflate inflater(&source, &destination);
    inflater.SetFormat(Inflate::FormatZlib);
    ASSERT_TRUE(inflater.Process(Inflate::kNoLimit));
    // Remembered to show that a second Process reports success without reading on or writing
    // again.
    const int64_t sourcePosition = source.Tell();
    EXPECT_EQ(inflater.GetState(), Inflate::StateDone);
    EXPECT_TRUE(inflater.Process(Inflate::kNoLimit));
    EXPECT_EQ(source.Tell(), sourcePosition);
    EXPECT_EQ(destination.GetSize(), int32_t(data.size()));
    // Rewind starts over from the remembered position.
    ASSERT_TRUE(inflater.SetSource(&source, false));
    source.Seek(0, Stream::FromStart);
    ASSERT_TRUE(inflater.Rewind());
    // The output is compared as a whole, so the bytes of the first run have to go.
    destination.Clear();
    EXPECT_TRUE(inflater.Process(Inflate::kNoLimit));
    EXPECT_EQ(StreamBytes(destination), data);
}

TEST(InflateTest, SourceGivenAtConstructionWithTheOutputSetLater)
{
    const Bytes data = Text(3000);
    const Bytes zlib = ZlibCompress(data, 9, Z_DEFAULT_STRATEGY, 15);
    MemoryStream source = MemoryStream::FromBuffer(zlib.data(), int32_t(zlib.size()));
    Inflate inflater(&source);
    inflater.SetFormat(Inflate::FormatZlib);
    // The early call must leave the decoder and its source usable, since the same object goes on
    // to decode the stream below.
    EXPECT_FALSE(inflater.Process(Inflate::kNoLimit)) << "no output yet";
    MemoryStream destination;
    inflater.SetOutput(&destination);
    ASSERT_TRUE(inflater.Process(Inflate::kNoLimit));
    EXPECT_EQ(inflater.GetState(), Inflate::StateDone);
    EXPECT_EQ(StreamBytes(destination), data);
}

TEST(InflateTest, MissingStreamsFailWithoutChange)
{
    MemoryStream destination;
    Inflate inflater;
    inflater.SetOutput(&destination);
    EXPECT_FALSE(inflater.Process(Inflate::kNoLimit));
    // The state has not moved, so a source could still be supplied.
    EXPECT_EQ(inflater.GetState(), Inflate::StateStart);
}

// Hand-made streams: bits least significant first; Huffman codes most
// significant bit first, as RFC 1951 sends them.
struct BitWriter {
    Bytes out;
    // Bits not yet making up a whole byte, the first one in bit 0. n counts them and stays between
    // 0 and 7 from one call to the next.
    uint32_t acc = 0;
    int n = 0;

    void Bits(uint32_t value, int count)
    {
        // Sends bit 0 of the value first and passes on each byte as it fills. On an empty writer,
        // Bits(6, 3) leaves acc at 6 and n at 3.
        for (int i = 0; i < count; ++i) {
            acc |= ((value >> i) & 1) << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void Code(uint32_t code, int length)
    {
        // Walks down from the top bit, the reverse of Bits: Code(2, 2) sends 1 and then 0.
        for (int i = length - 1; i >= 0; --i)
            Bits((code >> i) & 1, 1);
    }
    void Align()
    {
        // Pads with zeros to the next byte, and adds nothing when already on a boundary, where 8 -
        // n would append a whole empty byte.
        if (n)
            Bits(0, 8 - n);
    }
    Bytes Finish()
    {
        Align();
        return out;
    }
};

void FixedLiteral(BitWriter& w, int symbol)
{
    // The code depends on the range the symbol falls in: 'A' (65) is 0x71 in 8 bits, 256 is 0 in 7
    // bits and 285 is 0xC5 in 8 bits. Symbols 286 and 287 also get a code here, though they stand
    // for no length.
    if (symbol < 144)
        w.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.Code(symbol - 256, 7);
    else
        w.Code(0xC0 + symbol - 280, 8);
}

// A dynamic block header whose code-length code gives all 19 symbols 5 bits
// (incomplete, which this decoder accepts), so code-length symbol s is sent
// as the 5-bit number s. runs: {symbol, extra bits value}.
void DynamicHeader(BitWriter& w, int literalCount, int distanceCount, const std::vector<std::pair<int, int>>& runs)
{
    // Marks the block as the last one; the next two bits choose type 2, dynamic codes.
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(uint32_t(literalCount - 257), 5);
    w.Bits(uint32_t(distanceCount - 1), 5);
    // The field holds the count less 4, so 15 announces all 19 code-length codes.
    w.Bits(15, 4);
    // The format sends these lengths in a shuffled order, which makes no difference here as all
    // are 5.
    for (int i = 0; i < 19; ++i)
        w.Bits(5, 3);
    for (const auto& [symbol, extra] : runs) {
        w.Code(uint32_t(symbol), 5);
        // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives
        // 11 to 138. The extra value is the count less the smallest one, hence forms such as {18,
        // 62 - 11} for 62 zeros.
        if (symbol == 16)
            w.Bits(uint32_t(extra), 2);
        else if (symbol == 17)
            w.Bits(uint32_t(extra), 3);
        else if (symbol == 18)
            w.Bits(uint32_t(extra), 7);
    }
}

// Code lengths: 'A' and end-of-block one bit each, one distance code; the
// sequence opens with a repeat of the (initial) previous length 0.
std::vector<std::pair<int, int>> TwoSymbolRuns(int distanceLength)
{
    // The literal part adds up to 3 + 62 zeros, 'A' at 65, 138 + 52 zeros and end-of-block at 256,
    // which is 257 lengths. The last pair is the one distance length.
    return {{16, 0}, {18, 62 - 11}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}, {distanceLength, 0}};
}

TEST(InflateTest, HandMadeStreams)
{
    struct Case {
        const char* what;
        Bytes stream;
        bool ok;
        Bytes expected;
    };
    std::vector<Case> cases;
    {
        // Distances reaching before the first byte copy the zero-filled window.
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLiteral(w, 259);                        // length 5
        w.Code(2, 5);                                // distance 3
        FixedLiteral(w, 'A');
        // The output is 6 bytes long at this point and the distance is 32768, so all 258 copied
        // bytes come from before the start and are zero.
        FixedLiteral(w, 285);                        // length 258
        w.Code(29, 5);
        w.Bits(8191, 13);                            // distance 32768
        FixedLiteral(w, 256);
        Bytes expected = {0, 0, 0, 0, 0, 'A'};
        expected.resize(expected.size() + 258, 0);
        cases.push_back({"distance before the start", w.Finish(), true, expected});
    }
    for (int symbol : {286, 287}) {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLiteral(w, symbol);
        // A distance code and an end-of-block follow, so the refusal cannot come from missing
        // input.
        w.Code(0, 5);
        FixedLiteral(w, 256);
        cases.push_back({"literal/length symbol above 285", w.Finish(), false, {}});
    }
    // Five bits allow 32 patterns, but the distance symbols in use end at 29.
    for (uint32_t distance : {30u, 31u}) {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(1, 2);
        FixedLiteral(w, 'A');
        FixedLiteral(w, 257);
        w.Code(distance, 5);
        FixedLiteral(w, 256);
        cases.push_back({"distance symbol 30 or 31", w.Finish(), false, {}});
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(3, 2);
        cases.push_back({"block type 3", w.Finish(), false, {}});
    }
    {
        BitWriter w;
        w.Bits(1, 1);
        w.Bits(0, 2);
        w.Align();
        w.Bits(3, 16);
        // The length is 3, whose complement is 0xFFFC; this sends 0xFFFB, the complement of 4. The
        // three data bytes are present, so only the disagreement is wrong.
        w.Bits(0xFFFF ^ 4, 16);
        w.Bits(0x636261, 24);
        cases.push_back({"stored length and complement disagree", w.Finish(), false, {}});
    }
    {
        BitWriter w;
        DynamicHeader(w, 257, 1, TwoSymbolRuns(1));
        // With one bit each, 'A' is 0 and end-of-block is 1, so these bits spell two letters and
        // the end.
        w.Code(0, 1);
        w.Code(0, 1);
        w.Code(1, 1);
        cases.push_back({"code lengths open with a repeat of length 0", w.Finish(), true, {'A', 'A'}});
    }
    {
        BitWriter w;
        DynamicHeader(w, 257, 1, TwoSymbolRuns(0));
        w.Code(0, 1);
        w.Code(1, 1);
        cases.push_back({"no distance code", w.Finish(), false, {}});
    }
    {
        // 'A' and 'B' one bit each, end-of-block without a code.
        BitWriter w;
        // The second zero run covers 67 to 204 and the third 205 to 256, so symbol 256 ends up
        // with length 0.
        DynamicHeader(w, 257, 1, {{18, 65 - 11}, {1, 0}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}});
        w.Code(0, 1);
        cases.push_back({"no end-of-block code", w.Finish(), false, {}});
    }
    {
        BitWriter w;
        // 'A', 'B', 'C' and end-of-block all ask for one bit, where only two such codes exist. The
        // header alone must be refused, so no data follows.
        DynamicHeader(w, 257, 1, {{18, 65 - 11}, {1, 0}, {1, 0}, {1, 0}, {18, 127}, {18, 50 - 11}, {1, 0}, {1, 0}});
        cases.push_back({"over-subscribed code", w.Finish(), false, {}});
    }
    // Incomplete: 'A' = 0, end-of-block = 10; the pattern 11 has no code.
    const std::vector<std::pair<int, int>> incomplete = {{18, 65 - 11}, {1, 0}, {18, 127}, {18, 52 - 11},
                                                         {2, 0}, {1, 0}};
    {
        BitWriter w;
        DynamicHeader(w, 257, 1, incomplete);
        w.Code(0, 1);
        // The code 10 ends the block, and the gap at 11 is never reached.
        w.Code(2, 2);
        cases.push_back({"incomplete code, used patterns only", w.Finish(), true, {'A'}});
    }
    {
        BitWriter w;
        DynamicHeader(w, 257, 1, incomplete);
        w.Code(0, 1);
        // Same header as before, but now the bits 11 occur, and that is when the decoder has to
        // fail.
        w.Code(3, 2);
        cases.push_back({"incomplete code, unused pattern", w.Finish(), false, {}});
    }
    {
        // A zero run ending exactly on the last distance length is accepted...
        BitWriter w;
        // 257 + 4 = 261 lengths are announced. The literal part takes 257, one distance length
        // follows, and the run of three zeros fills places 259 to 261.
        DynamicHeader(w, 257, 4, {{18, 65 - 11}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}, {1, 0}, {17, 0}});
        w.Code(0, 1);
        w.Code(1, 1);
        cases.push_back({"repeat ending on the last length", w.Finish(), true, {'A'}});
    }
    {
        // ...one running past it is not.
        BitWriter w;
        // Only 260 lengths are announced here, so the same run is one too long.
        DynamicHeader(w, 257, 3, {{18, 65 - 11}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}, {1, 0}, {17, 0}});
        cases.push_back({"repeat past the last length", w.Finish(), false, {}});
    }
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(InflateBytes(Inflate::FormatRaw, c.stream, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, c.expected) << c.what;
        }
    }
}

// A 65535-byte stored block straddles the end of a ring fill and carries on
// in the next one.
TEST(InflateTest, StoredBlocksAcrossFills)
{
    const Bytes first = RandomBytes(32000, 1);
    const Bytes second = RandomBytes(65535, 2);
    BitWriter w;
    for (const Bytes* block : {&first, &second}) {
        // Only the second block carries the last-block flag.
        w.Bits(block == &second ? 1 : 0, 1);
        w.Bits(0, 2);
        w.Align();
        w.Bits(uint32_t(block->size()), 16);
        w.Bits(uint32_t(block->size()) ^ 0xFFFF, 16);
        // Appending straight to the bytes works because Align and the two 16-bit fields leave no
        // partial byte in the writer.
        w.out.insert(w.out.end(), block->begin(), block->end());
    }
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    Bytes out;
    ASSERT_TRUE(InflateBytes(Inflate::FormatRaw, w.out, out));
    EXPECT_EQ(out, expected);
}

// A match of the fixed code: length symbol and extra bits, then distance
// code and extra bits.
void FixedMatch(BitWriter& w, int length, int distance)
{
    // Searches from the highest symbol down for the first base not above the value. The length
    // must be at least 3 and the distance at least 1, or the search would run off the front of the
    // table. Distance 4000 gives symbol 23 with base 3073, and the extra bits carry 927.
    int l = DeflateCodes::kLengthSymbolCount - 1;
    while (DeflateCodes::kLengthBase[l] > length)
        --l;
    FixedLiteral(w, DeflateCodes::kFirstLengthSymbol + l);
    w.Bits(uint32_t(length - DeflateCodes::kLengthBase[l]), DeflateCodes::kLengthExtra[l]);
    int d = DeflateCodes::kDistanceSymbolCount - 1;
    while (DeflateCodes::kDistanceBase[d] > distance)
        --d;
    w.Code(uint32_t(d), 5);
    w.Bits(uint32_t(distance - DeflateCodes::kDistanceBase[d]), DeflateCodes::kDistanceExtra[d]);
}

// Zero history holds for every stream of a reused decoder, whatever the one
// before it wrote into the ring (and however far): matches reaching before
// the first byte, near and far, still copy zeros.
TEST(InflateTest, ZeroHistoryAfterEarlierStreams)
{
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    Bytes expected;
    for (int distance : {1, 3, 258, 4000, 20000, 32767, 32768}) {
        FixedLiteral(w, 'A');
        FixedMatch(w, 258, distance);
        expected.push_back('A');
        const size_t at = expected.size();
        // Reads expected while it grows, as an overlapping match does: distance 1 repeats the 'A'
        // just written. Places before the first byte count as zero. At distance 4000 the output is
        // 778 bytes long when the match starts, so all 258 bytes are zeros.
        for (int k = 0; k < 258; ++k)
            expected.push_back(int(at) + k >= distance ? expected[at + size_t(k) - size_t(distance)] : 0);
    }
    FixedLiteral(w, 256);
    const Bytes zeroHistory = w.Finish();

    MemoryStream destination;
    // One decoder serves all the streams below, so whatever an earlier one left in its ring is
    // still there.
    Inflate inflater;
    inflater.SetFormat(Inflate::FormatRaw);
    inflater.SetOutput(&destination);
    auto decode = [&](const Bytes& stream) {
        MemoryStream source = MemoryStream::FromBuffer(DataOf(stream), int32_t(stream.size()));
        destination.Clear();
        inflater.SetSource(&source, false);
        // Brings the decoder back to its start from the finished or failed state the previous
        // stream left.
        inflater.Reset();
        const bool ok = inflater.Process(Inflate::kNoLimit);
        // The source is local to this call, so the decoder must let go of it before it is
        // destroyed.
        inflater.DetachSource();
        return ok;
    };
    // Sizes lie well below, just under and beyond 32768 and 65536, so the earlier stream stops at
    // different places relative to the 32 KiB window and also runs past it several times.
    for (int32_t size : {100, 20000, 32760, 40000, 65530, 70000, 200000}) {
        SCOPED_TRACE(size);
        const Bytes earlier = RandomBytes(size, uint32_t(size));
        ASSERT_TRUE(decode(ZlibCompress(earlier, 6, Z_DEFAULT_STRATEGY, -15)));
        ASSERT_TRUE(decode(zeroHistory));
        EXPECT_EQ(StreamBytes(destination), expected);
        // A failed stream counts too: it may have written before failing.
        Bytes truncated = ZlibCompress(earlier, 1, Z_DEFAULT_STRATEGY, -15);
        truncated.resize(truncated.size() * 3 / 4);
        ASSERT_FALSE(decode(truncated));
        ASSERT_TRUE(decode(zeroHistory));
        EXPECT_EQ(StreamBytes(destination), expected);
    }
}

}  // namespace
