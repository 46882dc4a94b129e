// Console: the scroll-back. A view at the end stays at the end as lines
// arrive; a view scrolled up keeps showing the same lines, also while the
// oldest ones are dropped.
#include <cstring>

#include "engine/runtime/Console.h"

#include "script/module/ScriptModule.h"

void Console::Print(const String& text)
{
    if (ScriptModule* module = ScriptModule::Get())
        module->SendDebugOutput(text);
    // Most log lines hold no break: they go in whole, sharing the text.
    if (!std::strpbrk(text.CStr(), "\r\n")) {
        MutexLock locked(lock);
        PushLine(text);
        return;
    }
    const Array<String> parts = text.Split("\r\n", true);
    MutexLock locked(lock);
    for (const String& part : parts)
        PushLine(part);
}

void Console::AddLine(const String& text) { PushLine(text); }

void Console::PushLine(const String& text)
{
    if (scroll >= scrollback.Count() - 1)
        ++scroll;
    scrollback.Push(text);
    if (scrollback.Count() > kMaxLines) {
        Log::ReleaseAfterDispatch(scrollback.Pop());
        --scroll;
    }
}

Array<String> Console::GetLines()
{
    MutexLock locked(lock);
    Array<String> lines;
    lines.Reserve(scrollback.Count());
    for (int32_t i = 0; i < scrollback.Count(); ++i)
        lines.Add(scrollback.At(i));
    return lines;
}

void Console::Clear()
{
    MutexLock locked(lock);
    scrollback.Clear();
    scroll = 0;
    caret = 0;
}
