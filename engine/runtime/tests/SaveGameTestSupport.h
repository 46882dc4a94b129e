#pragma once
// What the checkpoint and save-game tests share: a Runtime with a game
// object and the checkpoint map loaded from its relative content path, a
// physics actor class that notes its Loaded calls, and the save stream's
// header read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/tests/CheckpointTestMap.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

// A physics actor that notes each Loaded call with the flags it saw. A
// physics actor draws a new think phase in every Loaded; this one keeps the
// saved phase when restored, so that a restored game saves to the same bytes.
class LoadedProbeActor : public Engine::PhysActor {
public:
    struct Call {
        const LoadedProbeActor* actor;
        uint32_t flags;
    };
    static inline ClassDesc* staticClass = nullptr;
    static inline std::vector<Call> loadedCalls;

    void Loaded() override
    {
        loadedCalls.push_back({this, flags});
        const float savedPhase = toThink;
        Engine::PhysActor::Loaded();
        if (flags & kFlagRestoring)
            toThink = savedPhase;
    }
};

// The three header strings of a save stream and where the packages start.
struct SaveStreamHeader {
    std::string info;
    std::string mapPath;
    std::string actorName;
    int32_t infoEnd = 0;                             // offset of the map path's length
    int32_t packagesStart = 0;
    bool valid = false;
};

inline SaveStreamHeader ReadSaveStreamHeader(const Array<uint8_t>& bytes)
{
    SaveStreamHeader header;
    MemoryStream stream = MemoryStream::FromBuffer(bytes.items, bytes.count);
    String info;
    String mapPath;
    String actorName;
    if (!info.Read(stream))
        return header;
    header.infoEnd = int32_t(stream.Tell());
    if (!mapPath.Read(stream) || !actorName.Read(stream))
        return header;
    header.info = info.CStr();
    header.mapPath = mapPath.CStr();
    header.actorName = actorName.CStr();
    header.packagesStart = int32_t(stream.Tell());
    header.valid = true;
    return header;
}

// The stream from the end of its info text on: what two checkpoints of the
// same state share.
inline std::vector<uint8_t> AfterInfo(const Array<uint8_t>& bytes)
{
    const int32_t start = ReadSaveStreamHeader(bytes).infoEnd;
    return std::vector<uint8_t>(bytes.begin() + start, bytes.end());
}

class SaveGameTest : public RuntimeTest {
protected:
    static constexpr int32_t kActorCount = 4;

    void SetUp() override
    {
        RuntimeTest::SetUp();
        Engine::RegisterEngineClass<LoadedProbeActor>(true, "Engine::LoadedProbeActor",
                                                      Engine::PhysActor::StaticClass(), 0, nullptr);
        LoadedProbeActor::loadedCalls.clear();
        archive_ = CheckpointTestMap::Archive(CheckpointTestMap::Build(kActorCount, "Engine::LoadedProbeActor"));
        ASSERT_TRUE(CheckpointTestMap::Mount(archive_));
        Vfs::Get()->SetMode(Vfs::ModeArchivesFirst);   // the content, whatever the current folder holds
        InitRuntime();
        game = MakeGame();
        runtime->onMapLoadBegin.BindLambda([this](String&) { ++mapLoadsBegun; });
        ASSERT_TRUE(runtime->LoadMap(String(CheckpointTestMap::kPath), false));
        ASSERT_EQ(Actors().size(), size_t(kActorCount));
        mapLoadsBegun = 0;
    }
    void TearDown() override
    {
        Runtime::Destroy();
        Engine::RegisterEngineClass<LoadedProbeActor>(false, "", nullptr, 0, nullptr);
        // The file system may outlive the test: the archive's bytes do not.
        Vfs::Get()->Unmount(String(CheckpointTestMap::kArchiveName));
        Vfs::Get()->SetMode(Vfs::ModeDiskFirst);
        RuntimeTest::TearDown();
    }

    // The map heap's physics actors, in heap order.
    std::vector<Engine::PhysActor*> Actors() const
    {
        std::vector<Engine::PhysActor*> actors;
        if (runtime->mapFile.mapHeap)
            for (Core::Object* object : runtime->mapFile.mapHeap->children)
                if (Engine::PhysActor* actor = Engine::PhysActor::FromObject(object))
                    actors.push_back(actor);
        return actors;
    }
    bool HeapsEmpty() const
    {
        const MapFile& map = runtime->mapFile;
        return map.mapHeap && map.metaHeap && map.mapHeap->children.IsEmpty() && map.metaHeap->children.IsEmpty() &&
               map.mapInfo == nullptr;
    }
    Array<uint8_t> Checkpoint(Engine::Actor* actor)
    {
        Array<uint8_t> bytes;
        EXPECT_TRUE(runtime->SaveCheckpointBuffer(actor, bytes));
        return bytes;
    }

    InputProbeGame* game = nullptr;
    int32_t mapLoadsBegun = 0;

private:
    std::string archive_;
};
