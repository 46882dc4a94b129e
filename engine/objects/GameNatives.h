#pragma once
// The bodies of the game object's natives for scripts (registered with the
// engine classes' other natives). Those named after a reaction run the
// engine's, never the script override, so a script class calls them as its
// parent call.
//
// Method natives: the game is the VM's this register, the arguments start
// at slot 1, an array or a String is one slot, and a result follows the
// arguments (script/vm/VmStack.h).
#include <span>

#include "script/vm/VmNative.h"

namespace Engine::GameNative {

void IsGamepadConnected(VmStack* stack);      // -> int
void ScanSaves(VmStack* stack);               // (array of String &names, &infos, &savePaths, &thumbnailPaths)
void LoadGameFile(VmStack* stack);            // (String slot)
void SaveGameFile(VmStack* stack);            // (String slot)
void SaveConfig(VmStack* stack);
void GetCanvas(VmStack* stack);               // -> Engine::Render2D
void OnInputEvent(VmStack* stack);            // (event pointer): nothing
void RenderOverlay(VmStack* stack);           // nothing
void OpenMenu(VmStack* stack);                // nothing

struct Entry {
    const char* name;                         // the script's qualified name
    NativeFunction function;
};
// The natives above with their script names, in this order.
std::span<const Entry> Table();

}  // namespace Engine::GameNative
