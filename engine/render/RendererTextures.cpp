// Textures the renderer makes for the host: returned without a reference
// taken, for the caller to hold.
#include "app/render/RenderDevice.h"
#include "core/system/Log.h"
#include "engine/render/Renderer.h"
#include "image/bitmap/Bitmap.h"

namespace {

constexpr int32_t kCubeFaceCount = 6;
constexpr float kCubeAnisotropy = 4.0f;

}  // namespace

// Each face is width x height, the size of the bitmap uploaded to it; the
// device takes only square cube faces.
RenderTexture* Renderer::CreateBlackCubeTexture(int32_t width, int32_t height)
{
    if (!device)
        return nullptr;
    if (width != height) {
        LogLine::Printf("black cube texture: faces must be square, not %d x %d", width, height);
        return nullptr;
    }
    RenderTexture* texture = device->CreateTexture(Render::kTextureCube, width, height, Render::kFormatRgb);
    if (!texture)
        return nullptr;
    device->BindTexture(Render::kTextureCube, 0, texture);
    device->SetTextureFilter(true, 5);
    device->SetTextureAnisotropy(kCubeAnisotropy);
    device->SetTextureWrap(true, true);
    const Bitmap black(width, height);               // opaque black
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
        device->SetTextureData(0, black, face);
    return texture;
}

RenderTexture* Renderer::CreateRenderTexture(int32_t width, int32_t height, bool withAlpha, bool halfFloat)
{
    if (!device)
        return nullptr;
    const int32_t format = withAlpha ? (halfFloat ? Render::kFormatRgba16f : Render::kFormatRgba) : Render::kFormatRgb;
    RenderTexture* texture = device->CreateTexture(Render::kTexture2D, width, height, format);
    if (!texture)
        return nullptr;
    device->SetTextureFilter(true, 1);
    device->SetTextureWrap(true, true);
    device->SetTextureData(0, Bitmap(), Render::kFace2D);
    return texture;
}
