#pragma once
// ScriptDelegate: the value of a script delegate field ("void delegate()"):
// the object a script method runs on and the method's function reference
// (even: a code address; odd 2k + 1: slot k of the object's script virtual
// table; 0: none). Packages save and load it through the script module's
// serializer hooks (value kind 21), by the names of the object and method.
#include <cstdint>

#include "core/reflect/TypeDesc.h"
#include "core/reflect/TypeName.h"

namespace Core {
class Object;
}

namespace Engine {

struct ScriptDelegate {
    Core::Object* object = nullptr;                 // not a counted reference
    uint32_t function = 0;

    bool operator==(const ScriptDelegate&) const = default;
};

static_assert(sizeof(ScriptDelegate) == 2 * sizeof(void*) && alignof(ScriptDelegate) == alignof(void*));

}  // namespace Engine

template <>
struct TypeName<Engine::ScriptDelegate> {
    static constexpr int32_t kKind = TypeKind::kHooked8;
    static String Get() { return String("void delegate()"); }
};
