#pragma once
// The game scripts' engine-wide functions: console variables, key and
// gamepad button names, the game object, math, string formatting, music,
// random numbers, precaching, debug lines and profiler events. Most forward
// to the running game (ActorWorld::Current); without one they do nothing.
//
// Static frames: the first argument in slot 0, one slot per scalar, name,
// string or object, three per vec3; the result right after the arguments.
// Geom::Mat4::rotate is a method of the script struct: the matrix is the
// VM's this register and its arguments start at slot 1.
//
//   GlobalCVarNatives.cpp     the console variable getters and setters
//   GlobalMathNatives.cpp     pow, Rand, the degree trigonometry, angles, rotate
//   GlobalInputNames.cpp      KeyCodeName, GamepadButtonName
//   GlobalRuntimeNatives.cpp  profiler events, debug line, checkpoint, game
//                             object, sprintf, music, precaching
#include <span>

#include "script/vm/VmNatives.h"

namespace Engine::GlobalNative {

void ProfileEventStart(VmStack* stack);       // (string label)
void ProfileEventEnd(VmStack* stack);
void AnglesFromVector(VmStack* stack);        // (vec3 direction, bool ignored) -> vec3 (yaw, pitch, 0) in degrees
void DebugRenderLine(VmStack* stack);         // (vec3 from, vec3 to, int colour)
void LoadCheckpoint(VmStack* stack);          // sets the running game's checkpoint request

// Console variables by name. The getters and the int and float setters
// answer 0 for an unknown name and the string ones the empty string; a
// setter returns the old value even when the variable refuses the new one.
void GetCVarString(VmStack* stack);           // (string name) -> string
void GetCVarInt(VmStack* stack);              // (string name) -> int
void SetCVarInt(VmStack* stack);              // (string name, int value) -> int
void SetCVarString(VmStack* stack);           // (string name, string value) -> string
void GetCVarFloat(VmStack* stack);            // (string name) -> float
void SetCVarFloat(VmStack* stack);            // (string name, float value) -> float

void KeyCodeName(VmStack* stack);             // (int code) -> string; empty above 191 and for unnamed codes
void GamepadButtonName(VmStack* stack);       // (int button) -> string; empty above 16
void CreateGameObject(VmStack* stack);        // -> object: the module's new game object, or null
void Pow(VmStack* stack);                     // (float x, float y) -> float, computed in double
void Sprintf(VmStack* stack);                 // __format string sprintf(string format, ...); also format
void PlayMusic(VmStack* stack);               // (string name, float fade): "Music/<name>" unless already playing
void StopMusic(VmStack* stack);
void CurrentMusic(VmStack* stack);            // -> string
void Rand(VmStack* stack);                    // (float a, float b) -> float between them
void Atan2(VmStack* stack);                   // (float y, float x) -> float degrees
void Acos(VmStack* stack);                    // (float x) -> float degrees, x clamped to [-1, 1]
void Asin(VmStack* stack);                    // (float x) -> float degrees, x clamped to [-1, 1]
void RotateMatrix(VmStack* stack);            // Geom::Mat4 this; (float, float, float degrees)
void PrecacheMaterial(VmStack* stack);        // (string name); nothing for ""
void PrecacheModel(VmStack* stack);
void PrecacheParticle(VmStack* stack);
void PrecacheSound(VmStack* stack);

// The thirty-two natives with their script names in registration order
// (Math::sin, Math::cos and printf are the script hosts' common ones).
std::span<const VmNativeEntry> Table();

}  // namespace Engine::GlobalNative
