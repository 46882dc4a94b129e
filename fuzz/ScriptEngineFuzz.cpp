// Fuzz target: a script engine in mode 2 compiling arbitrary bytes after its
// prelude and building them: parsing, resolution and every code-generation
// pass over what parsed, and the program view published after a build. What
// builds in mode 1 is built in mode 0 as well, which translates it to
// machine code. The program is never run (arbitrary code may loop forever).
//
// Besides the sanitizers' checks it traps when live memory grows over a
// second engine built from the same input: an engine must give back
// everything when it is destroyed.
// fuzz-libraries: script_vm script_compiler geom
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "script/vm/ScriptEngine.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kScriptEngineFuzzMaxInput = 1 << 14;

bool StartScriptEngineFuzzCore()
{
    Core::Init(nullptr);
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);   // imports find nothing on disk
    JobSystem::Global()->Start(1);                 // resolution on this thread: repeatable coverage
    return true;
}

bool BuildScriptEngine(int32_t mode, const uint8_t* data, size_t size)
{
    Ref<ScriptEngine> engine(new ScriptEngine(mode));
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    return engine->CompileStream(source, String("fuzz.script")) && engine->Build(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartScriptEngineFuzzCore();
    if (!started || size > kScriptEngineFuzzMaxInput)
        return 0;
    FuzzTrapOnLeak([data, size] {
        BuildScriptEngine(ScriptEngine::kModeDebug, data, size);
        if (BuildScriptEngine(ScriptEngine::kModeRelease, data, size))
            BuildScriptEngine(ScriptEngine::kModeJit, data, size);
    });
    return 0;
}
