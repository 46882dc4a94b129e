#pragma once
// Geom::TreeItem: the geometry module's sample of a reflected object class:
// a Core::Object with a Vec2 origin and a nested reflected struct. Geom start-up
// registers it and the last shut-down removes it.
#include <cstdint>

#include "core/object/Object.h"
#include "geom/Vec2.h"

class ClassDesc;

namespace Geom {

class TreeItem : public Core::Object {
public:
    struct TestStruct {
        int32_t x, y, z;
    };

    TreeItem() = default;                                   // zero origin and test struct
    ~TreeItem() override = default;

    static void RegisterClass(bool doRegister);             // false deletes the class descriptor
    // The nested struct, origin and testStruct, at their offsets in this instance.
    void RegisterProperties(ClassDesc* classDesc) const;
    static ClassDesc* StaticClass();                        // null while not registered

    Vec2 origin{0.0f, 0.0f};
    TestStruct testStruct{0, 0, 0};
};

static_assert(sizeof(TreeItem) == 72 && alignof(TreeItem) == 4);
static_assert(sizeof(TreeItem::TestStruct) == 12);

inline const char* ReflectedTypeName(const TreeItem*) { return "Geom::TreeItem"; }
inline const char* ReflectedTypeName(const TreeItem::TestStruct*) { return "Geom::TreeItem::TestStruct"; }

}  // namespace Geom
