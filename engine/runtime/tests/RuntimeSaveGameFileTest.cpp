// Save-game files: nothing outside a game in progress, a save written whole
// over the old one or not at all, and a file restored as the buffer is.
#include <gtest/gtest.h>

#include <string>

#include "core/tests/FullDevice.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/tests/SaveGameTestSupport.h"

namespace {

// Turns the buffer into the type that folder.Read is compared as, so whole files can be checked
// with one equality.
std::string Bytes(const Array<uint8_t>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.items), size_t(bytes.count));
}

}  // namespace

// SaveGame reports success in both cases, since having no game to save is not an error. The empty
// checkpoint buffer shows that it returns before a checkpoint is taken.
TEST_F(SaveGameTest, SaveOutsideAGameInProgressWritesNothing)
{
    TestFolder folder;
    game->playing = 0;
    EXPECT_TRUE(runtime->SaveGame(folder.Path("quick.save"), nullptr));
    EXPECT_FALSE(folder.Exists("quick.save"));
    EXPECT_TRUE(runtime->checkpointBuffer.IsEmpty());

    // The second case: no game object at all, rather than one that is not playing.
    module->gameObject = Ref<Core::Object>();
    EXPECT_TRUE(runtime->SaveGame(folder.Path("quick.save"), nullptr));
    EXPECT_FALSE(folder.Exists("quick.save"));
}

TEST_F(SaveGameTest, SaveReplacesTheOldFileWhole)
{
    TestFolder folder;
    // The old content is one repeated letter, and the whole file is compared below, so any part of
    // it left behind would show.
    folder.Write("saves/quick.save", std::string(100000, 'o'));
    ASSERT_TRUE(runtime->SaveGame(folder.Path("saves/quick.save"), Actors()[1]));
    EXPECT_EQ(folder.Read("saves/quick.save"), Bytes(runtime->checkpointBuffer));
    EXPECT_FALSE(folder.Exists("saves/quick.save_#temp_0"));
}

TEST_F(SaveGameTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    TestFolder folder;
    const std::string old(5000, 'o');
    folder.Write("quick.save", old);
    {
        // The block limits the full device to this one save; the checks after it and the save to a
        // missing folder run without it.
        FullDevice full(64);
        EXPECT_FALSE(runtime->SaveGame(folder.Path("quick.save"), nullptr));
    }
    EXPECT_EQ(folder.Read("quick.save"), old);
    // Looks for the marker in every file name instead of testing for number 0 alone, so a
    // temporary file with another number is found too.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
        EXPECT_EQ(entry.path().filename().string().find("_#temp_"), std::string::npos) << entry.path();

    // A folder that does not exist: nothing can be written there.
    EXPECT_FALSE(runtime->SaveGame(folder.Path("missing/quick.save"), nullptr));
    // The save does not create the missing parent folder either.
    EXPECT_FALSE(folder.Exists("missing"));
}

TEST_F(SaveGameTest, SaveFileRestoresAsTheBufferDoes)
{
    TestFolder folder;
    String actorName("kept");
    EXPECT_FALSE(runtime->LoadGame(folder.Path("none.save"), actorName));
    EXPECT_STREQ(actorName.CStr(), "kept");
    EXPECT_EQ(Actors().size(), size_t(kActorCount));

    Engine::PhysActor* player = Actors()[3];
    player->health = 3.0f;
    // Copied as text before the load, because the restore replaces the actors and the player
    // pointer must not be used after it.
    const String playerName = player->name.ToString();
    ASSERT_TRUE(runtime->SaveGame(folder.Path("save0.save"), player));
    const Array<uint8_t> saved = runtime->checkpointBuffer;

    // Cleared after the save, so the 1 expected below must come from the file.
    game->playing = 0;
    ASSERT_TRUE(runtime->LoadGame(folder.Path("save0.save"), actorName));
    EXPECT_STREQ(actorName.CStr(), playerName.CStr());
    EXPECT_EQ(game->playing, 1);
    Array<uint8_t> fromFile;
    // The state after the file restore has to be saved before the next load replaces it. The two
    // resaved streams are then compared without their info strings.
    ASSERT_TRUE(runtime->SaveCheckpointBuffer(nullptr, fromFile));

    ASSERT_TRUE(runtime->LoadCheckpointBuffer(actorName, saved));
    Array<uint8_t> fromBuffer;
    ASSERT_TRUE(runtime->SaveCheckpointBuffer(nullptr, fromBuffer));
    EXPECT_EQ(AfterInfo(fromFile), AfterInfo(fromBuffer));
    // Checked by itself, because the two streams would also match if both restores lost the
    // health.
    EXPECT_EQ(Actors()[3]->health, 3.0f);
}
