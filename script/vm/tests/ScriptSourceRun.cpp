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

bool ScriptSourceRun::Build(int32_t flags)
{
    const bool built = engine->Build(flags);
    stringsAfterBuild_ = StringLiveBlockCount();
    return built;
}

int32_t ScriptSourceRun::RunGlobalConstructors() { return context->RunGlobalConstructors(); }

int32_t ScriptSourceRun::Call(const char* function)
{
    return context->Call(HashedName(function, int32_t(std::char_traits<char>::length(function))));
}

int32_t ScriptSourceRun::RunGlobalDestructors() { return context->RunGlobalDestructors(); }

int32_t ScriptSourceRun::LeftoverStrings() const { return StringLiveBlockCount() - stringsAfterBuild_; }
