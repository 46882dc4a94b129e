// The PNG codec against libpng 1.6 (the system's 32-bit library, in the same
// program).
//
// Decoding: six images (a 1024 x 1024 photo-like RGB picture, an RGBA GUI
// sheet, a 2048 x 2048 lightmap page as the editor writes it with filter 4 at
// level 0, an 8-bit palette picture, 16-bit grey, an interlaced RGBA picture),
// each decoded to the same 0xAARRGGBB words by both; the engine's line
// reports how its time splits between inflating all IDAT data and the
// scanlines.
//
// Encoding the lightmap page: filter 4 at levels 0 (the editor's) and 9, and
// the adaptive choice at 9, against libpng at the same zlib levels with
// PNG_FILTER_PAETH (the same filtered bytes, so the sizes compare the two
// DEFLATE encoders) and PNG_ALL_FILTERS (libpng's own heuristic beside the
// triple count); each line prints its size in bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/compression/Inflate.h"
#include "core/io/MemoryStream.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngRead.h"
#include "image/png/PngWrite.h"
#include "image/tests/PngTestSupport.h"

namespace {

using PngTest::Bytes;
using PngTest::LibpngImage;

// Builds test pictures as raw PNG rows from formulas and fixed seeds, then times the engine's
// codec and libpng on equal input. DecodeCases is filled on first use and holds each finished file
// beside its bare compressed data; both decode benchmarks pick from it by index. The engine's
// decode loop also inflates that data on its own, with the timer paused, to split its time into
// two parts. For encoding, one picture serves both sides: libpng gets the rows and the engine a
// bitmap made from them. Samples are clamped before the cast, since converting an out-of-range
// double to uint8_t is undefined.
uint8_t ClampPngBench(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth waves with a little noise: photographs and lightmaps filter well
// but not perfectly.
LibpngImage PhotoLikeImage(int32_t side, int32_t colorType, double noise, uint32_t seed)
{
    std::mt19937 random(seed);
    LibpngImage image;
    image.width = image.height = side;
    image.colorType = colorType;
    image.filters = PNG_ALL_FILTERS;
    // Only RGB and RGBA are expected; any other colour type would get three bytes a pixel.
    const int32_t channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            for (int32_t c = 0; c < channels; ++c) {
                // The wave stays within 28 to 228, and noise widens that by its own amount: 12
                // gives 16 to 240, so the clamp does not bite for the values used here.
                const double wave = 128 + 100 * std::sin(0.013 * (c + 1) * x + 0.021 * (3 - c) * y) *
                                              std::cos(0.007 * x * (c + 2) - 0.011 * y);
                image.rows.push_back(ClampPngBench(wave + noise * (double(random() % 2001) / 1000.0 - 1.0)));
            }
        }
    }
    return image;
}

// Panels of flat colour with borders, soft alpha edges and transparent gaps.
LibpngImage GuiSheetImage()
{
    LibpngImage image;
    image.width = 1024;
    image.height = 512;
    image.colorType = PNG_COLOR_TYPE_RGBA;
    image.filters = PNG_ALL_FILTERS;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            // Panels are 64 x 64, and panel reaches 15 * 7 + 7 * 13 = 196 in the last corner. The
            // colour sums below can leave 0 to 255 and then wrap: in that corner red is 1020,
            // stored as 252, and blue is -36, stored as 220.
            const int32_t px = x % 64, py = y % 64, panel = (x / 64) * 7 + (y / 64) * 13;
            const int32_t edge = std::min(std::min(px, 63 - px), std::min(py, 63 - py));
            const bool border = edge < 2;
            // Alpha climbs in steps of 32 over the outer eight pixels, 0 to 224, then is full;
            // panels whose number divides by 5 are fully transparent but keep their colours.
            const uint8_t alpha = edge >= 8 ? 255 : uint8_t(edge * 32);
            image.rows.insert(image.rows.end(), {uint8_t(border ? 20 : 40 + panel * 5), uint8_t(border ? 20 : 90 + panel),
                                                 uint8_t(border ? 30 : 160 - panel), (panel % 5 == 0) ? uint8_t(0) : alpha});
        }
    }
    return image;
}

LibpngImage PaletteImage()
{
    std::mt19937 random(4);
    LibpngImage image;
    image.width = image.height = 1024;
    image.colorType = PNG_COLOR_TYPE_PALETTE;
    image.filters = PNG_ALL_FILTERS;
    // A full 256 entries, so any index byte written below is valid.
    for (int32_t i = 0; i < 256; ++i)
        image.palette.push_back(png_color{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.rows.push_back(uint8_t((x / 3 + y / 5 + (random() % 4)) & 0xFF));
    return image;
}

LibpngImage Grey16Image()
{
    std::mt19937 random(5);
    LibpngImage image;
    image.width = image.height = 1024;
    image.colorType = PNG_COLOR_TYPE_GRAY;
    image.depth = 16;
    image.filters = PNG_ALL_FILTERS;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            // Stays within 2768 to 62831, so it fits 16 bits. PNG stores samples with the high
            // byte first, hence the order of the two bytes.
            const uint16_t v = uint16_t(32768 + 30000 * std::sin(0.01 * x) * std::cos(0.013 * y) + random() % 64);
            image.rows.insert(image.rows.end(), {uint8_t(v >> 8), uint8_t(v)});
        }
    }
    return image;
}

// Expects three bytes a pixel, as PNG_COLOR_TYPE_RGB rows have, and packs them as 0xAARRGGBB with
// full alpha.
Bitmap BitmapOfRgbRows(const LibpngImage& image)
{
    Bitmap bitmap(image.width, image.height);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.rows.data() + 3 * (size_t(y) * size_t(image.width) + size_t(x));
            bitmap.Row(y)[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return bitmap;
}

// Keeps the rows for libpng; LightmapPage derives its bitmap from them, so both encoders compress
// the same pixels.
const LibpngImage& LightmapRows()
{
    static const LibpngImage image = PhotoLikeImage(2048, PNG_COLOR_TYPE_RGB, 2.0, 3);
    return image;
}

const Bitmap& LightmapPage()
{
    static const Bitmap page = BitmapOfRgbRows(LightmapRows());
    return page;
}

Bytes WriteWithEngine(const Bitmap& bitmap, int32_t level, int32_t filter)
{
    MemoryStream stream;
    PngWrite(level).Write(stream, bitmap, filter);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

struct DecodeCase {
    const char* name;
    Bytes file;
    Bytes idat;                                           // the concatenated IDAT data
};

// Walks the chunks after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data
// and a 4-byte CRC, so a 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33. IDAT pieces
// are joined because together they form one zlib stream. It expects a well-formed file and checks
// no CRC.
Bytes ConcatenatedImageData(const Bytes& file)
{
    Bytes idat;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = PngTest::BigEndian32At(file, at);
        if (file[at + 4] == 'I' && file[at + 5] == 'D' && file[at + 6] == 'A' && file[at + 7] == 'T')
            idat.insert(idat.end(), file.begin() + long(at) + 8, file.begin() + long(at) + 8 + long(length));
        at += 12 + length;
    }
    return idat;
}

// The order fixes which case a benchmark argument selects, so adding or removing one means
// changing both DenseRange(0, 5) calls too. Image::Init comes before the engine writes the
// lightmap file.
const std::vector<DecodeCase>& DecodeCases()
{
    static const std::vector<DecodeCase> cases = [] {
        Image::Init();
        std::vector<DecodeCase> out;
        const auto add = [&out](const char* name, Bytes file) {
            // Taken before file is moved from in the next line.
            Bytes idat = ConcatenatedImageData(file);
            out.push_back({name, std::move(file), std::move(idat)});
        };
        add("photo_rgb_1024", PngTest::WriteWithLibpng(PhotoLikeImage(1024, PNG_COLOR_TYPE_RGB, 12.0, 1)));
        add("gui_sheet_rgba", PngTest::WriteWithLibpng(GuiSheetImage()));
        add("lightmap_2048_filter4", WriteWithEngine(LightmapPage(), 0, 4));
        add("palette_1024", PngTest::WriteWithLibpng(PaletteImage()));
        add("grey16_1024", PngTest::WriteWithLibpng(Grey16Image()));
        LibpngImage interlaced = PhotoLikeImage(1024, PNG_COLOR_TYPE_RGBA, 12.0, 2);
        interlaced.interlaced = true;
        add("interlaced_rgba_1024", PngTest::WriteWithLibpng(interlaced));
        return out;
    }();
    return cases;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_PngDecodeEngine(benchmark::State& state)
{
    const DecodeCase& c = DecodeCases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    Bitmap bitmap;
    MemoryStream inflated;
    double inflateMs = 0.0, totalMs = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MemoryStream stream = MemoryStream::FromBuffer(c.file.data(), int32_t(c.file.size()));
        if (!PngRead::Read(stream, bitmap))
            state.SkipWithError("decode failed");
        const auto decoded = std::chrono::steady_clock::now();
        // The second inflate is only a measurement, so it must not count towards the benchmark's
        // own time; its duration is taken from steady_clock instead.
        state.PauseTiming();
        inflated.Clear();
        MemoryStream compressed = MemoryStream::FromBuffer(c.idat.data(), int32_t(c.idat.size()));
        Inflate inflater(&compressed, &inflated);
        inflater.SetFormat(Inflate::FormatZlib);
        const auto inflateStart = std::chrono::steady_clock::now();
        inflater.Process(Inflate::kNoLimit);
        inflateMs += Milliseconds(std::chrono::steady_clock::now() - inflateStart);
        totalMs += Milliseconds(decoded - start);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // Averages per iteration: 30 ms in total with 18 ms inflating reports 12 ms for scanlines,
    // which thus also takes in chunk parsing and any other work of the reader.
    state.counters["inflate_ms"] = inflateMs / n;
    state.counters["scanlines_ms"] = (totalMs - inflateMs) / n;
    state.SetItemsProcessed(int64_t(state.iterations()) * bitmap.Width() * bitmap.Height());
}
BENCHMARK(BM_PngDecodeEngine)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpng(benchmark::State& state)
{
    const DecodeCase& c = DecodeCases()[size_t(state.range(0))];
    state.SetLabel(c.name);
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    for (auto _ : state)
        if (!PngTest::DecodeWithLibpng(c.file, width, height, pixels))
            state.SkipWithError("decode failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
BENCHMARK(BM_PngDecodeLibpng)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One entry drives both encoders, so each engine line has a libpng line at the same level.
struct EncodeCase {
    const char* name;
    int32_t level;
    int32_t filter;                                       // engine: 0..4 or -1
    int32_t libpngFilters;
};

const EncodeCase kEncodeCases[] = {
    {"filter4_level0", 0, 4, PNG_FILTER_PAETH},
    {"filter4_level9", 9, 4, PNG_FILTER_PAETH},
    {"adaptive_level9", 9, -1, PNG_ALL_FILTERS},
};

void BM_PngEncodeEngine(benchmark::State& state)
{
    const EncodeCase& c = kEncodeCases[state.range(0)];
    state.SetLabel(c.name);
    Image::Init();
    // Fetched before the loop so that building the page is not timed.
    const Bitmap& page = LightmapPage();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = WriteWithEngine(page, c.level, c.filter).size();
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * page.Width() * page.Height());
}
BENCHMARK(BM_PngEncodeEngine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PngEncodeLibpng(benchmark::State& state)
{
    const EncodeCase& c = kEncodeCases[state.range(0)];
    state.SetLabel(c.name);
    // A copy, because level and filters are changed and the shared rows must stay as they are.
    LibpngImage image = LightmapRows();
    image.level = c.level;
    image.filters = c.libpngFilters;
    image.idatBytes = 1 << 20;
    size_t bytes = 0;
    for (auto _ : state)
        bytes = PngTest::WriteWithLibpng(image).size();
    state.counters["bytes"] = double(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * image.width * image.height);
}
BENCHMARK(BM_PngEncodeLibpng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
