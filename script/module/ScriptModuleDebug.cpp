// The module host's side of the script debugger: the notices it sends and
// the requests the debugger leaves for the game.
#include <atomic>

#include "core/text/StringBuilder.h"
#include "core/threads/Atomic.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"

void ScriptModule::SendDebugOutput(const String& text)
{
    if (!debugServerFlag)
        return;
    StringBuilder notice("debug_output\n");
    notice.AppendString(text);
    notice.Append("\n");
    ScriptDebugServer::Broadcast(this, notice.GetView());
}

void ScriptModule::SendReloadSuccess()
{
    ScriptDebugServer::Broadcast(this, "reload_success");
}

void ScriptModule::SendReloadFailure()
{
    ScriptDebugServer::Broadcast(this, "reload_failure");
}

bool ScriptModule::TakeMainBreak()
{
    return std::atomic_ref<bool>(mainBreak).exchange(false);
}

int32_t ScriptModule::GetReloadRequests() const
{
    return AtomicLoad(&reloadRequests);
}
