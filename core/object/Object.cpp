/*
 * Keeps objects alive by two counts and arranges them in a tree. A strong release that reaches 0
 * leads to teardown, through the script binding or else the class, and the memory is freed
 * separately once the weak count is 0 too. An outer holds a reference on each child while a child
 * holds none on its outer, so moving or destroying a subtree depends on the order in which those
 * references are taken and given up. Walks over the tree recurse through the child arrays.
 */
#include "core/object/Object.h"

#include <cstddef>
#include <cstdint>

#include "core/reflect/ClassDesc.h"
#include "core/object/Package.h"
#include "core/object/ScriptBinding.h"

namespace Core {

namespace {
ClassDesc* g_objectClass = nullptr;
}  // namespace

ClassDesc* Object::StaticClass()
{
    return g_objectClass;
}

void Object::SetStaticClass(ClassDesc* classDesc)
{
    g_objectClass = classDesc;
}

Object::Object() : classDesc(g_objectClass)
{
}

Object::~Object()
{
    ReleaseObjectArray(children.items, children.count);
    children.Free();
}

void Object::Delete()
{
    flags |= kFlagDeleteRequested;
}

void Object::Release()
{
    if (AtomicDecrement(&strongCount) == 0)
        TearDown();
}

void Object::TearDown()
{
    if (scriptBinding)
        ScriptTeardownOf(scriptBinding)(this);
    else if (classDesc)
        classDesc->DestroyInstance(this, true);
    // Gives back the object's own weak reference. With two weak holders the count goes from 3 to 2
    // and the memory stays; the last ReleaseWeak then frees it.
    if (AtomicDecrement(&weakCount) == 0 && AtomicLoad(&strongCount) == 0)
        ClassDesc::FreeInstance(this);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static volatile int32_t* CountWord(const Object* object, size_t offset)
{
    return reinterpret_cast<volatile int32_t*>(reinterpret_cast<uintptr_t>(object) + offset);
}

void Object::ReleaseWeak(Object* object)
{
    if (AtomicDecrement(CountWord(object, offsetof(Object, weakCount))) == 0 &&
        AtomicLoad(CountWord(object, offsetof(Object, strongCount))) == 0)
        ClassDesc::FreeInstance(object);
}

int32_t Object::WeakCount(const Object* object)
{
    return AtomicLoad(CountWord(object, offsetof(Object, weakCount)));
}

int32_t Object::StrongCount(const Object* object)
{
    return AtomicLoad(CountWord(object, offsetof(Object, strongCount)));
}

bool Object::TryAddRef(Object* object)
{
    volatile int32_t* count = CountWord(object, offsetof(Object, strongCount));
    int32_t seen = AtomicLoad(count);
    while (seen > 0) {
        // Succeeds only if the count is still the one seen. If seen is 2 and another thread has
        // made it 3, the exchange returns 3 and the loop tries 3 to 4; a count that has reached 0
        // ends the loop, so a torn-down object is not revived.
        const int32_t before = AtomicCompareExchange(count, seen + 1, seen);
        if (before == seen)
            return true;
        seen = before;
    }
    return false;
}
#pragma GCC diagnostic pop

bool Object::AddChild(Object* child)
{
    if (!child)
        return false;
    if (child->outer == this)
        return true;
    // The new reference comes first, so a child held only by its old outer survives the move.
    child->AddRef();
    if (child->outer)
        child->outer->RemoveChild(child);
    children.Add(child);
    child->outer = this;
    return true;
}

bool Object::RemoveChild(Object* child)
{
    if (!child || child->outer != this)
        return false;
    for (int32_t i = children.count - 1; i >= 0; --i) {
        if (children[i] != child)
            continue;
        children.RemoveAt(i);
        child->outer = nullptr;
        child->Release();
        return true;
    }
    return false;
}

void Object::Destroy()
{
    if (!name.IsNone() && package)
        package->ReleaseName(name);
    // Holds the object through its own detachment: RemoveChild gives up the outer's reference,
    // which may be the last. The Release at the end tears the object down unless someone else
    // still holds it; an object not yet owned goes 0, 1, 0 and is torn down as well.
    AddRef();
    if (outer)
        outer->RemoveChild(this);
    outer = nullptr;
    while (children.count > 0) {
        int32_t before = children.count;
        Object* child = children.Last();
        if (child)
            child->Destroy();
        // A null slot, or a child that no longer names this object as its
        // outer, is dropped here so that the loop always ends.
        if (children.count == before) {
            children.RemoveAt(before - 1);
            if (child)
                child->Release();
        }
    }
    Release();
}

bool Object::IsA(const ClassDesc* other) const
{
    return classDesc && classDesc->IsA(other);
}

bool Object::IsAName(Name className) const
{
    return classDesc && classDesc->IsAName(className);
}

void Object::SetPackage(Package* newPackage)
{
    package = newPackage;
    for (Object* child : children) {
        if (child)
            child->SetPackage(newPackage);
    }
}

void Object::ClearMarks()
{
    flags &= ~kFlagMarked;
    for (Object* child : children) {
        if (child)
            child->ClearMarks();
    }
}

void Object::CollectMarked(Array<Object*>& out)
{
    if (flags & kFlagMarked) {
        AddRef();
        out.Add(this);
    }
    for (Object* child : children) {
        if (child)
            child->CollectMarked(out);
    }
}

void Object::RemoveNullChildren()
{
    // Packs the kept pointers to the front without touching counts: A, null, B becomes A, B, B
    // with kept at 2, and the Resize drops the stale third slot.
    int32_t kept = 0;
    for (int32_t i = 0; i < children.count; ++i) {
        if (children[i])
            children[kept++] = children[i];
    }
    children.Resize(kept);
    for (Object* child : children)
        child->RemoveNullChildren();
}

void ReleaseObjectArray(Object** slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        if (slots[i])
            slots[i]->Release();
    }
}

}  // namespace Core
