// MatTexture: decoding one texture file on a job worker.
#include <algorithm>
#include <bit>

#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "core/io/VfsFile.h"
#include "core/system/Profiler.h"
#include "engine/resources/MatTexture.h"
#include "engine/resources/TextureLoadRecord.h"
#include "image/png/PngRead.h"
#include "image/tga/TgaRead.h"
#include "image/xim/XimRead.h"

namespace {

constexpr int32_t kTextureFileBufferBytes = 8192;

enum class TextureFileKind { kUnknown, kTex, kPng, kTga, kXim };

// By the ending of the lower-cased name; the file itself is opened by the
// name as written.
TextureFileKind TextureFileKindOf(const String& fileName)
{
    String lowered = fileName;
    lowered.ToLower();
    if (lowered.EndsWith(".tex"))
        return TextureFileKind::kTex;
    if (lowered.EndsWith(".png"))
        return TextureFileKind::kPng;
    if (lowered.EndsWith(".tga"))
        return TextureFileKind::kTga;
    if (lowered.EndsWith(".xim"))
        return TextureFileKind::kXim;
    return TextureFileKind::kUnknown;
}

// The stored levels, largest first; with onlyLargest the smaller ones stay
// empty and unread.
bool ReadTexLevels(Stream& stream, TextureLoadRecord& record, bool onlyLargest)
{
    Array<uint8_t> none;
    if (!record.tex.Read(record.texHeader, stream, none, -1))
        return false;
    const int32_t count = record.texHeader.levelCount;
    if (!record.texLevels.Resize(count))
        return false;
    for (int32_t level = onlyLargest ? count - 1 : 0; level < count; ++level)
        if (!record.tex.Read(record.texHeader, stream, record.texLevels[count - 1 - level], level))
            return false;
    return true;
}

bool DecodeTextureBitmap(TextureFileKind kind, Stream& stream, Bitmap& bitmap)
{
    switch (kind) {
    case TextureFileKind::kPng: return PngRead::Read(stream, bitmap);
    case TextureFileKind::kTga: return TgaRead(stream, bitmap);
    case TextureFileKind::kXim: {
        XimRead reader;
        return reader.Read(stream, bitmap, 0);
    }
    default: return false;
    }
}

// Every pixel's alpha becomes the red of the alpha source, resampled to the
// image's size; a source that does not load changes nothing.
void MergeAlphaSource(const String& alphaSource, Bitmap& image)
{
    Bitmap alpha;
    if (!alpha.LoadFile(String("Textures/") + alphaSource) || alpha.IsEmpty() || image.IsEmpty())
        return;
    alpha.ResizeFiltered(image.Width(), image.Height());
    for (int32_t y = 0; y < image.Height(); ++y) {
        uint32_t* row = image.Row(y);
        const uint32_t* red = alpha.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | ((red[x] << 8) & 0xFF000000u);
    }
}

// Level 0 (image, taken) and, unless onlyLargest, its halvings down to
// 1 x 1 (a halving keeps a side of 1 at 1, so the chain ends at 1 x 1).
bool BuildBitmapLevels(Bitmap& image, TextureLoadRecord& record, bool onlyLargest)
{
    // Room for the whole chain first: a growing array copies the bitmaps it
    // holds, the largest level among them.
    const int32_t levelCount = onlyLargest ? 1 : std::bit_width(uint32_t(std::max(image.Width(), image.Height())));
    if (!record.levels.Reserve(std::max(levelCount, 1)) || record.levels.Add(Bitmap()) < 0)
        return false;
    record.levels[0].Swap(image);
    if (onlyLargest)
        return true;
    for (int32_t level = 0;; ++level) {
        const Bitmap& larger = record.levels[level];
        if (larger.Width() <= 1 && larger.Height() <= 1)
            break;
        Bitmap smaller;
        larger.DownsampleInto(smaller, 1, 1.0f);
        if (smaller.IsEmpty() || record.levels.Add(Bitmap()) < 0)
            break;
        record.levels[level + 1].Swap(smaller);
    }
    return true;
}

}  // namespace

bool MatTexture::LoadTexFile(TextureLoadRecord& record, int32_t face) const
{
    ProfileScope scope("MatTexture::LoadTexFile", 2);
    const bool isFace = cube && face >= 0 && face < kMatTextureFaceCount;
    record.fileName = isFace ? faceNames[face] : name;
    record.face = cube ? face : -1;
    record.format = TextureLoadRecord::kNothing;

    VfsFile file;
    if (!file.Open(String("Textures/") + record.fileName, File::ModeRead, File::ShareAll))
        return false;
    BufferedStream stream(&file, kTextureFileBufferBytes);
    const TextureFileKind kind = TextureFileKindOf(record.fileName);
    bool decoded = false;
    if (kind == TextureFileKind::kTex) {
        decoded = ReadTexLevels(stream, record, nomips);
        if (decoded)
            record.format = TextureLoadRecord::kTex;
    } else if (kind != TextureFileKind::kUnknown) {
        Bitmap image;
        decoded = DecodeTextureBitmap(kind, stream, image);
        if (decoded) {
            if (!alphaSource.IsEmpty())
                MergeAlphaSource(alphaSource, image);
            decoded = BuildBitmapLevels(image, record, nomips);
            record.hasAlpha = decoded && record.levels[0].HasAlpha();
        }
        if (decoded)
            record.format = TextureLoadRecord::kBitmap;
    }
    stream.Close();
    file.Close();
    return decoded;
}
