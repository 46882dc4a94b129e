#pragma once
// A script event override called with word arguments (by its method index,
// or by name): pointers pass as their address, floats by their bits; the
// first argument sits at the lowest address, and the stack pointer is back
// where it was afterwards.
#include <bit>
#include <cstdint>

#include "core/text/HashedName.h"
#include "script/vm/ScriptContext.h"

namespace Engine {

inline uint32_t ScriptEventWord(const void* pointer)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline uint32_t ScriptEventWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

template <typename... Words>
void PushScriptEventWords(ScriptContext& context, Words... words)
{
    const uint32_t arguments[] = {0u, words...};
    for (int32_t i = int32_t(sizeof...(Words)); i >= 1; --i)
        context.stack.Push(arguments[i]);
}

template <typename... Words>
void CallScriptEvent(ScriptContext& context, int32_t eventIndex, void* object, Words... words)
{
    uint32_t* const savedSp = context.stack.sp;
    PushScriptEventWords(context, words...);
    context.CallMethodByIndex(eventIndex, object);
    context.stack.sp = savedSp;
}

template <typename... Words>
void CallScriptMethod(ScriptContext& context, const HashedName& method, void* object, Words... words)
{
    uint32_t* const savedSp = context.stack.sp;
    PushScriptEventWords(context, words...);
    context.CallMethod(method, object);
    context.stack.sp = savedSp;
}

}  // namespace Engine
