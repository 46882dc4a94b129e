// Engine::Actor's natives as compiled scripts call them: the registered
// natives bound by declarations of the same slot layout, vec3, matrix and
// trace-record results in their slots, object results as strong
// references, and the argument rules of the decal, sound and tag natives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ActorNatives.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/NativeSlots.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "engine/objects/tests/SoundActorWorld.h"
#include "script/vm/VmStack.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// The declarations the scripts of these tests bind the natives with.
const char* const kDeclarations = R"(
native __format void printf(string format, ...);

struct Vec3 { float x; float y; float z; }
struct Vec4 { float x; float y; float z; float w; }
namespace Geom { struct Mat4 { Vec4 r0; Vec4 r1; Vec4 r2; Vec4 r3; } }

namespace Core
{
    native class Object
    {
        native bool Attach(Object child);
        native bool Detach(Object child);
    }
}
namespace Engine
{
    native class Actor : Core::Object
    {
        native int Timer(float period, void delegate() callback, int loops);
        native Vec3 GetEyePos();
        native ZoneInfo GetZoneAt(Vec3 point);
        native string GetSaveInfoText(Core::Object target);
        native void PlaceDecal(string material, Vec3 position, Vec3 normal, float size, int angle, float lifetime,
                               float fadeTime);
        native void GetActorsWithTag(name tag, array<Actor> &out);
        native void GetActorsOfType(name className, array<Actor> &out);
        native Actor FindActorByName(name objectName);
        native void UpdateRenderTransform();
        native void PlaySound(string sound, int channel);
        native bool LineOfSight(Vec3 from, Vec3 to);
        native TraceResult Raycast(Vec3 start, Vec3 end, int mask, Actor ignore);
        native Vec3 WorldToLocal(Vec3 point);
        native Vec3 LocalToWorldVector(Vec3 vector);
        native Vec3 GetForwardVector(bool yawOnly);
        native Vec3 GetLeftVector(bool yawOnly);
        native Vec3 GetUpVector(bool yawOnly);
        native void ShakeCamera(float amount, float seconds);
    }
    native class ZoneInfo : Actor { }
    native class Model : Actor
    {
        native Geom::Mat4 GetBoneMatWorldspace(name bone);
        native void TweenTo(name animation, float fadeSpeed, bool restart);
        native void SetAnimSpeed(float speed, float fadeSpeed);
        native float GetAnimPosNormalized(name animation);
        native Vec3 GetBonePosWorldspace(name bone);
        native Vec3 GetBoneDirWorldspace(name bone);
        native int FindBoneIndex(name bone);
    }
}

struct TraceResult
{
    float fraction;
    int surface;
    uint flags;
    uint flags2;
    Vec3 normal;
    Vec3 point;
    Engine::Actor actor;
    Core::Object other;
    bool hit;
}

native Engine::Actor Subject(int index);
native void NoteCount(Core::Object object);
native void NoteVector(Vec3 v);
)";

// The objects Subject hands the scripts, the strong counts NoteCount saw
// and the vectors NoteVector was given.
std::vector<Core::Object*> g_subjects;
// Filled by NoteCount in call order, with -1 for a null object. The fixture clears it before each
// of its tests.
std::vector<int32_t> g_counts;
std::vector<Geom::Vec3> g_vectors;

// The argument is in slot 0 and the result slot follows it. The index is read as unsigned, so a
// negative one becomes large and gives null like any other index past the end. The added reference
// belongs to the script, which releases it with the handle; without it the script would give back
// a count it never took.
void SubjectNative(VmStack* stack)
{
    const uint32_t index = *stack->At(0);
    Core::Object* subject = index < g_subjects.size() ? g_subjects[index] : nullptr;
    if (subject)
        subject->AddRef();
    *stack->At(1) = VmAddress(subject);
}

// Reads the count without taking a reference, so what it records includes whatever the script
// holds at that moment. The -1 for null cannot be confused with a real count.
void NoteCountNative(VmStack* stack)
{
    const Core::Object* object = VmPointer<Core::Object>(*stack->At(0));
    g_counts.push_back(object ? object->strongCount : -1);
}

// The vector is passed by value and takes three slots starting at slot 0.
void NoteVectorNative(VmStack* stack)
{
    g_vectors.push_back(Engine::VectorValueArgument(stack, 0));
}

// Callers may pass more numbers than the format uses, since snprintf ignores surplus arguments:
// the size text below has one conversion and two unused zeros. Output longer than 127 characters
// would be cut.
std::string Format(const char* format, double a, double b, double c)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// %g rounds to six significant digits and drops trailing zeros, so a float near 0.6 reads "0.6"
// and 1.0 reads "1". Expected strings can then be written by hand.
std::string VectorText(const Geom::Vec3& v)
{
    return Format("%g %g %g", v.x, v.y, v.z);
}

// The world's decal placement as the natives hand it on.
class DecalWorld : public RecordingActorWorld {
public:
    // Turns the call into one line of text with the arguments in their order, so two swapped
    // arguments show as a different string.
    void PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction, float size,
                    float a, float b, float c) override
    {
        decals.push_back(std::string(material.CStr()) + " at " + VectorText(position) + " along " +
                         VectorText(direction) + Format(" size %g ", size, 0, 0) + Format("%g %g %g", a, b, c));
    }
};

// A script main body run against the engine's registered natives; what it
// prints is the output. Every object the script held is released by then.
std::string RunActorScript(const std::string& body)
{
    // The engine lives as long as this call. Natives and classes are registered before the source
    // is compiled, because the build binds the declarations to them.
    ScriptSourceRun run(ScriptEngine::kModeRelease);
    RegisterGlobalNatives(run.engine.Get());
    RegisterEngineClasses(run.engine.Get());
    run.engine->RegisterNativeFunction(String("Subject"), &SubjectNative);
    run.engine->RegisterNativeFunction(String("NoteCount"), &NoteCountNative);
    run.engine->RegisterNativeFunction(String("NoteVector"), &NoteVectorNative);
    const std::string source = std::string(kDeclarations) + "int main() {\n" + body + "\nreturn 0; }\n";
    // A script that does not build is reported with the compiler's messages. The caller then gets
    // an empty output, so its own comparison normally fails too.
    if (!run.CompileAndBuild(source)) {
        ADD_FAILURE() << run.messages;
        return std::string();
    }
    // Objects of engine code carry their script class, as the binding after
    // a build gives it; only for this run, since the program goes with it.
    for (Core::Object* subject : g_subjects)
        subject->scriptBinding = run.engine->FindClassVtable(subject->classDesc->className);
    // The body sits in a main that ends with return 0, so another result means that the run was
    // cut short or the body returned early.
    EXPECT_EQ(run.RunMainProgram(), 0) << run.vmErrors;
    for (Core::Object* subject : g_subjects)
        subject->scriptBinding = nullptr;
    EXPECT_EQ(run.vmErrors, "");
    // Strings still alive after the run point to a native that kept or lost a count on a string
    // argument or result.
    EXPECT_EQ(run.LeftoverStrings(), 0) << body;
    return run.output;
}

class ActorNativesTest : public ActorPackageTest {
protected:
    void SetUp() override
    {
        // The base makes the package that the next line hands to the world, so it has to run
        // first.
        ActorPackageTest::SetUp();
        world.levelPackage = package;
        // These lists are globals and outlive a test, so leftovers from an earlier one would shift
        // the indices that Subject hands out.
        g_subjects.clear();
        g_counts.clear();
        g_vectors.clear();
    }
    void TearDown() override
    {
        // The list holds plain pointers and no references, so it is emptied before the base
        // teardown can free the actors.
        g_subjects.clear();
        ActorPackageTest::TearDown();
    }

    // The script reaches the actor by its place in the list: the first one made here is
    // Subject(0), the second Subject(1). An actor that the script should not reach by index is
    // made with Make instead.
    Engine::Actor* Subject(const char* className = "Engine::Actor")
    {
        Engine::Actor* actor = Make(className);
        g_subjects.push_back(actor);
        return actor;
    }

    DecalWorld world;
};

TEST_F(ActorNativesTest, TheTableHoldsBothGroupsInRegistrationOrder)
{
    // Entries 0 to 22 are the first group, 23 in number, and 23 to 34 the second, 12 in number.
    // Adding a native to the first group moves the boundary, and both the total and the indices
    // below have to follow.
    const auto table = Engine::ActorNative::Table();
    ASSERT_EQ(table.size(), 35u);
    EXPECT_STREQ(table.front().name, "Engine::Actor::Timer");
    EXPECT_STREQ(table[22].name, "Engine::Actor::Loaded");
    EXPECT_STREQ(table[23].name, "Engine::Actor::LineOfSight");
    EXPECT_STREQ(table.back().name, "Engine::Actor::SetTimeScale");
}

// Pairs a script expression with the C++ call that must give the same vector, so no expected
// numbers are written out.
struct VectorCase {
    const char* call;                                 // a Vec3 expression on the actor a
    Geom::Vec3 (*expected)(const Engine::Actor&);
};

TEST_F(ActorNativesTest, VectorResultsFillThreeSlots)
{
    Engine::Actor* actor = Subject();
    actor->origin = Geom::Vec3(3.0f, -2.0f, 5.0f);
    // Three different angles and a scale other than 1, so a native that used the wrong axis, the
    // wrong yawOnly value or an unscaled transform would give another vector.
    actor->angles = Geom::Vec3(30.0f, 20.0f, 10.0f);
    actor->scale = 2.0f;
    // WorldToLocal and LocalToWorldVector work from the stored transform, which has to be rebuilt
    // after the fields above are changed.
    actor->UpdateRenderTransform();
    const VectorCase cases[] = {
        {"a.GetForwardVector(false)", [](const Engine::Actor& a) { return a.GetForwardVector(false); }},
        {"a.GetForwardVector(true)", [](const Engine::Actor& a) { return a.GetForwardVector(true); }},
        {"a.GetLeftVector(false)", [](const Engine::Actor& a) { return a.GetLeftVector(false); }},
        {"a.GetUpVector(true)", [](const Engine::Actor& a) { return a.GetUpVector(true); }},
        {"a.WorldToLocal(Vec3{7.0, 1.0, -4.0})",
         [](const Engine::Actor& a) { return a.WorldToLocal(Geom::Vec3(7.0f, 1.0f, -4.0f)); }},
        {"a.LocalToWorldVector(Vec3{0.0, 0.0, 1.0})",
         [](const Engine::Actor& a) { return a.LocalToWorldVector(Geom::Vec3(0.0f, 0.0f, 1.0f)); }},
        {"a.GetEyePos()", [](const Engine::Actor& a) { return a.origin; }},
    };
    for (const VectorCase& c : cases) {
        // The slots around the result keep their values.
        const std::string body = std::string("Engine::Actor a = Subject(0); int before = 11; Vec3 v = ") + c.call +
                                 "; int after = 22; NoteVector(v); printf(\"%d %d\", before, after);";
        // Emptied for each case, so the single entry checked below comes from this script.
        g_vectors.clear();
        EXPECT_EQ(RunActorScript(body), "11 22") << c.call;
        const Geom::Vec3 expected = c.expected(*actor);
        // Stops the test before g_vectors[0] is read from an empty list when the script failed to
        // run.
        ASSERT_EQ(g_vectors.size(), 1u) << c.call;
        // Both sides run the same C++ code on the same actor, so the bytes must match. A
        // comparison with a tolerance would hide a value that was converted on its way through the
        // slots.
        EXPECT_EQ(std::memcmp(&g_vectors[0], &expected, sizeof(expected)), 0) << c.call;
    }
}

TEST_F(ActorNativesTest, MatrixResultsFillSixteenSlotsRowByRow)
{
    auto* model = static_cast<Engine::Model*>(Subject("Engine::Model"));
    // Sixteen different values, row 2 holding 9 to 12 for example, so a transposed or shifted copy
    // cannot pass. They are written straight into the matrix, and UpdateRenderTransform must not
    // follow, as it would compute the matrix anew. The model has no bones, so the bone query
    // answers with this transform.
    for (int32_t row = 0; row < 4; ++row)
        model->localToWorld.rows[row] = Geom::Vec4(float(4 * row + 1), float(4 * row + 2), float(4 * row + 3),
                                                   float(4 * row + 4));
    const std::string output = RunActorScript(R"(
        Engine::Model m = Subject(0);
        Geom::Mat4 t = m.GetBoneMatWorldspace('hand');
        printf("%g %g %g %g|%g %g %g %g|%g %g %g %g|%g %g %g %g",
               t.r0.x, t.r0.y, t.r0.z, t.r0.w, t.r1.x, t.r1.y, t.r1.z, t.r1.w,
               t.r2.x, t.r2.y, t.r2.z, t.r2.w, t.r3.x, t.r3.y, t.r3.z, t.r3.w);)");
    EXPECT_EQ(output, "1 2 3 4|5 6 7 8|9 10 11 12|13 14 15 16");
}

// A bare model's animation and bone natives, each argument in its place:
// the script's calls leave what the same calls in C++ leave.
TEST_F(ActorNativesTest, ModelNativesTakeTheirArgumentsInOrder)
{
    auto* model = static_cast<Engine::Model*>(Subject("Engine::Model"));
    // The twin gets its calls from C++ and is not among the subjects. It starts from the same
    // transform, so differences later on come from how the script's arguments arrived.
    auto* twin = static_cast<Engine::Model*>(Make("Engine::Model"));
    for (Engine::Model* m : {model, twin}) {
        m->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
        m->angles = Geom::Vec3(30.0f, 0.0f, 0.0f);
        m->scale = 2.0f;
        m->UpdateRenderTransform();
    }
    const std::string output = RunActorScript(R"(
        Engine::Model m = Subject(0);
        m.TweenTo('walk', 3.0, false);
        m.TweenTo('wave', 4.0, true);
        m.SetAnimSpeed(2.0, 0.5);
        NoteVector(m.GetBonePosWorldspace('hand'));
        NoteVector(m.GetBoneDirWorldspace('hand'));
        printf("%d %g %g", m.FindBoneIndex('hand'), m.GetAnimPosNormalized('wave'), m.GetAnimPosNormalized('walk'));)");
    // Only the TweenTo calls are repeated on the twin. The speeds given to SetAnimSpeed are
    // compared with plain numbers below.
    twin->TweenTo(Name("walk"), 3.0f, false);
    twin->TweenTo(Name("wave"), 4.0f, true);
    // No bone; "wave" restarted at 0; "walk" fading out.
    EXPECT_EQ(output, "-1 0 -1");
    EXPECT_EQ(twin->GetAnimPosNormalized(Name("wave")), 0.0f);
    // 2.0 and 0.5 differ, so speed and fade speed arriving in each other's place would fail here.
    EXPECT_EQ(model->targetAnimSpeed, 2.0f);
    EXPECT_EQ(model->targetAnimFadeSpeed, 0.5f);
    // Both animations must be present before the loop indexes them: "walk" stays in the blend
    // while "wave" takes over.
    ASSERT_EQ(model->blendInfo.count, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(model->blendInfo[i].animName, twin->blendInfo[i].animName) << i;
        EXPECT_EQ(model->blendInfo[i].targetWeight, twin->blendInfo[i].targetWeight) << i;
        // Both entries carry 4.0, the fade speed of the later call. "walk" was started with 3.0
        // but now fades out at the speed at which "wave" fades in.
        EXPECT_EQ(model->blendInfo[i].targetFadeSpeed, 4.0f) << i;
        EXPECT_EQ(model->blendInfo[i].localAnimAlpha, twin->blendInfo[i].localAnimAlpha) << i;
    }
    ASSERT_EQ(g_vectors.size(), 2u);
    const Geom::Vec3 position = twin->GetBonePosWorldspace(Name("hand"));
    const Geom::Vec3 direction = twin->GetBoneDirWorldspace(Name("hand"));
    // With no bone named "hand" both sides take the same fallback, so the bytes are equal.
    EXPECT_EQ(std::memcmp(&g_vectors[0], &position, sizeof(position)), 0);
    EXPECT_EQ(std::memcmp(&g_vectors[1], &direction, sizeof(direction)), 0);
}

// The child is the argument, the answer the result slot after it.
TEST_F(ActorNativesTest, AttachAndDetachMoveTheArgumentUnderThisObject)
{
    Engine::Actor* parent = Subject();
    Engine::Actor* child = Subject();
    const Ref<Core::Object> kept(child);             // the detached child's last reference
    // c.Detach(p) has the roles reversed and must answer false; a native that mixed up this object
    // and its argument would print "wrong way". The second p.Detach(c) finds no such child and
    // answers false as well.
    const std::string output = RunActorScript(R"(
        Engine::Actor p = Subject(0);
        Engine::Actor c = Subject(1);
        if (p.Attach(c)) printf("attached ");
        if (c.Detach(p)) printf("wrong way ");
        if (p.Detach(c)) printf("detached ");
        if (!p.Detach(c)) printf("gone");)");
    EXPECT_EQ(output, "attached detached gone");
    EXPECT_EQ(child->outer, nullptr);
    // Both directions of the link are checked: the child forgets its parent, and the parent's list
    // no longer holds the child.
    EXPECT_EQ(parent->children.IndexOf(child), -1);
}

// An object placed under itself or under one of its own children would
// close a loop in the object tree, which every walk of the children (tick,
// transform, destruction) would follow for ever: Attach refuses it and
// leaves the tree as it was.
TEST_F(ActorNativesTest, AttachRefusesToMakeAnObjectItsOwnAncestor)
{
    Engine::Actor* top = Subject();
    Engine::Actor* middle = Subject();
    Engine::Actor* bottom = Subject();
    // After the chain t, m, b is built, three calls would each close a loop: t under itself, t
    // under its grandchild, m under its child. Attaching b to m again succeeds without a change,
    // and attaching b to t moves it out of m.
    const std::string output = RunActorScript(R"(
        Engine::Actor t = Subject(0);
        Engine::Actor m = Subject(1);
        Engine::Actor b = Subject(2);
        if (t.Attach(m) && m.Attach(b)) printf("chain ");
        if (!t.Attach(t)) printf("self refused ");
        if (!b.Attach(t)) printf("root refused ");
        if (!b.Attach(m)) printf("parent refused ");
        if (m.Attach(b)) printf("own child kept ");
        if (t.Attach(b)) printf("grandchild moved up");)");
    EXPECT_EQ(output, "chain self refused root refused parent refused own child kept grandchild moved up");
    // The top still hangs in the package, so the refused calls did not take it out of its place
    // before they failed.
    EXPECT_EQ(top->outer, package);
    EXPECT_EQ(middle->outer, top);
    EXPECT_EQ(bottom->outer, top);
    EXPECT_EQ(middle->children.count, 0);
    // The middle and the bottom. A second entry for a child attached twice would make the count
    // larger.
    EXPECT_EQ(top->children.count, 2);
}

TEST_F(ActorNativesTest, RaycastFillsTheRecordWithStrongReferences)
{
    Engine::Actor* actor = Subject();
    Engine::Actor* door = Subject();
    // Not a subject, so the script can reach it only through the record's other field.
    Engine::Actor* trigger = Make();
    world.nextHit.hit = true;
    world.nextHit.fraction = 0.25f;
    world.nextHit.normal = Geom::Vec3(0.0f, 0.0f, 1.0f);
    world.nextHit.actor = Ref<Core::Object>(door);
    world.nextHit.object = Ref<Core::Object>(trigger);
    world.nextHit.surface = 17;
    // The script sees the 64 bits as two words: the low 32 bits give flags = 4 and the high 32
    // bits give flags2 = 9.
    world.nextHit.surfaceFlags = 0x900000004ull;
    // Taken after the hit record was filled, so both counts already include the reference that the
    // record holds.
    const int32_t doorCount = door->strongCount;
    const int32_t triggerCount = trigger->strongCount;

    // The hit point is not set above; it follows from the segment and the fraction: 0.25 of the
    // way from 0 to 4 is x = 1.
    const std::string output = RunActorScript(R"(
        Engine::Actor a = Subject(0);
        TraceResult r = a.Raycast(Vec3{0.0, 0.0, 0.0}, Vec3{4.0, 0.0, 0.0}, 5, Subject(1));
        NoteCount(r.actor);
        NoteCount(r.other);
        printf("%g %d %u %u | %g %g %g | %g %g %g | %d %d %d", r.fraction, r.surface, r.flags, r.flags2,
               r.normal.x, r.normal.y, r.normal.z, r.point.x, r.point.y, r.point.z,
               r.actor == Subject(1), r.other != null, r.hit);
        TraceResult again = a.Raycast(Vec3{0.0, 0.0, 0.0}, Vec3{4.0, 0.0, 0.0}, 3, null);
        printf(" / %d", again.hit);)");
    EXPECT_EQ(output, "0.25 17 4 9 | 0 0 1 | 1 0 0 | 1 1 1 / 1");
    // The record held one reference to each while the script kept it.
    EXPECT_EQ(g_counts, (std::vector<int32_t>{doorCount + 1, triggerCount + 1}));
    // The second cast overwrote what the world noted from the first, so this is its mask 3 and not
    // 5.
    EXPECT_EQ(world.traceMask, 3u);
    EXPECT_EQ(world.traceIgnore, actor);               // null ignores the caller
    // Dropping the world's record gives back its two references. Each count then ends one below
    // the value noted above, which shows that both script records released theirs.
    world.nextHit = Engine::ActorWorld::HitRecord();
    EXPECT_EQ(door->strongCount, doorCount - 1);
    EXPECT_EQ(trigger->strongCount, triggerCount - 1);
}

TEST_F(ActorNativesTest, LineOfSightAsksForTheWholeSegment)
{
    Subject();
    // The world reports a hit, so the line of sight is blocked and the script prints 0.
    world.nextHit.hit = true;
    EXPECT_EQ(RunActorScript(R"(
        Engine::Actor a = Subject(0);
        printf("%d", a.LineOfSight(Vec3{0.0, 0.0, 0.0}, Vec3{1.0, 0.0, 0.0}));)"),
              "0");
    // LineOfSight has no mask parameter; the native supplies this value itself.
    EXPECT_EQ(world.traceMask, 23u);
    EXPECT_EQ(world.traceLimit, 1.0f);
}

TEST_F(ActorNativesTest, TagAndTypeQueriesFillTheScriptArray)
{
    Subject();
    Engine::Actor* first = Make();
    // Has the tag, the name and the class that the queries look for, while the first actor shares
    // just the tag. The tag query thus finds two actors, and the type and name queries find this
    // one.
    Engine::Actor* second = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
    Make();                                           // no tag
    first->tag = Name("door");
    second->tag = Name("door");
    second->name = Name("gate");
    // One array serves three queries. The sizes 2, 0 and 1 show that a query replaces the earlier
    // contents instead of adding to them.
    const std::string output = RunActorScript(R"(
        Engine::Actor a = Subject(0);
        array<Engine::Actor> found;
        a.GetActorsWithTag('door', found);
        printf("%d", found.size);
        a.GetActorsWithTag('', found);
        printf(" %d", found.size);
        a.GetActorsOfType('Engine::ZoneInfo', found);
        printf(" %d %d", found.size, found[0] == a.FindActorByName('gate'));
        printf(" %d", a.FindActorByName('nobody') == null);)");
    EXPECT_EQ(output, "2 0 1 1 1");
}

struct DecalCase {
    const char* arguments;
    const char* placed;                               // empty: nothing placed
};

TEST_F(ActorNativesTest, PlaceDecalMakesTheNormalUnitAndSkipsEmptyDecals)
{
    Subject();
    // (0, 0, 2) becomes (0, 0, 1), and (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
    // normal has no length to divide by and goes through as zero. The angle -1 is handed on
    // unchanged, and a decal of size 0 is not placed.
    const DecalCase cases[] = {
        {R"("scorch", Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 0.0, 2.0}, 4.0, 45, 10.0, 0.5)",
         "scorch at 1 2 3 along 0 0 1 size 4 45 10 0.5"},
        {R"("scorch", Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 0.0, 0.0}, 4.0, -1, 0.0, 0.0)",
         "scorch at 1 2 3 along 0 0 0 size 4 -1 0 0"},
        {R"("scorch", Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 3.0, 4.0}, 1.0, 0, 0.0, 0.0)",
         "scorch at 1 2 3 along 0 0.6 0.8 size 1 0 0 0"},
        {R"("scorch", Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 0.0, 1.0}, 0.0, 0, 0.0, 0.0)", ""},
        {R"("", Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 0.0, 1.0}, 4.0, 0, 0.0, 0.0)", ""},
    };
    for (const DecalCase& c : cases) {
        world.decals.clear();
        // The output is not needed here. Build and run errors are reported inside RunActorScript.
        RunActorScript(std::string("Engine::Actor a = Subject(0); a.PlaceDecal(") + c.arguments + ");");
        // Compares the whole list, so a decal placed twice fails as well as a missing one.
        EXPECT_EQ(world.decals, *c.placed ? std::vector<std::string>{c.placed} : std::vector<std::string>())
            << c.arguments;
    }
}

TEST_F(ActorNativesTest, ZoneInfoTextAndCameraShake)
{
    Subject();
    auto* zone = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
    // Made with the typed Make, so it has to be added by hand to become Subject(1).
    g_subjects.push_back(zone);
    // The zones meet at x = 0: the point at x = -1 lies in this zone, and the one at x = 1 falls
    // on the side that was given none, hence null.
    world.zoneA = zone;
    world.zoneSplitX = 0.0f;
    Engine::MapInfo info;
    world.mapInfo = &info;
    const int32_t zoneCount = zone->strongCount;
    const std::string output = RunActorScript(R"(
        Engine::Actor a = Subject(0);
        printf("%d %d [%s]", a.GetZoneAt(Vec3{-1.0, 0.0, 0.0}) == Subject(1), a.GetZoneAt(Vec3{1.0, 0.0, 0.0}) == null,
               a.GetSaveInfoText(a));
        a.ShakeCamera(2.0, 0.5);
        a.ShakeCamera(1.0, 3.0);)");
    EXPECT_EQ(output, "1 1 []");
    // GetZoneAt and Subject both handed the script references to the zone, and the script has
    // released them.
    EXPECT_EQ(zone->strongCount, zoneCount);
    // Two shakes merge by the larger value of each part: the amount 2.0 comes from the first call
    // and the time 3.0 from the second.
    EXPECT_EQ(info.cameraShakeAmount, 2.0f);
    EXPECT_EQ(info.cameraShakeTimer, 3.0f);
}

// An object result goes into a slot that may hold a reference already (as
// when a caller reuses it): the slot keeps exactly one.
TEST_F(ActorNativesTest, ObjectResultsReplaceTheSlotsReference)
{
    Engine::Actor* actor = Make();
    Engine::Actor* gate = Make();
    Engine::Actor* other = Make();
    gate->name = Name("gate");
    // The rows cover a slot that holds the same object, another object or nothing, for a name that
    // is found and, in the last two, for one that is not.
    struct {
        const char* lookFor;
        Engine::Actor* held;                          // in the result slot before the call
        Engine::Actor* expected;
    } const cases[] = {
        {"gate", gate, gate}, {"gate", other, gate}, {"gate", nullptr, gate}, {"nobody", other, nullptr},
        {"nobody", nullptr, nullptr},
    };
    // The native is called directly on a stack built by hand, since a compiled script would not
    // let the test choose what the result slot holds beforehand.
    VmStack stack(64);
    stack.thisObject = actor;
    for (const auto& c : cases) {
        // Noted before the slot takes its reference, so the expectations below count from a state
        // in which the slot owns nothing.
        const int32_t gateCount = gate->strongCount;
        const int32_t otherCount = other->strongCount;
        if (c.held)
            c.held->AddRef();                         // the slot's reference
        // The result slot is pushed first and so lies below the argument. The name takes two
        // words, its index and a zero, which puts the result at slot 2 when the native runs.
        stack.PushZeros(1);
        *stack.At(0) = VmAddress(c.held);
        stack.Push(Name(c.lookFor).Index());
        stack.Push(0);
        Engine::ActorNative::FindActorByName(&stack);
        EXPECT_EQ(*stack.At(2), VmAddress(c.expected)) << c.lookFor;
        // Pop moves the stack pointer and releases nothing, so the result's reference is still
        // counted in the next check.
        stack.Pop(3);
        // Only the reference the slot now holds remains.
        EXPECT_EQ(gate->strongCount, gateCount + (c.expected == gate ? 1 : 0)) << c.lookFor;
        // When the slot held this actor, the native must have released it, both when it found the
        // gate and when it found nothing.
        EXPECT_EQ(other->strongCount, otherCount) << c.lookFor;
        // Gives back the reference left by the native, so the next row starts from the same count.
        if (c.expected)
            c.expected->Release();
    }
}

class ActorSoundNativesTest : public ActorSoundTestBase {};

TEST_F(ActorSoundNativesTest, PlaySoundTakesTheChannelModuloEight)
{
    Define("boom");
    Engine::Actor* actor = Make();
    world->levelPackage = package;
    // This fixture has another base than the one above and does not manage the subject list, so
    // the test fills and empties it itself.
    g_subjects = {actor};
    // Channel 9 is beyond the eight slots and wraps to 9 - 8 = 1.
    RunActorScript(R"(Engine::Actor a = Subject(0); a.PlaySound("boom", 9);)");
    g_subjects.clear();
    // Goes through every slot, so a sound started in a second slot fails the test as surely as one
    // missing from slot 1.
    for (int32_t slot = 0; slot < Engine::Actor::kSoundSlotCount; ++slot)
        EXPECT_EQ(actor->soundSlots[slot].source != nullptr, slot == 1) << slot;
    // The definition was asked for a sample once, so the one call did not start the sound twice.
    EXPECT_EQ(world->soundDefs["boom"].picks, 1);
}

}  // namespace
