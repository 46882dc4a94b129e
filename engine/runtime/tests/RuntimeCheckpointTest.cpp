// The save stream as written, a checkpoint restored and taken again, the
// restored actors' Loaded hooks, and checkpoints on the job system
// (also while one is still out).
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/runtime/tests/SaveGameTestSupport.h"

namespace {

// Saves checkpoints from the fixture's map, reads the stream back and restores it, checking the
// bytes, the rebuilt actors and the state of the checkpoint job. A save fills
// runtime->checkpointBuffer, directly or through runtime->checkpointJob, and LoadCheckpointBuffer
// replaces the map's actors from it, so pointers from Actors() have to be fetched again after a
// restore. The info string opens with a date and time; streams are therefore compared through
// AfterInfo, and this pattern strips that prefix where the text itself is checked.
const std::regex kInfoPrefix("^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\| ");

// A package as Package::Save writes it starts with "pkg" and 0x1A.
bool StartsPackage(const Array<uint8_t>& bytes, int32_t at)
{
    // The length test comes first, so a stream that ends early gives false instead of a read past
    // its end.
    return at + 4 <= bytes.count && bytes[at] == 'p' && bytes[at + 1] == 'k' && bytes[at + 2] == 'g' &&
           bytes[at + 3] == 0x1A;
}

}  // namespace

TEST_F(SaveGameTest, StreamHoldsTheHeaderStringsAndBothPackagesOnly)
{
    Engine::PhysActor* player = Actors()[1];
    struct Row {
        const char* what;
        Engine::Actor* actor;
        std::string infoTail;
        std::string actorName;
    };
    // With an actor, a newline follows the title; without a script class nothing comes after it.
    const Row rows[] = {
        {"no actor", nullptr, CheckpointTestMap::kTitle, ""},
        {"an actor without a script class", player, std::string(CheckpointTestMap::kTitle) + "\n",
         player->name.ToString().CStr()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Array<uint8_t> bytes = Checkpoint(row.actor);
        const SaveStreamHeader header = ReadSaveStreamHeader(bytes);
        ASSERT_TRUE(header.valid);
        std::smatch prefix;
        ASSERT_TRUE(std::regex_search(header.info, prefix, kInfoPrefix)) << header.info;
        // The match holds iterators into header.info, which has to stay alive and unchanged while
        // prefix is used.
        EXPECT_EQ(header.info.substr(size_t(prefix.length())), row.infoTail);
        EXPECT_EQ(header.mapPath, CheckpointTestMap::kPath);
        EXPECT_EQ(header.actorName, row.actorName);

        // Two packages that load, and nothing after the second.
        ASSERT_TRUE(StartsPackage(bytes, header.packagesStart));
        MemoryStream stream = MemoryStream::FromBuffer(bytes.items, bytes.count);
        ASSERT_TRUE(stream.Seek(header.packagesStart, Stream::FromStart));
        MapFile scratch;
        scratch.objectHook = runtime->mapFile.objectHook;
        // The heaps have to exist before the packages can be loaded into them, in the order of the
        // stream: map first, then meta.
        scratch.CreateObjectHeaps();
        ASSERT_TRUE(scratch.mapHeap->Load(stream));
        EXPECT_EQ(scratch.mapHeap->children.count, runtime->mapFile.mapHeap->children.count);
        // Loading the first package leaves the stream exactly at the start of the second.
        ASSERT_TRUE(StartsPackage(bytes, int32_t(stream.Tell())));
        ASSERT_TRUE(scratch.metaHeap->Load(stream));
        // Looked up after the meta package is loaded; the title checked below comes from the
        // object it finds.
        scratch.FindMapInfo();
        ASSERT_NE(scratch.mapInfo, nullptr);
        EXPECT_STREQ(scratch.mapInfo->title.CStr(), CheckpointTestMap::kTitle);
        EXPECT_EQ(stream.Tell(), int64_t(bytes.count));
    }
}

TEST_F(SaveGameTest, RestoredCheckpointSavesAgainToTheSameStream)
{
    Engine::PhysActor* player = Actors()[2];
    const Geom::Vec3 origin = player->origin;
    // A value set just for this test, so finding it again after the restore shows that it came
    // from the stream.
    player->health = 7.0f;
    const String playerName = player->name.ToString();
    ASSERT_TRUE(runtime->SaveCheckpoint(player));
    // A copy, because the later save may write to the runtime's own buffer.
    const Array<uint8_t> first = runtime->checkpointBuffer;

    // Cleared so that the 1 expected below can only have been set by the restore.
    game->playing = 0;
    runtime->fixedStepFrames = 0;
    String actorName("unchanged");
    ASSERT_TRUE(runtime->LoadCheckpointBuffer(actorName));
    EXPECT_STREQ(actorName.CStr(), playerName.CStr());
    EXPECT_EQ(game->playing, 1);
    ASSERT_NE(runtime->mapFile.mapInfo, nullptr);
    EXPECT_STREQ(runtime->mapFile.mapInfo->title.CStr(), CheckpointTestMap::kTitle);

    // The restored objects are new ones with the saved state, in the tree.
    const std::vector<Engine::PhysActor*> restored = Actors();
    // Stops the test here if actors are missing, before restored[2] is read.
    ASSERT_EQ(restored.size(), size_t(kActorCount));
    Engine::PhysActor* again = restored[2];
    EXPECT_STREQ(again->name.ToString().CStr(), playerName.CStr());
    EXPECT_EQ(again->origin, origin);
    EXPECT_EQ(again->health, 7.0f);
    for (Engine::PhysActor* actor : restored)
        EXPECT_GE(actor->treeSlot, 0);

    Array<uint8_t> second;
    ASSERT_TRUE(runtime->SaveCheckpointBuffer(again, second));
    EXPECT_EQ(AfterInfo(first), AfterInfo(second));

    // The restore armed the fixed step for two frames (the save after it again).
    runtime->fixedStepFrames = 0;
    // The step count was zeroed just before, so the two fixed frames below come from this restore
    // alone. It reads the second stream, passed in explicitly.
    ASSERT_TRUE(runtime->LoadCheckpointBuffer(actorName, second));
    for (float expected : {Runtime::kFixedStep, Runtime::kFixedStep, 0.25f}) {
        // Set anew on each pass, since AdjustFrameTime overwrites both values; the third frame
        // keeps its 0.25.
        float dt = 0.25f;
        float realDt = 0.25f;
        runtime->AdjustFrameTime(dt, realDt);
        EXPECT_EQ(dt, expected);
        EXPECT_EQ(realDt, expected);
    }
}

// The map's own objects run Loaded as the map loads, without the flag.
TEST_F(SaveGameTest, RestoredActorsRunLoadedOnceWithTheRestoringFlag)
{
    ASSERT_TRUE(runtime->SaveCheckpoint(nullptr));
    // The call list is static and outlives single loads, so it is emptied right before the one
    // being measured.
    LoadedProbeActor::loadedCalls.clear();
    String actorName;
    ASSERT_TRUE(runtime->LoadCheckpointBuffer(actorName));
    const std::vector<Engine::PhysActor*> restored = Actors();
    size_t restoringCalls = 0;
    for (const LoadedProbeActor::Call& call : LoadedProbeActor::loadedCalls)
        restoringCalls += (call.flags & Core::Object::kFlagRestoring) != 0;
    // The total matches the number of actors, so no other recorded object was given the flag; the
    // loop below shows that each actor had exactly one such call.
    EXPECT_EQ(restoringCalls, restored.size());
    for (Engine::PhysActor* actor : restored) {
        int32_t calls = 0;
        for (const LoadedProbeActor::Call& call : LoadedProbeActor::loadedCalls)
            calls += call.actor == actor && (call.flags & Core::Object::kFlagRestoring) != 0;
        EXPECT_EQ(calls, 1);
        // The flag is set during the hook and gone once the restore returns.
        EXPECT_EQ(actor->flags & Core::Object::kFlagRestoring, 0u);
    }
}

TEST_F(SaveGameTest, AsynchronousCheckpointMatchesTheSynchronousOne)
{
    JobSystem::Global()->Start(4);
    Engine::PhysActor* player = Actors()[0];
    ASSERT_TRUE(runtime->SaveCheckpoint(player));
    const Array<uint8_t> synchronous = runtime->checkpointBuffer;
    // Emptied so that the bytes compared later can only come from the asynchronous save.
    runtime->ClearCheckpoint();
    EXPECT_TRUE(runtime->checkpointBuffer.IsEmpty());

    runtime->SaveCheckpointAsync(player);
    // The pointer stays set until the wait, even if a worker has already finished the job.
    EXPECT_NE(runtime->checkpointJob, nullptr);
    runtime->WaitForCheckpointAsync();
    EXPECT_EQ(runtime->checkpointJob, nullptr);
    EXPECT_EQ(AfterInfo(runtime->checkpointBuffer), AfterInfo(synchronous));
    runtime->WaitForCheckpointAsync();   // nothing pending: nothing to do
    EXPECT_EQ(runtime->checkpointJob, nullptr);
}

TEST_F(SaveGameTest, SecondAsynchronousCheckpointWaitsForTheFirst)
{
    JobSystem::Global()->Start(4);
    // Repeated because the workers' timing differs from round to round.
    for (int32_t round = 0; round < 20; ++round) {
        runtime->SaveCheckpointAsync(Actors()[0]);
        Job* first = runtime->checkpointJob;
        ASSERT_NE(first, nullptr);
        // The second save may drop the runtime's reference to the first job; this one keeps it
        // valid for IsDone and is given back right after.
        first->AddRef();
        runtime->SaveCheckpointAsync(nullptr);
        EXPECT_TRUE(first->IsDone());   // finished before the second was queued
        first->Release();
        runtime->WaitForCheckpointAsync();
        EXPECT_EQ(runtime->checkpointJob, nullptr);

        // One whole checkpoint, the second's: it restores.
        const SaveStreamHeader header = ReadSaveStreamHeader(runtime->checkpointBuffer);
        ASSERT_TRUE(header.valid);
        // The first checkpoint named an actor and the second none, so an empty name shows whose
        // stream was kept.
        EXPECT_EQ(header.actorName, "");
        String actorName;
        ASSERT_TRUE(runtime->LoadCheckpointBuffer(actorName));
        EXPECT_EQ(Actors().size(), size_t(kActorCount));
    }
}

// A checkpoint job still out when the host takes, clears or restores the
// checkpoint is finished first: the entry's own result is what stays.
TEST_F(SaveGameTest, CheckpointEntriesFinishAnAsynchronousCheckpointFirst)
{
    JobSystem::Global()->Start(4);
    // Copied before the rows run, because the restore replaces the actor it is read from.
    const String asyncName = Actors()[0]->name.ToString();
    struct Row {
        const char* what;
        std::function<void()> entry;
        std::function<void()> check;
    };
    // The order matters: "clear" leaves the buffer empty, so "restore" can only find the actor's
    // name if the job queued for its own row was finished first.
    const Row rows[] = {
        {"save", [&] { EXPECT_TRUE(runtime->SaveCheckpoint(nullptr)); },
         [&] { EXPECT_EQ(ReadSaveStreamHeader(runtime->checkpointBuffer).actorName, ""); }},
        {"clear", [&] { runtime->ClearCheckpoint(); }, [&] { EXPECT_TRUE(runtime->checkpointBuffer.IsEmpty()); }},
        {"restore",
         [&] {
             String actorName;
             EXPECT_TRUE(runtime->LoadCheckpointBuffer(actorName));
             EXPECT_EQ(actorName, asyncName);
         },
         [&] { EXPECT_EQ(Actors().size(), size_t(kActorCount)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runtime->SaveCheckpointAsync(Actors()[0]);
        // Without a pending job the entry would have nothing to finish and the row would prove
        // nothing.
        ASSERT_NE(runtime->checkpointJob, nullptr);
        row.entry();
        EXPECT_EQ(runtime->checkpointJob, nullptr);
        // A second wait before the check, so that a job still running could not replace the
        // entry's result unnoticed.
        runtime->WaitForCheckpointAsync();
        row.check();
    }
}
