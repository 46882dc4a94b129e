#pragma once
// Core::Object as the scripts' native base class, registered on an engine
// the way the engine classes' natives register it for the game, for the
// module's tests and benchmarks (which sit below the engine classes).
#include <new>

#include "core/object/Object.h"
#include "core/text/String.h"
#include "script/vm/ScriptEngine.h"

// The declaration a program needs before its classes derive from Core::Object.
inline constexpr const char kCoreObjectDeclaration[] = "namespace Core { native class Object { } }\n";

inline void ConstructCoreObjectInPlace(void* memory)
{
    auto* object = new (memory) Core::Object();
    object->classDesc = Core::Object::StaticClass();
}

inline void DestroyCoreObjectInPlace(void* object) { static_cast<Core::Object*>(object)->~Object(); }

inline void RegisterCoreObjectNativeClass(ScriptEngine* engine)
{
    engine->RegisterNativeClass(String("Core::Object"), int32_t(sizeof(Core::Object)), int32_t(alignof(Core::Object)),
                                &ConstructCoreObjectInPlace, &DestroyCoreObjectInPlace);
}
