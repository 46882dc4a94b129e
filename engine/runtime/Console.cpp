#include "engine/runtime/Console.h"

#include "engine/runtime/StandInJournal.h"
#include "engine/runtime/TextScale.h"

void Console::SetDevice(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program)
{
    targets = OverlayTargets{commandBuffer, canvas, program};
    StandInJournal::Note("Console::SetDevice");
}

void Console::SetSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    textScale = float(OverlayTextScale(newWidth, newHeight));
}

void Console::Tick(float realSeconds)
{
    StandInJournal::Note("Console::Tick %g", double(realSeconds));
}
