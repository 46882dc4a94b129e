// MatTexture: uploading a decoded image on the main thread.
#include "app/render/RenderDevice.h"
#include "core/system/Profiler.h"
#include "engine/resources/MatTexture.h"
#include "engine/resources/TextureLoadRecord.h"

namespace {

// Device formats: 1 RGBA8 with alpha, 2 RGBA8 opaque, 3 DXT1, 4 DXT1 with
// alpha, 5 DXT3, 6 DXT5; 0 for a TEX type the device cannot take.
int32_t DeviceFormatOfTexType(int32_t type)
{
    switch (type) {
    case TexImage::kTypeRgba8: return 1;
    case TexImage::kTypeDxt1: return 3;
    case TexImage::kTypeDxt1a: return 4;
    case TexImage::kTypeDxt3: return 5;
    case TexImage::kTypeDxt5: return 6;
    default: return 0;
    }
}

// One stored TEX level (index 0 the largest) into the bound texture: block
// data as it is, 32-bit pixels as image data, which the device does not take
// as compressed data.
bool UploadTexLevel(RenderDevice& device, const TextureLoadRecord& record, int32_t index, int32_t face)
{
    const Array<uint8_t>& bytes = record.texLevels[index];
    if (record.texHeader.type != TexImage::kTypeRgba8)
        return device.SetCompressedTextureData(index, bytes.count, bytes.items, face);
    Bitmap level;
    const int32_t fileLevel = record.texHeader.levelCount - 1 - index;
    return record.tex.DecodeLevel(fileLevel, bytes, level) && device.SetTextureData(index, level, face);
}

}  // namespace

bool MatTexture::Upload(RenderDevice& device, const TextureLoadRecord& record)
{
    ProfileScope scope("MatTexture::Upload", 2);
    if (record.format == TextureLoadRecord::kNothing)
        return false;
    const bool isBitmap = record.format == TextureLoadRecord::kBitmap;
    if (isBitmap && record.levels.count == 0)
        return false;
    RenderTexture* previous = device.GetTexture(0);

    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (isBitmap) {
        format = record.hasAlpha ? 1 : 2;
        width = record.levels[0].Width();
        height = record.levels[0].Height();
    } else {
        format = DeviceFormatOfTexType(record.texHeader.type);
        width = record.texHeader.width;
        height = record.texHeader.height;
        if (format == 0)
            return false;
    }
    const int32_t kind = cube ? Render::kTextureCube : Render::kTexture2D;
    if (record.face == -1)
        newTexture = Ref<RenderTexture>(device.CreateTexture(Render::kTexture2D, width, height, format));
    else if (record.face == 0)
        newTexture = Ref<RenderTexture>(device.CreateTexture(Render::kTextureCube, width, height, format));
    if (newTexture)
        newTexture->SetName(record.fileName);
    device.BindTexture(newTexture ? newTexture->GetKind() : kind, 0, newTexture.Get());

    if (record.face < 1) {
        const bool linear = !nofilter;
        const int32_t magnification = linear ? 1 : 0;
        const int32_t minification = nomips ? magnification : (nofilter ? 2 : 5);
        device.SetTextureFilter(linear, minification);
        device.SetTextureWrap(cube || clamp, cube || clamp);
        // Anisotropic sampling blends texels even under nearest filters
        // (Mesa does), so nearest-filtered textures go without it.
        device.SetTextureAnisotropy(nofilter ? 1.0f : 4.0f);
    }

    const int32_t face = record.face;
    const int32_t levelCount = nomips ? 1 : (isBitmap ? record.levels.count : record.texLevels.count);
    for (int32_t level = 0; level < levelCount; ++level) {
        const bool uploaded = isBitmap ? device.SetTextureData(level, record.levels[level], face)
                                       : UploadTexLevel(device, record, level, face);
        if (!uploaded)
            return false;
    }
    if (previous)
        device.BindTexture(previous->GetKind(), 0, previous);
    else
        device.BindTexture(kind, 0, nullptr);
    return true;
}
