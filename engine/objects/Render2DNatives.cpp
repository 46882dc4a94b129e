/*
 * Adapts script calls to the 2-D canvas. A native finds its canvas through the stack's this
 * register, decodes its arguments from 32-bit slots, and either calls a canvas method or writes
 * the canvas's current draw state, which later calls then share. The table pairs the functions
 * with their script names for registration.
 */
#include "engine/objects/Render2DNatives.h"

#include <bit>

#include "engine/objects/NativeSlots.h"
#include "engine/objects/Render2D.h"

namespace Engine::Render2DNative {

namespace {

Render2D& Self(VmStack* stack)
{
    return *static_cast<Render2D*>(stack->thisObject);
}

// Takes slots index and index + 1, so the next argument starts two further on: in Text the
// position fills slots 1 and 2 and the string is slot 3.
Geom::Vec2 Vec2Argument(VmStack* stack, int32_t index)
{
    return Geom::Vec2(FloatArgument(stack, index), FloatArgument(stack, index + 1));
}

constexpr Entry kTable[] = {
    {"Engine::Render2D::Material", &Material},
    {"Engine::Render2D::CustomTexture", &CustomTexture},
    {"Engine::Render2D::ClearCustomTextures", &ClearCustomTextures},
    {"Engine::Render2D::Scale", &Scale},
    {"Engine::Render2D::Color", &Color},
    {"Engine::Render2D::TextSize", &TextSize},
    {"Engine::Render2D::Text", &Text},
    {"Engine::Render2D::Rect", &Rect},
    {"Engine::Render2D::Line", &Line},
    {"Engine::Render2D::Clip", &Clip},
    {"Engine::Render2D::Blend", &Blend},
};

}  // namespace

void Material(VmStack* stack)
{
    Self(stack).SetMaterial(StringArgument(stack, 1));
}

void CustomTexture(VmStack* stack)
{
    Self(stack).SetCustomTexture(StringArgument(stack, 1));
}

void ClearCustomTextures(VmStack* stack)
{
    Self(stack).ClearCustomTextures();
}

void Scale(VmStack* stack)
{
    Self(stack).State().scale = Vec2Argument(stack, 1);
}

void Color(VmStack* stack)
{
    Self(stack).State().color = Geom::Vec4(FloatArgument(stack, 1), FloatArgument(stack, 2), FloatArgument(stack, 3),
                                           FloatArgument(stack, 4));
}

void TextSize(VmStack* stack)
{
    // The string takes slot 1, so the result goes to slots 2 and 3, stored as raw float bits.
    const Geom::Vec2 size = Self(stack).TextSize(StringArgument(stack, 1));
    *stack->At(2) = std::bit_cast<uint32_t>(size.x);
    *stack->At(3) = std::bit_cast<uint32_t>(size.y);
}

void Text(VmStack* stack)
{
    Self(stack).DrawText(Vec2Argument(stack, 1), StringArgument(stack, 3));
}

void Rect(VmStack* stack)
{
    // Passes the address of slot 1 undecoded, so DrawRect depends on the argument layout.
    Self(stack).DrawRect(stack->At(1));
}

void Line(VmStack*) {}

void Clip(VmStack* stack)
{
    const Geom::Vec2 position = Vec2Argument(stack, 1);
    const Geom::Vec2 size = Vec2Argument(stack, 3);
    // Position and size, not two corners: (10, 20) and (100, 50) are stored as (10, 20, 100, 50).
    Self(stack).State().clip = Geom::Vec4(position.x, position.y, size.x, size.y);
}

void Blend(VmStack* stack)
{
    Self(stack).State().blendMode = int32_t(Argument(stack, 1));
}

std::span<const Entry> Table()
{
    return kTable;
}

}  // namespace Engine::Render2DNative
