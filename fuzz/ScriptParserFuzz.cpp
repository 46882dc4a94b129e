// Fuzz target: the script parser on arbitrary bytes, then template
// instantiation and symbol resolution over what it parsed. The input is split at
// 0x01 bytes: the first part is the main source "fuzz/main.script", the next
// three are served as "fuzz/a.script", "fuzz/b.script" and "fuzz/c.script"
// from an archive mounted in memory, so imports are exercised too (the file
// system is consulted for archives only).
//
// Besides the sanitizers' checks it traps when the parser's live memory
// grows over a second parse of the same input: a parser and its trees must
// give back everything when they are destroyed.
// fuzz-libraries: script_compiler geom
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "script/compiler/ScriptParser.h"
#include "script/compiler/tests/ScriptArchive.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 1 << 14;
const char* const kImportNames[] = {"fuzz/a.script", "fuzz/b.script", "fuzz/c.script"};

bool StartCore()
{
    Core::Init(nullptr);
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    // Resolution on the calling thread alone: with workers, which of their job
    // queues first grow varies from run to run, and with it the coverage and
    // the live bytes the leak check compares.
    JobSystem::Global()->Start(1);
    return true;
}

void ParseEverything(const uint8_t* data, size_t size)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 1 && parts.size() < 4)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    std::vector<ScriptTest::ArchiveFile> files;
    for (size_t i = 1; i < parts.size(); ++i)
        files.emplace_back(kImportNames[i - 1], parts[i]);
    const std::string archive = ScriptTest::BuildStoredZip(files);
    const bool mounted =
        Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), String("fuzz.zip"), nullptr);
    {
        ScriptParser parser;
        parser.errorDelegate.Reset();
        parser.warningDelegate.Reset();
        MemoryStream source = MemoryStream::FromBuffer(parts[0].data(), int32_t(parts[0].size()));
        parser.AppendProgram(parser.ParseUnit(source, String("fuzz/main.script"), nullptr));
        // A second source into the same scopes, after a possibly failed first.
        MemoryStream again = MemoryStream::FromBuffer(parts[0].data(), int32_t(parts[0].size()));
        parser.AppendProgram(parser.ParseUnit(again, String("fuzz/again.script"), nullptr));
        parser.ResolveSymbols(false);
    }
    if (mounted)
        Vfs::Get()->Unmount(String("fuzz.zip"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartCore();
    if (!started || size > kMaxInput)
        return 0;
    FuzzTrapOnLeak([data, size] { ParseEverything(data, size); });
    return 0;
}
