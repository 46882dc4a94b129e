/*
 * Keeps the one global module and its engine from creation to teardown. Create publishes the
 * module in a static pointer that Get and InstallCurrentSerializerHooks read, and SetEngine swaps
 * the engine together with the symbols that answer for it. Destroy takes everything apart through
 * Deinit before it frees the module. Serializer contexts are bound to the module object itself, so
 * it must outlive their use.
 */
#include "script/module/ScriptModule.h"

#include <utility>

#include "app/net/Net.h"
#include "core/memory/ObjectHeap.h"
#include "core/object/Object.h"
#include "core/object/SerializeContext.h"
#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "script/module/ScriptDebugServer.h"

namespace {

ScriptModule* g_scriptModule = nullptr;

// The bodies without a module: every hooked value fails.
bool ScriptHookSaveRefused(const void*, Stream*) { return false; }
bool ScriptHookLoadRefused(void*, Stream*) { return false; }
bool ScriptHookSkipRefused(Stream*) { return false; }

constexpr int32_t kFunctionPointerSlot = 0;        // value kind 19
constexpr int32_t kDelegateSlot = 1;               // value kind 21

}  // namespace

ScriptModule* ScriptModule::Create()
{
    if (!g_scriptModule)
        g_scriptModule = new ScriptModule();
    return g_scriptModule;
}

void ScriptModule::Destroy()
{
    if (!g_scriptModule)
        return;
    // The global pointer stays set during Deinit, so Get still answers for whatever runs while the
    // teardown is under way.
    g_scriptModule->Deinit();
    delete g_scriptModule;
    g_scriptModule = nullptr;
}

ScriptModule::~ScriptModule() = default;

void ScriptModule::SetEngine(Ref<ScriptEngine> newEngine)
{
    engine = std::move(newEngine);
    // engineSymbols_ holds a plain pointer and calls through it unchecked, so it is rebuilt with
    // every swap, and symbols turns null when there is no engine to ask.
    engineSymbols_ = ScriptEngineSymbols(engine.Get());
    symbols = engine ? &engineSymbols_ : nullptr;
}

// The debugger goes first: its threads use the engine and the contexts. The
// game object goes next, so that what it held counts as leaked only if
// something else still holds it. The contexts go before the engine they run on.
void ScriptModule::Deinit()
{
    ScriptDebugServer::Stop(this);
    if (debugServerFlag)
        Net::Shutdown();                            // balances Init's start of the network module
    gameObject.Reset();
    if (const int32_t live = ObjectHeap::LiveCount(); live > 0)
        LogLine::Printf("Object heap contains live objects after ScriptModule deinit: count = %d", live);
    scriptClasses.Free();
    typeCache.Free();
    threadContexts.Free();
    // Entry 0 of threadContexts is a second reference to this context, so it can go only once both
    // are dropped.
    mainContext.Reset();
    SetEngine(nullptr);
}

ScriptModule* ScriptModule::Get()
{
    return g_scriptModule;
}

ScriptContext* ScriptModule::GetThreadContext() const
{
    const JobSystem* jobs = JobSystem::Global();
    // Without a job system the index is 0, yet the result is still null if CreateWorkerContexts
    // never filled the list. With four entries, index 3 is the last one served and 4 gives null.
    const int32_t worker = jobs ? jobs->GetCurrentWorkerIndex() : 0;
    if (worker < 0 || worker >= threadContexts.count)
        return nullptr;
    return threadContexts[worker].Get();
}

void ScriptModule::InstallSerializerHooks(ScriptModule* module, SerializeContext* context)
{
    // Slots 0 and 1 are bound by hand below; a third hooked kind stops the build here instead of
    // leaving its hooks unbound.
    static_assert(SerializeContext::kHookedKinds == 2);
    if (!module) {
        for (int32_t slot = 0; slot < SerializeContext::kHookedKinds; ++slot) {
            context->saveHooks[slot].BindFunction(&ScriptHookSaveRefused);
            context->loadHooks[slot].BindFunction(&ScriptHookLoadRefused);
            context->skipHooks[slot].BindFunction(&ScriptHookSkipRefused);
        }
        context->loadFinished.Reset();
        return;
    }
    context->saveHooks[kFunctionPointerSlot].BindMethod(module, &ScriptModule::SaveFunctionPointer);
    context->loadHooks[kFunctionPointerSlot].BindMethod(module, &ScriptModule::LoadFunctionPointer);
    context->skipHooks[kFunctionPointerSlot].BindMethod(module, &ScriptModule::SkipFunctionPointer);
    context->saveHooks[kDelegateSlot].BindMethod(module, &ScriptModule::SaveDelegate);
    context->loadHooks[kDelegateSlot].BindMethod(module, &ScriptModule::LoadDelegate);
    context->skipHooks[kDelegateSlot].BindMethod(module, &ScriptModule::SkipDelegate);
    context->loadFinished.BindMethod(module, &ScriptModule::ResolveScriptFixups);
}

void ScriptModule::InstallCurrentSerializerHooks(SerializeContext* context)
{
    InstallSerializerHooks(g_scriptModule, context);
}
