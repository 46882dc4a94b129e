// Arbitrary text as a GUI skin definition file, read from memory by
// GuiSkin::Load, then again into the same skin, which redefines every name.
// The skin's folder holds two real images, "a.png" (40 x 24) and "b.png"
// (5 x 3), and a font "f.fnt", so that the slices, tile sets and icons the
// text describes are cut from real pixels; other names are absent. Every frame and icon found by name must
// be the record listed, every tile must lie on an atlas page or on none.
// Besides the sanitizers' checks it traps when a second run of the same
// input leaves memory allocated.
// fuzz-libraries: app
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/gui/GuiSkin.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"
#include "image/bitmap/Bitmap.h"
#include "image/font/Font.h"
#include "image/png/PngWrite.h"

namespace {

const std::string& SkinFolder()
{
    static const std::string folder = FuzzProcessTempPath("gui-skin-fuzz") + "/";
    return folder;
}

void WriteSkinFile(const char* name, MemoryStream& bytes)
{
    FuzzCheck(FuzzWriteFile(SkinFolder() + name, bytes.GetData(), size_t(bytes.GetSize())));
}

// Pixels that differ from each other, some of them see-through.
void WriteSkinImage(const char* name, int32_t w, int32_t h)
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = uint32_t((x + y) % 3 == 0 ? 0 : 0xFF) << 24 | uint32_t(y << 8) | uint32_t(x + 1);
    MemoryStream png;
    FuzzCheck(PngWrite(6).Write(png, bitmap, 0));
    WriteSkinFile(name, png);
}

void MakeSkinFolder()
{
    mkdir(SkinFolder().c_str(), 0700);
    WriteSkinImage("a.png", 40, 24);
    WriteSkinImage("b.png", 5, 3);
    Font font;
    FuzzCheck(font.Create(16, 16, 9, 'A', 'Z'));
    MemoryStream fontBytes;
    FuzzCheck(font.Write(fontBytes));
    WriteSkinFile("f.fnt", fontBytes);
}

void CheckTileGuiSkinFuzz(const GuiSkin& skin, const AtlasTile& tile)
{
    FuzzCheck(tile.page == -1 || (tile.page >= 0 && tile.page < skin.GetAtlas().GetPageCount()));
}

void ParseGuiSkinFuzz(const uint8_t* data, int32_t size)
{
    Ref<GuiSkin> skin(new GuiSkin());
    MemoryStream first = MemoryStream::FromBuffer(data, size);
    const Path skinPath(String((SkinFolder() + "skin.txt").c_str()));
    skin->Load(skinPath, first);
    MemoryStream second = MemoryStream::FromBuffer(data, size);
    skin->Load(skinPath, second);
    for (const auto& entry : skin->Frames()) {
        FuzzCheck(skin->FindFrame(entry.key) == &entry.value);
        for (const AtlasTile& tile : entry.value.tiles)
            CheckTileGuiSkinFuzz(*skin, tile);
    }
    for (const auto& entry : skin->Icons())
        FuzzCheck(skin->FindIcon(entry.key) == &entry.value);
    skin->ReleaseImages(true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    MakeSkinFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseGuiSkinFuzz(data, int32_t(size)); });
    return 0;
}
