// Arbitrary bytes restored as a save stream by Runtime::LoadGameStream, in a
// Runtime whose virtual file system holds one small compiled map at a fixed
// relative path (only the mounted archive answers, so no input reads the
// disk). A restore may fail; one that succeeds must leave a game that saves
// and restores again, and the name it answers must be the saved actor's.
//
// Seeds: fuzz/seeds/SaveGameFuzz.py runs this program with
// SAVEGAME_FUZZ_WRITE_SEEDS naming a folder: it writes checkpoints of the
// map, with and without an actor, there and stops.
// fuzz-libraries: engine_host engine_runtime
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/Audio.h"
#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Game.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/tests/CheckpointTestMap.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

namespace {

constexpr int32_t kMapActors = 3;

Runtime* runtime = nullptr;

bool WriteSeed(const std::string& folder, const char* name, Engine::Actor* actor)
{
    Array<uint8_t> bytes;
    if (!runtime->SaveCheckpointBuffer(actor, bytes))
        return false;
    File file;
    return file.OpenWrite(String((folder + "/" + name).c_str()), File::ShareRead) &&
           file.WriteAll(bytes.items, bytes.count) && file.Close();
}

Engine::Actor* FirstActor()
{
    for (Core::Object* object : runtime->mapFile.mapHeap->children)
        if (object && object->IsA(Engine::Actor::StaticClass()))
            return static_cast<Engine::Actor*>(object);
    return nullptr;
}

void WriteSeedsAndStop(const char* folder)
{
    const bool written = WriteSeed(folder, "checkpoint", nullptr) &&
                         WriteSeed(folder, "checkpoint-actor", FirstActor());
    std::_Exit(written ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    Audio::Init();
    InitEngineClasses();
    // One worker, no threads: the map's jobs run when they are waited for.
    JobSystem::Global()->Start(1);
    ScriptModule::Create();
    static const std::string archive = CheckpointTestMap::Archive(CheckpointTestMap::Build(kMapActors));
    FuzzCheck(CheckpointTestMap::Mount(archive));
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);

    ScriptModule::Get()->gameObject = Ref<Core::Object>(ClassDesc::CreateInstance(Engine::Game::StaticClass()));
    runtime = Runtime::Create();
    runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
    FuzzCheck(runtime->LoadMap(String(CheckpointTestMap::kPath), false));
    if (const char* folder = std::getenv("SAVEGAME_FUZZ_WRITE_SEEDS"))
        WriteSeedsAndStop(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    String actorName;
    if (!runtime->LoadGameStream(stream, actorName))
        return 0;
    FuzzCheck(runtime->mapFile.mapHeap && runtime->mapFile.metaHeap);
    FuzzCheck(runtime->GetGame()->playing == 1);

    // What was restored saves, and that save restores with the same answer.
    Array<uint8_t> again;
    FuzzCheck(runtime->SaveCheckpointBuffer(nullptr, again));
    String secondName("not read");
    FuzzCheck(runtime->LoadCheckpointBuffer(secondName, again));
    FuzzCheck(secondName.IsEmpty());
    return 0;
}
