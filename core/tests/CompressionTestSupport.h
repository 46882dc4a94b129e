/*
 * Generators with fixed seeds make inputs that are the same on every run, and Corpus() gathers
 * them under names the tests can report. A test can send such data through InflateBytes or
 * DeflateBytes and compare the outcome with ZlibInflate, ZlibCompress, ZlibCrc or ZlibAdler, so
 * the expected values come from another implementation. WrapZlib and WrapGzip put headers and
 * trailers around a raw deflate stream, which lets a test choose header fields one by one. The CRC
 * tables are filled during static initialization, before a test body runs.
 */
#pragma once
// Shared by the compression tests: a small generated corpus, zlib as the
// oracle, stream wrappers built by hand, and one-call forms of Inflate and
// Deflate over memory.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/Crc32.h"
#include "core/compression/Deflate.h"
#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"

namespace CompressionTest {

using Bytes = std::vector<uint8_t>;

// The slicing tables are filled by Core start-up; the tests run without it.
inline const bool kCrcTablesReady = (Crc32InitTables(), true);

// The state must start nonzero: shifts and exclusive-ors of zero give zero, so a zero seed would
// return 0 for ever.
struct XorShift {
    uint32_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1. The remainder needs n > 0, since a modulo by zero is undefined.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Appends whole words until size is reached or passed, then cuts the last one, so the result has
// exactly size bytes. The small word list gives many repeated strings at irregular distances.
inline Bytes Text(int32_t size)
{
    static const char* const kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                         "and ", "a ", "compressor ", "window ", "of ", "bytes ", "\n", ", ",
                                         "Huffman ", "codes ", "match ", "literal ", "distance ", "stream "};
    XorShift r{12345};
    Bytes out;
    while (int32_t(out.size()) < size) {
        const char* word = kWords[r.Below(sizeof(kWords) / sizeof(kWords[0]))];
        out.insert(out.end(), word, word + strlen(word));
    }
    out.resize(size_t(size));
    return out;
}

// Each 16-byte record holds a counter, a value growing by 3, a number below 16 and a word that
// varies only in bits 12 to 17. Neighbouring records therefore agree in many byte columns. The
// bytes are copied from memory, so their order is the machine's own.
inline Bytes Binary(int32_t size)
{
    XorShift r{777};
    Bytes out;
    for (uint32_t i = 0; int32_t(out.size()) < size; ++i) {
        const uint32_t record[4] = {i, i * 3 + 7, r.Below(16), 0x3F800000u + (r.Below(64) << 12)};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(record);
        out.insert(out.end(), p, p + sizeof(record));
    }
    out.resize(size_t(size));
    return out;
}

// Takes the top byte of each generator step. The seed must not be zero, or the output is all
// zeros.
inline Bytes RandomBytes(int32_t size, uint32_t seed)
{
    XorShift r{seed};
    Bytes out(static_cast<size_t>(size));
    for (uint8_t& b : out)
        b = uint8_t(r.Next() >> 24);
    return out;
}

// Copies of earlier stretches (up to 3000 bytes, up to 32 KB back) between
// runs of fresh bytes: matches of every length and the farthest distances.
inline Bytes LongMatches(int32_t size)
{
    // The first 4096 bytes are random so that early copies have something to refer to; a size
    // below 4096 just cuts this block.
    XorShift r{4242};
    Bytes out = RandomBytes(4096, 99);
    while (int32_t(out.size()) < size) {
        // About one step in four adds 1 to 40 fresh bytes; the others copy.
        if (r.Below(4) == 0) {
            for (uint32_t n = 1 + r.Below(40); n; --n)
                out.push_back(uint8_t(r.Next() >> 24));
            continue;
        }
        // The distance is at least 1 and at most what has been written, capped at 32768, the
        // farthest a deflate match can reach.
        const uint32_t back = 1 + r.Below(uint32_t(out.size() < 32768 ? out.size() : 32768));
        const uint32_t length = 3 + r.Below(3000);
        const size_t from = out.size() - back;
        // Copying byte by byte lets a source run into its own output: with back = 1 and length = 5
        // the last byte is repeated five times. Indexing is needed because push_back may move the
        // buffer.
        for (uint32_t k = 0; k < length; ++k)
            out.push_back(out[from + k]);
    }
    out.resize(size_t(size));
    return out;
}

struct CorpusEntry {
    std::string name;
    Bytes data;
};

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// single byte and the empty entry cover the smallest inputs, and the 70 KB entry is longer than
// two 32 KB windows.
inline const std::vector<CorpusEntry>& Corpus()
{
    static const std::vector<CorpusEntry> corpus = {
        {"text", Text(16000)},
        {"binary", Binary(12000)},
        {"zeros", Bytes(20000, 0)},
        {"random", RandomBytes(6000, 31337)},
        {"one byte", Bytes(1, 0x41)},
        {"empty", Bytes()},
        {"long matches", LongMatches(70 * 1024)},
    };
    return corpus;
}

// A pointer valid for reading size bytes, also for an empty vector.
inline const uint8_t* DataOf(const Bytes& data)
{
    static const uint8_t kNothing = 0;
    return data.empty() ? &kNothing : data.data();
}

inline uint32_t ZlibCrc(const Bytes& data) { return uint32_t(crc32(0, DataOf(data), uInt(data.size()))); }
inline uint32_t ZlibAdler(const Bytes& data) { return uint32_t(adler32(1, DataOf(data), uInt(data.size()))); }

// windowBits: -15 raw, 15 zlib, 31 gzip.
inline Bytes ZlibCompress(const Bytes& data, int level, int strategy, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, strategy);
    // The bound is asked for after deflateInit2, so it takes the chosen level and wrapper into
    // account. With that much room, the single Z_FINISH call below can write the whole stream.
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

// True only for a complete, valid stream with nothing after it.
inline bool ZlibInflate(const Bytes& data, int windowBits, Bytes& out)
{
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK)
        return false;
    out.clear();
    z.next_in = const_cast<Bytef*>(DataOf(data));
    z.avail_in = uInt(data.size());
    uint8_t piece[16384];
    int result = Z_OK;
    // Output is gathered in pieces of 16384 bytes while zlib reports Z_OK. A truncated stream ends
    // in Z_BUF_ERROR once no progress is possible, and damaged data ends in a data error; out then
    // holds what was decoded up to that point.
    while (result == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        result = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof(piece) - z.avail_out));
        if (result == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    const bool ok = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

// Most significant byte first: 0x01020304 is stored as 01 02 03 04.
inline void PutBigEndian(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Writes the low bytes of v and drops the rest: 0x1234 with bytes = 2 becomes 34 12. The count
// must not exceed 4, the width of v.
inline void PutLittleEndian(Bytes& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The two header bytes announce deflate with a 32 KB window; read as one big-endian number they
// give 30876 = 31 * 996, and zlib requires a multiple of 31. The trailer is the Adler-32 of the
// uncompressed data, so original must be what raw expands to, unless a mismatch is wanted.
inline Bytes WrapZlib(const Bytes& raw, const Bytes& original)
{
    Bytes out = {0x78, 0x9C};
    out.insert(out.end(), raw.begin(), raw.end());
    PutBigEndian(out, ZlibAdler(original));
    return out;
}

// The defaults describe the plain 10-byte gzip header with no optional part.
struct GzipFields {
    const char* name = nullptr;
    const char* comment = nullptr;
    bool headerCrc = false;
    // A length of 0 still sets the flag and writes an empty field.
    int extraLength = -1;                            // -1: no FEXTRA
    uint32_t time = 0;
};

// The optional parts must follow in the order the format fixes: extra field, name, comment, header
// CRC. The flag bits tell a reader which of them to expect.
inline Bytes GzipHeader(const GzipFields& fields)
{
    uint8_t flags = 0;
    if (fields.headerCrc)
        flags |= 2;
    if (fields.extraLength >= 0)
        flags |= 4;
    if (fields.name)
        flags |= 8;
    if (fields.comment)
        flags |= 16;
    Bytes out = {31, 139, 8, flags};
    PutLittleEndian(out, fields.time, 4);
    out.push_back(0);
    out.push_back(3);
    if (fields.extraLength >= 0) {
        PutLittleEndian(out, uint32_t(fields.extraLength), 2);
        for (int i = 0; i < fields.extraLength; ++i)
            out.push_back(uint8_t(i * 7));
    }
    // The + 1 copies the terminating zero, which is how a reader finds the end of the name; the
    // comment below ends the same way.
    if (fields.name)
        out.insert(out.end(), fields.name, fields.name + strlen(fields.name) + 1);
    if (fields.comment)
        out.insert(out.end(), fields.comment, fields.comment + strlen(fields.comment) + 1);
    // This covers every header byte before it, so it has to come last. Only the low 16 bits of the
    // CRC-32 are stored.
    if (fields.headerCrc)
        PutLittleEndian(out, ZlibCrc(out) & 0xFFFF, 2);
    return out;
}

// The trailer holds the CRC-32 and then the length of the uncompressed data, both little-endian,
// where zlib's wrapper uses big-endian.
inline Bytes WrapGzip(const Bytes& raw, const Bytes& original, const GzipFields& fields)
{
    Bytes out = GzipHeader(fields);
    out.insert(out.end(), raw.begin(), raw.end());
    PutLittleEndian(out, ZlibCrc(original), 4);
    PutLittleEndian(out, uint32_t(original.size()), 4);
    return out;
}

inline Bytes StreamBytes(const MemoryStream& stream) { return Bytes(stream.GetData(), stream.GetData() + stream.GetSize()); }

// Inflate::Process over memory. expectedCrc: formats 1 and 5; storedSize: format 5.
inline bool InflateBytes(int32_t format, const Bytes& input, Bytes& out, uint32_t expectedCrc = 0,
                         int32_t storedSize = 0, int64_t limit = Inflate::kNoLimit)
{
    MemoryStream source = MemoryStream::FromBuffer(DataOf(input), int32_t(input.size()));
    MemoryStream destination;
    bool ok = false;
    {
        // The inner scope destroys the inflater before the destination is read and while both
        // streams still exist. The output is copied on failure too, so a test can look at what was
        // written before the error.
        Inflate inflater(&source, &destination);
        inflater.SetFormat(Inflate::Format(format));
        inflater.SetExpectedChecksum(expectedCrc);
        inflater.SetStoredSize(storedSize);
        ok = inflater.Process(limit);
    }
    out = StreamBytes(destination);
    return ok;
}

// Deflate::Process over memory.
inline Bytes DeflateBytes(int32_t format, int32_t level, const Bytes& input)
{
    MemoryStream source = MemoryStream::FromBuffer(DataOf(input), int32_t(input.size()));
    MemoryStream destination;
    {
        Deflate deflater(&source, &destination, level);
        deflater.SetFormat(Deflate::Format(format));
        // A failed run returns an empty vector, so callers have to treat size zero as the error.
        if (!deflater.Process(0))
            return Bytes();
    }
    return StreamBytes(destination);
}

// A target that accepts up to `room` bytes, then fails every write.
class FullStream : public Stream {
public:
    explicit FullStream(int32_t room) : room_(room) {}
    // With room for 10 bytes, a write of 6 succeeds, the next write of 6 transfers 4 and fails,
    // and later ones transfer 0. The bytes are counted in written_ but not kept.
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        transferred = size <= room_ ? size : room_;
        room_ -= transferred;
        written_ += transferred;
        return transferred == size;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
    int32_t written_ = 0;

private:
    int32_t room_;
};

}  // namespace CompressionTest
