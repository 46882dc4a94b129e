// The reflected properties of every engine class and nested struct, one
// table each: names in registration order, type names, flags, descriptions,
// and offsets against the fields' offsetof.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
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

// One expected property. The row has no index of its own: its place in the table is the expected
// registration index, so moving a row changes what is tested.
struct PropertyRow {
    const char* name;
    // The registered type name is compared as a whole string, so template arguments must be
    // spelled exactly as registered. StackArray<Engine::Model::AnimBlendInfo,2> has no blank after
    // the comma, and one added here would fail the comparison.
    const char* type;
    uint32_t flags;
    const char* description;                          // null: none
    // Counted from the start of the struct that owns the field, not from the outer class. The
    // offsets of the Keyframe rows are therefore relative to one Mover::Keyframe, wherever that
    // keyframe sits in the mover's array.
    size_t offset;
};

// The expected content of one property scope. A class and each of its nested structs are separate
// scopes with separate tables, and a class table lists a nested struct as a single property,
// without its fields.
struct ScopeTable {
    const char* scope;                                // a class, or a nested struct ("Class|Struct")
    std::vector<PropertyRow> rows;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The field is used twice: as text for the expected name and in offsetof for the expected offset.
// Renaming a member therefore changes the expected name with it, and the offset follows the
// compiler's layout without a number to maintain. Type and flags are literals, so they have to be
// edited by hand when a registration changes. The engine classes are not standard-layout types,
// for which offsetof draws the warning that is switched off around the tables.
#define ROW(Owner, field, type, flags) {#field, type, flags, nullptr, offsetof(Owner, field)}
// The same row with a description. The text has to match the registered one character for
// character, line breaks included, as in the row for bakedDynamicIndirect.
#define DESCRIBED(Owner, field, type, flags, text) {#field, type, flags, text, offsetof(Owner, field)}

// The tables are built on the first call and shared by the tests that walk them. Their order among
// themselves is free, because each is resolved by its own path, but the rows inside a table are
// ordered. A field newly registered in the middle of a class needs its row at the same place;
// otherwise the count check fails before any row is compared.
const std::vector<ScopeTable>& Tables()
{
    // Flags belong to the single property and are not inherited from the containing one:
    // renderInfo has 1 in Engine::Actor, while the zone inside it has 0. Both levels have to be
    // stated.
    static const std::vector<ScopeTable> kTables = {
        {"Engine::Actor|Engine::Actor::EditorVars",
         {DESCRIBED(Actor::EditorVars, icon, "Name", 1, "skin icon name"), ROW(Actor::EditorVars, scale, "Float", 1),
          ROW(Actor::EditorVars, height, "Float", 1)}},
        {"Engine::Actor|Engine::Actor::TimerInfo",
         {ROW(Actor::TimerInfo, param, "String", 0), ROW(Actor::TimerInfo, period, "Float", 0),
          ROW(Actor::TimerInfo, counter, "Float", 0), ROW(Actor::TimerInfo, flags, "UInt", 0),
          ROW(Actor::TimerInfo, loops, "Int", 0)}},
        {"Engine::Actor|Engine::Actor::RenderInfo",
         {ROW(Actor::RenderInfo, zone, "Ptr<Engine::ZoneInfo>", 0), ROW(Actor::RenderInfo, box, "Geom::Box3", 0),
          ROW(Actor::RenderInfo, localBox, "Geom::Box3", 0), ROW(Actor::RenderInfo, lightmapIndex, "Int", 0),
          ROW(Actor::RenderInfo, lightmapOffset, "Geom::Vec4", 0), ROW(Actor::RenderInfo, modelName, "String", 1),
          ROW(Actor::RenderInfo, modelMaterialOverride, "String", 1),
          ROW(Actor::RenderInfo, particleEffectName, "String", 1),
          ROW(Actor::RenderInfo, model, "Ptr<Engine::Model>", 0),
          ROW(Actor::RenderInfo, particleEffect, "Ptr<Engine::ParticleEffect>", 0)}},
        {"Engine::Actor|Engine::Actor::AmbientSound",
         {ROW(Actor::AmbientSound, sound, "String", 1), ROW(Actor::AmbientSound, volume, "Float", 1),
          ROW(Actor::AmbientSound, pitch, "Float", 1)}},
        {"Engine::Actor|Engine::Actor::Corona",
         {ROW(Actor::Corona, material, "String", 1), ROW(Actor::Corona, color, "Image::Color", 1),
          ROW(Actor::Corona, range, "Float", 1), ROW(Actor::Corona, farRange, "Float", 1),
          ROW(Actor::Corona, nearSize, "Float", 1), ROW(Actor::Corona, farSize, "Float", 1),
          ROW(Actor::Corona, fadeOut, "Float", 0), ROW(Actor::Corona, fadeTo, "Float", 0)}},
        {"Engine::Actor|Engine::Actor::StateStack",
         {ROW(Actor::StateStack, state_delegate, "void delegate()", 0),
          ROW(Actor::StateStack, state_name, "Name", 0)}},
        {"Engine::Actor",
         {ROW(Actor, tag, "Name", 1), ROW(Actor, origin, "Geom::Vec3", 1), ROW(Actor, scale, "Float", 1),
          ROW(Actor, angles, "Geom::Vec3", 1), ROW(Actor, velocity, "Geom::Vec3", 0),
          ROW(Actor, timers, "Array<Engine::Actor::TimerInfo>", 0),
          ROW(Actor, editor, "Engine::Actor::EditorVars", 1), ROW(Actor, renderInfo, "Engine::Actor::RenderInfo", 1),
          ROW(Actor, ambientSound, "Engine::Actor::AmbientSound", 1), ROW(Actor, corona, "Engine::Actor::Corona", 1),
          ROW(Actor, localToWorld, "Geom::Mat4", 0), ROW(Actor, worldToLocal, "Geom::Mat4", 0),
          ROW(Actor, current_state_delegate, "void delegate()", 0), ROW(Actor, current_state, "Name", 0),
          ROW(Actor, state_wait_counter, "Float", 0),
          ROW(Actor, state_stack, "StackArray<Engine::Actor::StateStack,4>", 0),
          ROW(Actor, audioDamping, "Float", 0), ROW(Actor, targetAudioDamping, "Float", 0)}},
        {"Engine::PhysActor|Engine::PhysActor::Collision",
         {ROW(PhysActor::Collision, shape, "Engine::PhysActor::CollisionShape", 1),
          ROW(PhysActor::Collision, radius, "Float", 1), ROW(PhysActor::Collision, entityRadiusScale, "Float", 1),
          ROW(PhysActor::Collision, height, "Float", 1)}},
        {"Engine::PhysActor|Engine::PhysActor::Movement",
         {ROW(PhysActor::Movement, type, "Engine::PhysActor::MoveType", 1), ROW(PhysActor::Movement, speed, "Float", 1),
          ROW(PhysActor::Movement, acceleration, "Float", 1), ROW(PhysActor::Movement, stepSize, "Float", 1),
          ROW(PhysActor::Movement, slopeLimit, "Float", 1), ROW(PhysActor::Movement, groundNormal, "Geom::Vec3", 0),
          ROW(PhysActor::Movement, offGroundDistance, "Float", 0),
          ROW(PhysActor::Movement, ladderMoveDistance, "Float", 0), ROW(PhysActor::Movement, origin, "Geom::Vec3", 0),
          ROW(PhysActor::Movement, prevOrigin, "Geom::Vec3", 0), ROW(PhysActor::Movement, angles, "Geom::Vec3", 0),
          ROW(PhysActor::Movement, prevAngles, "Geom::Vec3", 0),
          ROW(PhysActor::Movement, ladderNormal, "Geom::Vec3", 0),
          ROW(PhysActor::Movement, bounceVelocity, "Float", 1), ROW(PhysActor::Movement, restitution, "Float", 1),
          ROW(PhysActor::Movement, onGround, "Bool", 0),
          DESCRIBED(PhysActor::Movement, canClimb, "Bool", 1, "can climb ladders?"),
          ROW(PhysActor::Movement, canSwim, "Bool", 1)}},
        {"Engine::PhysActor|Engine::PhysActor::Controller",
         {ROW(PhysActor::Controller, forward, "Float", 0), ROW(PhysActor::Controller, backward, "Float", 0),
          ROW(PhysActor::Controller, left, "Float", 0), ROW(PhysActor::Controller, right, "Float", 0),
          ROW(PhysActor::Controller, speed, "Float", 0), ROW(PhysActor::Controller, jumpLatch, "Bool", 0),
          ROW(PhysActor::Controller, jump, "Bool", 0), ROW(PhysActor::Controller, fireLatch, "Bool", 0),
          ROW(PhysActor::Controller, fire, "Bool", 0), ROW(PhysActor::Controller, useLatch, "Bool", 0),
          ROW(PhysActor::Controller, use, "Bool", 0), ROW(PhysActor::Controller, crouchLatch, "Bool", 0),
          ROW(PhysActor::Controller, crouch, "Bool", 0), ROW(PhysActor::Controller, flashlightLatch, "Bool", 0),
          ROW(PhysActor::Controller, flashlight, "Bool", 0), ROW(PhysActor::Controller, setWeaponLatch, "SByte", 0),
          ROW(PhysActor::Controller, switchWeaponLatch, "SByte", 0)}},
        {"Engine::PhysActor|Engine::PhysActor::Senses",
         {ROW(PhysActor::Senses, fov, "Float", 1), ROW(PhysActor::Senses, sightRange, "Float", 1),
          ROW(PhysActor::Senses, hearRange, "Float", 1)}},
        {"Engine::PhysActor",
         {ROW(PhysActor, collision, "Engine::PhysActor::Collision", 1), ROW(PhysActor, mass, "Float", 1),
          ROW(PhysActor, movement, "Engine::PhysActor::Movement", 1),
          ROW(PhysActor, controller, "Engine::PhysActor::Controller", 0),
          ROW(PhysActor, senses, "Engine::PhysActor::Senses", 1),
          ROW(PhysActor, basedActors, "Array<RefPtr<Engine::PhysActor>>", 0),
          ROW(PhysActor, baseActor, "RefPtr<Engine::PhysActor>", 0),
          ROW(PhysActor, inventory, "Array<Ptr<Core::Object>>", 0), ROW(PhysActor, health, "Float", 1),
          ROW(PhysActor, maxHealth, "Float", 1), ROW(PhysActor, toThink, "Float", 0),
          ROW(PhysActor, thinkPeriod, "Float", 1)}},
        {"Engine::Brush",
         {ROW(Brush, mapBrush, "Int", 0), ROW(Brush, csgType, "Engine::Brush::CsgType", 1),
          DESCRIBED(Brush, exportPivot, "Geom::Vec3", 1, "bounding-box relative pivot for export"),
          ROW(Brush, initialZonePortals, "Array<Int>", 0), ROW(Brush, shaderParam, "Geom::Vec4", 1),
          ROW(Brush, navMeshArea, "Int", 0), ROW(Brush, splitNavMesh, "Bool", 1),
          ROW(Brush, navAreaBlocked, "Bool", 1), ROW(Brush, brushHidden, "Bool", 0)}},
        {"Engine::Mover|Engine::Mover::Keyframe",
         {ROW(Mover::Keyframe, origin, "Geom::Vec3", 1), ROW(Mover::Keyframe, angles, "Geom::Vec3", 1),
          DESCRIBED(Mover::Keyframe, timeScale, "Float", 1, "relative time scale, -1 to teleport to next keyframe")}},
        {"Engine::Mover",
         {ROW(Mover, moverRotation, "Geom::Vec3", 1), ROW(Mover, numKeyframes, "Int", 1),
          ROW(Mover, keyframes, "Engine::Mover::Keyframe[10]", 1), ROW(Mover, startOpenSound, "String", 1),
          ROW(Mover, endOpenSound, "String", 1), ROW(Mover, startCloseSound, "String", 1),
          ROW(Mover, endCloseSound, "String", 1), ROW(Mover, useSound, "String", 1),
          ROW(Mover, useFailSound, "String", 1), ROW(Mover, blockSound, "String", 1),
          ROW(Mover, endOpenEvent, "Name", 1), ROW(Mover, endCloseEvent, "Name", 1),
          ROW(Mover, startMoveDelay, "Float", 1), ROW(Mover, stayOpenTime, "Float", 1),
          ROW(Mover, stayClosedTime, "Float", 1), ROW(Mover, moveTime, "Float", 1),
          ROW(Mover, moveCurve, "Geom::Vec2", 1), ROW(Mover, moveCurvePower, "Float", 1),
          ROW(Mover, moverState, "Engine::Mover::MoverState", 1), ROW(Mover, touchOpenClass, "Name", 1),
          ROW(Mover, useOpenClass, "Name", 1), ROW(Mover, useNeedInventoryClass, "Name", 1),
          ROW(Mover, useHoverMessage, "String", 1), ROW(Mover, useMessage, "String", 1),
          ROW(Mover, useFailMessage, "String", 1), ROW(Mover, shaderParamOpen, "Geom::Vec4", 1),
          ROW(Mover, shaderParamClosed, "Geom::Vec4", 1), ROW(Mover, shaderParamOpening, "Geom::Vec4", 1),
          ROW(Mover, shaderParamClosing, "Geom::Vec4", 1), ROW(Mover, shaderParamTarget, "Geom::Vec4", 0),
          ROW(Mover, shaderParamFadeSpeed, "Float", 1), ROW(Mover, interpolationAlpha, "Float", 0),
          ROW(Mover, moverDelay, "Float", 0),
          DESCRIBED(Mover, blockPortalVisibility, "Bool", 1, "block portal visibility when closed"),
          DESCRIBED(Mover, triggerOnDamage, "Bool", 1, "trigger when damaged"),
          DESCRIBED(Mover, triggerOnce, "Bool", 1, "trigger only once"), ROW(Mover, triggered, "Bool", 0)}},
        {"Engine::MapInfo|Engine::MapInfo::Lightmapping", {ROW(MapInfo::Lightmapping, blurDirect, "Bool", 1)}},
        {"Engine::MapInfo|Engine::MapInfo::DecalVertex",
         {ROW(MapInfo::DecalVertex, pos, "Geom::Vec3", 0), ROW(MapInfo::DecalVertex, uv, "Geom::Vec2", 0)}},
        {"Engine::MapInfo|Engine::MapInfo::Decal",
         {ROW(MapInfo::Decal, vertexCount, "Int", 0), ROW(MapInfo::Decal, lifetime, "Float", 0),
          ROW(MapInfo::Decal, flags, "UInt", 0), ROW(MapInfo::Decal, box, "Geom::Box3", 0),
          ROW(MapInfo::Decal, vertex, "Engine::MapInfo::DecalVertex[10]", 0),
          ROW(MapInfo::Decal, lifetimeMin, "Float", 0), ROW(MapInfo::Decal, ti, "Int", 0),
          ROW(MapInfo::Decal, pi, "Int", 0), ROW(MapInfo::Decal, mi, "Int", 0), ROW(MapInfo::Decal, bi, "Int", 0)}},
        {"Engine::MapInfo|Engine::MapInfo::NavAgentHull",
         {ROW(MapInfo::NavAgentHull, voxelSize, "Float", 1), ROW(MapInfo::NavAgentHull, voxelHeight, "Float", 1),
          ROW(MapInfo::NavAgentHull, maxSlope, "Float", 1), ROW(MapInfo::NavAgentHull, agentRadius, "Float", 1),
          ROW(MapInfo::NavAgentHull, agentHeight, "Float", 1),
          ROW(MapInfo::NavAgentHull, agentStepHeight, "Float", 1),
          ROW(MapInfo::NavAgentHull, minRegionSurface, "Float", 1), ROW(MapInfo::NavAgentHull, cellSize, "Float", 1),
          ROW(MapInfo::NavAgentHull, simplifyThreshold, "Float", 1)}},
        {"Engine::MapInfo",
         {ROW(MapInfo, title, "String", 1), ROW(MapInfo, author, "String", 1), ROW(MapInfo, description, "String", 1),
          ROW(MapInfo, musicFile, "String", 1), ROW(MapInfo, totalKills, "Int", 1),
          ROW(MapInfo, totalSecrets, "Int", 1), ROW(MapInfo, timeScale, "Float", 0),
          ROW(MapInfo, targetTimeScale, "Float", 0), ROW(MapInfo, timeScaleStep, "Float", 0),
          ROW(MapInfo, cameraShakeAmount, "Float", 0), ROW(MapInfo, cameraShakeTimer, "Float", 0),
          ROW(MapInfo, nearClip, "Float", 1), ROW(MapInfo, farClip, "Float", 1), ROW(MapInfo, fogNear, "Float", 1),
          ROW(MapInfo, fogFar, "Float", 1), ROW(MapInfo, fogPower, "Float", 1),
          ROW(MapInfo, fogColor, "Image::Color", 1),
          ROW(MapInfo, lightmapping, "Engine::MapInfo::Lightmapping", 1),
          ROW(MapInfo, semisolidsBlockVis, "Bool", 1), ROW(MapInfo, editorDrawHullIndex, "Int", 1),
          ROW(MapInfo, numNavHulls, "Int", 1), ROW(MapInfo, navHulls, "Engine::MapInfo::NavAgentHull[16]", 1),
          ROW(MapInfo, decals, "Array<Engine::MapInfo::Decal>", 0),
          ROW(MapInfo, permanentDecals, "Array<Engine::MapInfo::Decal>", 0), ROW(MapInfo, decalIndex, "Int", 0),
          ROW(MapInfo, decalMaterials, "Array<String>", 0), ROW(MapInfo, permanentDecalsBackdrop, "Int", 0)}},
        {"Engine::NavAgent|Engine::NavAgent::Navigation",
         {ROW(NavAgent::Navigation, turnSpeed, "Float", 1), ROW(NavAgent::Navigation, goal, "Geom::Vec3", 0),
          ROW(NavAgent::Navigation, path, "Array<Geom::Vec3>", 0), ROW(NavAgent::Navigation, pathIndex, "Int", 0),
          ROW(NavAgent::Navigation, hullIndex, "Int", 0), ROW(NavAgent::Navigation, stuckTime, "Float", 0),
          ROW(NavAgent::Navigation, dirtyFlag, "Bool", 0), ROW(NavAgent::Navigation, navigating, "Bool", 0)}},
        {"Engine::NavAgent", {ROW(NavAgent, navigation, "Engine::NavAgent::Navigation", 0)}},
        {"Engine::PathNode|Engine::PathNode::Connection",
         {ROW(PathNode::Connection, node, "Ptr<Engine::PathNode>", 0), ROW(PathNode::Connection, blocked, "Bool", 0)}},
        {"Engine::PathNode",
         {ROW(PathNode, connections, "Array<Engine::PathNode::Connection>", 0), ROW(PathNode, index, "Int", 0),
          ROW(PathNode, navWalk, "Bool", 1), ROW(PathNode, navSwim, "Bool", 1), ROW(PathNode, navFly, "Bool", 1)}},
        {"Engine::Light",
         {ROW(Light, mapLight, "Int", 0), ROW(Light, lightDirection, "Geom::Vec3", 1),
          ROW(Light, lightColor, "Image::Color", 1), ROW(Light, lightType, "Engine::Light::LightType", 1),
          ROW(Light, lightIntensity, "Float", 1),
          DESCRIBED(Light, spotInnerAngle, "Float", 1, "spotlight inner angle"),
          DESCRIBED(Light, spotOuterAngle, "Float", 1, "spotlight outer angle"),
          DESCRIBED(Light, spotOffset, "Float", 1, "spotlight up offset"),
          DESCRIBED(Light, lightRadius, "Float", 1, "light radius (0=infinite)"),
          ROW(Light, linearFalloff, "Bool", 1),
          DESCRIBED(Light, bakedDynamic, "Bool", 1,
                    "baked into lightmap, but allowing dynamic intensity changes at runtime"),
          DESCRIBED(Light, bakedDynamicIndirect, "Bool", 1,
                    "for bakedDynamic only:\nwhether or not to bake indirect lighting into static lightmaps"),
          ROW(Light, dynamicIntensity, "Float", 1)}},
        {"Engine::ZoneInfo",
         {ROW(ZoneInfo, zoneDescription, "String", 1), ROW(ZoneInfo, screenOverlayColor, "Image::Color", 1),
          ROW(ZoneInfo, damageType, "Name", 1), ROW(ZoneInfo, damagePerSecond, "Float", 1),
          ROW(ZoneInfo, damageCounter, "Float", 0), ROW(ZoneInfo, isWater, "Bool", 1),
          ROW(ZoneInfo, isSecret, "Bool", 1), ROW(ZoneInfo, reverbEffectName, "String", 1),
          ROW(ZoneInfo, actors, "Array<RefPtr<Engine::Actor>>", 0)}},
        {"Engine::DynamicLight",
         {ROW(DynamicLight, radius, "Float", 1), ROW(DynamicLight, innerRadius, "Float", 1),
          ROW(DynamicLight, innerConeAngle, "Float", 1), ROW(DynamicLight, outerConeAngle, "Float", 1),
          ROW(DynamicLight, coneDirection, "Geom::Vec3", 1), ROW(DynamicLight, color, "Geom::Vec4", 1),
          ROW(DynamicLight, lifeTime, "Float", 1), ROW(DynamicLight, fadeOutThreshold, "Float", 1),
          ROW(DynamicLight, preFadeColor, "Geom::Vec4", 0), ROW(DynamicLight, fadingOut, "Bool", 0),
          ROW(DynamicLight, castShadows, "Bool", 1), ROW(DynamicLight, projectedMaterialName, "String", 1)}},
        {"Engine::Model|Engine::Model::AnimBlendInfo",
         {ROW(Model::AnimBlendInfo, animName, "Name", 1), ROW(Model::AnimBlendInfo, animWeight, "Float", 1),
          ROW(Model::AnimBlendInfo, targetWeight, "Float", 1), ROW(Model::AnimBlendInfo, targetFadeSpeed, "Float", 1),
          ROW(Model::AnimBlendInfo, localAnimAlpha, "Float", 0)}},
        {"Engine::Model|Engine::Model::BoneTransformInfo",
         {ROW(Model::BoneTransformInfo, mat, "Geom::Mat4", 1), ROW(Model::BoneTransformInfo, bone, "Int", 1)}},
        {"Engine::Model",
         {ROW(Model, actualModelName, "String", 0), ROW(Model, modelName, "String", 1),
          ROW(Model, modelMaterialOverride, "String", 1), ROW(Model, modelRenderFlags, "UInt", 1),
          ROW(Model, blendInfo, "StackArray<Engine::Model::AnimBlendInfo,2>", 1), ROW(Model, animSpeed, "Float", 0),
          ROW(Model, targetAnimSpeed, "Float", 0), ROW(Model, targetAnimFadeSpeed, "Float", 0),
          ROW(Model, animAlpha, "Float", 1),
          ROW(Model, boneTransforms, "StackArray<Engine::Model::BoneTransformInfo,8>", 1),
          ROW(Model, dynamicLightmapCells, "Array<Int>", 0)}},
        {"Engine::ParticleEffect",
         {ROW(ParticleEffect, particleEffectName, "String", 1), ROW(ParticleEffect, simulateAlways, "Bool", 1),
          ROW(ParticleEffect, paused, "Bool", 1), ROW(ParticleEffect, autoDelete, "Bool", 1)}},
    };
    return kTables;
}

#undef ROW
#undef DESCRIBED
#pragma GCC diagnostic pop

// "Class" or "Class|Nested": the class's own scope or the scope of its nested struct type.
const StructDesc* ScopeOf(const char* path)
{
    // For "Engine::Actor|Engine::Actor::TimerInfo" the bar is at position 13, so the class name is
    // the first 13 characters and the nested type's name starts at 14. The nested part repeats the
    // class because types are registered under their full names. Without a bar, find gives npos
    // and substr(0, npos) takes the whole text as the class name.
    const std::string text(path);
    const size_t bar = text.find('|');
    const ClassDesc* owner = ClassRegistry::Get()->FindClass(Name(text.substr(0, bar).c_str()));
    // This one return serves two cases: an unknown class gives null, and a plain class path gives
    // the class descriptor itself, which is also a StructDesc. The owner is tested first because
    // the lookup below goes through it.
    if (!owner || bar == std::string::npos)
        return owner;
    // The search starts from the owner, not from the registry, since nested types are kept in
    // their class's scope and are not found in the root scope.
    const TypeDesc* nested = owner->FindType(Name(text.substr(bar + 1).c_str()));
    // Enums are found through the same class lookup, so the kind is checked before structDesc is
    // taken. A path that names an enum or an unknown type gives null, which the caller sees as a
    // missing scope.
    return nested && nested->kind == TypeKind::kStruct ? nested->structDesc : nullptr;
}

// Compares by position: row i against the scope's property i. The number of properties is compared
// first, so an unlisted registration fails as surely as a missing one, and the loop never asks for
// an index beyond the scope's properties.
TEST_F(EngineClassesTest, EveryScopeMatchesItsGoldenTable)
{
    for (const ScopeTable& table : Tables()) {
        // Adds the scope's path to each failure message below; without it a failed row would show
        // only a field name, and names such as origin, flags or scale occur in several tables.
        SCOPED_TRACE(table.scope);
        const StructDesc* scope = ScopeOf(table.scope);
        // An ASSERT leaves the whole test body, not just this table, so after a missing scope or a
        // wrong count the later tables are not compared. The EXPECT checks further down carry on
        // and report every differing row.
        ASSERT_NE(scope, nullptr);
        ASSERT_EQ(scope->properties.count, int32_t(table.rows.size()));
        for (size_t i = 0; i < table.rows.size(); ++i) {
            const PropertyRow& row = table.rows[i];
            const PropertyDesc* property = scope->GetProperty(int32_t(i));
            SCOPED_TRACE(row.name);
            // A wrong name here usually means a shifted order: if two neighbouring fields are
            // registered the other way round, both rows fail on the name, and on the offset as
            // well.
            EXPECT_EQ(property->name.ToString(), String(row.name)) << "registration order";
            // Fatal because the type's name is read through this pointer on the next line.
            ASSERT_NE(property->type, nullptr);
            EXPECT_EQ(property->type->name.ToString(), String(row.type));
            EXPECT_EQ(property->flags, row.flags);
            // Rows made with ROW hold a null description, so the expected value is the String
            // built from a null pointer. A property registered with some text but listed without
            // it fails here.
            EXPECT_EQ(property->description, String(row.description));
            // The descriptor keeps a 32-bit signed offset while offsetof yields size_t, hence the
            // cast, which avoids a signed and unsigned comparison.
            EXPECT_EQ(property->offset, int32_t(row.offset));
            // Compares addresses, so lookup by name must return this very record and not an equal
            // one. It also shows that the name is unique in its scope: of two properties with the
            // same name the later one is found, and the check would fail at the earlier.
            EXPECT_EQ(scope->FindProperty(property->name, false), property);
        }
    }
}

// Walks the same tables again, skips the plain class paths, and looks at the type records of the
// nested structs instead of their properties. A struct added to the tables is covered here without
// further work.
TEST_F(EngineClassesTest, NestedStructTypesLiveInTheirClassScope)
{
    for (const ScopeTable& table : Tables()) {
        const std::string path(table.scope);
        const size_t bar = path.find('|');
        if (bar == std::string::npos)
            continue;
        // The name after the bar is the fully qualified one. The same Name is used for the lookup
        // in the class, which must succeed, and for the one in the root scope, which must not.
        const Name nested(path.substr(bar + 1).c_str());
        const ClassDesc* owner = Class(path.substr(0, bar).c_str());
        const TypeDesc* type = owner->FindType(nested);
        SCOPED_TRACE(path);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, TypeKind::kStruct);
        EXPECT_EQ(type->flags, 0u);
        // The size is stored twice, in the type record and in the struct descriptor behind it, and
        // the two have to agree.
        EXPECT_EQ(type->size, type->structDesc->size);
        // The link back to the class is compared by address, so it must be the registered class
        // descriptor, the one the type was just found through.
        EXPECT_EQ(type->structDesc->enclosing, owner);
        EXPECT_EQ(ClassRegistry::Get()->GetRootScope()->FindType(nested), nullptr) << "not in the root scope";
    }
    // Alignment follows the members. Lightmapping registers a single Bool and needs 1, while
    // Keyframe holds vectors and a float and needs 4. The pair shows that the value is taken from
    // each struct and is not one constant for all.
    EXPECT_EQ(Class("Engine::MapInfo")->FindType(Name("Engine::MapInfo::Lightmapping"))->alignment, 1);
    EXPECT_EQ(Class("Engine::Mover")->FindType(Name("Engine::Mover::Keyframe"))->alignment, 4);
}

// One expected enum with the class that owns it. The enumerators have to be listed in registration
// order, since the position in the list is also the expected value.
struct EnumRow {
    const char* owner;
    const char* type;
    std::vector<const char*> items;                   // values 0, 1, 2, ...
};

// Finds each enum through its class and compares the items one by one. The match is exact in
// number, order and value, so an enumerator appended to the engine's registration fails here until
// the list has it too.
TEST_F(EngineClassesTest, EnumsAreFourByteTypesOfTheirClasses)
{
    // Because a value is its index, MT_FLYING at index 5 is expected to be 5. An enumerator
    // inserted before it would move it to 6 and fail the comparison from the insertion point on.
    const EnumRow kEnums[] = {
        {"Engine::PhysActor", "Engine::PhysActor::CollisionShape", {"CS_NONE", "CS_BRUSH", "CS_CAPSULE", "CS_CAPSULE_TRIGGER"}},
        {"Engine::PhysActor", "Engine::PhysActor::MoveType",
         {"MT_NONE", "MT_BRUSH", "MT_WALKING", "MT_CLIMBING", "MT_GHOST", "MT_FLYING", "MT_SWIMMING", "MT_BOUNCING"}},
        {"Engine::Brush", "Engine::Brush::CsgType",
         {"CSG_NONE", "CSG_ACTIVE", "CSG_ADD", "CSG_ADD_SEMISOLID", "CSG_ADD_NONSOLID", "CSG_SUBTRACT"}},
        {"Engine::Mover", "Engine::Mover::MoverState", {"MOV_CLOSED", "MOV_OPEN", "MOV_OPENING", "MOV_CLOSING"}},
        {"Engine::Light", "Engine::Light::LightType", {"LT_DIRECTIONAL", "LT_POINT", "LT_SPOT", "LT_AMBIENT"}},
    };
    for (const EnumRow& row : kEnums) {
        SCOPED_TRACE(row.type);
        const TypeDesc* type = Class(row.owner)->FindType(Name(row.type));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, TypeKind::kEnum);
        EXPECT_EQ(type->size, 4);
        // Fatal, because the loop indexes the registered items by the length of the expected list;
        // with equal counts each index is within both.
        ASSERT_EQ(type->enumItems.count, int32_t(row.items.size()));
        for (size_t i = 0; i < row.items.size(); ++i) {
            EXPECT_EQ(type->enumItems[int32_t(i)].name, Name(row.items[i]));
            EXPECT_EQ(type->enumItems[int32_t(i)].value, int32_t(i));
        }
    }
}

// Fetches the type record behind one property, with the scope given as a path in the form ScopeOf
// takes. The path must resolve, because the result is used at once; an unknown property in a known
// scope gives null.
const TypeDesc* PropertyType(const char* scope, const char* property)
{
    const PropertyDesc* found = ScopeOf(scope)->FindProperty(Name(property), false);
    return found ? found->type : nullptr;
}

// Checks the types that are built from other types: pointers, weak references, arrays and
// delegates. The tables above only compare their names; here the kind, size, flags and the link to
// the element type are compared. The literal sizes belong to a build with 4-byte pointers.
TEST_F(EngineClassesTest, CompositeTypes)
{
    // A pointer to a class that is registered after the one using it. The pointer type is
    // complete, with its own size of 4, while the class behind it is only a named record of size
    // 0. Code that follows element must not take that size for the size of a ZoneInfo.
    const TypeDesc* zone = PropertyType("Engine::Actor|Engine::Actor::RenderInfo", "zone");
    EXPECT_EQ(zone->kind, TypeKind::kPointer);
    EXPECT_EQ(zone->flags, 0u);
    EXPECT_EQ(zone->size, 4);
    ASSERT_NE(zone->element, nullptr);
    EXPECT_EQ(zone->element->kind, TypeKind::kClass) << "Engine::ZoneInfo registers later: a placeholder";
    EXPECT_EQ(zone->element->size, 0);
    // The namespace is held separately, yet the name keeps its prefix as well: both "Engine" and
    // "Engine::ZoneInfo" are expected, not a bare "ZoneInfo".
    EXPECT_EQ(zone->element->nameSpace, Name("Engine"));
    EXPECT_EQ(zone->element->name, Name("Engine::ZoneInfo"));

    // The strong references: inventory, and the render info's model and effect.
    const struct {
        // The last two rows are the contrast to the strong ones: baseActor is weak, and a
        // connection's node has no reference flag.
        const char* scope;
        const char* property;
        const char* type;
        // The spelling of the type does not decide this value. Ptr<Engine::Model> and
        // Ptr<Engine::PathNode> look alike, but only the first carries kStrongRef, so each pointer
        // property needs its flags stated.
        uint32_t flags;
    } kPointers[] = {
        {"Engine::Actor|Engine::Actor::RenderInfo", "model", "Ptr<Engine::Model>", TypeFlags::kStrongRef},
        {"Engine::Actor|Engine::Actor::RenderInfo", "particleEffect", "Ptr<Engine::ParticleEffect>", TypeFlags::kStrongRef},
        {"Engine::PhysActor", "baseActor", "RefPtr<Engine::PhysActor>", TypeFlags::kWeakRef},
        {"Engine::PathNode|Engine::PathNode::Connection", "node", "Ptr<Engine::PathNode>", 0},
    };
    for (const auto& row : kPointers) {
        const TypeDesc* type = PropertyType(row.scope, row.property);
        SCOPED_TRACE(row.property);
        EXPECT_EQ(type->kind, TypeKind::kPointer);
        EXPECT_EQ(type->name, Name(row.type));
        EXPECT_EQ(type->flags, row.flags);
        EXPECT_EQ(type->size, 4);
        EXPECT_EQ(type->alignment, 4);
    }
    // For an array of references the flag is expected on the element type. Code that looks for
    // references has to step through element, because the array's own record is not where these
    // checks find it.
    const TypeDesc* inventory = PropertyType("Engine::PhysActor", "inventory");
    EXPECT_EQ(inventory->element->name, Name("Ptr<Core::Object>"));
    EXPECT_EQ(inventory->element->flags, TypeFlags::kStrongRef);
    // Compared by address: the element of the basedActors array and the type of the single
    // baseActor must be the same record. Both spell RefPtr<Engine::PhysActor>, and registering the
    // type for the second property has to reuse the first record, not add another.
    const TypeDesc* based = PropertyType("Engine::PhysActor", "basedActors");
    EXPECT_EQ(based->element, PropertyType("Engine::PhysActor", "baseActor")) << "one RefPtr record in the scope";
    EXPECT_EQ(PropertyType("Engine::ZoneInfo", "actors")->element->flags, TypeFlags::kWeakRef);

    // Expected layouts of array properties. The kinds differ in what size means: a dynamic array
    // counts only its 12-byte header, whatever the element, while a fixed array counts all of its
    // elements.
    const struct {
        const char* scope;
        const char* property;
        // A StackArray is also expected as kDynamicArray although it has room for elements inside
        // the object. Its size therefore differs from the 12 bytes of a plain Array, and the kind
        // alone does not tell the two apart.
        int32_t kind;
        // The fixed sizes are count times element size. A Keyframe is two vectors and a float, 12
        // + 12 + 4 = 28, so ten take 280 bytes; a NavAgentHull is nine floats, 36 bytes, so
        // sixteen take 576; a DecalVertex is 12 + 8 = 20, so ten take 200. A field added to one of
        // these structs changes the product and has to be followed here.
        int32_t size;
        int32_t alignment;
        const char* element;
    } kArrays[] = {
        {"Engine::Actor", "timers", TypeKind::kDynamicArray, 12, 4, "Engine::Actor::TimerInfo"},
        {"Engine::Actor", "state_stack", TypeKind::kDynamicArray, int32_t(sizeof(StackArray<Actor::StateStack, 4>)), 4,
         "Engine::Actor::StateStack"},
        {"Engine::Mover", "keyframes", TypeKind::kFixedArray, 10 * 28, 4, "Engine::Mover::Keyframe"},
        {"Engine::MapInfo", "navHulls", TypeKind::kFixedArray, 16 * 36, 4, "Engine::MapInfo::NavAgentHull"},
        {"Engine::MapInfo|Engine::MapInfo::Decal", "vertex", TypeKind::kFixedArray, 10 * 20, 4,
         "Engine::MapInfo::DecalVertex"},
        {"Engine::Brush", "initialZonePortals", TypeKind::kDynamicArray, 12, 4, "Int"},
        {"Engine::MapInfo", "decalMaterials", TypeKind::kDynamicArray, 12, 4, "String"},
        {"Engine::NavAgent|Engine::NavAgent::Navigation", "path", TypeKind::kDynamicArray, 12, 4, "Geom::Vec3"},
        {"Engine::ZoneInfo", "actors", TypeKind::kDynamicArray, 12, 4, "RefPtr<Engine::Actor>"},
        {"Engine::PathNode", "connections", TypeKind::kDynamicArray, 12, 4, "Engine::PathNode::Connection"},
        {"Engine::Model", "blendInfo", TypeKind::kDynamicArray, int32_t(sizeof(StackArray<Model::AnimBlendInfo, 2>)), 4,
         "Engine::Model::AnimBlendInfo"},
        {"Engine::Model", "boneTransforms", TypeKind::kDynamicArray,
         int32_t(sizeof(StackArray<Model::BoneTransformInfo, 8>)), 4, "Engine::Model::BoneTransformInfo"},
    };
    for (const auto& row : kArrays) {
        const TypeDesc* type = PropertyType(row.scope, row.property);
        SCOPED_TRACE(row.property);
        EXPECT_EQ(type->kind, row.kind);
        EXPECT_EQ(type->size, row.size);
        EXPECT_EQ(type->alignment, row.alignment);
        // Fatal, since the element's name is read next. The name is then checked in two places, on
        // the linked element record and in the array's own elementName, which have to agree.
        ASSERT_NE(type->element, nullptr);
        EXPECT_EQ(type->element->name, Name(row.element));
        EXPECT_EQ(type->elementName, Name(row.element));
        // A fixed array's elements lie directly in the object at a constant stride, so its record
        // is expected to have no accessors. The comparison works both ways: a dynamic array with
        // empty accessors fails just like a fixed one with accessors.
        EXPECT_EQ(type->arrayOps.IsEmpty(), row.kind == TypeKind::kFixedArray) << "accessors for dynamic arrays only";
    }
    // Ties the StackArray sizes used above to a formula: the 12-byte array header followed by the
    // inline elements, with no padding between or after. If the header grew, this line would fail,
    // whereas the rows that use sizeof would move along with it.
    EXPECT_EQ(sizeof(StackArray<Actor::StateStack, 4>), 12u + 4 * sizeof(Actor::StateStack));

    // A delegate has a kind of its own and is not described as a struct or pointer. It takes 8
    // bytes but is aligned to 4, so it may start at an offset that is not a multiple of 8.
    const TypeDesc* stateDelegate = PropertyType("Engine::Actor", "current_state_delegate");
    EXPECT_EQ(stateDelegate->kind, TypeKind::kHooked8);
    EXPECT_EQ(stateDelegate->size, 8);
    EXPECT_EQ(stateDelegate->alignment, 4);
}

// Sets the rule for duplicate names: adding does not replace, and lookup by name prefers the later
// entry. The scope is a local descriptor built only for this test, so the registered tables of
// Engine::Actor keep their contents.
TEST_F(EngineClassesTest, APropertyAddedTwiceIsListedTwiceAndFoundAsTheSecond)
{
    StructDesc scope("Test::Twice", "", int32_t(sizeof(Actor::EditorVars)), 4, Actor::StaticClass());
    // Serves only as a base address. AddProperty receives the object and one of its fields, and
    // the expected offset is the distance between the two, so the field values play no part.
    const Actor::EditorVars sample;
    // The second call registers the height field under the name "scale" on purpose. With the same
    // field both times the offsets would be equal and could not show which entry was found; now
    // offset, flags and description all differ. The calls can be chained because AddProperty
    // returns the scope.
    scope.AddProperty(&sample, &sample.scale, "scale", 1, "first").AddProperty(&sample, &sample.height, "scale", 0, "second");
    // Fatal, because entry 1 is read below. A count of 1 would mean that the second registration
    // had replaced or been merged into the first.
    ASSERT_EQ(scope.properties.count, 2);
    const PropertyDesc* found = scope.FindProperty(Name("scale"), false);
    // Identity is checked first, then the content, so the entry found is the second record and
    // that record really holds the second call's data. Code that walks the properties by index
    // still meets both entries, while code that searches by name sees only this one.
    EXPECT_EQ(found, scope.properties[1]);
    EXPECT_EQ(found->description, String("second"));
    // The offset is that of height although the property is called "scale": it comes from the
    // address passed in, and the name has no influence on it.
    EXPECT_EQ(found->offset, int32_t(offsetof(Actor::EditorVars, height)));
}

}  // namespace
