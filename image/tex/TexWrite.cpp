// Writing TEX and DDS files: the type choice, the level chain and the block
// rows of each level, encoded serially or on the job system's workers.
#include <algorithm>
#include <cstring>

#include "core/containers/Array.h"
#include "core/io/MemoryStream.h"
#include "core/io/Stream.h"
#include "core/threads/JobSystem.h"
#include "image/bitmap/Bitmap.h"
#include "image/dxt/DxtCodec.h"
#include "image/tex/TexImage.h"

namespace {

constexpr uint32_t kDdsMagic = 0x20534444u;               // "DDS "
constexpr uint32_t kDdsHeaderBytes = 124;
constexpr uint32_t kDdsFlagsOneLevel = 0x81007u;          // caps, height, width, pixel format, linear size
constexpr uint32_t kDdsFlagsMipChain = 0xA1007u;          // and the level count
constexpr uint32_t kDdsPixelFormatBytes = 32;
constexpr uint32_t kDdsFourCc = 4;
constexpr uint32_t kDdsCapsOneLevel = 0x1000u;            // texture
constexpr uint32_t kDdsCapsMipChain = 0x401008u;          // complex, mip map
// 32 words are 128 bytes: the 4-byte magic and the 124-byte header.
constexpr int32_t kDdsHeaderWords = 32;
constexpr float kMipGamma = 2.2f;

// Copies the four characters in memory order, without the terminator, so they appear in the file
// as spelled. Both DXT1 types share one code.
uint32_t DdsFourCc(int32_t type)
{
    const char* code = type == TexImage::kTypeDxt3 ? "DXT3" : type == TexImage::kTypeDxt5 ? "DXT5" : "DXT1";
    uint32_t word = 0;
    std::memcpy(&word, code, 4);
    return word;
}

// Translates only the flags the block encoders act on; padding, parallel rows and the mip options
// are handled in this file.
uint32_t TexEncoderOptions(uint32_t flags)
{
    return ((flags & TexImage::kLumaWeighted) ? Dxt::kLumaWeighted : 0u) |
           ((flags & TexImage::kExhaustiveSearch) ? Dxt::kExhaustive : 0u) |
           ((flags & TexImage::kMeasureOnly) ? Dxt::kMeasureOnly : 0u);
}

// Meaningful for the DXT types only: any other value would get 16, so EncodeLevel filters the type
// first.
int32_t TexBlockBytes(int32_t type)
{
    return type == TexImage::kTypeDxt1 || type == TexImage::kTypeDxt1a ? 8 : 16;
}

// One level's block rows: the source, the encoder's settings and where each
// worker's error goes.
struct TexBlockRowEncoder {
    // A reference, so the bitmap must outlive the encoder. The methods are const and write only
    // through out, which lets several workers share one encoder.
    const Bitmap& level;
    int32_t type;
    uint32_t flags;
    uint32_t options;

    int32_t PadCoordinate(int32_t c, int32_t size) const
    {
        // With size 5, coordinates 5, 6 and 7 become 0, 1 and 2 when wrapping, and 4 when
        // clamping. The modulo also covers levels narrower than the padding: size 1 always gives
        // 0.
        if (c < size)
            return c;
        return (flags & TexImage::kWrapEdges) ? c % size : size - 1;
    }

    void GatherBlock(int32_t bx, int32_t by, Dxt::Texel* texels) const
    {
        for (int32_t ty = 0; ty < 4; ++ty) {
            const uint32_t* row = level.Row(PadCoordinate(by + ty, level.Height()));
            for (int32_t tx = 0; tx < 4; ++tx) {
                const uint32_t word = row[PadCoordinate(bx + tx, level.Width())];
                // Takes the word apart in the order r, g, b, a: 0xFF102030 becomes 0x10, 0x20,
                // 0x30, 0xFF.
                texels[ty * 4 + tx] = {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)};
            }
        }
    }

    // Copies the block to out even when only measuring, so out needs room for a whole block in
    // that mode as well.
    uint64_t EncodeBlock(const Dxt::Texel* texels, uint8_t* out) const
    {
        uint64_t error = 0;
        if (type == TexImage::kTypeDxt3) {
            Dxt3Block block{};
            error = block.Encode(texels, options);
            std::memcpy(out, &block, sizeof(block));
        } else if (type == TexImage::kTypeDxt5) {
            Dxt5Block block{};
            error = block.Encode(texels, options);
            std::memcpy(out, &block, sizeof(block));
        } else {
            DxtColorBlock block{};
            error = block.Encode(texels, options);
            std::memcpy(out, &block, sizeof(block));
        }
        return error;
    }

    // Rounds up to whole blocks: a DXT5 level 5 pixels wide needs 2 * 16 = 32 bytes per block row.
    int32_t RowBytes() const { return (level.Width() + 3) / 4 * TexBlockBytes(type); }

    // The blocks of the row starting at pixel row by into out (RowBytes).
    uint64_t EncodeRow(int32_t by, uint8_t* out) const
    {
        uint64_t error = 0;
        const int32_t blockBytes = TexBlockBytes(type);
        for (int32_t bx = 0; bx < level.Width(); bx += 4, out += blockBytes) {
            Dxt::Texel texels[Dxt::kBlockTexels];
            GatherBlock(bx, by, texels);
            error += EncodeBlock(texels, out);
        }
        return error;
    }
};

bool WriteTexPixelWords(Stream& output, const Bitmap& level)
{
    for (int32_t y = 0; y < level.Height(); ++y)
        if (!output.WriteAll(level.Row(y), level.Width() * 4))
            return false;
    return true;
}

// One row's bytes at a time, straight to the output.
bool EncodeTexRowsSerially(const TexBlockRowEncoder& encoder, Stream& output, uint64_t& errorSum)
{
    // A single row buffer serves the whole level, as each row is written before the next
    // overwrites it.
    Array<uint8_t> row;
    if (!row.SetCount(encoder.RowBytes()))
        return false;
    const bool measureOnly = (encoder.flags & TexImage::kMeasureOnly) != 0;
    for (int32_t by = 0; by < encoder.level.Height(); by += 4) {
        // Adds to the caller's sum, which EncodeLevel has set to zero. Measuring still encodes
        // each row and skips just the write.
        errorSum += encoder.EncodeRow(by, row.items);
        if (!measureOnly && !output.WriteAll(row.items, row.count))
            return false;
    }
    return true;
}

// Every block row has the same size, so each worker writes its rows at their
// own place in one scratch buffer: the bytes cannot depend on which worker
// took a row, and the copy out is one write. Each worker sums its own error.
bool EncodeTexRowsInParallel(const TexBlockRowEncoder& encoder, Stream& output, uint64_t& errorSum)
{
    const int32_t blockRows = (encoder.level.Height() + 3) / 4;
    const bool measureOnly = (encoder.flags & TexImage::kMeasureOnly) != 0;
    const int32_t rowBytes = encoder.RowBytes();
    Array<uint8_t> scratch;
    if (!scratch.SetCount(measureOnly ? rowBytes : blockRows * rowBytes))
        return false;
    JobSystem* system = JobSystem::Global();
    // The arrays below are indexed by the worker number the body receives, so they need a slot per
    // thread; without a job system there is one.
    const int32_t workers = system ? system->GetThreadCount() : 1;
    Array<uint64_t> workerErrors;
    Array<uint8_t> measureRows;
    if (!workerErrors.Resize(workers) || (measureOnly && !measureRows.SetCount(workers * rowBytes)))
        return false;
    auto encodeRow = [&](int32_t blockRow, int32_t worker) {
        // When measuring, no row has to survive, so each worker overwrites a row of its own.
        // Otherwise the place follows from the block row: with 32-byte rows, block row 3 starts at
        // byte 96.
        uint8_t* out = measureOnly ? measureRows.items + size_t(worker) * size_t(rowBytes)
                                   : scratch.items + size_t(blockRow) * size_t(rowBytes);
        workerErrors[worker] += encoder.EncodeRow(blockRow * 4, out);
    };
    // The lambda captures locals by reference and the sums are read right after, so all rows must
    // be finished when this call returns.
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda(encodeRow), blockRows, 1);
    // Integer addition gives the same total in any order, so the result equals that of the serial
    // path.
    for (uint64_t error : workerErrors)
        errorSum += error;
    return measureOnly || output.WriteAll(scratch.items, scratch.count);
}

// Measure-only output goes nowhere.
class TexNullStream : public Stream {
public:
    // Reports the full size as transferred, so a caller sees a complete write.
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
};

}  // namespace

bool TexImage::EncodeLevel(int32_t type, Stream& output, const Bitmap& level, uint32_t flags, uint64_t& errorSum)
{
    if (level.Width() <= 0 || level.Height() <= 0)
        return false;
    errorSum = 0;
    // Pixel words are stored exactly, so the error stays 0 and measuring has nothing to do.
    if (type == kTypeRgba8)
        return (flags & kMeasureOnly) != 0 || WriteTexPixelWords(output, level);
    if (type < kTypeDxt1 || type > kTypeDxt5)
        return false;
    const TexBlockRowEncoder encoder{level, type, flags, TexEncoderOptions(flags)};
    if (flags & kParallel)
        return EncodeTexRowsInParallel(encoder, output, errorSum);
    return EncodeTexRowsSerially(encoder, output, errorSum);
}

// Picks one type for the whole file from the full-size source alone, so every mip level shares it.
int32_t TexImage::ChooseType(int32_t formatRequest, const Bitmap& source, uint32_t flags)
{
    if (formatRequest != 1)
        return kTypeRgba8;
    // Settles sources with binary alpha without the two trial encodes below, each of which costs a
    // pass over the full picture.
    if (source.IsAlphaBinary())
        return source.HasAlpha() ? kTypeDxt3 : kTypeDxt1;
    // The colour halves are the same in both; only the alpha errors differ.
    TexNullStream nowhere;
    uint64_t dxt3Error = 0, dxt5Error = 0;
    // The caller's flags stay in force, so the trial uses the same padding, search and colour
    // weighting as the final encoding, and runs in parallel if asked.
    EncodeLevel(kTypeDxt3, nowhere, source, flags | kMeasureOnly, dxt3Error);
    EncodeLevel(kTypeDxt5, nowhere, source, flags | kMeasureOnly, dxt5Error);
    // The comparison is strict, so equal errors choose DXT3.
    return dxt5Error < dxt3Error ? kTypeDxt5 : kTypeDxt3;
}

bool TexImage::WriteTexFile(Stream& output, const Array<const Bitmap*>& levels, int32_t type, uint32_t flags)
{
    const Bitmap& full = *levels[0];
    const Header header{full.Width(), full.Height(), type, int32_t(levels.count)};
    if (!output.WriteAll(&header, int32_t(sizeof(header))))
        return false;
    // levels holds the full size first while the file wants the smallest first, hence the backward
    // walk: with 5 levels, levels[4] becomes file level 0.
    for (int32_t k = levels.count - 1; k >= 0; --k) {
        uint64_t errorSum = 0;
        if (!EncodeLevel(type, output, *levels[k], flags, errorSum))
            return false;
    }
    return true;
}

bool TexImage::WriteDdsFile(Stream& output, const Array<const Bitmap*>& levels, int32_t type, uint32_t flags)
{
    // The header comes first but states the size of the encoded full-size level, so the blocks are
    // gathered in memory and the output never has to seek.
    MemoryStream encoded;
    int64_t linearSize = 0;
    for (int32_t k = 0; k < levels.count; ++k) {
        uint64_t errorSum = 0;
        if (!EncodeLevel(type, encoded, *levels[k], flags, errorSum))
            return false;
        // After the first pass the stream holds the full-size level alone, so its size is that
        // level's byte count.
        if (k == 0)
            linearSize = encoded.GetSize();
    }
    const Bitmap& full = *levels[0];
    const bool mipChain = levels.count > 1;
    // Indices are byte offsets divided by 4, counted from the magic: the pixel format at byte 76
    // is word 19. Fields not set below stay zero.
    uint32_t words[kDdsHeaderWords] = {};
    words[0] = kDdsMagic;
    words[1] = kDdsHeaderBytes;
    words[2] = mipChain ? kDdsFlagsMipChain : kDdsFlagsOneLevel;
    words[3] = uint32_t(full.Height());
    words[4] = uint32_t(full.Width());
    words[5] = uint32_t(linearSize);
    words[7] = uint32_t(levels.count);
    words[19] = kDdsPixelFormatBytes;
    words[20] = kDdsFourCc;
    words[21] = DdsFourCc(type);
    words[27] = mipChain ? kDdsCapsMipChain : kDdsCapsOneLevel;
    return output.WriteAll(words, int32_t(sizeof(words))) && output.WriteAll(encoded.GetData(), encoded.GetSize());
}

bool TexImage::Write(int32_t formatRequest, Stream& output, const Bitmap& source, uint32_t flags, int32_t* outType)
{
    // Forgets any file read earlier, so a following Read starts with a header again.
    header_ = {};
    position_ = -1;
    if (outType)
        *outType = kTypeUnread;
    if (source.Width() <= 0 || source.Height() <= 0)
        return false;
    // A DDS names a block format; 32-bit pixels under a DXT1 label would be
    // misread by every viewer.
    if ((flags & kDds) && formatRequest != 1)
        return false;
    const int32_t type = ChooseType(formatRequest, source, flags);
    // Reported before anything is written, so the caller learns the type even if a later step
    // fails.
    if (outType)
        *outType = type;
    // The full size is the source itself; each reduction halves the one before.
    const int32_t levelCount = (flags & kMipChain) ? MaxLevelCount(source.Width(), source.Height()) : 1;
    // Sized once, before any address is taken: levels keeps pointers into this array, and a later
    // resize could leave them dangling. A 20x4 source with mips has 5 levels and so 4 reductions.
    Array<Bitmap> reductions;
    Array<const Bitmap*> levels;
    if (!reductions.Resize(levelCount - 1) || !levels.Resize(levelCount))
        return false;
    levels[0] = &source;
    const float gamma = (flags & kGammaMips) ? kMipGamma : 1.0f;
    for (int32_t k = 1; k < levelCount; ++k) {
        // Must run in ascending order, as each step reads the level made by the one before.
        levels[k - 1]->DownsampleInto(reductions[k - 1], 1, gamma);
        levels[k] = &reductions[k - 1];
    }
    // Every reduction is averaged from straight colours before any is premultiplied.
    if (flags & kPremultiplyMips)
        for (Bitmap& reduced : reductions)
            reduced.Premultiply();
    return (flags & kDds) ? WriteDdsFile(output, levels, type, flags) : WriteTexFile(output, levels, type, flags);
}
