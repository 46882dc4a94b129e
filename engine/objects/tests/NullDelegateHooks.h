#pragma once
// Package hooks for script delegate values without a target, written as the
// script module's serializer hooks write them while no script engine runs:
// three none names and false. Tests and benchmarks bind them to a package's
// hook, since the engine classes hold script delegates.
#include "core/io/Stream.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/TypeDesc.h"
#include "engine/objects/ScriptDelegate.h"

namespace NullDelegateHooks {

inline bool Save(const void* value, Stream* stream)
{
    const auto* d = static_cast<const Engine::ScriptDelegate*>(value);
    return d->object == nullptr && stream->WriteName(Name()) && stream->WriteName(Name()) &&
           stream->WriteName(Name()) && stream->WriteBool(false);
}

// Fails for a delegate that names an object: only null ones are expected.
inline bool Load(void* value, Stream* stream)
{
    Name package, object, method;
    bool isVirtual = false;
    if (!stream->ReadName(package) || !stream->ReadName(object) || !stream->ReadName(method) ||
        !stream->ReadBool(isVirtual))
        return false;
    *static_cast<Engine::ScriptDelegate*>(value) = Engine::ScriptDelegate{};
    return package.IsNone() && object.IsNone();
}

inline bool Skip(Stream* stream)
{
    Name name;
    bool flag = false;
    return stream->ReadName(name) && stream->ReadName(name) && stream->ReadName(name) && stream->ReadBool(flag);
}

inline void Install(SerializeContext* context)
{
    const int32_t slot = SerializeContext::HookSlot(TypeKind::kHooked8);
    context->saveHooks[slot].BindFunction(&Save);
    context->loadHooks[slot].BindFunction(&Load);
    context->skipHooks[slot].BindFunction(&Skip);
}

}  // namespace NullDelegateHooks
