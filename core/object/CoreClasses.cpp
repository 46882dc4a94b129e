/*
 * Builds the class descriptions of Core::Object and Core::Package and hands them to the class
 * registry, with plain functions bound as their construct and destroy hooks. One table drives both
 * directions: walked forwards it registers, backwards it unregisters. The object class comes first
 * because the package class names it as its parent. Unregistering deletes a description through
 * its static class pointer and then clears that pointer.
 */
#include "core/object/CoreClasses.h"

#include <new>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Log.h"
#include "core/object/Object.h"
#include "core/object/Package.h"

namespace CoreClasses {

namespace {

void ConstructObject(void* memory) { new (memory) Core::Object(); }
void ConstructPackage(void* memory)
{
    // The Object constructor has already stored the Core::Object class here, so the package's own
    // class must replace it, or IsA and teardown would work from the wrong one.
    Core::Package* package = new (memory) Core::Package();
    package->classDesc = Core::Package::StaticClass();
}
// The destructor is virtual, so this serves packages too.
void DestroyObject(Core::Object* object) { object->~Object(); }

using RegisterFunction = void (*)(bool);
const RegisterFunction kTable[] = {&RegisterObjectClass, &RegisterPackageClass};
constexpr int kTableSize = int(sizeof(kTable) / sizeof(kTable[0]));

}  // namespace

void RegisterObjectClass(bool doRegister)
{
    if (!doRegister) {
        delete Core::Object::StaticClass();
        Core::Object::SetStaticClass(nullptr);
        return;
    }
    ClassRegistry* registry = ClassRegistry::Get();
    ClassDesc* desc = new ClassDesc("Core::Object", "", int32_t(sizeof(Core::Object)),
                                    int32_t(alignof(Core::Object)), 0);
    desc->construct.BindFunction(&ConstructObject);
    desc->destroy.BindFunction(&DestroyObject);
    desc->outer = registry->GetRootScope();
    desc->outer->RegisterBasicTypes();
    // A sample object to take field addresses from; each pair passed below places a field relative
    // to its object.
    Core::Object temp;
    desc->AddProperty(&temp, &temp.flags, "flags", 0, nullptr).AddProperty(&temp, &temp.name, "name", 1, nullptr);
    Core::Object::SetStaticClass(desc);
    if (!registry->AddClass(desc))
        FatalError("couldn't add Object class", 1);
}

void RegisterPackageClass(bool doRegister)
{
    if (!doRegister) {
        delete Core::Package::StaticClass();
        Core::Package::SetStaticClass(nullptr);
        return;
    }
    ClassDesc* desc = new ClassDesc("Core::Package", "Core::Object", int32_t(sizeof(Core::Package)),
                                    int32_t(alignof(Core::Package)), 0);
    desc->construct.BindFunction(&ConstructPackage);
    desc->destroy.BindFunction(&DestroyObject);
    Core::Package::SetStaticClass(desc);
    ClassRegistry::Get()->AddClass(desc);
}

void RegisterAll()
{
    for (int i = 0; i < kTableSize; ++i)
        kTable[i](true);
}

void UnregisterAll()
{
    for (int i = kTableSize - 1; i >= 0; --i)
        kTable[i](false);
}

}  // namespace CoreClasses
