// The console's line editor: tab completion, reading and setting variables,
// the built-in commands, and the keys that move the caret.
#include "app/render/CommandBufferLayouts.h"
#include "app/render/RenderResourceManager.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/CVarTable.h"
#include "core/text/NameTable.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "engine/runtime/tests/ConsoleTestSupport.h"

namespace {

// The class the spawn command looks for by the name "Player".
class PlayerProbe : public Engine::PhysActor {
public:
    // Null until the class is registered; TearDown reads it to tell whether there is a
    // registration to undo.
    static inline ClassDesc* staticClass = nullptr;
};

class ConsoleEditorTest : public ConsoleTest {
protected:
    // Undoes in reverse what the tests set up: variables, then the map's objects, then the class,
    // then the base fixture.
    void TearDown() override
    {
        // The variables are globals that outlive a test, so a value set here would leak into the
        // next one.
        CVars::r_nav.value = CVars::r_nav.GetDefault();
        CVars::r_foliage_range.value = CVars::r_foliage_range.GetDefault();
        Runtime::Destroy();                          // the map's objects before their classes
        // Only a test that called AddPlayer has registered the class; for the others the pointer
        // is still null and there is nothing to undo.
        if (PlayerProbe::staticClass)
            Engine::RegisterEngineClass<PlayerProbe>(false, "", nullptr, 0, nullptr);
        ConsoleTest::TearDown();
    }
    // Registers the class before making an object of it. The caller must have run InitRuntime and
    // MakeMapInPlace, since the player goes into the current map.
    PlayerProbe* AddPlayer()
    {
        Engine::RegisterEngineClass<PlayerProbe>(true, "Player", Engine::PhysActor::StaticClass(), 0, nullptr);
        return AddToMap<PlayerProbe>();
    }
};

TEST_F(ConsoleEditorTest, TabListsSeveralCandidatesSortedAndCompletesOne)
{
    // The text is both a complete name and the start of a longer one. Tab still lists both, each
    // indented by four spaces, and leaves the line as typed.
    Type("r_nav");
    console->OnChar(9);
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"    r_nav", "    r_navmesh"}));
    EXPECT_STREQ(console->line.CStr(), "r_nav");

    // Empties the line so the next text starts fresh. It also prints nothing, or the check for an
    // empty scroll-back below would fail.
    console->SubmitLine(false);
    Type("r_navm");
    console->OnChar(9);
    EXPECT_STREQ(console->line.CStr(), "r_navmesh");
    // The caret follows the completed text: "r_navmesh" has 9 characters.
    EXPECT_EQ(console->caret, 9);
    EXPECT_TRUE(Lines().empty());

    // A hidden variable is no candidate; nothing matches: nothing happens.
    console->SubmitLine(false);
    // This is the start of r_no_spec_buffer, which Tab neither completes nor lists. The "zz" typed
    // next lands right behind it, which shows that Tab itself added no character.
    Type("r_no_spec");
    console->OnChar(9);
    Type("zz");
    console->OnChar(9);
    EXPECT_STREQ(console->line.CStr(), "r_no_speczz");
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ConsoleEditorTest, SubmittedLinesReadAndSetVariables)
{
    // One submitted line, the lines it must print, and the value r_nav must hold afterwards,
    // counted from 0 before the submit.
    struct Case {
        const char* submitted;
        std::vector<std::string> printed;
        int32_t rNavAfter;
    };
    // A bare name prints value and default, while a successful set prints nothing, with a space,
    // "=" or " = " between name and value. A hidden variable gets the same answer as an unknown
    // one. "spawn" without an argument is no command and falls through to the variable lookup, and
    // the message for "no_such_thing 3" quotes the name without its argument.
    const Case cases[] = {
        {"r_nav", {"r_nav = 0, default 0"}, 0},
        {"r_nav 1", {}, 1},
        {"r_nav=1", {}, 1},
        {"r_nav = 2", {}, 2},
        {"r_no_spec_buffer", {"Unknown variable: `r_no_spec_buffer'"}, 0},
        {"r_foliage_range x", {"failed to parse `r_foliage_range x'"}, 0},
        {"spawn", {"Unknown variable: `spawn'"}, 0},
        {"no_such_thing 3", {"Unknown variable: `no_such_thing'"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submitted);
        // Each case starts from 0; otherwise "r_nav=1" would pass on the 1 left behind by "r_nav
        // 1".
        CVars::r_nav.value = 0;
        Submit(c.submitted);
        EXPECT_EQ(TakeLines(), c.printed);
        EXPECT_EQ(CVars::r_nav.value, c.rNavAfter);
        EXPECT_TRUE(console->line.IsEmpty());
        EXPECT_EQ(console->caret, 0);
        // Lines that fail enter the history too, exactly as they were submitted.
        EXPECT_STREQ(console->history[console->history.count - 1].CStr(), c.submitted);
    }
    // 2.5 has an exact float value, so the parsed result can be compared without a tolerance.
    Submit("r_foliage_range 2.5");
    EXPECT_EQ(CVars::r_foliage_range.value, 2.5f);
}

TEST_F(ConsoleEditorTest, ALineOfSpacesDoesNothingAndStays)
{
    // Unlike the other submitted lines, this one is neither cleared nor put into the history.
    Submit("   ");
    EXPECT_STREQ(console->line.CStr(), "   ");
    EXPECT_TRUE(console->history.IsEmpty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ConsoleEditorTest, BackquoteTildeAndCodesOutsideAsciiNeverReachTheLine)
{
    // 96 and 126 lie inside ASCII, so a range check alone would let them through. 128 is the first
    // code above the range, and -5 covers negative input.
    for (int32_t c : {96, 126, 0, 128, 200, -5})
        console->OnChar(c);
    EXPECT_TRUE(console->line.IsEmpty());
    EXPECT_EQ(console->caret, 0);
}

TEST_F(ConsoleEditorTest, CaretKeysAndBackspace)
{
    Type("abc");
    // The caret starts at 3, so the last two of the five presses have nowhere to go.
    Press(16, 5);                                    // Left, not below 0
    EXPECT_EQ(console->caret, 0);
    // With the caret at 0 there is no character before it, yet Backspace still deletes: "abc"
    // becomes "bc" and the caret stays.
    console->OnChar(8);                              // the first character goes
    EXPECT_STREQ(console->line.CStr(), "bc");
    EXPECT_EQ(console->caret, 0);

    Press(17);                                       // Right, up to the end
    EXPECT_EQ(console->caret, 1);
    Press(17, 4);
    EXPECT_EQ(console->caret, 2);
    console->OnKey(16, false);                       // releases do nothing
    EXPECT_EQ(console->caret, 2);

    Press(16);
    // The caret stands at 1 of "bc", but "x" goes to the end and not between the letters. The
    // caret only moves on by one, to 2, so it is now short of the end of "bcx".
    Type("x");                                       // typing appends at the end
    EXPECT_STREQ(console->line.CStr(), "bcx");
    EXPECT_EQ(console->caret, 2);
    // Backspace does go by the caret: at 2 it removes the "c" before it, not the "x" just typed.
    console->OnChar(8);
    EXPECT_STREQ(console->line.CStr(), "bx");
    EXPECT_EQ(console->caret, 1);
}

TEST_F(ConsoleEditorTest, ClassesAndNamesLogInTheirFormats)
{
    Submit("classes");
    // The expected order comes from the registry itself, so the test holds whatever classes are
    // registered.
    const Array<ClassDesc*> classes = ClassRegistry::Get()->GetSortedClasses();
    std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(lines.size(), size_t(classes.count));
    EXPECT_EQ(lines[0], std::string(String::FromFormat("class %s is %d bytes", classes[0]->className.ToString().CStr(),
                                                       int(classes[0]->size)).CStr()));
    // The journal holds the same text once behind "log: ", so the command writes through the log
    // and not straight into the scroll-back.
    EXPECT_EQ(CountJournal("log: " + lines[1]), 1);  // through the log

    Submit("names");
    lines = TakeLines();
    ASSERT_GE(lines.size(), 2u);
    // The number in a line is the name's index in the global table, so the second line belongs to
    // index 1.
    EXPECT_EQ(lines[1], std::string("#1: ") + NameTable::Global()->GetString(1).CStr());
}

// The device of the console's command buffer lists its resources, smallest
// first; without a command buffer the command lists nothing.
TEST_F(ConsoleEditorTest, ResourcesListTheDevicesResourcesBySize)
{
    RecordingRenderDevice device;
    CommandBufferPosColorUv2 buffer;
    buffer.SetDevice(&device, false);
    Ref<RenderTexture> big(device.CreateTexture(0, 64, 64, 1));
    Ref<RenderTexture> small(device.CreateTexture(0, 2, 2, 1));
    // 3u << 20 is 3145728 bytes, printed as 3.00Mb. The big texture is made first but must come
    // last, so the order can't be that of creation.
    big->SetMemorySize(3u << 20);
    small->SetMemorySize(16);
    console->Clear();
    // The manager's own report serves as the expected text; the scroll-back is cleared first so
    // that it holds nothing else.
    device.GetResourceManager()->Report(true);
    const std::vector<std::string> expected = TakeLines();
    ASSERT_EQ(expected.size(), size_t(device.GetResourceManager()->GetCount()));
    ASSERT_GE(expected.size(), 3u);
    EXPECT_NE(expected.back().find("3.00Mb"), std::string::npos) << expected.back();

    Submit("resources");
    EXPECT_TRUE(TakeLines().empty());                    // no command buffer
    // The targets are put back at the end, because the buffer is a local of this test while the
    // console lives on until TearDown.
    const OverlayTargets saved = console->targets;
    console->targets.commandBuffer = &buffer;
    Submit("resources");
    EXPECT_EQ(TakeLines(), expected);
    Submit("resource");
    EXPECT_EQ(TakeLines(), expected);
    console->targets = saved;
    buffer.SetDevice(nullptr, false);
}

TEST_F(ConsoleEditorTest, ClearEmptiesTheScrollBack)
{
    // The break gives two lines, so there is something to clear.
    console->Print(String("one\ntwo"));
    Submit("clear");
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(console->scroll, 0);
}

TEST_F(ConsoleEditorTest, ActorsListTheMapHeapOnlyWhenThereIsOne)
{
    InitRuntime();
    MakeMapInPlace();
    AddToMap();
    console->Clear();
    Submit("actors");
    // The printed number is the object's index among the heap's children, so the loop can rebuild
    // the list from the heap.
    Core::Package& heap = *runtime->mapFile.mapHeap;
    std::vector<std::string> expected;
    for (int32_t i = 0; i < heap.children.count; ++i)
        expected.push_back(std::string("entity ") + std::to_string(i) + ": " + heap.children[i]->name.ToString().CStr());
    EXPECT_EQ(TakeLines(), expected);
    Submit("entities");
    EXPECT_EQ(TakeLines(), expected);

    // Without a map heap the word is no longer taken as a command and ends in the variable lookup.
    // The heap reference above must not be used from here on.
    runtime->mapFile.Clear();
    Submit("actors");
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"Unknown variable: `actors'"}));
}

TEST_F(ConsoleEditorTest, SpawnPlacesAnActorInFrontOfThePlayer)
{
    InitRuntime();
    MakeMapInPlace();
    PlayerProbe* player = AddPlayer();
    player->origin = Geom::Vec3(10.0f, -4.0f, 2.0f);
    // All three angles differ from zero, so the checks below can tell which ones the spawned actor
    // takes over.
    player->angles = Geom::Vec3(90.0f, 20.0f, 5.0f);
    player->collision.height = 1.5f;
    // Also the index of the next child: the spawned object is appended, so it is found at this
    // position.
    const int32_t before = runtime->mapFile.mapHeap->children.count;
    Submit("spawn Engine::PhysActor");
    Core::Package& heap = *runtime->mapFile.mapHeap;
    ASSERT_EQ(heap.children.count, before + 1);
    Core::Object* spawned = heap.children[before];
    // Must hold before the cast below, which checks nothing itself.
    ASSERT_TRUE(spawned->IsA(Engine::PhysActor::StaticClass()));
    auto* actor = static_cast<Engine::PhysActor*>(spawned);
    const Geom::Vec3 expected = player->origin + player->GetForwardVector(false) * 3.0f;
    EXPECT_NEAR(actor->origin.x, expected.x, 1e-5f);
    EXPECT_NEAR(actor->origin.y, expected.y, 1e-5f);
    EXPECT_NEAR(actor->origin.z, expected.z, 1e-5f);
    EXPECT_GT(actor->origin.z, player->origin.z);    // pitched up: in front and above
    // Only the first angle is taken from the player; the 20 and 5 are dropped, so the actor stands
    // upright though the player looks up.
    EXPECT_EQ(actor->angles, Geom::Vec3(90.0f, 0.0f, 0.0f));
    // Current and previous state both match the spawn point, so the actor starts with no movement
    // between them.
    EXPECT_EQ(actor->movement.origin, actor->origin);
    EXPECT_EQ(actor->movement.prevOrigin, actor->origin);
    EXPECT_EQ(actor->movement.angles, actor->angles);
    EXPECT_EQ(actor->movement.prevAngles, actor->angles);

    // Only actor classes; unknown names fail alike.
    for (const char* name : {"Core::Package", "Nothing::Here"}) {
        // Drops what earlier commands printed, so that the one message is all TakeLines returns.
        console->Clear();
        Submit((std::string("spawn ") + name).c_str());
        EXPECT_EQ(TakeLines(), (std::vector<std::string>{std::string("unable to spawn ") + name}));
        EXPECT_EQ(heap.children.count, before + 1);
    }
}

TEST_F(ConsoleEditorTest, SpawnWithoutAPlayerIsHandledAndMakesNothing)
{
    InitRuntime();
    MakeMapInPlace();
    const int32_t before = runtime->mapFile.mapHeap->children.count;
    console->Clear();
    Submit("spawn Engine::PhysActor");
    // An empty scroll-back means that the line was taken as a command: otherwise "Unknown
    // variable" would be here.
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(runtime->mapFile.mapHeap->children.count, before);
}

}  // namespace
