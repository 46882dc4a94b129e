/*
 * Keeps the registered classes in two views that change together under mutex_: classes_ in order
 * of registration and index_ by name. Get returns null before Create and after Destroy. The
 * registry deletes the descriptors it still holds at its end, and relies on each one's destructor
 * calling RemoveClass to take it off the list.
 */
#include "core/reflect/ClassRegistry.h"

#include <cstring>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/PropertyDesc.h"
#include <utility>
#include "core/reflect/StructDesc.h"

namespace {
ClassRegistry* g_registry = nullptr;
}  // namespace

void ClassRegistry::Create()
{
    if (!g_registry)
        g_registry = new ClassRegistry;
}

void ClassRegistry::Destroy()
{
    // The pointer is cleared only after the delete, because class destructors reach the registry
    // through Get meanwhile; with a null there each would end in a fatal error.
    delete g_registry;
    g_registry = nullptr;
}

ClassRegistry* ClassRegistry::Get()
{
    return g_registry;
}

ClassRegistry::ClassRegistry()
{
    rootScope_ = new StructDesc("", "", 0, 0, nullptr);
}

ClassRegistry::~ClassRegistry()
{
    // Each class leaves the registry in its own destructor, the newest first
    // so that no class outlives its parent.
    while (classes_.count > 0)
        delete classes_.Last();
    // Deleted after the loop above, which ends only because each deleted class removes itself from
    // classes_.
    delete rootScope_;
    classes_.Free();
    index_.Free();
}

ClassDesc* ClassRegistry::FindClass(Name className)
{
    MutexLock lock(mutex_);
    ClassDesc** found = index_.FindValue(className);
    return found ? *found : nullptr;
}

// Refuses a null descriptor and a name already taken. A refused descriptor is not stored, so the
// registry will not delete it.
bool ClassRegistry::AddClass(ClassDesc* classDesc)
{
    if (!classDesc)
        return false;
    MutexLock lock(mutex_);
    if (index_.Contains(classDesc->className))
        return false;
    classes_.Add(classDesc);
    index_.FindOrAdd(classDesc->className).Value() = classDesc;
    return true;
}

// Takes the class out of both views without deleting the descriptor, which lets ClassDesc's own
// destructor call it.
bool ClassRegistry::RemoveClass(Name className)
{
    MutexLock lock(mutex_);
    ClassDesc** found = index_.FindValue(className);
    if (!found)
        return false;
    // Looked up before the index entry goes, since found points into the index.
    int32_t at = classes_.IndexOf(*found);
    index_.Remove(className);
    if (at >= 0)
        classes_.RemoveAt(at);
    return true;
}

Array<ClassDesc*> ClassRegistry::GetSortedClasses()
{
    Array<ClassDesc*> sorted;
    {
        MutexLock lock(mutex_);
        // Copies the pointers under the lock so that the sort can run without it. The descriptors
        // themselves are shared, not copied.
        sorted = classes_;
    }
    // Insertion sort: registries hold a few hundred classes at most.
    auto before = [](const ClassDesc* a, const ClassDesc* b) {
        // A class has one more ancestor entry than its parent, so this puts parents before their
        // children: a root has 1, its child 2. Equal counts are ordered by name.
        if (a->ancestors.count != b->ancestors.count)
            return a->ancestors.count < b->ancestors.count;
        return std::strcmp(a->className.ToString().CStr(), b->className.ToString().CStr()) < 0;
    };
    for (int32_t i = 1; i < sorted.count; ++i) {
        for (int32_t j = i; j > 0 && before(sorted[j], sorted[j - 1]); --j)
            std::swap(sorted[j], sorted[j - 1]);
    }
    return sorted;
}

size_t ClassRegistry::GetMemoryUsage()
{
    MutexLock lock(mutex_);
    size_t bytes = sizeof(*this) + classes_.MemoryUsage();
    for (const ClassDesc* c : classes_) {
        // Counts a pointer for each slot and the fixed size of each property and type; memory that
        // those own in turn is not followed.
        bytes += sizeof(ClassDesc) + size_t(c->properties.SlotCount()) * sizeof(void*) +
                 size_t(c->types.SlotCount()) * sizeof(void*) + size_t(c->properties.count) * sizeof(PropertyDesc) +
                 size_t(c->types.count) * sizeof(TypeDesc);
    }
    return bytes;
}
