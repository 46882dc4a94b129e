// The game scripts' global natives: their registration order, the ones a
// compiled script calls by their plain names, and the console-variable and
// runtime natives called on a VM stack laid out as a script call lays it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/HighLevelAudio.h"
#include "core/random/Random.h"
#include "core/system/CVar.h"
#include "core/system/Profiler.h"
#include "core/threads/ThreadContext.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/GlobalNatives.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "geom/Mat4.h"
#include "image/Color.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

namespace Native = Engine::GlobalNative;

// The variables have file scope and keep their values from one test to the next, so SetUp puts
// these starting values back.
CVarInt testInt("global_natives_test_int", 7);
CVarFloat testFloat("global_natives_test_float", 2.5f);
CVarString testString("global_natives_test_string", "plain");

// Slots carry a float's bits, not its rounded value: 2.5f travels as 0x40200000, while a plain
// conversion would give 2.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }
float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

// The slot word of a String the test keeps alive: natives read string
// arguments in place.
uint32_t Handle(const String& text)
{
    // Copies the word without adding a reference, so the String must outlive the call. The cast to
    // void pointer marks the raw copy of a class object as intended.
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
    return word;
}

class GlobalNativesTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        testInt.value = 7;
        testFloat.value = 2.5f;
        testString.value = "plain";
    }

    // A static call: result slots (null, as a caller reserves them), then
    // the arguments, first nearest the top. Answers the result words; a
    // string result is read with StringResult before the next call.
    std::vector<uint32_t> Call(NativeFunction native, const std::vector<uint32_t>& args, int32_t resultSlots)
    {
        // The stack grows downwards, so mark is the highest address of the frame and the result
        // slots lie directly below it.
        uint32_t* mark = stack.sp;
        stack.PushZeros(resultSlots);
        // Counts down so that args[0] is pushed last and sits at sp. The condition tests i before
        // lowering it, which keeps the unsigned index from wrapping when there are no arguments.
        for (size_t i = args.size(); i-- > 0;)
            stack.Push(args[i]);
        native(&stack);
        // The results begin just above the arguments. With four arguments and three result slots
        // they are words 4 to 6 counted from sp. This relies on the native leaving sp where it
        // was.
        std::vector<uint32_t> results(stack.sp + args.size(), mark);
        stack.sp = mark;
        return results;
    }
    // The string a native stored in its result slot, released.
    std::string StringResult(NativeFunction native, const std::vector<uint32_t>& args)
    {
        // The slot word is a String owned by the caller. Its text is copied out before the
        // destructor is run by hand, because nothing else would release it.
        uint32_t word = Call(native, args, 1)[0];
        String& result = VmSlot::StringAt(&word);
        std::string text = result.CStr();
        result.~String();
        return text;
    }

    VmStack stack{256};
};

TEST_F(GlobalNativesTest, RegisteredInOrderAfterTheEnginesOwn)
{
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    const Array<String>& names = run.engine->compiler->tables.functionNames;
    // The run has already registered functions of its own, so the names under test start at this
    // count.
    const int32_t first = names.count;
    RegisterGlobalNatives(run.engine.Get());
    const char* const golden[] = {
        "__global_prof_event_start", "__global_prof_event_end", "Engine::Actor::AnglesFromVector",
        "Engine::Actor::DebugRenderLine", "Engine::Actor::LoadCheckpoint", "Engine::Actor::GetCVarString",
        "Engine::Actor::GetCVarInt", "Engine::Actor::SetCVarInt", "Engine::Actor::SetCVarString",
        "Engine::Actor::GetCVarFloat", "Engine::Actor::SetCVarFloat", "KeyCodeName", "GamepadButtonName",
        "CreateGameObject", "pow", "Math::sin", "Math::cos", "sprintf", "format", "PlayMusic", "StopMusic",
        "CurrentMusic", "Rand", "__float::atan2", "__float::acos", "__float::asin", "Geom::Mat4::rotate",
        "PrecacheMaterial", "PrecacheModel", "PrecacheParticle", "PrecacheSound"};
    // printf was registered by the run itself and keeps its first function.
    ASSERT_EQ(names.count - first, int32_t(std::size(golden)));
    for (int32_t i = 0; i < int32_t(std::size(golden)); ++i)
        EXPECT_STREQ(names[first + i].CStr(), golden[i]) << i;
    // The table has one entry more than the 31 names above: printf, at index 17 between Math::cos
    // and sprintf. It adds no name here because the run had registered it already.
    EXPECT_EQ(Native::Table().size(), 32u);
    EXPECT_STREQ(Native::Table()[17].name, "printf");
}

// A script must declare a native before calling it, and the declared name, with its namespace, is
// what ties it to the registered function.
const char* const kScriptDeclarations = R"(
native __format void printf(string format, ...);
native __format string sprintf(string format, ...);
native __format string format(string format, ...);
native string KeyCodeName(int code);
native string GamepadButtonName(int button);
native float Rand(float a, float b);
native float pow(float x, float y);
namespace Math { native float sin(float degrees); native float cos(float degrees); }
namespace __float {
    native static float atan2(float y, float x);
    native static float acos(float x);
    native static float asin(float x);
}
)";

struct ScriptCase {
    const char* body;
    const char* output;
};

TEST_F(GlobalNativesTest, CompiledScriptsCallThemByName)
{
    // Codes without a name give an empty string instead of an error. The angle functions answer in
    // degrees and pull their argument into the range -1 to 1 first: acos(2.0) counts as acos(1)
    // and gives 0, asin(-3.0) as asin(-1) and gives -90.
    const ScriptCase cases[] = {
        {R"(printf("[%s][%s][%s][%s]", KeyCodeName(65), KeyCodeName(11), KeyCodeName(192), KeyCodeName(-1));)",
         "[A][][][]"},
        {R"(printf("[%s][%s][%s]", KeyCodeName(160), KeyCodeName(164), KeyCodeName(123));)",
         "[MouseLeft][MouseWheelDown][F12]"},
        {R"(printf("[%s][%s][%s]", GamepadButtonName(0), GamepadButtonName(16), GamepadButtonName(17));)",
         "[None][RightTrigger][]"},
        {R"(printf("%g %g %g", __float::acos(2.0), __float::asin(-3.0), __float::atan2(1.0, 0.0));)", "0 -90 90"},
        {R"(printf("%g %g %g", Math::sin(90.0), Math::cos(180.0), pow(2.0, 10.0));)", "1 -1 1024"},
        {R"(printf("%g", Rand(3.0, 3.0));)", "3"},
        // The text goes after the last argument passed, the arguments stay.
        {R"(string f = "%d"; int a = 5; string s = sprintf(f, a, 6, 7); printf("%s|%s|%d", s, format("x%sy", "-"), a);)",
         "5|x-y|5"},
    };
    for (const ScriptCase& c : cases) {
        ScriptSourceRun run(ScriptEngine::kModeRelease);
        // The natives have to be registered before the source is compiled, since the compiler
        // looks up the declared names.
        RegisterGlobalNatives(run.engine.Get());
        const std::string source = std::string(kScriptDeclarations) + "int main() { " + c.body + " return 0; }\n";
        ASSERT_TRUE(run.CompileAndBuild(source)) << run.messages;
        EXPECT_EQ(run.RunMainProgram(), 0) << run.vmErrors;
        EXPECT_EQ(run.output, c.output) << c.body;
        // Catches a native that leaks its string result or takes a wrong reference on a string
        // argument.
        EXPECT_EQ(run.LeftoverStrings(), 0) << c.body;
    }
}

TEST_F(GlobalNativesTest, RandDrawsTheSeededSequenceBetweenItsArguments)
{
    // The generator behind Rand cannot be rewound from here, so the test finds its position
    // instead: it computes the first 4096 outputs for seed 0 and looks for the place where two
    // fresh draws fit.
    Random reference;
    reference.Seed(0);
    std::vector<uint32_t> outputs(4096);
    for (uint32_t& output : outputs)
        output = reference.Next();
    // Both orders of the arguments draw from 2 to 5.
    const float draws[] = {AsFloat(Call(&Native::Rand, {F(5.0f), F(2.0f)}, 1)[0]),
                           AsFloat(Call(&Native::Rand, {F(2.0f), F(5.0f)}, 1)[0])};
    for (float draw : draws) {
        EXPECT_GE(draw, 2.0f);
        EXPECT_LE(draw, 5.0f);
    }
    // Consecutive draws follow the sequence of a generator seeded with 0,
    // wherever earlier tests in the process left it.
    const auto expected = [&](size_t i) {
        // Scales the 32-bit output to a fraction and spreads it over the range of width 3 above 2:
        // an output of 2147483648 gives 2 + 0.5 * 3 = 3.5. The conversions to float must follow
        // those of the native, as the results are compared exactly.
        return 2.0f + float(double(outputs[i])) * float(1.0 / 4294967296.0) * 3.0f;
    };
    size_t at = 0;
    // Both draws have to match at neighbouring positions, which makes a chance hit on the wrong
    // place unlikely.
    while (at + 1 < outputs.size() && !(expected(at) == draws[0] && expected(at + 1) == draws[1]))
        ++at;
    // Fails if the two draws are not found within the 4096 outputs, which also happens once
    // earlier tests have drawn more than that.
    ASSERT_LT(at + 1, outputs.size());
    // The next draw must use the very next output, so each call consumes exactly one, whichever
    // way round its arguments are.
    EXPECT_EQ(AsFloat(Call(&Native::Rand, {F(2.0f), F(5.0f)}, 1)[0]), expected(at + 2));
}

TEST_F(GlobalNativesTest, CVarGettersReadTheTextForm)
{
    const String intName("global_natives_test_int"), floatName("global_natives_test_float");
    const String stringName("global_natives_test_string"), unknown("no_such_variable");
    EXPECT_EQ(int32_t(Call(&Native::GetCVarInt, {Handle(intName)}, 1)[0]), 7);
    EXPECT_EQ(AsFloat(Call(&Native::GetCVarFloat, {Handle(floatName)}, 1)[0]), 2.5f);
    // The text form of a string variable includes its quotes, so the script receives them too.
    EXPECT_EQ(StringResult(&Native::GetCVarString, {Handle(stringName)}), "\"plain\"");
    // A string that is no number reads as ParseIntFromStream makes of it.
    EXPECT_EQ(int32_t(Call(&Native::GetCVarInt, {Handle(stringName)}, 1)[0]), 0);
    testString.value = "42";
    EXPECT_EQ(int32_t(Call(&Native::GetCVarInt, {Handle(stringName)}, 1)[0]), 0);   // the text is "\"42\""
    // Unknown names: 0, and the empty string rather than an unset slot.
    EXPECT_EQ(Call(&Native::GetCVarInt, {Handle(unknown)}, 1)[0], 0u);
    EXPECT_EQ(Call(&Native::GetCVarFloat, {Handle(unknown)}, 1)[0], 0u);
    EXPECT_EQ(StringResult(&Native::GetCVarString, {Handle(unknown)}), "");
}

TEST_F(GlobalNativesTest, CVarSettersParseTheNewTextAndReturnTheOld)
{
    const String intName("global_natives_test_int"), floatName("global_natives_test_float");
    const String stringName("global_natives_test_string"), unknown("no_such_variable");
    int32_t changes = 0;
    // Counts how often the change callback fires. The lambda refers to a local while the variable
    // outlives the test, so the delegate is cleared again at the end.
    testFloat.onChange = Delegate<void()>::FromLambda([&changes] { ++changes; });

    EXPECT_EQ(AsFloat(Call(&Native::SetCVarFloat, {Handle(floatName), F(0.1234567f)}, 1)[0]), 2.5f);
    // The value passes through text with six significant digits, so 0.1234567 arrives as 0.123457.
    EXPECT_EQ(testFloat.value, 0.123457f);
    EXPECT_EQ(changes, 1);
    // A negative int travels as its two's complement word and is converted back on reading.
    EXPECT_EQ(int32_t(Call(&Native::SetCVarInt, {Handle(intName), uint32_t(-12)}, 1)[0]), 7);
    EXPECT_EQ(testInt.value, -12);

    // Quotes and a backslash have a meaning inside a quoted literal, so this value survives only
    // if the setter escapes them.
    const String tricky("say \"hi\" \\ bye");
    uint32_t old = Call(&Native::SetCVarString, {Handle(stringName), Handle(tricky)}, 1)[0];
    EXPECT_STREQ(VmSlot::StringAt(&old).CStr(), "\"plain\"");
    // The old text is handed over as an owned string, which the caller has to destroy.
    VmSlot::StringAt(&old).~String();
    EXPECT_STREQ(testString.value.CStr(), tricky.CStr());

    // An int variable refuses a float text: unchanged, the old value still answered.
    EXPECT_EQ(AsFloat(Call(&Native::SetCVarFloat, {Handle(intName), F(1.5f)}, 1)[0]), -12.0f);
    EXPECT_EQ(testInt.value, -12);
    EXPECT_EQ(Call(&Native::SetCVarInt, {Handle(unknown), 3u}, 1)[0], 0u);
    EXPECT_EQ(StringResult(&Native::SetCVarString, {Handle(unknown), Handle(tricky)}), "");
    testFloat.onChange = Delegate<void()>();
}

// Whatever the length, a value reaches the variable as one whole literal.
TEST_F(GlobalNativesTest, SetCVarStringSetsValuesOfAnyLengthWhole)
{
    const String stringName("global_natives_test_string");
    // Puts a quote in the middle and a backslash next to the end, so that long values also need
    // escaping. The length must be at least 2 for the second index to be valid.
    const auto longValue = [](size_t length) {
        std::string text(length, 'v');
        text[length / 2] = '"';
        text[length - 2] = '\\';
        return text;
    };
    const std::string values[] = {"", "\"", longValue(1000), longValue(63990), longValue(70000),
                                  std::string(40000, '"')};
    for (const std::string& value : values) {
        const String text(value.c_str());
        uint32_t old = Call(&Native::SetCVarString, {Handle(stringName), Handle(text)}, 1)[0];
        VmSlot::StringAt(&old).~String();
        // Comparing the lengths first gives a readable failure; the text itself is reported only
        // as equal or not.
        EXPECT_EQ(testString.value.Length(), text.Length()) << value.size();
        EXPECT_TRUE(testString.value == text) << value.size();
    }
}

TEST_F(GlobalNativesTest, AnglesFromVectorInDegreesWithRollZero)
{
    struct {
        float x, y, z;
        float yaw, pitch;
    } const cases[] = {
        {1, 0, 0, 0, 0}, {0, 2, 0, 90, 0}, {0, 0, 3, 0, 90}, {0, 0, -1, 0, -90}, {0, 0, 0, 0, 0},
        // Squares beyond the float range either way.
        {3e38f, 0, 3e38f, 0, 45}, {1e-30f, 0, 1e-30f, 0, 45}, {0, 1e-25f, -1e-25f, 90, -45},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> result = Call(&Native::AnglesFromVector, {F(c.x), F(c.y), F(c.z), 1u}, 3);
        EXPECT_NEAR(AsFloat(result[0]), c.yaw, 1e-4f) << c.x << ' ' << c.y << ' ' << c.z;
        EXPECT_NEAR(AsFloat(result[1]), c.pitch, 1e-4f) << c.x << ' ' << c.y << ' ' << c.z;
        EXPECT_EQ(AsFloat(result[2]), 0.0f);
    }
}

TEST_F(GlobalNativesTest, RotateSetsTheMatrixFromAngles)
{
    // Filled with nines so that an element the native fails to write shows up in the comparison.
    Geom::Mat4 matrix{{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    stack.thisObject = &matrix;
    // The leading zero is the filler for slot 0, because this is a method and its arguments start
    // at slot 1. The object itself comes from thisObject, which is cleared afterwards as the
    // matrix is a local.
    Call(&Native::RotateMatrix, {0u, F(30.0f), F(20.0f), F(10.0f)}, 0);
    stack.thisObject = nullptr;
    const Geom::Mat4 expected = Geom::Mat4::FromAngles(30.0f, 20.0f, 10.0f);
    // Compares bytes, so the native must produce exactly what FromAngles does, down to the sign of
    // a zero.
    EXPECT_EQ(std::memcmp(&matrix, &expected, sizeof(matrix)), 0);
}

class SoundActorWorldWithAudio : public RecordingActorWorld {
public:
    // The facade is only borrowed and must outlive the world.
    explicit SoundActorWorldWithAudio(HighLevelAudio* facade) : audio(facade) {}
    HighLevelAudio* GetAudio() override { return audio; }

    HighLevelAudio* audio;
};

class MusicWorld : public RecordingActorWorld {
public:
    // A running game without sound: the natives find a world but no audio system.
    HighLevelAudio* GetAudio() override { return nullptr; }
    void PrecacheModel(const String& name) override { precached.push_back(std::string("model ") + name.CStr()); }
};

TEST_F(GlobalNativesTest, RuntimeNativesNeedTheRunningGame)
{
    const String name("theme"), empty;
    // No running game: nothing happens and nothing is answered.
    Call(&Native::PlayMusic, {Handle(name), F(1.0f)}, 0);
    Call(&Native::LoadCheckpoint, {}, 0);
    EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "");

    // Nothing but the construction of the world makes it the running game from here on.
    MusicWorld world;
    Call(&Native::LoadCheckpoint, {}, 0);
    EXPECT_TRUE(world.IsCheckpointRequested());
    // Without an audio system the music name stays unset.
    Call(&Native::PlayMusic, {Handle(name), F(1.0f)}, 0);
    EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "");
    Call(&Native::PrecacheMaterial, {Handle(name)}, 0);
    // The empty name must leave no entry, so the list below holds just two.
    Call(&Native::PrecacheModel, {Handle(empty)}, 0);
    Call(&Native::PrecacheModel, {Handle(name)}, 0);
    EXPECT_EQ(world.precached, (std::vector<std::string>{"material theme", "model theme"}));
}

class DebugLineWorld : public RecordingActorWorld {
public:
    void PrecacheModel(const String& name) override { precached.push_back(std::string("model ") + name.CStr()); }
    void PrecacheParticle(const String& name) override
    {
        precached.push_back(std::string("particle ") + name.CStr());
    }
    void DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, Image::Color colour) override
    {
        // The colour is kept as its raw word, so that a swapped or altered channel shows in a
        // single comparison.
        lines.push_back({from, to, std::bit_cast<uint32_t>(colour)});
    }

    struct Line {
        Geom::Vec3 from, to;
        uint32_t colour;
    };
    std::vector<Line> lines;
};

TEST_F(GlobalNativesTest, DebugRenderLinePassesBothPointsAndTheColourWordUnchanged)
{
    // Without a running game the call must simply return. The same call with a world then records
    // exactly one line.
    Call(&Native::DebugRenderLine, {F(1.0f), F(2.0f), F(3.0f), F(-4.0f), F(5.5f), F(6.0f), 0x80FF2040u}, 0);
    DebugLineWorld world;
    Call(&Native::DebugRenderLine, {F(1.0f), F(2.0f), F(3.0f), F(-4.0f), F(5.5f), F(6.0f), 0x80FF2040u}, 0);
    ASSERT_EQ(world.lines.size(), 1u);
    const DebugLineWorld::Line& line = world.lines[0];
    EXPECT_EQ(line.from, Geom::Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(line.to, Geom::Vec3(-4.0f, 5.5f, 6.0f));
    EXPECT_EQ(line.colour, 0x80FF2040u);
}

TEST_F(GlobalNativesTest, EachPrecacheNativeReachesItsOwnKindAndSkipsEmptyNames)
{
    const String name("spark"), empty;
    DebugLineWorld world;
    const NativeFunction natives[] = {&Native::PrecacheMaterial, &Native::PrecacheModel, &Native::PrecacheParticle,
                                      &Native::PrecacheSound};
    for (NativeFunction native : natives) {
        // The empty name comes first for each kind, so a native that let it through would put an
        // extra entry into the list and shift the rest.
        Call(native, {Handle(empty)}, 0);
        Call(native, {Handle(name)}, 0);
    }
    EXPECT_EQ(world.precached,
              (std::vector<std::string>{"material spark", "model spark", "particle spark", "sound spark"}));
}

TEST_F(GlobalNativesTest, StopMusicForgetsTheNameOnlyWithAnAudioSystem)
{
    const String name("theme");
    // The audio system must be running before a HighLevelAudio is made. The inner scopes destroy
    // the world first, then the facade, and both before Audio::Shutdown.
    Audio::Init();
    {
        HighLevelAudio audio(1);
        SoundActorWorldWithAudio world(&audio);
        Call(&Native::PlayMusic, {Handle(name), F(0.0f)}, 0);
        EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "theme");
        Call(&Native::StopMusic, {}, 0);
        EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "");
        // Starting the same music again after a stop must bring the name back.
        Call(&Native::PlayMusic, {Handle(name), F(0.0f)}, 0);
        EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "theme");
    }
    {
        MusicWorld silent;
        // Set directly, because PlayMusic does not store a name when there is no audio system.
        silent.musicName = "kept";
        Call(&Native::StopMusic, {}, 0);
        EXPECT_EQ(StringResult(&Native::CurrentMusic, {}), "kept");
    }
    Audio::Shutdown();
}

// The profiler keeps a label's text past the script string it came from;
// equal labels share one kept text.
TEST_F(GlobalNativesTest, ProfileEventLabelsOutliveTheScriptString)
{
    ProfilerContext& profiler = Profiler::CurrentContext()->profiler;
    // The context may already hold events, so the test counts and indexes from here.
    const int32_t before = profiler.events.count;
    for (int32_t i = 0; i < 2; ++i) {
        // The string dies at the end of each pass, long before the labels are read, so an event
        // that kept the script's pointer would refer to freed text.
        const String label(std::string("script phase ").append(1, char('a' + i)).c_str());
        Call(&Native::ProfileEventStart, {Handle(label)}, 0);
        Call(&Native::ProfileEventEnd, {}, 0);
    }
    {
        const String again("script phase a");
        Call(&Native::ProfileEventStart, {Handle(again)}, 0);
    }
    Call(&Native::ProfileEventEnd, {}, 0);
    // Three starts and three ends; an end is recorded as an event with a null label.
    ASSERT_EQ(profiler.events.count - before, 6);
    const ProfilerEvent* events = &profiler.events[before];
    EXPECT_STREQ(events[0].label, "script phase a");
    EXPECT_EQ(events[1].label, nullptr);
    EXPECT_STREQ(events[2].label, "script phase b");
    EXPECT_EQ(events[3].label, nullptr);
    // Compares the pointers, not the texts: the repeated label must reuse the copy made for the
    // first one.
    EXPECT_EQ(events[4].label, events[0].label);
    EXPECT_EQ(events[5].label, nullptr);
    // Takes the six events off again, so the shared profiler context is left with the count it
    // had.
    profiler.events.SetCount(before);
}

}  // namespace
