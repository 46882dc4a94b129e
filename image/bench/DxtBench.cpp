// DXT block coding against libsquish (the system's 32-bit library: its
// default cluster fit and its range fit) and stb_dxt (normal and
// high-quality modes), all in this program, over every 4 x 4 block of three
// made-up 256 x 256 pictures: a photo-like one, a GUI sheet with alpha and a
// normal map. Each encoding line prints blocks per second and the RMSE of
// the decoded blocks against the source (RGB for DXT1, RGBA for DXT5);
// decoding runs against squish::Decompress. Last, a 1024 x 1024 TEX file
// with its mip chain written with the parallel flag on 1, 2 and all workers.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "image/bitmap/Bitmap.h"
#include "image/dxt/DxtCodec.h"
#include "image/tex/TexImage.h"

// stb_dxt's implementation expects memcpy declared before it.
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// Turns three generated pictures into lists of 4 x 4 blocks and pushes them one block at a time
// through interchangeable encoders and decoders. DxtBenchBlocks builds the pictures once and hands
// out shared read-only lists; EncodeDxtBenchBlock hides the choice of library behind a number, and
// one decoder judges every encoder's error. The decode benchmark compares two decoders on the same
// encoded bytes. The last benchmark rebuilds a large bitmap from a block list and checks that the
// written file does not depend on the number of workers, for which it starts and stops global
// systems around its loop.
constexpr int32_t kDxtBenchSide = 256;
constexpr int32_t kDxtBenchBlocks = (kDxtBenchSide / 4) * (kDxtBenchSide / 4);

// The values double as the index into the array of pictures in DxtBenchBlocks and, plus one, as
// the random seed, so their order must match that array.
enum DxtBenchPicture { kDxtPhoto, kDxtGuiSheet, kDxtNormalMap };

// Clamps while still a double, since converting a value outside the range of uint8_t is undefined.
// The fraction is cut off, not rounded: 127.5 becomes 127.
uint8_t ClampDxtBench(double v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Blocks of 16 RGBA texels, in raster order.
std::vector<Dxt::Texel> DxtBenchPictureBlocks(int32_t picture)
{
    std::mt19937 random(uint32_t(picture + 1));
    std::vector<Dxt::Texel> pixels(size_t(kDxtBenchSide) * kDxtBenchSide);
    for (int32_t y = 0; y < kDxtBenchSide; ++y)
        for (int32_t x = 0; x < kDxtBenchSide; ++x) {
            Dxt::Texel& p = pixels[size_t(y) * kDxtBenchSide + size_t(x)];
            if (picture == kDxtPhoto) {
                // Indexing from r reaches g and b only if the three lie next to each other in
                // Texel, in that order. The waves stay within 28 to 228 and the noise adds at most
                // 8 either way.
                for (int32_t c = 0; c < 3; ++c)
                    (&p.r)[c] = ClampDxtBench(128 + 100 * std::sin(0.05 * (c + 1) * x + 0.07 * (3 - c) * y) *
                                                        std::cos(0.03 * x * (c + 2) - 0.04 * y) +
                                              double(random() % 17) - 8.0);
                p.a = 255;
            } else if (picture == kDxtGuiSheet) {
                // Flat panels with bevels, a soft shadow in alpha, text-like specks.
                const int32_t cell = (x / 32) + (y / 32) * 8;
                const bool edge = x % 32 < 2 || y % 32 < 2;
                const bool speck = (x * 7 + y * 13) % 23 < 3 && x % 32 > 6 && y % 32 > 6;
                p.r = uint8_t(edge ? 230 : speck ? 20 : 60 + (cell * 37) % 150);
                p.g = uint8_t(edge ? 230 : speck ? 20 : 70 + (cell * 53) % 140);
                p.b = uint8_t(edge ? 240 : speck ? 30 : 90 + (cell * 71) % 120);
                const int32_t inset = std::min(std::min(x % 32, 31 - x % 32), std::min(y % 32, 31 - y % 32));
                // Inset is the distance to the nearest panel side: 0, 1, 4 and 5 give alpha 0, 60,
                // 240 and 255.
                p.a = uint8_t(inset > 4 ? 255 : inset * 60);
            } else {
                // A height field of bumps turned into tangent-space normals.
                auto height = [](double u, double v) { return 8.0 * std::sin(u * 0.09) * std::cos(v * 0.07); };
                // Differences between the neighbours on both sides span two texels, hence the z of
                // 2 (4 when squared) in the normal. That keeps length at 2 or more, so the
                // divisions below cannot hit zero; a flat spot comes out as 127, 127, 255.
                const double dx = height(x + 1, y) - height(x - 1, y), dy = height(x, y + 1) - height(x, y - 1);
                const double length = std::sqrt(dx * dx + dy * dy + 4.0);
                p.r = ClampDxtBench(127.5 * (-dx / length + 1.0));
                p.g = ClampDxtBench(127.5 * (-dy / length + 1.0));
                p.b = ClampDxtBench(127.5 * (2.0 / length + 1.0));
                p.a = uint8_t(random());
            }
        }
    // Regroups raster order into block order: texel i of a block sits i % 4 columns and i / 4 rows
    // from its corner, so i = 6 is column 2 of row 1.
    std::vector<Dxt::Texel> blocks;
    for (int32_t by = 0; by < kDxtBenchSide; by += 4)
        for (int32_t bx = 0; bx < kDxtBenchSide; bx += 4)
            for (int32_t i = 0; i < 16; ++i)
                blocks.push_back(pixels[size_t(by + i / 4) * kDxtBenchSide + size_t(bx + i % 4)]);
    return blocks;
}

const std::vector<Dxt::Texel>& DxtBenchBlocks(int32_t picture)
{
    static const std::vector<Dxt::Texel> pictures[3] = {
        DxtBenchPictureBlocks(kDxtPhoto), DxtBenchPictureBlocks(kDxtGuiSheet), DxtBenchPictureBlocks(kDxtNormalMap)};
    return pictures[picture];
}

// Encoders: ours (options 0 or luma), squish (cluster or range fit), stb.
enum DxtBenchEncoder { kDxtOurs, kDxtOursLuma, kDxtSquishCluster, kDxtSquishRange, kDxtStb, kDxtStbHighQuality };

// Reads 16 texels and writes 16 bytes for DXT5 or 8 for DXT1, so the caller steps through its
// output by that size. The casts for squish and stb rely on Texel being four bytes in the order r,
// g, b, a.
void EncodeDxtBenchBlock(int32_t encoder, bool dxt5, const Dxt::Texel* texels, uint8_t* out)
{
    switch (encoder) {
    case kDxtOurs:
    case kDxtOursLuma: {
        const uint32_t options = encoder == kDxtOursLuma ? Dxt::kLumaWeighted : 0u;
        if (dxt5) {
            Dxt5Block block{};
            block.Encode(texels, options);
            std::memcpy(out, &block, 16);
        } else {
            DxtColorBlock block{};
            block.Encode(texels, options);
            std::memcpy(out, &block, 8);
        }
        break;
    }
    case kDxtSquishCluster:
    case kDxtSquishRange:
        squish::Compress(reinterpret_cast<const squish::u8*>(texels), out,
                         (dxt5 ? squish::kDxt5 : squish::kDxt1) |
                             (encoder == kDxtSquishRange ? squish::kColourRangeFit : squish::kColourClusterFit));
        break;
    default:
        stb_compress_dxt_block(out, reinterpret_cast<const unsigned char*>(texels), dxt5 ? 1 : 0,
                               encoder == kDxtStbHighQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
        break;
    }
}

// Decodes with squish whichever encoder made the bytes, so differences in the result come from the
// encoders alone. The sum is divided by the number of compared samples, 196,608 for DXT1 and
// 262,144 for DXT5, so an error of 2 in every sample gives 2.
double DxtBenchRmse(const std::vector<Dxt::Texel>& blocks, const std::vector<uint8_t>& encoded, bool dxt5)
{
    const int32_t blockBytes = dxt5 ? 16 : 8;
    const int32_t channels = dxt5 ? 4 : 3;
    double sum = 0.0;
    for (int32_t n = 0; n < kDxtBenchBlocks; ++n) {
        uint8_t decoded[64];
        squish::Decompress(decoded, encoded.data() + size_t(n) * size_t(blockBytes),
                           dxt5 ? squish::kDxt5 : squish::kDxt1);
        const uint8_t* source = reinterpret_cast<const uint8_t*>(&blocks[size_t(n) * 16]);
        for (int32_t i = 0; i < 16; ++i)
            for (int32_t c = 0; c < channels; ++c) {
                const double d = double(decoded[i * 4 + c]) - double(source[i * 4 + c]);
                sum += d * d;
            }
    }
    return std::sqrt(sum / (double(kDxtBenchBlocks) * 16 * channels));
}

void BM_DxtEncode(benchmark::State& state)
{
    const int32_t picture = int32_t(state.range(0));
    const bool dxt5 = state.range(1) != 0;
    const int32_t encoder = int32_t(state.range(2));
    // DXT1 stores no alpha: its encoders see opaque texels (libsquish would
    // otherwise punch holes where alpha is below 128).
    std::vector<Dxt::Texel> blocks = DxtBenchBlocks(picture);
    // Works on a private copy, because the list from DxtBenchBlocks is shared with other
    // benchmarks.
    if (!dxt5)
        for (Dxt::Texel& texel : blocks)
            texel.a = 255;
    std::vector<uint8_t> encoded(size_t(kDxtBenchBlocks) * 16);
    const int32_t blockBytes = dxt5 ? 16 : 8;
    for (auto _ : state) {
        for (int32_t n = 0; n < kDxtBenchBlocks; ++n)
            EncodeDxtBenchBlock(encoder, dxt5, &blocks[size_t(n) * 16],
                                encoded.data() + size_t(n) * size_t(blockBytes));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBenchBlocks);
    state.counters["rmse"] = DxtBenchRmse(blocks, encoded, dxt5);
}

// Three pictures, two formats and six encoders make 36 runs. The inner loop relies on the first
// and last names of the encoder enum, so a new encoder belongs between them.
void DxtEncodeArguments(benchmark::internal::Benchmark* bench)
{
    bench->ArgNames({"picture", "dxt5", "encoder"});
    for (int32_t picture = 0; picture < 3; ++picture)
        for (int32_t dxt5 = 0; dxt5 < 2; ++dxt5)
            for (int32_t encoder = kDxtOurs; encoder <= kDxtStbHighQuality; ++encoder)
                bench->Args({picture, dxt5, encoder});
}
BENCHMARK(BM_DxtEncode)->Apply(DxtEncodeArguments)->Unit(benchmark::kMillisecond);

void BM_DxtDecode(benchmark::State& state)
{
    const bool dxt5 = state.range(0) != 0;
    const bool ours = state.range(1) == 0;
    const std::vector<Dxt::Texel>& blocks = DxtBenchBlocks(kDxtPhoto);
    const int32_t blockBytes = dxt5 ? 16 : 8;
    std::vector<uint8_t> encoded(size_t(kDxtBenchBlocks) * size_t(blockBytes));
    // Encoded once, before timing starts, with stb, which is neither of the two decoders being
    // compared.
    for (int32_t n = 0; n < kDxtBenchBlocks; ++n)
        EncodeDxtBenchBlock(kDxtStb, dxt5, &blocks[size_t(n) * 16], encoded.data() + size_t(n) * size_t(blockBytes));
    Dxt::Texel decoded[16];
    for (auto _ : state) {
        for (int32_t n = 0; n < kDxtBenchBlocks; ++n) {
            const uint8_t* bytes = encoded.data() + size_t(n) * size_t(blockBytes);
            if (!ours) {
                squish::Decompress(reinterpret_cast<squish::u8*>(decoded), bytes, dxt5 ? squish::kDxt5 : squish::kDxt1);
            } else if (dxt5) {
                Dxt5Block block;
                std::memcpy(&block, bytes, 16);
                block.Decode(decoded);
            } else {
                DxtColorBlock block;
                std::memcpy(&block, bytes, 8);
                block.Decode(decoded);
            }
            benchmark::DoNotOptimize(decoded);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDxtBenchBlocks);
}
BENCHMARK(BM_DxtDecode)->ArgNames({"dxt5", "squish"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// A 1024 x 1024 TEX file with its eleven levels, block rows on 1, 2 and all
// (0) workers; every worker count must give the first run's bytes.
void BM_TexParallelWrite(benchmark::State& state)
{
    Core::Init(nullptr);
    JobSystem::Global()->Start(int32_t(state.range(0)));
    const std::vector<Dxt::Texel>& blocks = DxtBenchBlocks(kDxtGuiSheet);
    Bitmap source(1024, 1024);
    for (int32_t y = 0; y < 1024; ++y)
        for (int32_t x = 0; x < 1024; ++x) {
            const int32_t bx = (x % kDxtBenchSide) / 4, by = (y % kDxtBenchSide) / 4;
            // Repeats the 256-texel picture four times each way and undoes the block order: x =
            // 261, y = 2 gives block 1, texel 9, which is picture column 5, row 2.
            const Dxt::Texel& t = blocks[size_t(by * (kDxtBenchSide / 4) + bx) * 16 + size_t((y % 4) * 4 + x % 4)];
            source.Row(y)[x] = uint32_t(t.a) << 24 | uint32_t(t.r) << 16 | uint32_t(t.g) << 8 | t.b;
        }
    // Static, so it outlives one run: the first file written becomes the reference for later
    // iterations and for the other worker counts.
    static std::vector<uint8_t> firstBytes;
    int32_t type = 0;
    for (auto _ : state) {
        MemoryStream output;
        TexImage writer;
        if (!writer.Write(1, output, source, TexImage::kMipChain | TexImage::kParallel, &type)) {
            state.SkipWithError("write failed");
            break;
        }
        const std::vector<uint8_t> bytes(output.GetData(), output.GetData() + output.GetSize());
        if (firstBytes.empty())
            firstBytes = bytes;
        else if (bytes != firstBytes) {
            state.SkipWithError("bytes differ between worker counts");
            break;
        }
    }
    int64_t chainBlocks = 0;
    // Blocks round up per side, so levels 2 and 1 still cost one block each; the eleven levels add
    // up to 87,383 blocks.
    for (int32_t side = 1024; side >= 1; side /= 2)
        chainBlocks += int64_t((side + 3) / 4) * ((side + 3) / 4);
    state.SetItemsProcessed(int64_t(state.iterations()) * chainBlocks);
    // Read before the restart with one worker below, which would change the count.
    state.counters["workers"] = double(JobSystem::Global()->GetThreadCount());
    state.counters["type"] = double(type);
    JobSystem::Global()->Start(1);
    Core::Shutdown();
}
// Wall-clock time is used because the CPU time of the main thread would miss work done by the
// workers.
BENCHMARK(BM_TexParallelWrite)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
