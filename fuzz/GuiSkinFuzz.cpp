// Arbitrary text as a GUI skin definition file, read from memory by
// GuiSkin::Load (the files it names are absent), then again into the same
// skin, which redefines every name. Every frame and icon found by name must
// be the record listed, every tile must lie on an atlas page or on none.
// Besides the sanitizers' checks it traps when a second run of the same
// input leaves memory allocated.
// fuzz-libraries: app
#include <cstddef>
#include <cstdint>

#include "app/gui/GuiSkin.h"
#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckTileGuiSkinFuzz(const GuiSkin& skin, const AtlasTile& tile)
{
    FuzzCheck(tile.page == -1 || (tile.page >= 0 && tile.page < skin.GetAtlas().GetPageCount()));
}

void ParseGuiSkinFuzz(const uint8_t* data, int32_t size)
{
    Ref<GuiSkin> skin(new GuiSkin());
    MemoryStream first = MemoryStream::FromBuffer(data, size);
    skin->Load(Path(String("Gui/fuzz/skin.txt")), first);
    MemoryStream second = MemoryStream::FromBuffer(data, size);
    skin->Load(Path(String("Gui/fuzz/skin.txt")), second);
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseGuiSkinFuzz(data, int32_t(size)); });
    return 0;
}
