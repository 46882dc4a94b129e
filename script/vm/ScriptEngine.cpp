#include "script/vm/ScriptEngine.h"

#include "core/object/ScriptBinding.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmVtable.h"
#include "script/vm/jit/VmJitX86.h"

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
// parser, the compiler with its switches, the builtins and the language's
// natives (in that order, so they take 0-127 and 128-180), the prelude, and
// the default context.
ScriptEngine::ScriptEngine(int32_t engineMode) : mode(engineMode)
{
    parser = std::make_unique<ScriptParser>();
    BindParser();
    compiler = std::make_unique<ScriptCompiler>(mode == kModeJit);
    compiler->release = (mode == kModeJit || mode == kModeRelease) ? 1 : 0;
    compiler->errorDelegate.BindMethod(this, &ScriptEngine::RaiseError);
    compiler->warningDelegate.BindMethod(this, &ScriptEngine::RaiseWarning);
    compiler->engine = this;
    if (mode == kModeJit)
        jit = std::make_unique<VmJitX86>();
    compiler->bindVtableHeader.BindLambda([this](uint8_t* typeWord) {
        InitVtableHeader(reinterpret_cast<uint32_t*>(typeWord));
    });
    RegisterBuiltins(compiler->tables);
    RegisterBuiltinNatives(*compiler);
    // The compiler starts with its fixed words; they are published with the
    // built program, so an unbuilt engine has no code for a context to run.
    program.compiler = compiler.get();
    program.tables = &compiler->tables;
    program.info = &programInfo;
    PublishNatives();
    CompilePrelude();
    defaultContext = CreateContext(kDefaultContextSlots);
}

void ScriptEngine::BindParser()
{
    parser->SetLexerMode(Lexer::ModeScript);
    parser->errorDelegate.BindMethod(this, &ScriptEngine::RaiseError);
    parser->warningDelegate.BindMethod(this, &ScriptEngine::RaiseWarning);
    parser->sourceBeginHook.BindMethod(this, &ScriptEngine::RaiseCompiling);
    parser->resolveHook.BindMethod(this, &ScriptEngine::RaiseResolved);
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

void ScriptEngine::PublishNatives()
{
    const NativeRegistry& tables = compiler->tables;
    program.functions = tables.functions.items;
    program.functionNames = tables.functionNames.items;
    program.functionCount = tables.functions.count;
}

bool ScriptEngine::RegisterNativeFunction(const String& name, NativeFunction function)
{
    compiler->tables.RegisterFunction(name, function);
    PublishNatives();
    return true;
}

NativeClassBuilder ScriptEngine::RegisterNativeClass(const String& name, int32_t size, int32_t alignment,
                                                     NativeClassFactory factory, NativeClassDestroy destroy)
{
    int32_t index = compiler->tables.RegisterClass(name, size, alignment, factory, destroy);
    return NativeClassBuilder{this, index, index >= 0};
}

NativeClassBuilder& NativeClassBuilder::AddField(const String& name, int32_t offset)
{
    if (!valid)
        return *this;
    if (auto field = engine->compiler->tables.nativeClasses[classIndex].fields.FindOrAdd(name))
        field.Value() = offset;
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
