#pragma once
// The eighteen engine classes as the scripts' native classes: their size,
// alignment, placement factory, destroy callback and native fields (each at
// its member's byte offset in the engine class), registered by script name.
#include <span>

class ScriptEngine;

namespace Engine::NativeClass {

// Registers the class of that script name ("Core::Object", "Engine::Actor",
// ...) with its native fields in declaration order; nothing for other names.
void Register(ScriptEngine* engine, const char* scriptName);

// The destroy callback of every class: the virtual destructor alone, so the
// storage stays the script engine's. Null is ignored.
void DestroyNativeObject(void* object);

// The eighteen names in the order the vtables are bound after each build.
std::span<const char* const> BindOrder();

}  // namespace Engine::NativeClass
