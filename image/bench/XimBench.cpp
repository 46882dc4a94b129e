// The XIM reader against libjpeg-turbo (the system's 32-bit library, in the
// same program) on one 1024 x 1024 photo-like picture: as XIM with chroma
// subsampled both ways and the payload compressed (versions 256 and 257),
// and as a baseline 4:2:0 JPEG of quality 90, which libjpeg-turbo decodes
// with its float inverse DCT (JDCT_FLOAT) into JCS_EXT_BGRA, the same words.
// Both use the quality-90 tables of ITU-T T.81 Annex K. Each line prints its
// file size.
#include <benchmark/benchmark.h>

// jpeglib.h needs size_t and FILE before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/io/MemoryStream.h"
#include "geom/Mat8.h"
#include "image/Color.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/XimTestWriter.h"
#include "image/xim/XimDct.h"
#include "image/xim/XimRead.h"

namespace {

// Makes one picture in memory, encodes it as two XIM files and one JPEG, and times how fast each
// is turned back into 32-bit pixels. The picture and the encoded files are function-local statics,
// built when first asked for, so encoding falls outside the timed loops. The XIM files come from
// the test writer, the JPEG from libjpeg's own compressor with the same quality number. A separate
// pair of benchmarks times only the inverse transform, on made-up coefficient blocks and not on
// the picture.
constexpr int32_t kXimBenchSide = 1024;
constexpr int32_t kXimBenchQuality = 90;

const std::vector<uint8_t>& PictureRgb()
{
    static const std::vector<uint8_t> rgb = [] {
        std::mt19937 random(9);
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < kXimBenchSide; ++y)
            for (int32_t x = 0; x < kXimBenchSide; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const double wave = 128 + 100 * std::sin(0.013 * (c + 1) * x + 0.021 * (3 - c) * y) *
                                                  std::cos(0.007 * x * (c + 2) - 0.011 * y);
                    const double v = wave + double(random() % 17) - 8.0;
                    out.push_back(uint8_t(v < 0 ? 0 : v > 255 ? 255 : v));
                }
        return out;
    }();
    return rgb;
}

std::vector<uint8_t> XimFileOf(uint16_t version)
{
    Image::Init();
    const std::vector<uint8_t>& rgb = PictureRgb();
    std::vector<std::vector<uint8_t>> planes(3);
    // Splits the interleaved RGB into three full-size planes, Y, Cb and Cr; the reduction of the
    // chroma planes is asked for through the flags further down.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        uint8_t y, cb, cr;
        Image::Color(rgb[i], rgb[i + 1], rgb[i + 2], 255).RgbToYCbCr(y, cb, cr);
        planes[0].push_back(y);
        planes[1].push_back(cb);
        planes[2].push_back(cr);
    }
    uint8_t tables[2][64];
    for (int32_t chroma = 0; chroma < 2; ++chroma) {
        Geom::Mat8 table;
        table.SetQuantTable(kXimBenchQuality, chroma);
        // Flattens the matrix into 64 bytes, so entry 10 comes from At(1, 2).
        for (int32_t i = 0; i < 64; ++i)
            tables[chroma][i] = uint8_t(table.At(i / 8, i % 8));
    }
    XimTest::XimPicture picture;
    picture.width = picture.height = kXimBenchSide;
    picture.version = version;
    picture.flags = Xim::kFileChromaHalfWidth | Xim::kFileChromaHalfHeight;
    // The second table serves both Cb and Cr.
    XimTest::EncodeXimPlanes(picture, planes, {tables[0], tables[1], tables[1]});
    return XimTest::WriteXim(picture);
}

const std::vector<uint8_t>& XimFile(uint16_t version)
{
    // Both files are encoded on the first call, whichever version is asked for; later calls just
    // pick one.
    static const std::vector<uint8_t> v256 = XimFileOf(Xim::kVersionChannelOffsets);
    static const std::vector<uint8_t> v257 = XimFileOf(Xim::kVersionCoefficientStreams);
    return version == Xim::kVersionChannelOffsets ? v256 : v257;
}

const std::vector<uint8_t>& JpegFile()
{
    static const std::vector<uint8_t> file = [] {
        jpeg_compress_struct compressor;
        jpeg_error_mgr errors;
        // The error manager has to be in place before jpeg_create_compress, which can already
        // report errors. The standard one ends the program on a fatal error, so no return codes
        // are checked below.
        compressor.err = jpeg_std_error(&errors);
        jpeg_create_compress(&compressor);
        // A null buffer makes jpeg_mem_dest allocate one with malloc and grow it as needed; buffer
        // and size are final only after jpeg_finish_compress, and freeing it is left to this code.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&compressor, &buffer, &size);
        compressor.image_width = kXimBenchSide;
        compressor.image_height = kXimBenchSide;
        compressor.input_components = 3;
        compressor.in_color_space = JCS_RGB;
        // Must follow in_color_space, from which it derives the stored colour space, and come
        // before jpeg_set_quality, whose tables it would overwrite. For RGB input it picks YCbCr
        // with chroma halved both ways.
        jpeg_set_defaults(&compressor);
        jpeg_set_quality(&compressor, kXimBenchQuality, TRUE);
        jpeg_start_compress(&compressor, TRUE);
        const std::vector<uint8_t>& rgb = PictureRgb();
        while (compressor.next_scanline < compressor.image_height) {
            // The API takes non-const rows but only reads them when compressing.
            JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + size_t(compressor.next_scanline) * kXimBenchSide * 3);
            jpeg_write_scanlines(&compressor, &row, 1);
        }
        jpeg_finish_compress(&compressor);
        std::vector<uint8_t> out(buffer, buffer + size);
        jpeg_destroy_compress(&compressor);
        std::free(buffer);
        return out;
    }();
    return file;
}

void BM_XimDecode(benchmark::State& state)
{
    const uint16_t version = uint16_t(state.range(0));
    const std::vector<uint8_t>& file = XimFile(version);
    state.SetLabel(version == Xim::kVersionChannelOffsets ? "version 256" : "version 257");
    Bitmap bitmap;
    XimRead reader;
    for (auto _ : state) {
        // A new stream each time, so that every decode starts at the first byte.
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        if (!reader.Read(stream, bitmap, XimRead::kCompact))
            state.SkipWithError("decode failed");
    }
    state.counters["bytes"] = double(file.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kXimBenchSide * kXimBenchSide);
}
BENCHMARK(BM_XimDecode)
    ->Arg(Xim::kVersionChannelOffsets)
    ->Arg(Xim::kVersionCoefficientStreams)
    ->Unit(benchmark::kMillisecond);

void BM_JpegDecodeTurboFloat(benchmark::State& state)
{
    const std::vector<uint8_t>& file = JpegFile();
    std::vector<uint32_t> pixels(size_t(kXimBenchSide) * kXimBenchSide);
    for (auto _ : state) {
        jpeg_decompress_struct decompressor;
        jpeg_error_mgr errors;
        decompressor.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&decompressor);
        jpeg_mem_src(&decompressor, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&decompressor, TRUE);
        // These settings go after jpeg_read_header, which sets defaults for them, and before
        // jpeg_start_decompress, which acts on them.
        decompressor.dct_method = JDCT_FLOAT;
        decompressor.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&decompressor);
        while (decompressor.output_scanline < decompressor.output_height) {
            // Rows land directly in the pixel words. Bytes in the order B, G, R, A read as
            // 0xAARRGGBB on a little-endian machine.
            JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + size_t(decompressor.output_scanline) * kXimBenchSide);
            jpeg_read_scanlines(&decompressor, &row, 1);
        }
        jpeg_finish_decompress(&decompressor);
        jpeg_destroy_decompress(&decompressor);
    }
    state.counters["bytes"] = double(file.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kXimBenchSide * kXimBenchSide);
}
BENCHMARK(BM_JpegDecodeTurboFloat)->Unit(benchmark::kMillisecond);

// The inverse transform alone, SSE and its scalar reference, on the
// coefficient blocks of the picture's luma.
template <bool Sse>
void BM_XimInverse(benchmark::State& state)
{
    std::mt19937 random(12);
    std::vector<std::array<int16_t, 64>> blocks(4096);
    // Coefficient 0 lies between -100 and 99; each of the next eleven has an even chance of a draw
    // from -4 to 4 and is otherwise zero, and the rest are zero.
    for (auto& block : blocks)
        for (int32_t k = 0; k < 64; ++k)
            block[size_t(k)] = k == 0 ? int16_t(random() % 200) - 100 : k < 12 && random() % 2 ? int16_t(random() % 9) - 4 : 0;
    float table[64];
    for (float& step : table)
        step = 4.0f;
    // Done once, ahead of the loop; both variants then get the same prescaled table.
    XimDct::PrescaleTable(table);
    int16_t out[64];
    for (auto _ : state) {
        for (const auto& block : blocks) {
            // Views the storage of the std::array as a plain array of 64, the type the transforms
            // are passed.
            const int16_t(&coefficients)[64] = *reinterpret_cast<const int16_t(*)[64]>(block.data());
            if constexpr (Sse)
                XimDct::Inverse(coefficients, out, table);
            else
                XimDct::InverseScalar(coefficients, out, table);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(blocks.size()));
}
// Named by hand so that the report tells the two instances apart without template arguments.
BENCHMARK(BM_XimInverse<true>)->Name("BM_XimInverseSse")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XimInverse<false>)->Name("BM_XimInverseScalar")->Unit(benchmark::kMillisecond);

}  // namespace
