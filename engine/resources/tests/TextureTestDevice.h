#pragma once
// TextureTestDevice: the shader test device with textures that behave
// enough like GL's for material textures: a placeholder per kind, a unit
// table that GetTexture reads, and uploads refused while unit 0 holds
// nothing. Uploads are logged as "SetTextureData(level, width, height, face)"
// and "SetCompressedTextureData(level, bytes, face)".
#include <string>

#include "engine/resources/tests/ShaderTestDevice.h"
#include "image/bitmap/Bitmap.h"

class TextureTestDevice : public ShaderTestDevice {
public:
    RenderTexture* GetDefaultTexture(int32_t kind, int32_t variant) override
    {
        if (kind < 0 || kind > 1 || variant != 0)
            return nullptr;
        if (!placeholders_[kind]) {
            placeholders_[kind] = Ref<RenderTexture>(CreateTexture(kind, 1, 1, 1));
            placeholders_[kind]->SetName(String(kind == 0 ? "placeholder2d" : "placeholdercube"));
            calls.pop_back();
        }
        return placeholders_[kind].Get();
    }
    bool BindTexture(int32_t kind, int32_t unit, RenderTexture* texture) override
    {
        if (unit < 0 || unit > 15)
            return false;
        bound_[unit] = texture;
        active_ = unit;
        return ShaderTestDevice::BindTexture(kind, unit, texture);
    }
    RenderTexture* GetTexture(int32_t unit) override { return unit >= 0 && unit < 16 ? bound_[unit] : nullptr; }
    bool SetTextureData(int32_t level, const Bitmap& bitmap, int32_t face) override
    {
        calls.push_back("SetTextureData(" + std::to_string(level) + ", " + std::to_string(bitmap.Width()) + ", " +
                        std::to_string(bitmap.Height()) + ", " + std::to_string(face) + ")");
        lastBitmap = bitmap;
        return bound_[active_] != nullptr;
    }
    bool SetCompressedTextureData(int32_t level, int32_t bytes, const void*, int32_t face) override
    {
        calls.push_back("SetCompressedTextureData(" + std::to_string(level) + ", " + std::to_string(bytes) + ", " +
                        std::to_string(face) + ")");
        return bound_[active_] != nullptr;
    }

    Bitmap lastBitmap;                               // of the last SetTextureData

private:
    Ref<RenderTexture> placeholders_[2];
    RenderTexture* bound_[16] = {};
    int32_t active_ = 0;
};
