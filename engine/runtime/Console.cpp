/*
 * Manages the single console's lifetime, its log registration and its slide. Toggle only chooses a
 * target; Tick moves visibility towards it.
 */
#include "engine/runtime/Console.h"

#include <algorithm>
#include <new>

#include "engine/runtime/TextScale.h"

Console::Console() { printDelegate.BindMethod(this, &Console::Print); }

Console* Console::Create()
{
    if (instance_)
        return instance_;
    Console* console = new (std::nothrow) Console();
    if (!console)
        return nullptr;
    if (Log* log = Log::Get())
        log->AddCallback(console->printDelegate);
    instance_ = console;
    return console;
}

void Console::Destroy()
{
    Console* console = instance_;
    if (!console)
        return;
    // Unregistering comes before the delete, so the log does not keep a callback into a destroyed
    // console.
    if (Log* log = Log::Get())
        log->RemoveCallback(console->printDelegate);
    delete console;
    instance_ = nullptr;
}

void Console::SetDevice(CommandBufferBase* commandBuffer, Canvas2D* canvas, RenderProgram* program)
{
    targets = OverlayTargets{commandBuffer, canvas, program};
}

void Console::SetSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
    textScale = float(OverlayTextScale(newWidth, newHeight));
}

void Console::Toggle() { targetVisibility = visibility > 0.0f ? 0.0f : 1.0f; }

void Console::Tick(float realSeconds)
{
    if (visibility == targetVisibility)
        return;
    const float step = kSlideSpeed * realSeconds;
    // Stops at the target instead of overshooting: from 0.9 towards 1, a tick of 0.05 s steps 0.2
    // and lands on 1.
    const float moved = visibility < targetVisibility ? std::min(visibility + step, targetVisibility)
                                                      : std::max(visibility - step, targetVisibility);
    visibility = std::clamp(moved, 0.0f, 1.0f);
}
