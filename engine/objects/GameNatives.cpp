/*
 * Adapters between script calls and the game object: a body takes its arguments out of the VM
 * frame, makes one call on Game and, where there is a result, stores it back in the frame. The
 * instance comes from the VM's this register, while the scan, load and save natives go to static
 * functions of Game and leave the instance alone. The table at the top pairs the bodies with their
 * script names, and Table hands it out for registration.
 */
#include "engine/objects/GameNatives.h"

#include "engine/objects/Game.h"
#include "engine/objects/NativeSlots.h"

namespace Engine::GameNative {

namespace {

// The cast checks neither the type nor for null, so a body using it may be bound only to methods
// of Engine::Game, where this is a Game or derives from it.
Game& Self(VmStack* stack)
{
    return *static_cast<Game*>(stack->thisObject);
}

// A script array of String has the layout of this array.
using StringArray = Array<String>;
static_assert(sizeof(StringArray) == 12 && sizeof(String) == 4);

// The slot holds a pointer to the script's own array, so what ScanSaves writes lands directly in
// the caller's variables.
StringArray& StringArrayArgument(VmStack* stack, int32_t index)
{
    return *VmPointer<StringArray>(Argument(stack, index));
}

constexpr Entry kTable[] = {
    {"Engine::Game::IsGamepadConnected", &IsGamepadConnected},
    {"Engine::Game::ScanSaves", &ScanSaves},
    {"Engine::Game::LoadGameFile", &LoadGameFile},
    {"Engine::Game::SaveGameFile", &SaveGameFile},
    {"Engine::Game::SaveConfig", &SaveConfig},
    {"Engine::Game::GetCanvas", &GetCanvas},
    {"Engine::Game::OnInputEvent", &OnInputEvent},
    {"Engine::Game::RenderOverlay", &RenderOverlay},
    {"Engine::Game::OpenMenu", &OpenMenu},
};

}  // namespace

// With no arguments to skip, the result takes slot 1.
void IsGamepadConnected(VmStack* stack)
{
    *stack->At(1) = uint32_t(Self(stack).IsGamepadConnected());
}

void ScanSaves(VmStack* stack)
{
    Game::ScanSaves(StringArrayArgument(stack, 1), StringArrayArgument(stack, 2), StringArrayArgument(stack, 3),
                    StringArrayArgument(stack, 4));
}

void LoadGameFile(VmStack* stack)
{
    Game::LoadGameFile(StringArgument(stack, 1));
}

void SaveGameFile(VmStack* stack)
{
    Game::SaveGameFile(StringArgument(stack, 1));
}

void SaveConfig(VmStack* stack)
{
    Self(stack).SaveConfig();
}

void GetCanvas(VmStack* stack)
{
    StoreObjectResult(stack, 1, Self(stack).canvas.Get());
}

// Must not go through CallOnInputEvent: that picks the script override, which would make its
// parent call here again without end. The same holds for RenderOverlay and OpenMenu below.
void OnInputEvent(VmStack* stack)
{
    Self(stack).OnInputEvent(VmPointer<GameInputEvent>(Argument(stack, 1)));
}

void RenderOverlay(VmStack* stack)
{
    Self(stack).RenderOverlay();
}

void OpenMenu(VmStack* stack)
{
    Self(stack).OpenMenu();
}

std::span<const Entry> Table()
{
    return kTable;
}

}  // namespace Engine::GameNative
