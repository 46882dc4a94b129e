#pragma once
// The bodies of the 2-D canvas's natives for scripts (registered with the
// engine classes' other natives), on the current draw state.
//
// Method natives: the canvas is the VM's this register, the arguments start
// at slot 1, a Geom::Vec2 by value takes two slots (x first), a String one,
// and a result follows the arguments (script/vm/VmStack.h).
#include <span>

#include "script/vm/VmNative.h"

namespace Engine::Render2DNative {

void Material(VmStack* stack);                // (String name): also drops the custom texture
void CustomTexture(VmStack* stack);           // (String name): its PNG, loaded once
void ClearCustomTextures(VmStack* stack);
void Scale(VmStack* stack);                   // (vec2 scale)
void Color(VmStack* stack);                   // (float r, g, b, a)
void TextSize(VmStack* stack);                // (String text) -> vec2
void Text(VmStack* stack);                    // (vec2 position, String text)
void Rect(VmStack* stack);                    // (vec2 position, vec2 size, float unused)
void Line(VmStack* stack);                    // (vec2, vec2, float): nothing
void Clip(VmStack* stack);                    // (vec2 position, vec2 size): stored only
void Blend(VmStack* stack);                   // (int mode): stored only

struct Entry {
    const char* name;                         // the script's qualified name
    NativeFunction function;
};
// The natives above with their script names, in this order.
std::span<const Entry> Table();

}  // namespace Engine::Render2DNative
