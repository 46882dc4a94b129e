// The global natives in registration order: the script engine numbers
// natives as they are registered.
#include "engine/objects/GlobalNatives.h"

#include "script/vm/ScriptCommonNatives.h"

namespace Engine::GlobalNative {

namespace {

// An entry inserted in the middle shifts the number of each one after it. The names under
// Engine::Actor do not make their natives methods: GetCVarInt, for one, reads its name from slot
// 0, not slot 1. "sprintf" and "format" are two entries sharing one body, so a change to Sprintf
// affects both.
constexpr VmNativeEntry kTable[] = {
    {"__global_prof_event_start", &ProfileEventStart},
    {"__global_prof_event_end", &ProfileEventEnd},
    {"Engine::Actor::AnglesFromVector", &AnglesFromVector},
    {"Engine::Actor::DebugRenderLine", &DebugRenderLine},
    {"Engine::Actor::LoadCheckpoint", &LoadCheckpoint},
    {"Engine::Actor::GetCVarString", &GetCVarString},
    {"Engine::Actor::GetCVarInt", &GetCVarInt},
    {"Engine::Actor::SetCVarInt", &SetCVarInt},
    {"Engine::Actor::SetCVarString", &SetCVarString},
    {"Engine::Actor::GetCVarFloat", &GetCVarFloat},
    {"Engine::Actor::SetCVarFloat", &SetCVarFloat},
    {"KeyCodeName", &KeyCodeName},
    {"GamepadButtonName", &GamepadButtonName},
    {"CreateGameObject", &CreateGameObject},
    {"pow", &Pow},
    {"Math::sin", &ScriptCommonNative::MathSin},
    {"Math::cos", &ScriptCommonNative::MathCos},
    {"printf", &ScriptCommonNative::Printf},
    {"sprintf", &Sprintf},
    {"format", &Sprintf},
    {"PlayMusic", &PlayMusic},
    {"StopMusic", &StopMusic},
    {"CurrentMusic", &CurrentMusic},
    {"Rand", &Rand},
    {"__float::atan2", &Atan2},
    {"__float::acos", &Acos},
    {"__float::asin", &Asin},
    {"Geom::Mat4::rotate", &RotateMatrix},
    {"PrecacheMaterial", &PrecacheMaterial},
    {"PrecacheModel", &PrecacheModel},
    {"PrecacheParticle", &PrecacheParticle},
    {"PrecacheSound", &PrecacheSound},
};
// Counts entries, not distinct functions, so the shared Sprintf counts twice. Adding a native
// means raising this number.
static_assert(std::size(kTable) == 32);

}  // namespace

// The span views the constant table without copying it, so it remains valid for the life of the
// process.
std::span<const VmNativeEntry> Table()
{
    return kTable;
}

}  // namespace Engine::GlobalNative
