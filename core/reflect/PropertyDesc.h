#pragma once
// PropertyDesc: one reflected field of a struct or class, owned by the scope
// that lists it.
#include <cstdint>

#include "core/text/Name.h"
#include "core/text/String.h"

class TypeDesc;

namespace PropertyFlags {
constexpr uint32_t kDesignerSet = 1;               // set by a level designer; nothing reads it
constexpr uint32_t kNotSaved = 4;                  // left out of object packages
}  // namespace PropertyFlags

class PropertyDesc {
public:
    // Parses text into the field of object; false when the text gives no value of the type.
    bool SetFromText(void* object, const char* text) const;
    void* FieldOf(void* object) const { return static_cast<uint8_t*>(object) + offset; }

    int32_t offset = 0;                            // of the field in its object or struct
    uint32_t flags = 0;
    TypeDesc* type = nullptr;
    Name name;
    String description;
};
