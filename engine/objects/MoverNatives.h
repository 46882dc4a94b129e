#pragma once
// The bodies of the mover's natives for scripts (registered with the engine
// classes' other natives). Each runs the engine operation of its name, never
// a script override, so a script class calls them as its parent call. The
// mover is the VM's this register; an object argument is slot 1.
#include <span>

#include "script/vm/VmNative.h"

namespace Engine::MoverNative {

void Bump(VmStack* stack);                    // (object other)
void Trigger(VmStack* stack);                 // (object instigator)
void Use(VmStack* stack);                     // (object user)
void Loaded(VmStack* stack);
void StartOpening(VmStack* stack);
void StartClosing(VmStack* stack);
void FinishOpening(VmStack* stack);
void ToggleOpening(VmStack* stack);

struct Entry {
    const char* name;                         // the script's qualified name
    NativeFunction function;
};
// The natives above with their script names, in this order.
std::span<const Entry> Table();

}  // namespace Engine::MoverNative
