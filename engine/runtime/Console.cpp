#include "engine/runtime/Console.h"

#include <new>

#include "engine/runtime/StandInJournal.h"
#include "engine/runtime/TextScale.h"

static Console* g_console = nullptr;

Console* Console::Create()
{
    if (!g_console)
        g_console = new (std::nothrow) Console();
    return g_console;
}

void Console::Destroy()
{
    delete g_console;
    g_console = nullptr;
}

Console* Console::Get()
{
    return g_console;
}

void Console::SetDevice(CommandBufferBase* newCommandBuffer, Canvas2D* newCanvas, RenderProgram* newProgram)
{
    commandBuffer = newCommandBuffer;
    canvas = newCanvas;
    program = newProgram;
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
