// Fuzz target: arbitrary bytes as a material texture's file, decoded by
// MatTexture::LoadTexFile from a scratch folder made the file system's root.
//
// The first byte picks the file's ending (".tex", ".png", ".tga", ".xim",
// upper-case ".PNG" or an unknown one) and the texture's options: nomips,
// nofilter, an alpha source (the same file) and a cube whose six faces name
// it. The rest is the file. The target checks the record: a decoded bitmap
// chain halves down to 1 x 1 (the largest alone with nomips), TEX levels hold
// the sizes their header gives, largest first, and a failure holds nothing.
// Besides the sanitizers' checks it traps when a second run of the same input
// leaves memory allocated.
// fuzz-libraries: engine_resources geom
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/io/AppPaths.h"
#include "core/os/OsProcessId.h"
#include "core/system/Core.h"
#include "engine/resources/MatTexture.h"
#include "engine/resources/TextureLoadRecord.h"
#include "fuzz/FuzzSupport.h"
#include "image/Image.h"

namespace {

constexpr size_t kMatTextureFuzzMaxInput = 1 << 16;

const char* const kMatTextureFuzzNames[] = {"in.tex", "in.png", "in.tga", "in.xim", "In.PNG", "in.bmp", "in.png",
                                            "in.tex"};

std::filesystem::path MatTextureFuzzScratchFolder()
{
    return std::filesystem::temp_directory_path() / ("mattexture-fuzz-" + std::to_string(OsProcessId::Current()));
}

void RemoveMatTextureFuzzScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(MatTextureFuzzScratchFolder(), ignored);
}

bool StartMatTextureFuzz()
{
    Core::Init(nullptr);
    Image::Init();
    std::filesystem::create_directories(MatTextureFuzzScratchFolder() / "Textures");
    std::atexit(&RemoveMatTextureFuzzScratchFolder);
    AppPaths::SetAppFolder(String(MatTextureFuzzScratchFolder().string().c_str()));
    return true;
}

void CheckMatTextureRecord(const TextureLoadRecord& record, bool decoded, bool nomips)
{
    if (!decoded) {
        FuzzCheck(record.format == TextureLoadRecord::kNothing);
        return;
    }
    if (record.format == TextureLoadRecord::kBitmap) {
        FuzzCheck(record.levels.count >= 1 && (!nomips || record.levels.count == 1));
        FuzzCheck(record.hasAlpha == record.levels[0].HasAlpha());
        for (int32_t level = 1; level < record.levels.count; ++level) {
            const Bitmap& larger = record.levels[level - 1];
            const Bitmap& smaller = record.levels[level];
            FuzzCheck(smaller.Width() == (larger.Width() > 1 ? larger.Width() / 2 : 1));
            FuzzCheck(smaller.Height() == (larger.Height() > 1 ? larger.Height() / 2 : 1));
        }
        const Bitmap& last = record.levels[record.levels.count - 1];
        FuzzCheck(nomips || last.IsEmpty() || (last.Width() == 1 && last.Height() == 1));
        return;
    }
    FuzzCheck(record.format == TextureLoadRecord::kTex);
    const int32_t count = record.texHeader.levelCount;
    FuzzCheck(record.texLevels.count == count);
    for (int32_t index = 0; index < count; ++index) {
        const int32_t fileLevel = count - 1 - index;
        if (nomips && index > 0)
            FuzzCheck(record.texLevels[index].count == 0);
        else
            FuzzCheck(record.texLevels[index].count == record.tex.GetLevelSize(fileLevel));
    }
}

void DecodeMatTextureFuzzInput(const uint8_t* data, size_t size)
{
    const uint8_t how = data[0];
    const char* fileName = kMatTextureFuzzNames[how & 7];
    {
        std::ofstream file(MatTextureFuzzScratchFolder() / "Textures" / fileName, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    Ref<MatTexture> texture(new MatTexture());
    texture->name = String(fileName);
    texture->nomips = (how & 0x08) != 0;
    texture->nofilter = (how & 0x10) != 0;
    if (how & 0x20)
        texture->alphaSource = String(fileName);
    texture->cube = (how & 0x40) != 0;
    for (String& face : texture->faceNames)
        face = String(fileName);
    TextureLoadRecord record;
    const int32_t face = texture->cube ? (how >> 7) * 5 : -1;
    const bool decoded = texture->LoadTexFile(record, face);
    FuzzCheck(record.face == face);
    CheckMatTextureRecord(record, decoded, texture->nomips);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartMatTextureFuzz();
    if (!started || size < 1 || size > kMatTextureFuzzMaxInput)
        return 0;
    FuzzTrapOnLeak([data, size] { DecodeMatTextureFuzzInput(data, size); });
    return 0;
}
