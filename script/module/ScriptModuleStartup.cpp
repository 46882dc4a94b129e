// The module's start-up: the "--debug" switches, the engine in the mode
// `script_vm` asks for, its log delegates and the per-thread contexts.
#include <cstdio>
#include <cstring>

#include "app/net/Net.h"
#include "core/io/Path.h"
#include "core/object/Object.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/CVarTable.h"
#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"

namespace {

constexpr int32_t kCompileErrorCode = -1;            // the debugger's code of an error; warnings send their number

}  // namespace

std::atomic<bool> ScriptModule::debugFlag{false};
std::atomic<bool> ScriptModule::debugServerFlag{false};
ScriptModule::NativeRegistration ScriptModule::registerNatives = nullptr;

void ScriptModule::ParseArguments(int32_t count, const char* const* arguments)
{
    for (int32_t i = 0; i < count; ++i)
        if (arguments[i] && std::strcmp(arguments[i], "--debug") == 0)
            debugFlag = true;
}

bool ScriptModule::IsDebugEnabled()
{
    return debugFlag;
}

void ScriptModule::Startup()
{
    // The flag must be set before Init, which reads it for the mode and the network start. The
    // server comes after Init, since its threads use the engine and the contexts made there.
    debugServerFlag = debugFlag.load();
    Init();
    if (debugServerFlag)
        ScriptDebugServer::Start(this);
}

void ScriptModule::Init()
{
    String modeText = CVars::script_vm.value;
    modeText.ToLower();
    int32_t mode = ScriptEngine::kModeDebug;
    if (modeText == "release")
        mode = ScriptEngine::kModeRelease;
    else if (modeText == "jit")
        mode = ScriptEngine::kModeJit;
    else
        modeText = "debug";

    // The flag overrides the setting: a script_vm of "JIT" is lowercased and picks kModeJit, then
    // this branch replaces the mode and the log line reads "debug".
    if (debugServerFlag) {
        LogLine::Print("Running in debug mode");
        modeText = "debug";
        // Deinit calls Net::Shutdown under the same flag, so the flag has to keep its value in
        // between.
        Net::Init();
        mode = debugFlag ? ScriptEngine::kModeDebug : ScriptEngine::kModeDebugCodeFastLoop;
    }
    LogLine::Printf("Script VM mode: %s", modeText.CStr());

    SetEngine(Ref<ScriptEngine>(new ScriptEngine(mode)));
    if (debugFlag)
        engine->SetInlining(false);

    engine->onError.BindMethod(this, &ScriptModule::LogCompileError);
    engine->onWarning.BindMethod(this, &ScriptModule::LogCompileWarning);
    engine->onCompiling.BindMethod(this, &ScriptModule::LogCompiling);
    engine->onResolved.BindMethod(this, &ScriptModule::LogResolved);
    engine->onOutput.BindMethod(this, &ScriptModule::LogOutput);
    engine->onClassChange.BindMethod(this, &ScriptModule::ChangeObjectClass);

    // Made before CreateWorkerContexts, which puts it at entry 0 and binds its break handler.
    mainContext = engine->CreateContext(0);
    mainContext->SetName(String("main"));
    CreateWorkerContexts();

    if (registerNatives)
        registerNatives(engine.Get());
    // On the first start this reaches no debugger, as Startup starts the server only after Init;
    // when Init runs again for a reload, the connected ones are told to clear their errors.
    ScriptDebugServer::Broadcast(this, "clear_errors");
}

// With a thread count of 4 the list becomes main, worker1, worker2, worker3. A repeated call makes
// new contexts for entries 1 and up and lets go of the old ones, so no script may still be running
// on those. Without job-system threads the list is left as it was.
void ScriptModule::CreateWorkerContexts()
{
    const JobSystem* jobs = JobSystem::Global();
    const int32_t count = jobs ? jobs->GetThreadCount() : 0;
    if (count > 0) {
        threadContexts.Resize(count);
        threadContexts[0] = mainContext;
        for (int32_t i = 1; i < count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "worker%d", int(i));
            threadContexts[i] = engine->CreateContext(0);
            threadContexts[i]->SetName(String(name));
        }
        for (const Ref<ScriptContext>& context : threadContexts)
            BindDebugBreak(context.Get());
    }
    // Needed when there is no job system; otherwise entry 0 has already bound the same handler.
    BindDebugBreak(mainContext.Get());
}

void ScriptModule::BindDebugBreak(ScriptContext* context)
{
    // The lambda keeps a bare module pointer, and the stopped context arrives as an argument, so
    // one body serves every context.
    ScriptModule* module = this;
    context->onBreak.BindLambda(
        [module](ScriptContext* stopped, int32_t*) { return ScriptDebugServer::OnBreak(module, stopped); });
}

void ScriptModule::LogCompileError(const String& message, const SourceLocation& where)
{
    // The log shows just the file name, while the debugger gets the location unchanged.
    LogLine::Printf("%s %d(%d): %s", Path(where.file).GetFileName().CStr(), int(where.line), int(where.column),
                    message.CStr());
    ScriptDebugServer::SendError(this, message, where, kCompileErrorCode);
}

void ScriptModule::LogCompileWarning(const String& message, const SourceLocation& where, int32_t number)
{
    LogLine::Printf("[warn %d] %s %d(%d): %s", int(number), Path(where.file).GetFileName().CStr(), int(where.line),
                    int(where.column), message.CStr());
    ScriptDebugServer::SendError(this, message, where, number);
}

void ScriptModule::LogCompiling(const String& file)
{
    LogLine::Printf("compiling %s", file.CStr());
}

void ScriptModule::LogResolved(int32_t steps)
{
    LogLine::Printf("resolved in %d steps", int(steps));
}

void ScriptModule::LogOutput(const String& text)
{
    LogLine::Printf("%s", text.CStr());
}

void ScriptModule::ChangeObjectClass(Core::Object* object, Name className)
{
    ClassDesc* found = ClassRegistry::Get() ? ClassRegistry::Get()->FindClass(className) : nullptr;
    if (!found) {
        LogLine::Printf("failed to change native vtable to %s", className.ToString().CStr());
        return;
    }
    // Only the class pointer changes; the object's memory is not rebuilt. With no registry or an
    // unknown name the old class stays.
    object->classDesc = found;
}
