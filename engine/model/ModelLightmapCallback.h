#pragma once
// Binds a static model's lightmap when it is drawn: (command buffer, the
// material drawn with, the draw state's lightmap argument).
#include <cstdint>

#include "core/containers/Delegate.h"

class CommandBufferBase;
struct Material;

using ModelLightmapCallback = Delegate<void(CommandBufferBase*, Material*, int32_t)>;
