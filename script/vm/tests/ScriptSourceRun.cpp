#include "script/vm/tests/ScriptSourceRun.h"

#include "core/io/MemoryStream.h"
#include "core/text/StringData.h"
#include "script/vm/ScriptFormat.h"

namespace {

// The run whose printf is being called; tests run one program at a time.
thread_local ScriptSourceRun* t_scriptSourceRun = nullptr;

}  // namespace

void ScriptSourceRunPrintf(VmStack* stack)
{
    if (t_scriptSourceRun)
        t_scriptSourceRun->output += FormatScriptArgs(stack).text.CStr();
}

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

// Blocks that only string globals written at compile time hold: the
// program's own data, which its global destructor releases.
int32_t ScriptSourceRun::CompileTimeStringBlocks() const
{
    NativeRegistry& tables = engine->compiler->tables;
    const auto global = [&tables](int32_t i) -> const String& {
        return *reinterpret_cast<const String*>(tables.GlobalBase() + tables.stringGlobals[i]);
    };
    int32_t blocks = 0;
    for (int32_t i = 0; i < tables.stringGlobals.count; ++i) {
        const String& text = global(i);
        if (text.RefCount() == 0)
            continue;
        int32_t handles = 0;
        bool counted = false;                   // an earlier global shares the block
        for (int32_t j = 0; j < tables.stringGlobals.count; ++j) {
            if (global(j).RefCount() > 0 && global(j).CStr() == text.CStr()) {
                ++handles;
                counted = counted || j < i;
            }
        }
        if (!counted && text.RefCount() == handles)
            ++blocks;
    }
    return blocks;
}

bool ScriptSourceRun::Build(int32_t flags)
{
    const bool built = engine->Build(flags);
    stringsAfterBuild_ = StringLiveBlockCount() - (built ? CompileTimeStringBlocks() : 0);
    return built;
}

int32_t ScriptSourceRun::RunGlobalConstructors() { return context->RunGlobalConstructors(); }

int32_t ScriptSourceRun::Call(const char* function)
{
    return context->Call(HashedName(function, int32_t(std::char_traits<char>::length(function))));
}

int32_t ScriptSourceRun::RunGlobalDestructors() { return context->RunGlobalDestructors(); }

int32_t ScriptSourceRun::LeftoverStrings() const { return StringLiveBlockCount() - stringsAfterBuild_; }
