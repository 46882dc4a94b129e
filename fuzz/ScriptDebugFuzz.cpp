// Fuzz target: the script debugger's message handling, fed arbitrary message
// text against a built program with two module contexts ("main" and
// "worker1"); replies are recorded instead of sent. The input is up to eight
// messages separated by NUL bytes; an argument line "@main" or "@worker"
// stands for that context's description, so stepping and pausing commands
// reach real contexts.
//
// Besides the sanitizers' checks it traps when a reply starts with a word the
// protocol does not have, when clearing the breakpoints does not give the
// program's code back word for word, and when handling leaks memory.
//
// Seeds: fuzz/seeds/ScriptDebugFuzz/ holds one message of every command.
// fuzz-libraries: script_module
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "fuzz/FuzzSupport.h"
#include "script/module/ScriptDebugCommands.h"
#include "script/module/ScriptModule.h"

namespace {

constexpr size_t kScriptDebugFuzzMaxInput = 1 << 14;
constexpr int32_t kMaxMessages = 8;

constexpr const char* kProgram =
    "int counter;\n"
    "enum Colour { red, green }\n"
    "int helper(int x) { int y = x + 1; return y * 2; }\n"
    "void run() { int a = helper(1); counter = a; }\n"
    "class Box { int size; void Grow() { size = helper(size); } }\n";

constexpr const char* kReplyWords[] = {"file\n",         "project_folder\n", "goto_definition\n", "getcontexts\n",
                                       "internalscript\n", "disassembly\n",   "getcallstack\n",    "getfiles\n"};

class RecordedReplies final : public ScriptDebugReplies {
public:
    void ToRequester(StringView text) override { Check(text); }
    void ToAll(StringView text) override { Check(text); }

private:
    static void Check(StringView text)
    {
        bool known = false;
        for (const char* word : kReplyWords)
            known = known || text.StartsWith(StringView(word));
        FuzzCheck(known);
    }
};

struct Setup {
    ScriptModule* module = nullptr;
    std::vector<uint32_t> code;                      // the built program's words
    std::string mainDescription;
    std::string workerDescription;
};

Setup Start()
{
    Setup setup;
    Core::Init(nullptr);
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);      // query_file reads nothing from the machine
    JobSystem::Global()->Start(2);                   // main and worker1
    setup.module = ScriptModule::Create();
    setup.module->Init();
    ScriptEngine* engine = setup.module->engine.Get();
    MemoryStream source = MemoryStream::FromCString(kProgram);
    FuzzCheck(engine->CompileStream(source, String("Scripts/Fuzz.script")) &&
              engine->Build(ScriptEngine::kBuildKeepAst));
    FuzzCheck(setup.module->threadContexts.count == 2);
    setup.code.assign(engine->program.code, engine->program.code + engine->GetCodeSize());
    setup.mainDescription = setup.module->mainContext->Describe().CStr();
    setup.workerDescription = setup.module->threadContexts[1]->Describe().CStr();
    return setup;
}

std::string WithDescriptions(std::string message, const Setup& setup)
{
    const struct {
        const char* token;
        const std::string& description;
    } tokens[] = {{"@main", setup.mainDescription}, {"@worker", setup.workerDescription}};
    for (const auto& token : tokens)
        for (size_t at = message.find(token.token); at != std::string::npos; at = message.find(token.token, at + 1))
            message.replace(at, std::strlen(token.token), token.description);
    return message;
}

// Nothing runs here, so pauses and steps stay as requested: put every
// context and the code back for the next input.
void Restore(const Setup& setup)
{
    ScriptEngine* engine = setup.module->engine.Get();
    engine->ClearBreakpoints();
    FuzzCheck(std::memcmp(engine->program.code, setup.code.data(), setup.code.size() * sizeof(uint32_t)) == 0);
    for (const Ref<ScriptContext>& context : engine->GetContexts()) {
        context->stack.PauseRequest().store(0);
        context->StepRequest().store(0);
        context->StepMode().store(0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program lives for the whole run, its syntax tree in pool blocks the
    // leak checker does not scan: what the start-up allocates is not a leak.
    __lsan_disable();
    static const Setup setup = Start();
    __lsan_enable();
    if (size > kScriptDebugFuzzMaxInput)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    FuzzTrapOnLeak([&] {
        RecordedReplies replies;
        size_t start = 0;
        for (int32_t i = 0; i < kMaxMessages && start <= input.size(); ++i) {
            size_t end = input.find('\0', start);
            if (end == std::string::npos)
                end = input.size();
            const std::string message = WithDescriptions(input.substr(start, end - start), setup);
            ScriptDebugCommands::Execute(*setup.module, String(message.data(), int32_t(message.size())), replies);
            start = end + 1;
        }
        Restore(setup);
    });
    return 0;
}
