/*
 * Builds the runtime class descriptor for TreeItem and holds it in one global pointer, which
 * registration sets, StaticClass returns and the construct callback stamps into each new object.
 * Registration binds the callbacks and collects the properties from a throwaway instance before
 * handing the descriptor to the registry.
 */
#include "geom/TreeItem.h"

#include <cstring>
#include <new>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/reflect/TypeDesc.h"
#include "geom/GeomTypeNames.h"

namespace Geom {

namespace {

ClassDesc* g_treeItemClass = nullptr;

void ConstructTreeItem(void* memory)
{
    TreeItem* item = new (memory) TreeItem();
    item->classDesc = g_treeItemClass;
}

// Ends the object's lifetime through the virtual destructor but leaves its memory to the caller,
// mirroring the placement new above.
void DestroyInPlace(Core::Object* object) { object->~Object(); }

}  // namespace

ClassDesc* TreeItem::StaticClass() { return g_treeItemClass; }

void TreeItem::RegisterClass(bool doRegister)
{
    if (!doRegister) {
        // The descriptor's destructor takes it out of the registry.
        delete g_treeItemClass;
        // Makes StaticClass return null again, and a repeated unregister deletes null, which does
        // nothing.
        g_treeItemClass = nullptr;
        return;
    }
    ClassDesc* desc = new ClassDesc("Geom::TreeItem", Core::Object::StaticClass()->name.ToString().CStr(),
                                    int32_t(sizeof(TreeItem)), int32_t(alignof(TreeItem)), 0);
    desc->construct.BindFunction(&ConstructTreeItem);
    desc->destroy.BindFunction(&DestroyInPlace);
    // Member offsets are measured on a temporary instance.
    alignas(TreeItem) unsigned char storage[sizeof(TreeItem)];
    std::memset(storage, 0, sizeof(storage));
    TreeItem* sample = new (storage) TreeItem();
    sample->RegisterProperties(desc);
    // Placement new into a stack buffer gets no automatic destructor call.
    sample->~TreeItem();
    g_treeItemClass = desc;
    ClassRegistry::Get()->AddClass(desc);
}

void TreeItem::RegisterProperties(ClassDesc* classDesc) const
{
    StructDesc* nested = new StructDesc("Geom::TreeItem::TestStruct", "", int32_t(sizeof(TestStruct)),
                                        int32_t(alignof(TestStruct)), classDesc);
    // Supplies only addresses: x, y and z lie at offsets 0, 4 and 8.
    TestStruct t{};
    nested->AddProperty(&t, &t.x, "x", 0, nullptr)
        .AddProperty(&t, &t.y, "y", 0, nullptr)
        .AddProperty(&t, &t.z, "z", 0, nullptr);
    classDesc->AddType(TypeDesc::FromStruct(nested, Name("Geom::TreeItem::TestStruct"), TypeKind::kStruct, 0));
    classDesc->AddProperty(this, &origin, "origin", 0, nullptr)
        .AddProperty(this, &testStruct, "testStruct", 0, nullptr);
}

}  // namespace Geom
