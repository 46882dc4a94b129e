// The debugger's breakpoints: entries {file, code index, flags} numbered by
// an index allocator (the smallest freed number first), each patching the
// opcode byte of its code word. Only the debug-code modes keep the opcode
// copy that restores a word, so modes 0 and 1 have no breakpoints.
#include "script/vm/ScriptEngine.h"

int32_t ScriptEngine::SetBreakpoint(const String& file, int32_t codeIndex, int32_t flags)
{
    if (mode == kModeJit || mode == kModeRelease || codeIndex < 0 || !compiler)
        return -1;
    MutexLock guard(breakpointLock);
    for (int32_t entry = 0; entry < breakpoints.count; ++entry) {
        ScriptBreakpoint& breakpoint = breakpoints[entry];
        if (breakpoint.codeIndex != codeIndex)
            continue;
        compiler->SetBreakpoint(codeIndex, false);
        breakpoint.flags = 0;
        breakpoint.codeIndex = -1;
        breakpointSlots.Free(entry);
        return -1;
    }
    // A word the compiler cannot patch (outside the code) gets no entry.
    if (!compiler->SetBreakpoint(codeIndex, true))
        return -1;
    const int32_t entry = breakpointSlots.Alloc();
    if (entry < 0) {
        compiler->SetBreakpoint(codeIndex, false);
        return -1;
    }
    if (entry >= breakpoints.count)
        breakpoints.Resize(entry + 1);
    breakpoints[entry] = ScriptBreakpoint{file, codeIndex, flags & 0xFF};
    return entry;
}

void ScriptEngine::ClearBreakpoints()
{
    MutexLock guard(breakpointLock);
    for (const ScriptBreakpoint& breakpoint : breakpoints)
        if (breakpoint.codeIndex >= 0 && compiler)
            compiler->SetBreakpoint(breakpoint.codeIndex, false);
    breakpoints.Clear();
    breakpointSlots.Reset(0);
}
