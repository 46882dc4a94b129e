// Inflate, Deflate at level 6 and CRC-32 against zlib and libdeflate (the
// record to chase; both the system's 32-bit libraries, in the same program)
// on the test corpus (text, binary records, zeros, random bytes, long
// matches), all entries per iteration. Deflate reports the size of its
// output over zlib's.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include "core/digest/Crc32.h"
#include "core/compression/Deflate.h"
#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"
#include "core/tests/CompressionTestSupport.h"

using namespace CompressionTest;

namespace {

constexpr int kLevel = 6;

// One corpus entry as the decoders get it; the original length comes along because a decoder's
// output is checked against it.
struct Compressed {
    Bytes zlib;                                      // the entry at zlib level 6, zlib format
    size_t size;                                     // of the original
};

// Compressed by the first call and kept from then on, so the three decoders read identical bytes
// and BM_Deflate6Engine takes its zlib total from the same entries.
const std::vector<Compressed>& CompressedCorpus()
{
    static const std::vector<Compressed> compressed = [] {
        std::vector<Compressed> out;
        for (const CorpusEntry& entry : Corpus())
            out.push_back({ZlibCompress(entry.data, kLevel, Z_DEFAULT_STRATEGY, 15), entry.data.size()});
        return out;
    }();
    return compressed;
}

// Uncompressed size of one pass over the corpus. Both directions report their rate over this
// figure, not over the compressed bytes.
int64_t CorpusBytes()
{
    int64_t total = 0;
    for (const CorpusEntry& entry : Corpus())
        total += int64_t(entry.data.size());
    return total;
}

// One inflater and one destination serve every entry. Each entry empties the destination, attaches
// its source, resets the decoder, runs it to the end and detaches the source again.
void BM_InflateEngine(benchmark::State& state)
{
    MemoryStream destination;
    destination.Reserve(1 << 20);
    Inflate inflater;
    inflater.SetFormat(Inflate::FormatZlib);
    inflater.SetOutput(&destination);
    for (auto _ : state) {
        for (const Compressed& c : CompressedCorpus()) {
            MemoryStream source = MemoryStream::FromBuffer(c.zlib.data(), int32_t(c.zlib.size()));
            destination.Clear();
            inflater.SetSource(&source, false);
            inflater.Reset();
            // The length is compared as well as the result, though not the contents. SkipWithError
            // does not leave the loops, so the rest of this pass still runs.
            if (!inflater.Process(Inflate::kNoLimit) || destination.GetSize() != int32_t(c.size))
                state.SkipWithError("decode failed");
            // The source is a local of this loop body while the inflater outlives it, so it is let
            // go before it is destroyed.
            inflater.DetachSource();
        }
    }
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_InflateEngine)->Unit(benchmark::kMillisecond);

void BM_InflateZlib(benchmark::State& state)
{
    // Allocated once, outside the timed loop. Z_FINISH in a single call needs the whole entry to
    // fit in these 1,048,576 bytes; a larger one would not reach Z_STREAM_END.
    Bytes out(1 << 20);
    z_stream z{};
    // 15 means a zlib header and a window of 2^15 = 32,768 bytes.
    inflateInit2(&z, 15);
    for (auto _ : state) {
        for (const Compressed& c : CompressedCorpus()) {
            // Keeps the allocated state but sets total_out back to 0, so the check below sees this
            // entry's length alone.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(c.zlib.data());
            z.avail_in = uInt(c.zlib.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != c.size)
                state.SkipWithError("decode failed");
        }
    }
    inflateEnd(&z);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

// Whole-buffer decoding: libdeflate has no streaming form.
void BM_InflateLibdeflate(benchmark::State& state)
{
    Bytes out(1 << 20);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (const Compressed& c : CompressedCorpus()) {
            // Because a place for the size is passed, output shorter than the buffer counts as
            // success, which leaves the comparison with c.size to catch a wrong length.
            size_t size = 0;
            if (libdeflate_zlib_decompress(decompressor, c.zlib.data(), c.zlib.size(), out.data(), out.size(), &size) !=
                    LIBDEFLATE_SUCCESS ||
                size != c.size)
                state.SkipWithError("decode failed");
        }
    }
    libdeflate_free_decompressor(decompressor);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_InflateLibdeflate)->Unit(benchmark::kMillisecond);

void BM_Deflate6Engine(benchmark::State& state)
{
    MemoryStream destination;
    destination.Reserve(1 << 20);
    Deflate deflater;
    deflater.SetLevel(kLevel);
    deflater.SetFormat(Deflate::FormatZlib);
    deflater.SetOutput(&destination);
    int64_t compressed = 0;
    for (auto _ : state) {
        // Restarted each iteration, so that after the loop it holds the total of one pass, as
        // zlibSize does, however many iterations ran.
        compressed = 0;
        for (const CorpusEntry& entry : Corpus()) {
            MemoryStream source = MemoryStream::FromBuffer(DataOf(entry.data), int32_t(entry.data.size()));
            destination.Clear();
            deflater.SetSource(&source);
            if (!deflater.Process(0))
                state.SkipWithError("encode failed");
            compressed += destination.GetSize();
        }
    }
    deflater.Discard();
    int64_t zlibSize = 0;
    for (const Compressed& c : CompressedCorpus())
        zlibSize += int64_t(c.zlib.size());
    // Below 1 the output is smaller than zlib's: 950,000 bytes against 1,000,000 give 0.95.
    state.counters["size/zlib"] = double(compressed) / double(zlibSize);
    state.counters["bytes"] = double(compressed);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_Deflate6Engine)->Unit(benchmark::kMillisecond);

void BM_Deflate6Zlib(benchmark::State& state)
{
    Bytes out(1 << 20);
    z_stream z{};
    deflateInit2(&z, kLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    int64_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const CorpusEntry& entry : Corpus()) {
            deflateReset(&z);
            z.next_in = const_cast<Bytef*>(DataOf(entry.data));
            z.avail_in = uInt(entry.data.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // With Z_FINISH, Z_OK would mean that the output buffer filled up first, so anything
            // but Z_STREAM_END is a failure.
            if (deflate(&z, Z_FINISH) != Z_STREAM_END)
                state.SkipWithError("encode failed");
            compressed += int64_t(z.total_out);
        }
    }
    deflateEnd(&z);
    state.counters["bytes"] = double(compressed);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_Deflate6Zlib)->Unit(benchmark::kMillisecond);

void BM_Deflate6Libdeflate(benchmark::State& state)
{
    Bytes out(1 << 20);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kLevel);
    int64_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        for (const CorpusEntry& entry : Corpus()) {
            // Returns 0 when the result does not fit in the buffer. Calls are independent, so the
            // compressor needs no reset between entries.
            const size_t size = libdeflate_zlib_compress(compressor, DataOf(entry.data), entry.data.size(), out.data(), out.size());
            if (size == 0)
                state.SkipWithError("encode failed");
            compressed += int64_t(size);
        }
    }
    libdeflate_free_compressor(compressor);
    state.counters["bytes"] = double(compressed);
    state.SetBytesProcessed(state.iterations() * CorpusBytes());
}
BENCHMARK(BM_Deflate6Libdeflate)->Unit(benchmark::kMillisecond);

// The three checksum benchmarks share this one buffer, and each fetches it before its loop, so
// building it is not timed.
const Bytes& CrcInput()
{
    static const Bytes input = LongMatches(1 << 20);
    return input;
}

void BM_Crc32Engine(benchmark::State& state)
{
    Crc32InitTables();
    const Bytes& input = CrcInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(CRC32(input.data(), uint32_t(input.size()), 0));
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(BM_Crc32Engine)->Unit(benchmark::kMillisecond);

// The starting value 0 is the first argument here and in libdeflate_crc32, but the last in CRC32.
void BM_Crc32Zlib(benchmark::State& state)
{
    const Bytes& input = CrcInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, input.data(), uInt(input.size())));
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);

void BM_Crc32Libdeflate(benchmark::State& state)
{
    const Bytes& input = CrcInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(libdeflate_crc32(0, input.data(), input.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(BM_Crc32Libdeflate)->Unit(benchmark::kMillisecond);

}  // namespace
