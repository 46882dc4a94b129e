#include "script/vm/ScriptEngine.h"

#include "core/object/ScriptBinding.h"
#include "script/vm/VmVtable.h"

namespace {

// Debug bits of a new context's runner by engine mode: the debug dispatcher
// in mode 2; mode 3 compiles debug code but runs RunFast.
uint32_t ScriptDebugBitsOf(int32_t mode)
{
    switch (mode) {
    case ScriptEngine::kModeDebug:
        return VmRunner::kDebugLoopBit;
    case ScriptEngine::kModeDebugCodeFastLoop:
        return VmRunner::kReentrantBit;
    default:
        return 0;
    }
}

}  // namespace

// Construction: the delegates, locks and lists (their initialisers), the
// compiler with its switches, then the default context. The parser, the
// builtins and the prelude come with the build half of the engine.
ScriptEngine::ScriptEngine(int32_t engineMode) : mode(engineMode)
{
    compiler = std::make_unique<ScriptCompiler>(mode == kModeJit);
    compiler->release = (mode == kModeJit || mode == kModeRelease) ? 1 : 0;
    compiler->errorDelegate.BindMethod(this, &ScriptEngine::RaiseError);
    compiler->warningDelegate.BindMethod(this, &ScriptEngine::RaiseWarning);
    compiler->engine = this;
    // The compiler starts with its fixed words; they are published with the
    // built program, so an unbuilt engine has no code for a context to run.
    program.compiler = compiler.get();
    program.info = &programInfo;
    PublishNatives();
    defaultContext = CreateContext(kDefaultContextSlots);
}

ScriptEngine::~ScriptEngine()
{
    defaultContext.Reset();
    MutexLock guard(contextLock);
    for (ScriptContext* context : contexts) {
        context->engine = nullptr;
        context->runner.SetProgram(nullptr);
    }
}

void ScriptEngine::PublishProgram()
{
    program.code = compiler->code.items;
    program.codeCount = compiler->code.count;
    PublishNatives();
}

void ScriptEngine::PublishNatives()
{
    program.functions = natives.functions.items;
    program.functionNames = natives.names.items;
    program.functionCount = natives.functions.count;
}

bool ScriptEngine::RegisterNativeFunction(const String& name, NativeFunction function)
{
    natives.RegisterFunction(name, function);
    PublishNatives();
    return true;
}

NativeClassBuilder ScriptEngine::RegisterNativeClass(const String& name, int32_t size, int32_t alignment,
                                                     NativeClassFactory factory, NativeClassDestroy destroy)
{
    int32_t index = natives.RegisterClass(name, size, alignment, factory, destroy);
    return NativeClassBuilder{this, index, index >= 0};
}

NativeClassBuilder& NativeClassBuilder::AddField(const String& name, int32_t offset)
{
    if (valid)
        engine->natives.SetClassField(classIndex, name, offset);
    return *this;
}

Ref<ScriptContext> ScriptEngine::CreateContext(int32_t stackSlots)
{
    Ref<ScriptContext> context(new ScriptContext(stackSlots));
    context->engine = this;
    context->mode = mode;
    context->runner.SetProgram(&program);
    context->runner.debugBits = ScriptDebugBitsOf(mode);
    MutexLock guard(contextLock);
    contexts.Add(context.Get());
    return context;
}

// Its first occurrence: a context is listed once, but the list is plain
// pointers and the memory of a destroyed context may be reused by a new one.
void ScriptEngine::ForgetContext(ScriptContext* context)
{
    MutexLock guard(contextLock);
    int32_t index = contexts.IndexOf(context);
    if (index >= 0)
        contexts.RemoveAt(index);
}

// A context whose last reference is being dropped on another thread is still
// listed until its destructor gets the lock; it gets no new reference.
Array<Ref<ScriptContext>> ScriptEngine::GetContexts()
{
    Array<Ref<ScriptContext>> copies;
    MutexLock guard(contextLock);
    for (ScriptContext* context : contexts) {
        if (!context->TryAddRef())
            continue;
        copies.Add(Ref<ScriptContext>(context));
        context->Release();
    }
    return copies;
}

void ScriptEngine::SetInlining(bool enabled)
{
    if (compiler)
        compiler->inlineEnabled = enabled ? 1 : 0;
}

void ScriptEngine::InitVtableHeader(uint32_t* address)
{
    ScriptTeardownFunction finalizer = &ScriptEngine::FinalizeObject;
    address[-2] = VmAddress(this);
    address[-1] = uint32_t(reinterpret_cast<uintptr_t>(finalizer));
}

void ScriptEngine::FinalizeObject(Core::Object* object)
{
    if (object == nullptr)
        return;
    const uint32_t* vtable = VmVtableOf(object);
    ScriptContext* context = VmVtableEngine(vtable)->defaultContext.Get();
    MutexLock guard(context->lock);
    context->stack.Push(VmAddress(object));
    context->RunAt(VmPointer(vtable[0]));
    context->stack.Pop(1);
}
