// Creation and teardown of Core::Object instances through their class.
#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/object/Object.h"
#include "core/memory/ObjectHeap.h"

// Construction comes first because it fills raw memory. The class's binding and flags follow, so
// that OnCreate already sees them.
Core::Object* ClassDesc::CreateInstance(ClassDesc* classDesc)
{
    if (!classDesc)
        return nullptr;
    void* memory = ObjectHeap::Alloc(uint32_t(classDesc->size), uint32_t(classDesc->alignment));
    if (!memory)
        return nullptr;
    classDesc->construct.Invoke(memory);
    Core::Object* object = static_cast<Core::Object*>(memory);
    if (classDesc->instanceBinding)
        object->scriptBinding = classDesc->instanceBinding;
    // ORed in, so flags set by the constructor survive.
    object->flags |= classDesc->instanceFlags;
    object->OnCreate();
    return object;
}

// OnDestroy runs while the object is still whole, before its destructor. With keepMemory the
// storage remains allocated, and FreeInstance can release it later without running the destructor
// again.
void ClassDesc::DestroyInstance(Core::Object* object, bool keepMemory)
{
    if (!object)
        return;
    object->OnDestroy();
    destroy.Invoke(object);
    if (!keepMemory)
        ObjectHeap::Free(object);
}

void ClassDesc::FreeInstance(Core::Object* object)
{
    if (object)
        ObjectHeap::Free(object);
}

Core::Object* ClassRegistry::CreateObject(Name className)
{
    // Held until the instance is finished, so the constructor and OnCreate run under the
    // registry's mutex.
    MutexLock lock(mutex_);
    ClassDesc** found = index_.FindValue(className);
    return found ? ClassDesc::CreateInstance(*found) : nullptr;
}
