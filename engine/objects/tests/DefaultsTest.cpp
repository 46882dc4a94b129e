// The field values of new objects, one table of reflected fields (as their
// text form) and typed checks of the fields that are not reflected.
#include <gtest/gtest.h>

#include <string>

#include "core/system/Timer.h"
#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/Game.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PathNode.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"

namespace {

using namespace Engine;

// A table names reflected fields and the text each should print on a new object, and the first
// test walks it, making objects by class name through the registry. The second test builds objects
// on the stack and reads members directly, where an exact float, a whole array or an unreflected
// member matters. The remaining tests look at values that differ between objects, the think phases
// and random seeds, and at the colours given to CSG types. The table is constant, so rows can be
// added or moved freely.
struct DefaultRow {
    const char* className;
    // A dot steps into a nested struct, as in "corona.color"; the path is resolved against the
    // live object by FindField.
    const char* path;
    const char* text;                                 // TypeDesc::ToString with arrays expanded
};

// The square brackets are an expanded array of four rows inside the matrix's own braces, so this
// text matches only when ToString is asked to expand arrays.
const char kIdentity[] = "{[{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}]}";
// The second corner lies below the first on each axis, so the box encloses no point, unlike a box
// of two zero corners, which would still hold the origin.
const char kEmptyBox[] = "{{0, 0, 0}, {-1, -1, -1}}";

// A class appears again for a field of its base where its own constructor value matters:
// thinkPeriod is 0 for PhysActor but 0.1 for NavAgent, and collision.shape is CS_NONE for Brush
// but CS_BRUSH for Mover. The text must match character for character, so a changed number format
// breaks rows as surely as a changed default.
const DefaultRow kDefaults[] = {
    {"Engine::Actor", "scale", "1"},
    {"Engine::Actor", "state_wait_counter", "-1"},
    {"Engine::Actor", "renderInfo.lightmapIndex", "-1"},
    {"Engine::Actor", "renderInfo.box", kEmptyBox},
    {"Engine::Actor", "renderInfo.localBox", kEmptyBox},
    {"Engine::Actor", "renderInfo.zone", "null"},
    {"Engine::Actor", "localToWorld", kIdentity},
    {"Engine::Actor", "worldToLocal", kIdentity},
    {"Engine::Actor", "corona.color", "{255, 255, 255, 255}"},
    {"Engine::Actor", "corona.range", "550"},
    {"Engine::Actor", "corona.farRange", "500"},
    {"Engine::Actor", "corona.nearSize", "0.01"},
    {"Engine::Actor", "corona.farSize", "20"},
    {"Engine::Actor", "editor", "{, 1, 0}"},
    {"Engine::Actor", "ambientSound", "{, 1, 1}"},
    {"Engine::PhysActor", "collision", "{CS_CAPSULE, 0.5, 1, 1}"},
    {"Engine::PhysActor", "movement.type", "MT_WALKING"},
    {"Engine::PhysActor", "movement.speed", "15.6"},
    {"Engine::PhysActor", "movement.acceleration", "10"},
    {"Engine::PhysActor", "movement.stepSize", "0.125"},
    {"Engine::PhysActor", "movement.slopeLimit", "0.708"},
    {"Engine::PhysActor", "movement.bounceVelocity", "1"},
    {"Engine::PhysActor", "mass", "100"},
    {"Engine::PhysActor", "health", "100"},
    {"Engine::PhysActor", "maxHealth", "100"},
    {"Engine::PhysActor", "senses", "{90, 300, 300}"},
    {"Engine::PhysActor", "controller.speed", "1"},
    {"Engine::PhysActor", "controller.setWeaponLatch", "-1"},
    {"Engine::PhysActor", "thinkPeriod", "0"},
    {"Engine::Brush", "mapBrush", "-1"},
    {"Engine::Brush", "csgType", "CSG_NONE"},
    {"Engine::Brush", "exportPivot", "{0.5, 0.5, 0.5}"},
    {"Engine::Brush", "navMeshArea", "-1"},
    {"Engine::Brush", "collision.shape", "CS_NONE"},
    {"Engine::Brush", "movement.type", "MT_NONE"},
    {"Engine::Mover", "collision.shape", "CS_BRUSH"},
    {"Engine::Mover", "movement.type", "MT_BRUSH"},
    {"Engine::Mover", "stayOpenTime", "5"},
    {"Engine::Mover", "stayClosedTime", "-1"},
    {"Engine::Mover", "moveTime", "0.5"},
    {"Engine::Mover", "shaderParamFadeSpeed", "32"},
    {"Engine::Mover", "touchOpenClass", "Engine::PhysActor"},
    {"Engine::Mover", "moverState", "MOV_CLOSED"},
    {"Engine::Mover", "csgType", "CSG_NONE"},
    {"Engine::MapInfo", "timeScale", "1"},
    {"Engine::MapInfo", "targetTimeScale", "1"},
    {"Engine::MapInfo", "nearClip", "0.05"},
    {"Engine::MapInfo", "farClip", "4096"},
    {"Engine::MapInfo", "fogPower", "1"},
    {"Engine::MapInfo", "numNavHulls", "1"},
    {"Engine::MapInfo", "permanentDecalsBackdrop", "-1"},
    {"Engine::MapInfo", "fogColor", "{0, 0, 0, 0}"},
    {"Engine::NavAgent", "navigation.turnSpeed", "180"},
    {"Engine::NavAgent", "navigation.hullIndex", "0"},
    {"Engine::NavAgent", "navigation.navigating", "false"},
    {"Engine::NavAgent", "thinkPeriod", "0.1"},
    {"Engine::PathNode", "index", "-1"},
    {"Engine::PathNode", "navWalk", "true"},
    {"Engine::PathNode", "navSwim", "false"},
    {"Engine::Light", "mapLight", "-1"},
    {"Engine::Light", "lightDirection", "{0, 0, -1}"},
    {"Engine::Light", "lightColor", "{255, 255, 255, 255}"},
    {"Engine::Light", "lightType", "LT_POINT"},
    {"Engine::Light", "lightIntensity", "2"},
    {"Engine::Light", "spotInnerAngle", "45"},
    {"Engine::Light", "spotOuterAngle", "60"},
    {"Engine::Light", "dynamicIntensity", "1"},
    {"Engine::Light", "editor.icon", "Light"},
    {"Engine::Backdrop", "editor.icon", "Backdrop"},
    {"Engine::PlayerStart", "editor", "{, 1, 2}"},
    {"Engine::ZoneInfo", "screenOverlayColor", "{0, 0, 0, 0}"},
    {"Engine::ZoneInfo", "damagePerSecond", "0"},
    {"Engine::DynamicLight", "innerConeAngle", "180"},
    {"Engine::DynamicLight", "outerConeAngle", "180"},
    {"Engine::DynamicLight", "color", "{1, 1, 1, 1}"},
    {"Engine::DynamicLight", "fadeOutThreshold", "0.25"},
    {"Engine::Model", "animSpeed", "1"},
    {"Engine::Model", "targetAnimSpeed", "1"},
    {"Engine::Model", "targetAnimFadeSpeed", "4"},
    {"Engine::ParticleEffect", "simulateAlways", "false"},
};

TEST_F(EngineClassesTest, ReflectedDefaultsOfNewObjects)
{
    for (const DefaultRow& row : kDefaults) {
        // All rows fail at the same source line, so the trace is what tells which class and path
        // was wrong.
        SCOPED_TRACE(std::string(row.className) + " " + row.path);
        const ClassDesc* desc = Class(row.className);
        Core::Object* object = ClassRegistry::Get()->CreateObject(Name(row.className));
        ASSERT_NE(object, nullptr);
        // Holds the object while the field's address, which points into it, is in use; the Release
        // at the end of the loop body must therefore stay after the text comparison.
        object->AddRef();
        const ReflectedField field = FindField(desc, object, row.path);
        // A misspelt or renamed path stops here, before the null type would be used to print the
        // value.
        ASSERT_NE(field.type, nullptr);
        EXPECT_EQ(std::string(field.type->ToString(field.address, true).CStr()), row.text);
        object->Release();
    }
}

TEST_F(EngineClassesTest, DefaultsThatTextCannotShow)
{
    Mover mover;
    // Compared bit for bit: 0.33333334f is the float nearest 1/3, but 0.6666666f is one step below
    // the float nearest 2/3, so writing 2.0f / 3.0f in either place would break the match.
    EXPECT_EQ(mover.moveCurve.x, 0.33333334f);
    EXPECT_EQ(mover.moveCurve.y, 0.6666666f);
    EXPECT_EQ(mover.collision.collisionCategory, 4) << "a brush's group bits";
    // 15 is 1 + 2 + 4 + 8, so the mask covers both the mover's category 4 and the category 8 of a
    // plain PhysActor below.
    EXPECT_EQ(mover.collision.collisionMask, 15);
    for (const Mover::Keyframe& keyframe : mover.keyframes)
        EXPECT_EQ(keyframe.timeScale, 1.0f);

    PhysActor phys;
    EXPECT_EQ(phys.collision.collisionCategory, 8);
    EXPECT_EQ(phys.collision.collisionMask, 15);
    // These three start at -1, which no array position can equal, whereas a zeroed field would
    // look like the first entry.
    EXPECT_EQ(phys.islandIndex, -1);
    EXPECT_EQ(phys.treeSlot, -1);
    EXPECT_EQ(phys.islandTreeSlot, -1);
    EXPECT_EQ(phys.baseActor.Peek(), nullptr);

    Actor actor;
    for (const Actor::SoundSlot& slot : actor.soundSlots) {
        EXPECT_EQ(slot.source, nullptr);
        EXPECT_EQ(slot.farRadius, 32.0f);
        EXPECT_EQ(slot.volume, 1.0f);
    }
    EXPECT_EQ(actor.transformHash, 0u);

    MapInfo info;
    for (const MapInfo::NavAgentHull& hull : info.navHulls) {
        EXPECT_EQ(hull.voxelSize, 0.25f);
        EXPECT_EQ(hull.agentRadius, 0.5f);
    }

    DynamicLight light;
    // -1 is the cosine of 180 degrees, so the stored cosines already agree with the two 180-degree
    // cone angles in the table before any tick.
    EXPECT_EQ(light.cosInnerCone, -1.0f);
    EXPECT_EQ(light.cosOuterCone, -1.0f);
    EXPECT_EQ(light.renderIndex, -1);

    ParticleEffect effect;
    EXPECT_EQ(effect.pendingStep, -1.0f);

    Render2D canvas;
    EXPECT_EQ(canvas.stateIndex, 0);
    for (const Render2D::DrawState& state : canvas.states) {
        // One sum stands in for four checks: white gives 1 + 1 + 1 + 1 = 4, while a zeroed state
        // gives 0.
        EXPECT_EQ(state.color.x + state.color.y + state.color.z + state.color.w, 4.0f);
        EXPECT_EQ(state.blendMode, 1);
    }
    Game game;
    EXPECT_EQ(game.playing, 1);
    EXPECT_EQ(game.paused, 0);
    // Constructing a Game does not make its canvas.
    EXPECT_EQ(game.canvas.Get(), nullptr);
}

// Each agent's think phase is the next draw of the agents' own generator,
// seeded with 0: two agents made in a row take consecutive draws.
TEST_F(EngineClassesTest, NavAgentThinkPhasesAreConsecutiveDraws)
{
    // Declaration order is construction order, so this agent takes the earlier draw; the search
    // below depends on it.
    NavAgent first;
    NavAgent second;
    EXPECT_GE(first.toThink, 0.0f);
    EXPECT_LT(first.toThink, 0.1f);
    Random reference;
    reference.Seed(0);
    // Dividing by 2^32 turns a draw into a fraction of the 0.1 s think period: 2147483648 gives
    // 0.5 and so 0.05 s. The values are compared with ==, so the arithmetic has to round just as
    // the agent's own does.
    float previous = 0.1f * float(double(reference.Next()) * (1.0 / 4294967296.0));
    bool found = false;
    // Agents made earlier in the same process have already advanced the generator, so the pair's
    // position is unknown and is searched for. The loop covers the first 1001 draws; a process
    // that made more agents than that beforehand would not find its pair.
    for (int draw = 0; draw < 1000 && !found; ++draw) {
        const float next = 0.1f * float(double(reference.Next()) * (1.0 / 4294967296.0));
        // Both values must match in the same step, since two separate matches would not show that
        // the draws were adjacent.
        found = previous == first.toThink && next == second.toThink;
        previous = next;
    }
    EXPECT_TRUE(found) << "two consecutive draws of a generator seeded with 0";
}

// The seed is the clock XOR a construction count, so two effects made across
// a millisecond tick may collide; within one millisecond they never do.
TEST_F(EngineClassesTest, ParticleEffectsMadeInOneMillisecondSeedApart)
{
    bool sameMillisecondSeen = false;
    for (int attempt = 0; attempt < 1000 && !sameMillisecondSeen; ++attempt) {
        const uint32_t before = Timer::Milliseconds();
        ParticleEffect a;
        ParticleEffect b;
        // An unchanged clock on both sides of the constructors means both effects read the same
        // millisecond; otherwise the pair proves nothing and another is made.
        if (Timer::Milliseconds() != before)
            continue;
        sameMillisecondSeen = true;
        EXPECT_TRUE(a.random.s0 != b.random.s0 || a.random.s1 != b.random.s1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&a) % 8, 0u);
    }
    // Without this, a run in which each attempt straddled a tick would pass with nothing compared.
    EXPECT_TRUE(sameMillisecondSeen);
}

TEST_F(EngineClassesTest, CsgColours)
{
    const struct {
        Brush::CsgType type;
        Image::Color color;
    } kColours[] = {
        {Brush::CSG_NONE, {255, 64, 255, 255}},       {Brush::CSG_ACTIVE, {255, 0, 255, 255}},
        {Brush::CSG_ADD, {205, 46, 46, 255}},         {Brush::CSG_ADD_SEMISOLID, {206, 147, 71, 255}},
        {Brush::CSG_ADD_NONSOLID, {0, 160, 0, 255}},  {Brush::CSG_SUBTRACT, {1, 89, 226, 255}},
    };
    for (const auto& row : kColours)
        EXPECT_EQ(Brush::CsgTypeColor(row.type), row.color) << int(row.type);
    Brush brush;
    // The member function takes its colour from the brush's current csgType, so it must give the
    // CSG_ADD row of the table.
    brush.csgType = Brush::CSG_ADD;
    EXPECT_EQ(brush.GetCsgColor(), Image::Color(205, 46, 46, 255));
}

}  // namespace
