/*
 * Lets scripts run brush operations: each body takes the brush from the stack's thisObject, reads
 * its arguments by slot and forwards them, while the table pairs the bodies with their script
 * names.
 */
#include "engine/objects/BrushNatives.h"

#include "engine/objects/Brush.h"
#include "engine/objects/NativeSlots.h"

namespace Engine::BrushNative {

namespace {

Brush& Self(VmStack* stack)
{
    return *static_cast<Brush*>(stack->thisObject);
}

constexpr PhysActorNative::Entry kTable[] = {
    {"Engine::Brush::ShatterGlass", &ShatterGlass},
    {"Engine::Brush::BlockPortalVisibility", &BlockPortalVisibility},
    {"Engine::Brush::BlockNavArea", &BlockNavArea},
};

}  // namespace

void ShatterGlass(VmStack* stack)
{
    // A vector fills three slots: hitPos takes 2 to 4 and hitDir 5 to 7, which puts shardSize at
    // 8.
    Self(stack).ShatterGlass(NameArgument(stack, 1), VectorValueArgument(stack, 2),
                             VectorValueArgument(stack, 5), FloatArgument(stack, 8));
}

void BlockPortalVisibility(VmStack* stack)
{
    Self(stack).BlockPortalVisibility(BoolArgument(stack, 1));
}

void BlockNavArea(VmStack* stack)
{
    Self(stack).BlockNavArea(BoolArgument(stack, 1));
}

std::span<const PhysActorNative::Entry> Table()
{
    return kTable;
}

}  // namespace Engine::BrushNative
