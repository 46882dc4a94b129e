// The debugger's break handler: runs on the thread of the script that
// stopped, filters the instruction-by-instruction stops of a step, and holds
// the thread while its context is paused.
#include <atomic>

#include "core/text/StringBuilder.h"
#include "core/threads/Thread.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"

namespace {

String FunctionAtPc(const ScriptContext* context)
{
    return context->engine ? context->engine->GetFunctionNameContaining(VmAddress(context->stack.pc)) : String();
}

// While a step runs, every instruction stops; true once the step is done.
bool StepComplete(ScriptContext* context, int32_t mode, int32_t depth, const SourceLocation& here)
{
    const SourceLocation& origin = context->stepOrigin;
    switch (mode) {
    case ScriptDebugServer::kStepOver:
        if (depth < context->stepDepth)
            return true;
        if (FunctionAtPc(context) == context->stepOriginFunction && here.file == origin.file)
            return here.line != origin.line;
        // Another function at the same depth or deeper: a callee defined
        // further down the same file counts as the next line.
        return here.file == origin.file && here.line > origin.line;
    case ScriptDebugServer::kStepInto:
        return here.line != origin.line;
    case ScriptDebugServer::kStepOut:
        return context->stepDepth == 0 || depth < context->stepDepth;
    default:
        return true;
    }
}

void SendBreak(ScriptModule* module, const String& description, const SourceLocation& here)
{
    StringBuilder notice("debug_break\n");
    notice.AppendString(description);
    notice.AppendFormat("\n%d\n", int(here.line));
    notice.AppendString(here.file);
    ScriptDebugServer::Broadcast(module, notice.GetView());
}

// Polls the pause; a step request ends the wait with the pause still set, so
// that the next instruction stops again and the step filter takes over.
void WaitWhilePaused(ScriptContext* context, int32_t depth)
{
    std::atomic_ref<uint32_t> pause = context->stack.PauseRequest();
    while (pause.load(std::memory_order_relaxed) != 0) {
        const int32_t request = context->StepRequest().load(std::memory_order_relaxed);
        if (request != ScriptDebugServer::kNoStep) {
            context->GetSourceLocation(context->stepOrigin);
            context->StepMode().store(request, std::memory_order_relaxed);
            context->stepDepth = depth;
            context->StepRequest().store(ScriptDebugServer::kNoStep, std::memory_order_relaxed);
            context->stepOriginFunction = FunctionAtPc(context);
            return;
        }
        Thread::Sleep(ScriptDebugServer::kBreakPollMilliseconds);
    }
}

}  // namespace

bool ScriptDebugServer::OnBreak(ScriptModule* module, ScriptContext* context)
{
    const int32_t depth = context->GetCallDepth();
    if (depth <= 0) {
        context->stack.PauseRequest().store(0, std::memory_order_relaxed);
        context->StepMode().store(ScriptDebugServer::kNoStep, std::memory_order_relaxed);
        context->StepRequest().store(ScriptDebugServer::kNoStep, std::memory_order_relaxed);
        return false;
    }
    if (context == module->mainContext.Get())
        std::atomic_ref<bool>(module->mainBreak).store(true);
    SourceLocation here;
    context->GetSourceLocation(here);
    const int32_t mode = context->StepMode().load(std::memory_order_relaxed);
    if (mode != ScriptDebugServer::kNoStep) {
        if (!StepComplete(context, mode, depth, here))
            return false;
        context->StepMode().store(ScriptDebugServer::kNoStep, std::memory_order_relaxed);
    }
    const String description = context->Describe();
    SendBreak(module, description, here);
    WaitWhilePaused(context, depth);
    StringBuilder notice("debug_continue\n");
    notice.AppendString(description);
    Broadcast(module, notice.GetView());
    return false;
}
