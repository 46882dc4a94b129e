#pragma once
// ScriptEngine: owns one compiled script program and what it takes to run
// it: the parser and the compiler, the natives and native classes scripts
// may call, the prelude, the view of the program the VM runs (code, tables,
// names), a default context and the list of every context made from it.
//
// Life: constructed (parser present, the 128 builtins and the language's 53
// natives in the function table, the prelude parsed as "*internal", default
// context alive) -> natives registered, sources compiled (CompileFile,
// CompileStream) -> Build once -> contexts run the program. Without build
// flag 2 the parser goes with the build, and later compiles and builds fail.
//
// Modes fix how the program is compiled and which loop runs it:
//
//   mode  compiler        DEBUG  code runs on                       opcode copy
//   0     JIT, release    false  the x86 JIT                        no
//   1     release         false  RunFast                            no
//   2     debug           true   the debug dispatcher (RunDebugStop,
//                                RunDebug when re-entered)          yes
//   3     debug           true   RunFast                            yes
//
// Natives live in the compiler's program tables (compiler->tables): builtins
// 0-127, the language's natives 128-180, a host's from 181. They are
// registered before the sources that declare them are built; the first
// registration of a name wins. In mode 0 the build translates the program
// with the engine's JIT (made with the engine) before it publishes the
// program view; code addresses are then machine addresses throughout
// (function values, vtables, delegates). After the build the program view
// (program, programInfo) is fixed and the queries read it without a lock.
//
// Locks: contextLock guards contexts (contexts add themselves through
// CreateContext and take themselves off in their destructors, on any
// thread); breakpointLock guards the breakpoints. Both are recursive.
//
// Script vtables carry the engine and the object finaliser in front of them
// (script/vm/VmVtable.h); InitVtableHeader writes both for each class vtable
// the code generator lays out.
//
// Destruction: the default context first (its profile report still reaches
// onOutput), then the lists and locks, the program view and the compiler,
// and the delegates last. Contexts still alive then are cut loose: they keep
// no pointer into the engine and their calls answer 7.
#include <cstdint>
#include <memory>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/IndexAllocator.h"
#include "core/lex/Token.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/threads/Mutex.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/ScriptParser.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmProgram.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/jit/VmJit.h"

namespace Core {
class Object;
}

class ScriptEngine;
class Stream;

// The result of RegisterNativeClass: declares the native fields of the class.
struct NativeClassBuilder {
    ScriptEngine* engine;
    int32_t classIndex;
    bool valid;                                        // false only when the class could not be registered

    // A field at a byte offset in the native object; declaring it again
    // replaces the offset.
    NativeClassBuilder& AddField(const String& name, int32_t offset);
};

struct ScriptBreakpoint {
    String file;
    int32_t codeIndex = -1;                            // -1: a free entry
    int32_t flags = 0;                                 // low 8 bits
};

class ScriptEngine : public RefCounted {
public:
    enum Mode : int32_t { kModeJit = 0, kModeRelease = 1, kModeDebug = 2, kModeDebugCodeFastLoop = 3 };
    static constexpr int32_t kDefaultContextSlots = 2048;

    // Build flags.
    static constexpr int32_t kBuildResolveOnly = 1;    // resolve symbols, generate no code
    static constexpr int32_t kBuildKeepParser = 2;
    static constexpr int32_t kBuildKeepAst = 4;        // astClone: a copy of the resolved tree
    static constexpr const char* kPreludeUnitName = "*internal";

    explicit ScriptEngine(int32_t mode);

    // The path through the file system; "Stream not open: %s" when it cannot
    // be opened. False once the parser is gone.
    bool CompileFile(const String& path);
    // The source and every file it imports, appended to the program.
    bool CompileStream(Stream& source, const String& unitName);
    bool Build(int32_t flags);
    void DeleteParser() { parser.reset(); }

    // Always true; the native's index is compiler->tables.FindFunction.
    bool RegisterNativeFunction(const String& name, NativeFunction function);
    // The factory constructs the native part at the object's address, so the
    // native type begins with the 16-byte object header (Core::Object does);
    // the reference counts in it stay the VM's whatever the factory writes.
    NativeClassBuilder RegisterNativeClass(const String& name, int32_t size, int32_t alignment,
                                           NativeClassFactory factory, NativeClassDestroy destroy);
    // A new context on the program, listed in contexts; the caller holds the
    // one strong reference. 0 or fewer slots: 65536.
    Ref<ScriptContext> CreateContext(int32_t stackSlots);
    // Points the program view at the compiler's code words and the native
    // table; the build calls it once the code is final.
    void PublishProgram();

    // Queries; 0, null or empty without a compiler.
    int32_t FindFunction(const HashedName& name) const;          // first code word, 0 when absent
    // Positive: function index; negative: minus the vtable slot; 0: absent.
    // Without virtualCall a virtual method answers the class's own
    // implementation ("Class::method"), or 0.
    int32_t FindMethodIndex(const HashedName& method, Name className, bool virtualCall) const;
    uint32_t* FindClassVtable(Name className) const;             // in the global data
    void* FindGlobal(const String& name) const;
    uint32_t GetFunctionAddress(int32_t functionIndex) const;    // a function reference
    String GetFunctionNameAt(uint32_t codeAddress) const;        // the function starting there
    String GetFunctionNameContaining(uint32_t codeAddress) const;
    String GetDelegateFunctionName(const void* object, uint32_t function) const;
    Array<VmLineRecord> GetLineRecords(const String& file, int32_t line) const;   // empty in modes 0, 1
    int32_t GetCodeSize() const;
    Array<Ref<ScriptContext>> GetContexts();                     // strong references
    AstNode* GetAst() const;                                     // astClone, else the parser's tree, else null
    String GetPrelude() const { return prelude; }
    ScriptContext* GetDefaultContext() const { return defaultContext.Get(); }
    String DisassembleWord(int32_t index) const;                  // through the default context

    void SetInlining(bool enabled);
    // Toggles the breakpoint at a code index: the entry number of a new one,
    // -1 when one was removed (or in modes 0 and 1, or for a negative index).
    int32_t SetBreakpoint(const String& file, int32_t codeIndex, int32_t flags);
    void ClearBreakpoints();                           // every patched word restored
    // address: the DataType word of a class vtable; the engine goes two
    // words before it, the object finaliser one word before it.
    void InitVtableHeader(uint32_t* address);
    // Tears down an object of a script class when its last strong reference
    // goes: runs the destructor in vtable word 0 on the default context,
    // under that context's lock.
    static void FinalizeObject(Core::Object* object);

    CompileErrorDelegate onError;                      // compile errors
    CompileWarningDelegate onWarning;                  // compile warnings with their number
    Delegate<void(const String& file)> onCompiling;    // the parser starts a source unit
    Delegate<void(int32_t steps)> onResolved;          // symbol resolution converged
    Delegate<void(const String& text)> onOutput;       // profile reports, the default break report
    Delegate<void(Core::Object* object, Name className)> onClassChange;  // object::vtable switched a class
    std::unique_ptr<ScriptCompiler> compiler;
    std::unique_ptr<ScriptParser> parser;              // from construction until the build drops it
    std::unique_ptr<VmJit> jit;                        // mode 0 only
    VmProgramInfo programInfo;
    VmProgram program;                                 // what contexts run
    int32_t mode;
    Ref<ScriptContext> defaultContext;                 // 2048 slots
    AstPtr astClone;                                   // build flag 4: the resolved tree, links into itself
    Mutex contextLock;
    Array<ScriptContext*> contexts;                    // every live context, in creation order; not references
    Mutex breakpointLock;
    Array<ScriptBreakpoint> breakpoints;
    IndexAllocator breakpointSlots;                    // entry numbers of breakpoints
    String prelude;                                    // the prelude source as compiled

protected:
    ~ScriptEngine() override;

private:
    friend class ScriptContext;

    void ForgetContext(ScriptContext* context);
    void PublishNatives();
    void PublishProgramInfo();
    void BindParser();
    void CompilePrelude();
    void RaiseError(const String& message, const SourceLocation& where) { onError.Invoke(message, where); }
    void RaiseCompiling(const String& file) { onCompiling.Invoke(file); }
    void RaiseResolved(int32_t steps) { onResolved.Invoke(steps); }
    void RaiseWarning(const String& message, const SourceLocation& where, int32_t number)
    {
        onWarning.Invoke(message, where, number);
    }
    int32_t CodeIndexOf(uint32_t codeAddress) const;   // -1 outside the code or between words
};
