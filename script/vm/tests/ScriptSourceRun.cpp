/*
 * Compiles a script, runs it, and gathers what it prints and reports into strings a test can
 * compare. The constructor ties the engine's and the context's delegates to those strings and
 * publishes the run in a thread-local pointer, through which the native printf finds it. Compile
 * comes first, then Build, then the calls. Build also takes the String count that LeftoverStrings
 * later subtracts, so that figure means something only after the global destructors.
 */
#include "script/vm/tests/ScriptSourceRun.h"

#include <map>

#include "core/io/MemoryStream.h"
#include "core/text/StringData.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmSlots.h"

namespace {

// The run whose printf is being called; tests run one program at a time.
thread_local ScriptSourceRun* t_scriptSourceRun = nullptr;

}  // namespace

// With no run alive on the thread, the arguments are not even formatted.
void ScriptSourceRunPrintf(VmStack* stack)
{
    if (t_scriptSourceRun)
        t_scriptSourceRun->output += FormatScriptArgs(stack).text.CStr();
}

// The lambdas capture this, so the run has to stay at one address while the engine lives.
ScriptSourceRun::ScriptSourceRun(int32_t mode) : engine(new ScriptEngine(mode))
{
    engine->onError.BindLambda([this](const String& message, const SourceLocation& where) {
        messages += String::FromFormat("%s:%d:%d: %s\n", where.file.CStr(), where.line, where.column, message.CStr())
                        .CStr();
    });
    engine->onWarning.BindLambda([this](const String& message, const SourceLocation& where, int32_t number) {
        messages += String::FromFormat("%s:%d:%d: warning %d: %s\n", where.file.CStr(), where.line, where.column,
                                       number, message.CStr())
                        .CStr();
    });
    engine->RegisterNativeFunction(String("printf"), &ScriptSourceRunPrintf);
    context = engine->CreateContext(0);
    context->onVmError.BindLambda([this](const String& text) { vmErrors += std::string(text.CStr()) + "\n"; });
    t_scriptSourceRun = this;
}

// The explicit resets matter: the strings are declared after the engine and the context and would
// otherwise be destroyed first, while the delegates still append to them.
ScriptSourceRun::~ScriptSourceRun()
{
    context.Reset();
    engine.Reset();
    t_scriptSourceRun = nullptr;
}

bool ScriptSourceRun::Compile(const std::string& source, const char* unitName)
{
    MemoryStream stream = MemoryStream::FromBuffer(source.data(), int32_t(source.size()));
    return engine->CompileStream(stream, String(unitName));
}

// The blocks alive after the build, less those that only the program's
// String globals hold: the global destructor releases them.
bool ScriptSourceRun::Build(int32_t flags)
{
    const bool built = engine->Build(flags);
    const NativeRegistry& tables = engine->compiler->tables;
    std::map<uint32_t, int32_t> globalReferences;
    // A zero word is a global without a block and is skipped.
    for (int32_t offset : tables.stringGlobals)
        if (const uint32_t block = VmSlot::Read<uint32_t>(tables.globalData.items + offset))
            ++globalReferences[block];
    int32_t ownedByGlobals = 0;
    // Two globals sharing a block with a count of 2 own it together, and it is counted once; a
    // count of 3 means another holder, so it stays in the baseline.
    for (const auto& [block, references] : globalReferences)
        ownedByGlobals += VmPointer<StringData>(block)->refCount == references ? 1 : 0;
    stringsAfterBuild_ = StringLiveBlockCount() - ownedByGlobals;
    return built;
}

int32_t ScriptSourceRun::RunGlobalConstructors() { return context->RunGlobalConstructors(); }

int32_t ScriptSourceRun::Call(const char* function)
{
    return context->Call(HashedName(function, int32_t(std::char_traits<char>::length(function))));
}

int32_t ScriptSourceRun::RunGlobalDestructors() { return context->RunGlobalDestructors(); }

int32_t ScriptSourceRun::RunMainProgram()
{
    const int32_t constructed = RunGlobalConstructors();
    // main is skipped when a constructor fails, but the destructors run either way; their result
    // is returned only if everything before them halted normally.
    const int32_t ran = constructed == VmResult::Halted ? Call("main") : constructed;
    const int32_t destroyed = RunGlobalDestructors();
    return ran != VmResult::Halted ? ran : destroyed;
}

int32_t ScriptSourceRun::LeftoverStrings() const { return StringLiveBlockCount() - stringsAfterBuild_; }
