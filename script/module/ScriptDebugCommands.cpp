/*
 * Carries out one text message from a debugger client. Execute has Recognise look the message up
 * in kCommands and cut it into arguments, takes the module's engine for the commands that need it,
 * and hands everything to the handler in one Invocation. A handler given unusable numbers or an
 * unusable path returns without a reply. Handlers that pause, resume or step a script only store a
 * flag in its context; the script's own thread reads the flag in the break handler and acts on it.
 */
#include "script/module/ScriptDebugCommands.h"

#include <cstring>

#include "core/containers/Sort.h"
#include "core/io/FileSystem.h"
#include "core/io/MemoryStream.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/lex/Lexer.h"
#include "core/system/CVar.h"
#include "core/text/StringBuilder.h"
#include "core/threads/Atomic.h"
#include "script/compiler/AstNode.h"
#include "script/module/ScriptDebugServer.h"
#include "script/module/ScriptModule.h"

namespace ScriptDebugCommands {

namespace {

constexpr const char* kScriptFilePattern = "Scripts/*.script";
constexpr int32_t kBreakpointFlags = 1;

// One command being carried out. engine is null before the module's Init.
struct Invocation {
    ScriptModule& module;
    // Also null for a command whose needsEngine is false. Execute drops the other commands when
    // there is no engine, so their handlers use it unchecked.
    ScriptEngine* engine;
    const Array<String>& arguments;                  // after the word
    ScriptDebugReplies& replies;
};

// Sets a console variable to 1 through its own parser, as a config line would.
void SetVariableToOne(CVar* variable)
{
    MemoryStream text = MemoryStream::FromCString("1");
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(text, variable->GetNameString());
    variable->Parse(lexer);
}

// The first context so described, or null.
Ref<ScriptContext> FindContext(ScriptEngine& engine, const String& description)
{
    // Clients name a context by the text Describe gives, as sent by getcontexts and in the break
    // notice.
    for (const Ref<ScriptContext>& context : engine.GetContexts())
        if (context->Describe() == description)
            return context;
    return Ref<ScriptContext>();
}

// 1 asks every context to stop, 0 lets the waiting ones go: a held thread polls this word in
// WaitWhilePaused and leaves once it reads 0.
void SetEveryPause(ScriptEngine& engine, uint32_t value)
{
    for (const Ref<ScriptContext>& context : engine.GetContexts())
        context->stack.PauseRequest().store(value, std::memory_order_relaxed);
}

void AppendLine(StringBuilder& out, const String& line)
{
    out.AppendString(line);
    out.Append("\n");
}

void ReloadShaders(Invocation&)
{
    if (CVar* variable = CVar::Find(String("r_reload_shaders")))
        SetVariableToOne(variable);
}

void QueryFile(Invocation& call)
{
    const String& path = call.arguments[0];
    if (!IsProjectPath(path))
        return;
    Ref<VfsFile> file = Vfs::OpenFile(path);
    Array<uint8_t> content;
    if (!file || !file->ReadAll(content, 0, kMaxFileSize))
        return;
    StringBuilder reply("file\n");
    AppendLine(reply, path);
    reply.AppendView(StringView(reinterpret_cast<const char*>(content.items), content.count));
    call.replies.ToAll(reply.GetView());
}

void GetProjectFolder(Invocation& call)
{
    StringBuilder reply("project_folder\n");
    reply.AppendString(Path(FileSystem::GetCurrentDir()).GetString());
    call.replies.ToAll(reply.GetView());
}

void GotoDefinition(Invocation& call)
{
    int32_t column = 0;
    int32_t line = 0;
    AstNode* tree = call.engine->GetAst();
    if (!ParseNumber(call.arguments[1], column) || !ParseNumber(call.arguments[2], line) || !tree)
        return;
    const AstNode* declaration = tree->FindNodeAt(column, line, call.arguments[0]);
    if (!declaration)
        return;
    StringBuilder reply("goto_definition\n");
    AppendLine(reply, declaration->position.file);
    reply.AppendFormat("%d\n%d", int(declaration->position.line), int(declaration->position.column));
    call.replies.ToAll(reply.GetView());
}

void ReloadScripts(Invocation& call)
{
    // Looked up before anything changes: without the variable the breakpoints and pauses stay as
    // they are.
    CVar* variable = CVar::Find(String("reload_scripts"));
    if (!variable)
        return;
    AtomicIncrement(&call.module.reloadRequests);
    // Breakpoints go before the pauses: a thread let go first could run into an old breakpoint and
    // stop again.
    call.engine->ClearBreakpoints();
    SetEveryPause(*call.engine, 0);
    SetVariableToOne(variable);
}

void GetContexts(Invocation& call)
{
    StringBuilder reply("getcontexts\n");
    for (const Ref<ScriptContext>& context : call.engine->GetContexts())
        AppendLine(reply, context->Describe());
    call.replies.ToRequester(reply.GetView());
}

void GetInternalScript(Invocation& call)
{
    StringBuilder reply("internalscript\n");
    reply.AppendString(call.engine->GetPrelude());
    call.replies.ToRequester(reply.GetView());
}

void Disassemble(Invocation& call)
{
    StringBuilder reply("disassembly\n");
    const int32_t size = call.engine->GetCodeSize();
    for (int32_t index = 0; index < size; ++index)
        AppendLine(reply, call.engine->DisassembleWord(index));
    call.replies.ToRequester(reply.GetView());
}

void ToggleBreakpoint(Invocation& call)
{
    const String& file = call.arguments[0];
    int32_t line = 0;
    if (!ParseNumber(call.arguments[1], line))
        return;
    // One source line can have several line records, each with its own code index, and every one
    // gets the breakpoint. A line without records changes nothing.
    for (const VmLineRecord& record : call.engine->GetLineRecords(file, line))
        call.engine->SetBreakpoint(file, record.codeIndex, kBreakpointFlags);
}

void ContinueContext(Invocation& call)
{
    if (Ref<ScriptContext> context = FindContext(*call.engine, call.arguments[0]))
        context->stack.PauseRequest().store(0, std::memory_order_relaxed);
}

void GetCallStack(Invocation& call)
{
    // The header line goes out even when no context matches or the context is running. Stack lines
    // are added only while the pause word is set, since a running script keeps changing its stack.
    StringBuilder reply("getcallstack\n");
    Ref<ScriptContext> context = FindContext(*call.engine, call.arguments[0]);
    if (context && context->stack.PauseRequest().load(std::memory_order_relaxed) != 0)
        for (const String& line : context->GetCallStack())
            AppendLine(reply, line);
    call.replies.ToRequester(reply.GetView());
}

void BreakAll(Invocation& call) { SetEveryPause(*call.engine, 1); }

void DeleteAllBreakpoints(Invocation& call) { call.engine->ClearBreakpoints(); }

void ResumeAll(Invocation& call) { SetEveryPause(*call.engine, 0); }

void GetFiles(Invocation& call)
{
    Array<String> files;
    if (Vfs* vfs = Vfs::Get())
        vfs->FindFiles(files, String(kScriptFilePattern), false);
    StableSort(files.items, files.count, [](const String& a, const String& b) { return a < b; });
    StringBuilder reply("getfiles\n");
    for (const String& file : files)
        AppendLine(reply, file);
    call.replies.ToRequester(reply.GetView());
}

// The step kind is a template parameter, so that each instance fits the plain function pointer of
// kCommands. The request stays in the context until its thread reads it in WaitWhilePaused, which
// turns it into the step mode; one sent to a running context waits there for a pause.
template <int32_t kStep>
void Step(Invocation& call)
{
    if (Ref<ScriptContext> context = FindContext(*call.engine, call.arguments[0]))
        context->StepRequest().store(kStep, std::memory_order_relaxed);
}

struct Command {
    const char* word;
    int32_t argumentCount;                           // 0: the message is the word alone
    // Decides two things in Execute: whether the command runs under engineLock, and whether it is
    // dropped when the module has no engine.
    bool needsEngine;
    void (*run)(Invocation& call);
};

constexpr Command kCommands[] = {
    {"reload_shaders", 0, false, ReloadShaders},
    {"query_file", 1, false, QueryFile},
    {"get_project_folder", 0, false, GetProjectFolder},
    {"goto_definition", 3, true, GotoDefinition},
    {"reload_scripts", 0, true, ReloadScripts},
    {"getcontexts", 0, true, GetContexts},
    {"getinternalscript", 0, true, GetInternalScript},
    {"disassemble", 0, true, Disassemble},
    {"toggle_breakpoint", 2, true, ToggleBreakpoint},
    {"continue_context", 1, true, ContinueContext},
    {"getcallstack", 1, true, GetCallStack},
    {"break_all", 0, true, BreakAll},
    {"delete_all_breakpoints", 0, true, DeleteAllBreakpoints},
    {"resume_all", 0, true, ResumeAll},
    {"getfiles", 0, false, GetFiles},
    {"step_over", 1, true, Step<ScriptDebugServer::kStepOver>},
    {"step_into", 1, true, Step<ScriptDebugServer::kStepInto>},
    {"step_out", 1, true, Step<ScriptDebugServer::kStepOut>},
};

// The command the message names, with its arguments; null for anything else.
const Command* Recognise(const String& message, Array<String>& arguments)
{
    for (const Command& command : kCommands) {
        if (command.argumentCount == 0) {
            if (message == command.word)
                return &command;
            continue;
        }
        // The newline must follow the word directly, so a longer word with the same beginning does
        // not match. "step_over\nmain" splits into two parts and leaves one argument, "main".
        const int32_t wordLength = int32_t(std::strlen(command.word));
        if (!message.StartsWith(command.word, wordLength) || message.Length() <= wordLength ||
            message.CStr()[wordLength] != '\n')
            continue;
        Array<String> parts = message.Split('\n');
        // Empty parts are gone by now, so "toggle_breakpoint\n\n12" has one argument where two are
        // needed and is dropped. Surplus arguments are passed on and left unread by the handlers.
        if (parts.count - 1 < command.argumentCount)
            return nullptr;
        arguments.Resize(parts.count - 1);
        for (int32_t i = 1; i < parts.count; ++i)
            arguments[i - 1] = parts[i];
        return &command;
    }
    return nullptr;
}

}  // namespace

void Execute(ScriptModule& module, const String& message, ScriptDebugReplies& replies)
{
    Array<String> arguments;
    const Command* command = Recognise(message, arguments);
    if (!command)
        return;
    // Under engineLock the engine stays the module's until the command is done.
    MutexLock guard(&module.engineLock, !command->needsEngine);
    ScriptEngine* engine = command->needsEngine ? module.engine.Get() : nullptr;
    if (command->needsEngine && !engine)
        return;
    Invocation call{module, engine, arguments, replies};
    command->run(call);
}

bool ParseNumber(const String& text, int32_t& value)
{
    const char* at = text.CStr();
    const char* end = at + text.Length();
    const bool negative = at < end && *at == '-';
    if (negative)
        ++at;
    if (at == end)
        return false;
    int64_t magnitude = 0;
    for (; at < end; ++at) {
        if (*at < '0' || *at > '9')
            return false;
        magnitude = magnitude * 10 + (*at - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the text is. The
        // limit is one above INT32_MAX to let "-2147483648" through; the same digits without the
        // sign fail the later test against INT32_MAX.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX)
        return false;
    value = int32_t(result);
    return true;
}

bool IsProjectPath(const String& path)
{
    if (path.IsEmpty() || Path(path).IsAbsolute() || Path(path).GetString() != path)
        return false;
    // Split is told to keep empty parts here, so a doubled slash shows up as an empty component
    // and is refused.
    for (const String& component : path.Split('/', true))
        if (component.IsEmpty() || component == "." || component == "..")
            return false;
    return true;
}

}  // namespace ScriptDebugCommands
