// The game object: the save-slot scan, the slot names handed to the
// runtime, the configuration save, the canvas and the natives' slots.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/tests/LogLineRecorder.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Game.h"
#include "engine/objects/GameNatives.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

// Named, not anonymous: the fixture holds one, and the tests are built as one unit.
namespace GameTestDoubles {

// The save and load requests the game hands on.
class SlotWorld : public Engine::ActorWorld {
public:
    // Both requests are only recorded, so a test can hand on a slot that has no save file behind
    // it.
    void LoadGame(const String& slot) override { loads.emplace_back(slot.CStr()); }
    void SaveGame(const String& slot) override { saves.emplace_back(slot.CStr()); }

    std::vector<std::string> loads;
    std::vector<std::string> saves;
};

}  // namespace GameTestDoubles

namespace {

// Counts the engine reactions a dispatcher reaches.
class CountingGame : public Engine::Game {
public:
    // The pointer is stored and compared but not read through, which lets the tests pass made-up
    // events.
    void OnInputEvent(GameInputEvent* event) override { events.push_back(event); }
    void RenderOverlay() override { ++overlays; }
    void OpenMenu() override { ++menus; }

    std::vector<GameInputEvent*> events;
    int overlays = 0;
    int menus = 0;
};

// Copies the strings into standard ones, so a whole list can be compared in one expectation and
// printed when it differs.
std::vector<std::string> Texts(const Array<String>& strings)
{
    std::vector<std::string> texts;
    for (const String& s : strings)
        texts.emplace_back(s.CStr());
    return texts;
}

}  // namespace

class GameTest : public ActorPackageTest {
protected:
    // Points the user folder at an empty directory of the test's own and makes the fixture's world
    // the current one before the game is created. Whether AppPaths was already running is noted
    // before Init, because afterwards the two cases look the same and TearDown has to treat them
    // differently.
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        Log::Get()->AddCallback(logCallback);
        hadPaths_ = AppPaths::Get() != nullptr;
        AppPaths::Init();
        oldUserFolder_ = AppPaths::GetUserFolder();
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name keeps the folders of different tests apart. Removing the folder first
        // clears what an interrupted run may have left, which the slot scan would otherwise list.
        folder = std::filesystem::temp_directory_path() / (std::string("game_test_") + test->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "saves");
        AppPaths::SetUserFolder(folder.string().c_str());
        Engine::ActorWorld::SetCurrent(&world);
        game = Make<Engine::Game>("Engine::Game");
    }
    // The world is a member of the fixture, so it must stop being the current one before the
    // fixture is destroyed. The same holds for the log callback, which points at the member log
    // and is removed while Core still runs.
    void TearDown() override
    {
        Engine::ActorWorld::SetCurrent(nullptr);
        std::filesystem::remove_all(folder);
        // If AppPaths was running before the test, its old folder is put back; otherwise the test
        // started it and shuts it down.
        if (hadPaths_)
            AppPaths::SetUserFolder(oldUserFolder_);
        else
            AppPaths::Shutdown();
        Log::Get()->RemoveCallback(logCallback);
        ActorPackageTest::TearDown();
    }

    // A save file: its info text as a length-prefixed string, then more bytes.
    void WriteSave(const char* slot, const std::string& info, int32_t statedLength = -1)
    {
        std::ofstream out(folder / "saves" / (std::string(slot) + ".save"), std::ios::binary);
        // A negative statedLength means the true size of the info. This helper therefore cannot
        // write a negative length; the ReadSaveInfo test builds its own bytes for that case.
        const int32_t length = statedLength >= 0 ? statedLength : int32_t(info.size());
        // The length goes out as four raw bytes in the machine's own byte order, and the text
        // follows without a terminator. Only the length tells where the info ends and the level
        // data begins.
        out.write(reinterpret_cast<const char*>(&length), 4);
        out << info << "level data";
    }
    std::string SavePath(const char* slot, const char* extension)
    {
        return (folder / "saves" / (std::string(slot) + extension)).string();
    }

    std::filesystem::path folder;
    GameTestDoubles::SlotWorld world;
    Engine::Game* game = nullptr;
    LogLineRecorder log;
    LogCallback logCallback = LogCallback::FromMethod(&log, &LogLineRecorder::Record);

private:
    bool hadPaths_ = false;
    String oldUserFolder_;
};

TEST_F(GameTest, AnEmptySavesFolderListsTwelveEmptySlots)
{
    Array<String> names, infos, savePaths, thumbnails;
    // The leftover entry shows that the scan replaces the contents of its arrays: appending would
    // give 13 names instead of 12.
    names.Add(String("stale"));
    Engine::Game::ScanSaves(names, infos, savePaths, thumbnails);
    ASSERT_EQ(names.count, 12);
    ASSERT_EQ(infos.count, 12);
    ASSERT_EQ(savePaths.count, 12);
    ASSERT_EQ(thumbnails.count, 12);
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Slots 0 and 1 are the quick saves and carry the "(quick)" suffix even when empty.
        EXPECT_STREQ(names[i].CStr(), i < 2 ? "--- Empty --- (quick)" : "--- Empty ---");
        EXPECT_TRUE(infos[i].IsEmpty());
        // The save path is filled in for a slot without a file, whereas a thumbnail path is given
        // only when the thumbnail exists.
        EXPECT_EQ(std::string(savePaths[i].CStr()), SavePath(Engine::Game::kSaveSlots[i], ".save"));
        EXPECT_TRUE(thumbnails[i].IsEmpty());
    }
    // Spelled-out names at both ends pin the slot order independently of kSaveSlots: quick and
    // quick_previous first, then save0 to save9 at indices 2 to 11.
    EXPECT_STREQ(savePaths[1].CStr(), SavePath("quick_previous", ".save").c_str());
    EXPECT_STREQ(savePaths[11].CStr(), SavePath("save9", ".save").c_str());
}

TEST_F(GameTest, SavesGiveTheirFirstTwoLinesAndOnlyWholeInfoTextsCount)
{
    // Covers a quick save with a surplus third line, a full save, a save with one line and a save
    // whose length is wrong. They land at indices 0, 5, 2 and 3, since saveN sits at index N + 2.
    WriteSave("quick", "Level 3\n12 minutes\nignored");
    WriteSave("save3", "Level 3\n12 minutes");
    WriteSave("save0", "One line only");
    WriteSave("save1", "Level 9\nlong", 100000);                  // the length runs past the file
    // Only save3 gets a thumbnail. The quick save has none, so its thumbnail entry must stay empty
    // although the save itself is listed.
    std::ofstream(SavePath("save3", ".thumbnail"), std::ios::binary) << "png";

    Array<String> names, infos, savePaths, thumbnails;
    Engine::Game::ScanSaves(names, infos, savePaths, thumbnails);
    ASSERT_EQ(names.count, 12);
    const std::vector<std::string> expectedNames = {
        "Level 3 (quick)", "--- Empty --- (quick)", "--- Empty ---", "--- Empty ---", "--- Empty ---", "Level 3",
        "--- Empty ---",   "--- Empty ---",         "--- Empty ---", "--- Empty ---", "--- Empty ---", "--- Empty ---"};
    EXPECT_EQ(Texts(names), expectedNames);
    EXPECT_STREQ(infos[0].CStr(), "12 minutes");
    EXPECT_STREQ(infos[5].CStr(), "12 minutes");
    // save0 has a single line and save1 a length beyond its file, so both count as empty slots:
    // neither the name nor the info is taken over in part.
    EXPECT_TRUE(infos[2].IsEmpty());
    EXPECT_TRUE(infos[3].IsEmpty());
    EXPECT_STREQ(thumbnails[5].CStr(), SavePath("save3", ".thumbnail").c_str());
    EXPECT_TRUE(thumbnails[0].IsEmpty());
}

TEST(GameSaveInfoTest, TheLabelAndDetailAreTheFirstTwoLinesOfTheInfoText)
{
    struct Row {
        std::string info;
        // Optional rather than a marker value, because 0 and -5 are themselves lengths under test.
        std::optional<int32_t> statedLength;         // none: the info's own length
        const char* label;
        const char* detail;
    };
    // An expected "before" means the call left that string alone. The label and the detail are set
    // together or not at all: "One line only" does not even change the label. A stated length of 7
    // covers just "Level 3", so that row fails in the same way.
    const Row rows[] = {
        {"Level 3\n12 minutes\nignored", std::nullopt, "Level 3", "12 minutes"},
        {"\n\nLevel 1\n\n5 minutes\n", std::nullopt, "Level 1", "5 minutes"},  // empty lines are no lines
        {"One line only", std::nullopt, "before", "before"},
        {std::string("Level 2\0\n4 minutes", 17), std::nullopt, "before", "before"},  // the text ends at a NUL
        {"Level 3\n12 minutes", 0, "before", "before"},
        {"Level 3\n12 minutes", 7, "before", "before"},   // the length cuts the second line off
        {"Level 3\n12 minutes", 100000, "before", "before"},
        {"Level 3\n12 minutes", -5, "before", "before"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.info);
        const int32_t length = row.statedLength.value_or(int32_t(row.info.size()));
        std::string bytes(reinterpret_cast<const char*>(&length), 4);
        // The trailing bytes make the stated length matter: a reader that ignored it would run on
        // into "level data".
        bytes += row.info + "level data";
        MemoryStream save = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        // Both strings start with a known text, so an untouched output can be told from one that
        // was set to empty.
        String label("before");
        String detail("before");
        Engine::Game::ReadSaveInfo(save, label, detail);
        EXPECT_STREQ(label.CStr(), row.label);
        EXPECT_STREQ(detail.CStr(), row.detail);
    }
}

TEST_F(GameTest, SlotNamesThatLeaveTheSavesFolderAreRefused)
{
    struct Row {
        const char* slot;
        bool valid;
    };
    // Refused are both kinds of slash, the colon, ".." and a control character such as the tab.
    // Underscores and blanks inside a name are allowed.
    const Row rows[] = {
        {"save3", true},  {"quick_previous", true}, {"my save", true}, {"../x", false}, {"a/b", false},
        {"a\\b", false},  {"c:x", false},           {"..", false},     {"a\tb", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slot);
        // The world and the log live for the whole test, so each row starts by emptying them;
        // otherwise the counts would include the rows before.
        world.saves.clear();
        world.loads.clear();
        log.lines.clear();
        Engine::Game::SaveGameFile(String(row.slot));
        Engine::Game::LoadGameFile(String(row.slot));
        const std::vector<std::string> handed = row.valid ? std::vector<std::string>{row.slot}
                                                          : std::vector<std::string>{};
        EXPECT_EQ(world.saves, handed);
        EXPECT_EQ(world.loads, handed);
        const std::string refusal = std::string("invalid save slot name: ") + row.slot;
        // A refused name is logged twice, once by the save and once by the load, and reaches the
        // world in neither case.
        EXPECT_EQ(log.Count(refusal.c_str()), row.valid ? 0 : 2);
    }
}

TEST_F(GameTest, AFailedConfigurationSaveIsLogged)
{
    game->SaveConfig();
    EXPECT_EQ(log.Count("Failed to save user configuration"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "user.cfg"));

    // Neither of these two directories exists and the save does not create them, so the file
    // cannot be written. The count of 1 shows that the earlier successful save logged nothing.
    AppPaths::SetUserFolder((folder / "missing" / "deeper").string().c_str());
    game->SaveConfig();
    EXPECT_EQ(log.Count("Failed to save user configuration"), 1);
}

TEST_F(GameTest, WithoutAScriptClassTheEngineReactionsRun)
{
    // Built directly instead of by a script program, so the object has no script class and the
    // dispatchers fall back to the virtual engine methods.
    CountingGame counting;
    // The address merely serves as a recognisable non-null pointer. Nothing reads an event through
    // it.
    GameInputEvent* const event = reinterpret_cast<GameInputEvent*>(&counting);
    counting.CallOnInputEvent(event);
    counting.CallRenderOverlay();
    counting.CallOpenMenu();
    // The second call gives the menu a count different from the overlay's, so a mix-up of the two
    // would show.
    counting.CallOpenMenu();
    EXPECT_EQ(counting.events, std::vector<GameInputEvent*>{event});
    EXPECT_EQ(counting.overlays, 1);
    EXPECT_EQ(counting.menus, 2);

    // The plain game does nothing with them.
    game->CallOnInputEvent(event);
    game->CallRenderOverlay();
    game->CallOpenMenu();
    EXPECT_TRUE(log.lines.empty());
}

// The natives named after the reactions run the most derived engine body.
TEST_F(GameTest, TheReactionNativesRunTheMostDerivedEngineBody)
{
    using namespace Engine::GameNative;
    CountingGame counting;
    GameInputEvent* const event = reinterpret_cast<GameInputEvent*>(&counting);
    // A hand-made method call: the object goes into thisObject, the argument is pushed first and a
    // filler word then takes slot 0. The same frame serves all three natives, as the other two
    // take no arguments.
    VmStack stack(16);
    stack.thisObject = &counting;
    stack.Push(VmAddress(event));                    // slot 1, the argument
    stack.Push(0u);
    OnInputEvent(&stack);
    RenderOverlay(&stack);
    OpenMenu(&stack);
    EXPECT_EQ(counting.events, std::vector<GameInputEvent*>{event});
    EXPECT_EQ(counting.overlays, 1);
    EXPECT_EQ(counting.menus, 1);
}

TEST_F(GameTest, InitMakesANewCanvasAndReleasesTheOldOne)
{
    EXPECT_FALSE(game->canvas);
    // Init only stores the program pointer, so any address will do for checking that it arrives in
    // the canvas.
    auto* const program = reinterpret_cast<RenderProgram*>(&world);
    game->Init(nullptr, nullptr, program);
    ASSERT_TRUE(game->canvas);
    Engine::Render2D* const first = game->canvas.Get();
    EXPECT_EQ(first->program, program);
    // The test's own reference keeps the first canvas alive through the second Init. Without it
    // the object would be gone by then, and neither its address nor its count could be examined.
    first->AddRef();
    EXPECT_EQ(Core::Object::StrongCount(first), 2);
    game->Init(nullptr, nullptr, nullptr);
    EXPECT_NE(game->canvas.Get(), first);
    // Of the two references, the game's and the test's, only the test's is left, which proves that
    // the game let go of the old canvas.
    EXPECT_EQ(Core::Object::StrongCount(first), 1);
    first->Release();
}

// Method natives read from slot 1 and write their result after the arguments.
TEST_F(GameTest, TheNativesReadTheirSlotsAndWriteTheirResults)
{
    using namespace Engine::GameNative;
    VmStack stack(64);
    stack.thisObject = game;
    // Remembers the top of the empty stack. Assigning it back to sp drops a whole frame at once,
    // but releases nothing the slots may own.
    uint32_t* const empty = stack.sp;

    game->SetGamepadConnected(1);
    // One word for slot 0 and one for the result, which lands in slot 1 because there are no
    // arguments.
    stack.PushZeros(2);
    IsGamepadConnected(&stack);
    EXPECT_EQ(*stack.At(1), 1u);
    stack.sp = empty;

    // The canvas result keeps one strong reference, released for null.
    game->Init(nullptr, nullptr, nullptr);
    Engine::Render2D* const canvas = game->canvas.Get();
    // The result slot must start as null, because GetCanvas releases whatever the slot held before
    // it stores the new canvas.
    stack.PushZeros(2);
    GetCanvas(&stack);
    EXPECT_EQ(*stack.At(1), VmAddress(canvas));
    // One reference belongs to the game, the other to the result slot.
    EXPECT_EQ(Core::Object::StrongCount(canvas), 2);
    // The slot still holds the canvas from the first call. The native takes a new reference and
    // releases the old one, so the count stays at 2 instead of rising to 3.
    GetCanvas(&stack);
    EXPECT_EQ(Core::Object::StrongCount(canvas), 2);
    // Dropping the game's reference leaves the slot's as the only one, and the AddRef below makes
    // it 2 again. GetCanvas then writes null and releases the slot's, which leaves the test's
    // single reference.
    game->canvas = Ref<Engine::Render2D>();
    canvas->AddRef();
    GetCanvas(&stack);
    EXPECT_EQ(*stack.At(1), 0u);
    EXPECT_EQ(Core::Object::StrongCount(canvas), 1);
    canvas->Release();
    stack.sp = empty;

    Array<String> names, infos, savePaths, thumbnails;
    // Pushed last parameter first, so that names ends up in slot 1 and thumbnails in slot 4 once
    // the filler word takes slot 0.
    for (Array<String>* array : {&thumbnails, &savePaths, &infos, &names})
        stack.Push(VmAddress(array));
    stack.Push(0u);
    ScanSaves(&stack);
    EXPECT_EQ(names.count, 12);
    EXPECT_STREQ(names[0].CStr(), "--- Empty --- (quick)");
    EXPECT_EQ(thumbnails.count, 12);
    stack.sp = empty;

    // The stack owns this string. Both natives read it in place and leave it alive, so it is
    // destroyed by hand before sp is reset, which would otherwise leak it.
    stack.PushString(String("save3"));
    stack.Push(0u);
    SaveGameFile(&stack);
    LoadGameFile(&stack);
    EXPECT_EQ(world.saves, std::vector<std::string>{"save3"});
    EXPECT_EQ(world.loads, std::vector<std::string>{"save3"});
    stack.DestroyStringAt(1);
    stack.sp = empty;

    // Slot 1 holds a null event, which the plain game's reaction ignores.
    stack.Push(0u);
    stack.Push(0u);
    OnInputEvent(&stack);
    RenderOverlay(&stack);
    OpenMenu(&stack);
    SaveConfig(&stack);
    EXPECT_TRUE(std::filesystem::exists(folder / "user.cfg"));
    stack.sp = empty;
}

TEST_F(GameTest, TheTableNamesEveryNative)
{
    std::vector<std::string> names;
    for (const Engine::GameNative::Entry& entry : Engine::GameNative::Table()) {
        names.emplace_back(entry.name);
        EXPECT_NE(entry.function, nullptr);
    }
    // The comparison covers the order as well as the names, so a native added to or moved in the
    // table must be changed here too.
    const std::vector<std::string> expected = {
        "Engine::Game::IsGamepadConnected", "Engine::Game::ScanSaves", "Engine::Game::LoadGameFile",
        "Engine::Game::SaveGameFile",       "Engine::Game::SaveConfig", "Engine::Game::GetCanvas",
        "Engine::Game::OnInputEvent",       "Engine::Game::RenderOverlay", "Engine::Game::OpenMenu"};
    EXPECT_EQ(names, expected);
}
