#pragma once
// Test support: a script program compiled from source by a real engine and
// run through a context, with everything it says recorded: compile errors
// and warnings with their positions, the text of the test native `printf`
// (declared by the program as `native __format void printf(string format,
// ...);`, writing FormatScriptArgs' text), the VM errors, and the result of
// each call.
//
// Leak accounting: Build remembers the live String blocks once the program
// exists, less the blocks only its String globals hold (the global
// destructor releases those); after the global destructors LeftoverStrings()
// is the number of blocks the run left behind and LiveObjects() the
// program's live-object counter.
#include <cstdint>
#include <string>

#include "core/object/RefCounted.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"

// The engine modes a source-run test runs in: translated to machine code,
// then the three interpreted ones.
inline constexpr int32_t kEveryScriptMode[] = {ScriptEngine::kModeJit, ScriptEngine::kModeRelease,
                                               ScriptEngine::kModeDebug, ScriptEngine::kModeDebugCodeFastLoop};

class ScriptSourceRun {
public:
    explicit ScriptSourceRun(int32_t mode);
    ~ScriptSourceRun();
    ScriptSourceRun(const ScriptSourceRun&) = delete;
    ScriptSourceRun& operator=(const ScriptSourceRun&) = delete;

    bool Compile(const std::string& source, const char* unitName = "test.script");
    bool Build(int32_t flags = 0);
    bool CompileAndBuild(const std::string& source) { return Compile(source) && Build(); }

    int32_t RunGlobalConstructors();
    int32_t Call(const char* function);               // a global function without arguments
    int32_t RunGlobalDestructors();
    // As a host runs a program: the global constructors, main and the global
    // destructors; the first result other than 0, else 0.
    int32_t RunMainProgram();

    int32_t LeftoverStrings() const;
    int32_t LiveObjects() const { return engine->compiler->tables.liveObjects; }

    Ref<ScriptEngine> engine;
    Ref<ScriptContext> context;
    std::string messages;                             // "file:line:column: text", one per line
    std::string output;                               // what printf wrote
    std::string vmErrors;                             // the text of every VM error

private:
    int32_t stringsAfterBuild_ = 0;
};

// The test native printf: FormatScriptArgs' text appended to the output of
// the run that is alive on this thread.
void ScriptSourceRunPrintf(VmStack* stack);
