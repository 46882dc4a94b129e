// The builder natives called as the VM calls them: arguments pushed on a
// VmStack, last first, result slots reserved above them.
#include "tools/converter/BuilderNatives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "core/io/FileSystem.h"
#include "core/tests/TestFolder.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Light.h"
#include "engine/objects/Mover.h"
#include "script/vm/ScriptCommonNatives.h"
#include "script/vm/VmNative.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmDynamicArray.h"
#include "tools/converter/DeferredCallQueue.h"
#include "tools/converter/PluginHost.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// The float's bit pattern rather than its converted value, because a stack slot is a raw word:
// 1.0f goes in as 0x3F800000, where a plain cast would push 1.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }
// A slot holds 32 bits, so the pointer survives the trip only when its address fits in one word.
uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// The slot word of a String the test keeps alive (a borrowed handle: the
// natives read their string arguments in place).
uint32_t Handle(const String& text)
{
    // The word is copied out of the String's own bytes and the String stays the owner, so the text
    // has to outlive the native call that reads it.
    uint32_t word;
    std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
    return word;
}

// Arguments in declaration order, one word each; results read back after the call.
std::vector<uint32_t> CallStatic(VmStack& stack, NativeFunction native, const std::vector<uint32_t>& args,
                                 int32_t resultSlots = 0)
{
    // The stack grows downwards, so this mark is the high end of the frame and everything pushed
    // below it belongs to this call.
    uint32_t* mark = stack.sp;
    // The result slots go in before the arguments, which puts them above the arguments once the
    // frame is complete.
    stack.PushZeros(resultSlots);
    // Pushing from last to first leaves the first argument at sp[0]. The test runs before the
    // decrement, so an empty list ends the loop at once and the unsigned index never wraps inside
    // the body.
    for (size_t i = args.size(); i-- > 0;)
        stack.Push(args[i]);
    native(&stack);
    // A native leaves its arguments for the caller to remove. For DPow, with 4 argument words and
    // 2 result slots, the distance must still be 6.
    EXPECT_EQ(mark - stack.sp, int32_t(args.size()) + resultSlots);
    // Results begin just past the arguments and end at the mark; with no result slots the range is
    // empty.
    std::vector<uint32_t> results(stack.sp + args.size(), mark);
    stack.sp = mark;
    return results;
}

std::vector<uint32_t> Words(const Vec3& v) { return {F(v.x), F(v.y), F(v.z)}; }

// Lets a test write vectors beside single words and still pass one flat argument list. AddLight,
// for example, gets 3 + 1 + 3 + 2 + 3 + 2 = 14 words.
std::vector<uint32_t> Concat(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Puts a map, a plugin host and a call queue behind the natives. Some natives only post a call,
// which takes effect when the test drains the queue; AddPoly, AddPolyTex and AddBrush work on the
// host's pending polygons at once and need no drain.
class BuilderNativesTest : public MapTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the lines below use its map.
        MapTest::SetUp();
        PluginHost::SetCurrent(&host);
        host.currentMap = map.get();
        // The binding is shared state that captures this fixture, so TearDown has to reset it
        // before the fixture goes away.
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { queue.Push(call); });
        map->onActorSelectionChanged.BindLambda([this](const Array<Core::Object*>& actors) {
            marked.assign(actors.begin(), actors.end());
        });
    }
    void TearDown() override
    {
        // Calls still waiting are dropped, not run, and the shared hooks are released while the
        // map and host they refer to still exist.
        queue.Clear();
        PostDeferredCall.Reset();
        PluginHost::SetCurrent(nullptr);
        // Some tests end with polygons still pending, such as the one that takes the map away
        // before AddBrush.
        host.pendingPolys.Free();
        MapTest::TearDown();
    }
    // The actors marked after the drain (a new actor is the only marked one).
    std::vector<Core::Object*> DrainAndMarked()
    {
        // Emptied first so that actors marked by an earlier drain cannot pass for new ones. The
        // explicit notification afterwards makes the list reflect the selection as it stands once
        // every queued call has run.
        marked.clear();
        queue.Drain();
        map->NotifySelectionChanged();
        return marked;
    }
    // The corners go in by address and count, and the native has to copy them: the flipped polygon
    // test passes a temporary vector that is gone before AddBrush commits it.
    void AddPoly(const std::vector<Vec3>& corners, bool flip = false)
    {
        CallStatic(stack, BuilderNative::AddPoly, {Address(corners.data()), uint32_t(corners.size()), flip ? 1u : 0u});
    }
    void AddPolyTex(const String& material, const std::vector<Vec3>& corners)
    {
        // Fifteen words in all: five single ones, three vectors of three, and a closing zero.
        CallStatic(stack, BuilderNative::AddPolyTex,
                   Concat({{Handle(material), Address(corners.data()), uint32_t(corners.size()), 0x40, 0},
                           Words({0, 0, 0}), Words({1, 0, 0}), Words({0, 1, 0}), {0}}));
    }
    void AddActor(const String& className, const Vec3& position, const Vec3& angles)
    {
        // The native takes the position before the class name, unlike this helper. The call is
        // only posted, so no actor exists until the queue is drained.
        CallStatic(stack, BuilderNative::AddActor, Concat({Words(position), {Handle(className)}, Words(angles)}));
    }
    // Takes a plain integer so that a test can also pass a value outside the brush kinds, such as
    // 7.
    void AddBrush(int32_t kind) { CallStatic(stack, BuilderNative::AddBrush, {uint32_t(kind)}); }

    VmStack stack{256};
    PluginHost host;
    DeferredCallQueue queue;
    std::vector<Core::Object*> marked;
    // A flat square of side 64 in the plane z = 0, its corners running clockwise when seen from
    // +z.
    const std::vector<Vec3> square{{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}};
};

struct PrintfCase {
    const char* text;
    const char* line;
};

// At most one line end goes: "\r\n" counts as a single one, while "done\n\n" loses only its last
// newline. A lone "\r" counts too, and a text that is nothing but a newline becomes empty.
constexpr PrintfCase kPrintfCases[] = {
    {"done\r\n", "done"}, {"done\n\n", "done\n"}, {"done\r", "done"}, {"done\n", "done"},
    {"done", "done"},       {"", ""},                  {"\n", ""},
};

TEST(BuilderPrintf, DropsOneTrailingLineEnd)
{
    for (const PrintfCase& c : kPrintfCases)
        EXPECT_STREQ(ScriptCommonNative::PrintfLine(String(c.text)).CStr(), c.line) << '"' << c.text << '"';
}

TEST_F(BuilderNativesTest, PrintfLogsTheFormattedLine)
{
    // The doubled percent sign must come out single, which shows that the text was formatted and
    // not just copied.
    const String format("built 100%% of it\r\n");
    // Drops whatever was logged during setup, so the count below covers this call alone.
    lines.clear();
    CallStatic(stack, ScriptCommonNative::Printf, {Handle(format), 0});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "built 100% of it");
}

TEST_F(BuilderNativesTest, TrigonometryInDegreesAndDoublePower)
{
    // Exact comparison is intended: degrees must give exactly 1, -1 and 0 here. Read as radians,
    // the sine of 90 would be about 0.894.
    EXPECT_EQ(VmSlot::Float(CallStatic(stack, ScriptCommonNative::MathSin, {F(90.0f)}, 1)[0]), 1.0f);
    EXPECT_EQ(VmSlot::Float(CallStatic(stack, ScriptCommonNative::MathCos, {F(180.0f)}, 1)[0]), -1.0f);
    EXPECT_EQ(VmSlot::Float(CallStatic(stack, ScriptCommonNative::MathSin, {F(0.0f)}, 1)[0]), 0.0f);
    const double b = 2.0, e = 10.0;
    // A double fills two slots in memory order, so the two operands take four words and the result
    // is read back from two.
    uint32_t words[4];
    std::memcpy(words, &b, 8);
    std::memcpy(words + 2, &e, 8);
    const auto result = CallStatic(stack, BuilderNative::DPow, {words[0], words[1], words[2], words[3]}, 2);
    EXPECT_EQ(VmSlot::Double(result.data()), 1024.0);
}

// The first two members are what the native is given, the other three what the finished light must
// hold.
struct LightCase {
    Vec3 color;
    float radius;
    Image::Color bytes;
    float lightRadius;
    bool linearFalloff;
};

// Each channel is clamped to 0..1, scaled by 255 and rounded: 2.0 gives 255, -1.0 gives 0, 0.5 is
// 127.5 and gives 128, 0.25 is 63.75 and gives 64. Only a radius above zero is kept and turns
// linear falloff on; -1 is stored as 0.
const LightCase kLightCases[] = {
    {{2.0f, -1.0f, 0.5f}, -1.0f, {255, 0, 128, 255}, 0.0f, false},
    {{1.0f, 0.0f, 0.25f}, 10.0f, {255, 0, 64, 255}, 10.0f, true},
    {{0.1f, 0.6f, 1.0f}, 0.0f, {26, 153, 255, 255}, 0.0f, false},   // 25.5000004 rounds up
};

TEST_F(BuilderNativesTest, AddLightPostsALightWithClampedColourAndRadius)
{
    for (const LightCase& c : kLightCases) {
        CallStatic(stack, BuilderNative::AddLight,
                   Concat({Words({1, 2, 3}), {F(4.0f)}, Words(c.color), {F(c.radius), 0}, Words({0, 0, -1}),
                           {F(45.0f), F(60.0f)}}));
        DrainAndMarked();
        // Lights from earlier rows are still in the map, so a count of one also shows that the new
        // light replaced the selection. It must hold before marked[0] is read.
        ASSERT_EQ(marked.size(), 1u);
        ASSERT_TRUE(marked[0]->IsA(Engine::Light::StaticClass()));
        const auto* light = static_cast<Engine::Light*>(marked[0]);
        EXPECT_EQ(light->lightIntensity, 4.0f);
        EXPECT_EQ(light->lightColor.r, c.bytes.r);
        EXPECT_EQ(light->lightColor.g, c.bytes.g);
        EXPECT_EQ(light->lightColor.b, c.bytes.b);
        EXPECT_EQ(light->lightColor.a, 255);
        EXPECT_EQ(light->lightRadius, c.lightRadius);
        EXPECT_EQ(light->linearFalloff, c.linearFalloff);
        EXPECT_EQ(LastStepName(), "Add Engine::Light");
    }
}

TEST_F(BuilderNativesTest, AddActorOfAnUnknownClassDoesNothing)
{
    const int32_t steps = StepCount();
    AddActor(String("NoSuchClass"), {0, 0, 0}, {0, 0, 0});
    // Cleared between the native and the drain, so the last check covers only what the drained
    // call logs.
    lines.clear();
    EXPECT_TRUE(DrainAndMarked().empty());
    EXPECT_EQ(StepCount(), steps);
    EXPECT_TRUE(lines.empty());
}

TEST_F(BuilderNativesTest, AddActorSetsTheAngles)
{
    // Three different angles, so that x and z arriving in swapped order would show.
    AddActor(String("Engine::Light"), {5, 6, 7}, {10, 20, 30});
    const auto actors = DrainAndMarked();
    ASSERT_EQ(actors.size(), 1u);
    const auto* actor = static_cast<Engine::Actor*>(actors[0]);
    EXPECT_EQ(actor->angles.x, 10.0f);
    EXPECT_EQ(actor->angles.z, 30.0f);
}

TEST_F(BuilderNativesTest, AddBrushNoneDropsThePendingPolygons)
{
    for (int32_t i = 0; i < 3; ++i)
        AddPolyTex(String("Wall"), square);
    EXPECT_EQ(host.pendingPolys.count, 3);
    // Taken after the polygons are queued, so that the comparisons below measure AddBrush alone:
    // it must empty the pending list without recording a step, adding a group or putting anything
    // in group 0.
    const int32_t steps = StepCount();
    const int32_t groups = map->groups.count;
    AddBrush(BCSG_NONE);
    EXPECT_EQ(host.pendingPolys.count, 0);
    EXPECT_EQ(StepCount(), steps);
    EXPECT_EQ(map->groups.count, groups);
    EXPECT_EQ(map->groups[0]->polys.count, 0);
}

TEST_F(BuilderNativesTest, AddBrushWithNothingPendingDoesNothing)
{
    // With an empty pending list AddBrush must leave before it records a step or makes a group,
    // even for a real brush kind.
    const int32_t steps = StepCount();
    const int32_t groups = map->groups.count;
    AddBrush(BCSG_ADD);
    EXPECT_EQ(StepCount(), steps);
    EXPECT_EQ(map->groups.count, groups);
}

TEST_F(BuilderNativesTest, AddBrushWithoutAMapKeepsThePendingPolygons)
{
    AddPoly(square);
    // Only the host loses its map; the fixture keeps its own for the teardown.
    host.currentMap = nullptr;
    AddBrush(BCSG_ADD);
    EXPECT_EQ(host.pendingPolys.count, 1);
}

TEST_F(BuilderNativesTest, FlippedPolygonIsCommittedInReverse)
{
    // Three distinct corners make the order visible: given A, B, C with the flip set, the group
    // must hold C, B, A.
    AddPoly({{0, 0, 0}, {0, 64, 0}, {64, 0, 0}}, true);
    AddBrush(7);                                  // past the kinds: the polygons stay in group 0
    ASSERT_EQ(map->groups[0]->polys.count, 1);
    const EdPoly& poly = map->groups[0]->polys[0];
    ASSERT_EQ(poly.verts.count, 3);
    EXPECT_EQ(poly.verts[0].pos, Vec3(64, 0, 0));
    EXPECT_EQ(poly.verts[1].pos, Vec3(0, 64, 0));
    EXPECT_EQ(poly.verts[2].pos, Vec3(0, 0, 0));
    // The commit leaves its polygon selected, and a following AddBrush of this kind replaces that
    // selection. The structural setting test relies on this when it runs twice on one map.
    EXPECT_EQ(SelectionOf(*map).size(), 1u);
    EXPECT_EQ(LastStepName(), "Build geometry");
}

// The map's structuralNewPolys setting marks every committed polygon, made
// by either native; the converter's maps leave it off.
TEST_F(BuilderNativesTest, StructuralNewPolysSettingMarksCommittedPolygons)
{
    for (const bool structural : {false, true}) {
        SCOPED_TRACE(structural ? "setting on" : "setting off");
        map->editState.options[EdMapEditState::kStructuralNewPolys] = structural ? 1 : 0;
        AddPoly(square);
        AddPolyTex(String("Wall"), square);
        AddBrush(7);                              // replaces the selection in group 0
        // Still 2 on the second pass, not 4, because the first pass's polygons were selected and
        // have been replaced.
        ASSERT_EQ(map->groups[0]->polys.count, 2);
        for (const EdPoly& poly : map->groups[0]->polys)
            EXPECT_EQ((poly.flags & PF_STRUCTURAL) != 0, structural);
    }
}

TEST_F(BuilderNativesTest, SubtractiveBrushLeavesGroupZeroEmpty)
{
    // A closed cube of side 64, each face wound so that its right-hand normal points outwards. The
    // first face runs along +y and then +x, whose cross product is -z, away from the cube above
    // it.
    const std::vector<std::vector<Vec3>> cube = {
        {{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}},     {{0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64}},
        {{0, 0, 0}, {64, 0, 0}, {64, 0, 64}, {0, 0, 64}},     {{0, 64, 0}, {0, 64, 64}, {64, 64, 64}, {64, 64, 0}},
        {{0, 0, 0}, {0, 0, 64}, {0, 64, 64}, {0, 64, 0}},     {{64, 0, 0}, {64, 64, 0}, {64, 64, 64}, {64, 0, 64}},
    };
    for (const auto& face : cube)
        AddPoly(face);
    const int32_t groups = map->groups.count;
    AddBrush(BCSG_SUBTRACT);
    EXPECT_EQ(host.pendingPolys.count, 0);
    EXPECT_EQ(map->groups[0]->polys.count, 0);
    EXPECT_EQ(map->groups.count, groups + 1) << "a new brush group";
    EXPECT_GT(map->groups[1]->polys.count, 6) << "fragments in the CSG world group";
    // This kind ends on a step named "Delete", whereas a brush left in group 0 ends on "Build
    // geometry".
    EXPECT_EQ(LastStepName(), "Delete");
}

TEST_F(BuilderNativesTest, MoverBrushMakesAMoverGroup)
{
    // One open square is enough for a mover, while the subtractive test builds a closed solid.
    AddPoly(square);
    const int32_t groups = map->groups.count;
    AddBrush(BCSG_MOVER);
    // Must hold before the last group is read, since otherwise that group would be an older one.
    ASSERT_EQ(map->groups.count, groups + 1);
    const auto& actor = map->groups.Last()->actor;
    ASSERT_TRUE(actor);
    EXPECT_TRUE(actor->IsA(Engine::Mover::StaticClass()));
    EXPECT_EQ(map->groups[0]->polys.count, 0);
}

TEST_F(BuilderNativesTest, CallsPostedWithoutABuildDoNothing)
{
    // Taken away before the natives run. Both calls still reach the queue, and it is running them
    // that must have no effect: no step and no marked actor.
    host.currentMap = nullptr;
    CallStatic(stack, BuilderNative::SelectAll, {});
    CallStatic(stack, BuilderNative::AddLight,
               Concat({Words({0, 0, 0}), {F(1.0f)}, Words({1, 1, 1}), {F(-1.0f), 0}, Words({0, 0, -1}),
                       {F(45.0f), F(60.0f)}}));
    const int32_t steps = StepCount();
    EXPECT_EQ(queue.PostingCount(), 2);
    EXPECT_TRUE(DrainAndMarked().empty());
    EXPECT_EQ(StepCount(), steps);
}

TEST_F(BuilderNativesTest, SelectionNativesPostTheirOperations)
{
    Fill(*map, 0, {Square(0, 0), Square(2, 0)});
    CallStatic(stack, BuilderNative::SelectAll, {});
    EXPECT_TRUE(map->selection.IsEmpty()) << "nothing runs before the drain";
    queue.Drain();
    // A lower bound, because selecting everything may pick up more than the two squares added
    // here.
    EXPECT_GE(map->selection.Count(), 2);
    CallStatic(stack, BuilderNative::UnselectAll, {});
    queue.Drain();
    EXPECT_TRUE(map->selection.IsEmpty());
}

TEST_F(BuilderNativesTest, FailBuildMarksTheBuild)
{
    // The host is new for each test, so the flag starts out false. The native sets it directly,
    // with no drain in between.
    EXPECT_FALSE(host.buildFailed);
    CallStatic(stack, BuilderNative::FailBuild, {});
    EXPECT_TRUE(host.buildFailed);
}

}  // namespace

namespace {

// readfile on a stack whose compiler knows the byte type, run from the test's folder.
class BuilderReadFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack.compiler = &compiler;
        // The working directory belongs to the whole process, so it is saved here and put back in
        // TearDown for the tests that follow.
        previous = FileSystem::GetCurrentDir();
        ASSERT_TRUE(FileSystem::SetCurrentDir(folder.Path("")));
    }
    void TearDown() override
    {
        // The buffer is a bare structure that does not free itself. Clearing removes the elements,
        // and setting the capacity to 0 then releases the storage, which the null pointer
        // confirms.
        const VmElements bytes(compiler.BuiltinType(DataType::KindByte), nullptr);
        VmArray::Clear(buffer, bytes);
        VmArray::SetCapacity(buffer, bytes, 0);
        EXPECT_EQ(buffer.items, nullptr);
        FileSystem::SetCurrentDir(previous);
    }
    // Returns the native's own result and leaves the bytes in the shared buffer, so successive
    // calls in one test show what happens to earlier contents.
    bool ReadFile(const char* name, int32_t maxBytes = -1)
    {
        const String path(name);
        uint32_t* mark = stack.sp;
        stack.PushZeros(1);
        // The default of -1 goes in as 0xFFFFFFFF and reads the whole file; 0 is a real limit and
        // reads nothing.
        stack.Push(uint32_t(maxBytes));
        stack.Push(Address(&buffer));
        stack.Push(Handle(path));
        BuilderNative::ReadFile(&stack);
        EXPECT_EQ(stack.sp + 4, mark);
        // The name, the buffer and the limit occupy sp[0] to sp[2], which leaves the reserved
        // result slot at sp[3].
        const bool result = stack.sp[3] != 0;
        stack.sp = mark;
        return result;
    }
    // Built from pointer and count, because file bytes carry no terminator and may contain zeros.
    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(buffer.items), size_t(buffer.count)); }

    TestFolder folder;
    String previous;
    ScriptCompiler compiler{false};
    VmStack stack{64};
    DynamicArray buffer{nullptr, 0, 0};
};

TEST_F(BuilderReadFileTest, ReadsTheWorkingFoldersFileAndReplacesTheBuffer)
{
    folder.Write("map.t3d", "Begin Map\n");
    folder.Write("short.t3d", "x");
    ASSERT_TRUE(ReadFile("map.t3d"));
    EXPECT_EQ(Bytes(), "Begin Map\n");
    // The shorter file is read second on purpose: bytes left over from the first would show up as
    // "xegin Map\n".
    ASSERT_TRUE(ReadFile("short.t3d"));
    EXPECT_EQ(Bytes(), "x") << "previous contents replaced";
    ASSERT_TRUE(ReadFile("MAP.T3D")) << "another case of the name";
    EXPECT_EQ(Bytes(), "Begin Map\n");
}

TEST_F(BuilderReadFileTest, ALimitReadsOnlyTheStartOfTheFile)
{
    folder.Write("tex.pcx", "0123456789");
    ASSERT_TRUE(ReadFile("tex.pcx", 4));
    EXPECT_EQ(Bytes(), "0123");
    ASSERT_TRUE(ReadFile("tex.pcx", 100)) << "a file shorter than the limit is read whole";
    EXPECT_EQ(Bytes(), "0123456789");
    // A limit of zero still succeeds, and the ten bytes read before it must be gone.
    ASSERT_TRUE(ReadFile("tex.pcx", 0));
    EXPECT_EQ(Bytes(), "");
}

TEST_F(BuilderReadFileTest, MissingFileGivesFalse)
{
    folder.Write("map.t3d", "abc");
    // A successful read first shows that the folder and the stack are set up properly, so the
    // failures below come down to the names.
    ASSERT_TRUE(ReadFile("map.t3d"));
    EXPECT_FALSE(ReadFile("Plugins/common.script")) << "archive names are not looked up";
    EXPECT_FALSE(ReadFile("missing.t3d"));
    EXPECT_FALSE(ReadFile("")) << "the working folder itself is no file";
}

}  // namespace
