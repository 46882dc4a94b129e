#pragma once
// Core::Object: the base of every object of the reflected class system. An
// object has a class through which it is created, torn down and reflected; a
// strong count (starts at 0, holders add to it) and a weak count (starts at 1,
// the object's own, given back by its teardown); a place in an object tree
// (outer, and children that each hold one strong reference); the package
// whose name space holds its name; flags; and a per-object spin lock.
//
// Teardown runs once, when the strong count drops to 0; the memory goes back
// to the object heap when the weak count drops to 0 with no strong references.
// The tree and names are changed by one thread at a time; counts are atomic.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/threads/Atomic.h"
#include "core/threads/Mutex.h"
#include "core/text/Name.h"

class ClassDesc;

namespace Core {

class Package;

class Object {
public:
    static constexpr uint32_t kFlagMarked = 0x80000000u;        // tree marking
    static constexpr uint32_t kFlagScriptClass = 0x40000000u;   // an instance of a script class
    static constexpr uint32_t kFlagDeleteRequested = 0x10000000u;
    // Flags the engine's actors use.
    static constexpr uint32_t kFlagRestoring = 0x20000000u;             // Loaded runs for a saved game's restore
    static constexpr uint32_t kFlagAsyncTickScheduled = 0x08000000u;
    static constexpr uint32_t kFlagNoLongerTicked = 0x04000000u;        // set up once; the runtime skips its Tick
    static constexpr uint32_t kFlagSerialPhysics = 0x02000000u;         // physics in the serial pass
    static constexpr uint32_t kFlagMovedByMover = 0x01000000u;          // moved by a mover this step
    static constexpr uint32_t kFlagAnimatedBounds = 0x00800000u;        // world bounds from the model (Model::ComputeWorldBounds)

    Object();
    virtual ~Object();                                          // releases every child reference
    virtual void Delete();                                      // requests deletion (flag only)
    virtual void OnCreate() {}                                  // once, after construction by the class
    virtual void Destroy();                                     // detaches and destroys the subtree
    virtual void OnDestroy() {}                                 // before the class's destroy delegate

    static ClassDesc* StaticClass();                            // the registered Core::Object class
    static void SetStaticClass(ClassDesc* classDesc);

    void AddRef() { AtomicIncrement(&strongCount); }
    void Release();                                             // the last one tears the object down
    void AddWeakRef() { AtomicIncrement(&weakCount); }
    // After teardown the object is raw memory, so the weak side works on the
    // count's word rather than through a member of a destroyed object.
    static void ReleaseWeak(Object* object);                    // the last one with no strong ones frees
    static int32_t WeakCount(const Object* object);
    static int32_t StrongCount(const Object* object);           // 0: not yet owned, or torn down
    static bool TryAddRef(Object* object);                      // a strong reference unless the count is 0
    void UnrefNoDestroy() { AtomicDecrement(&strongCount); }    // hands a new object over uncounted

    bool AddChild(Object* child);                               // moves it from its current outer
    bool RemoveChild(Object* child);                            // false when it is not a child
    bool IsA(const ClassDesc* other) const;
    bool IsAName(Name className) const;
    // The tree walks below skip null child slots (a package load never leaves
    // any, but a caller may); RemoveNullChildren takes them out of the subtree.
    void SetPackage(Package* newPackage);                       // this object and every descendant
    void ClearMarks();
    void CollectMarked(Array<Object*>& out);                    // pre-order, a strong reference each
    void RemoveNullChildren();

    void Lock() { lock.Lock(); }
    void Unlock() { lock.Unlock(); }

    void* scriptBinding = nullptr;                              // see core/object/ScriptBinding.h
    volatile int32_t strongCount = 0;
    volatile int32_t weakCount = 1;
    ClassDesc* classDesc = nullptr;
    Package* package = nullptr;
    Object* outer = nullptr;                                    // not a counted reference
    Array<Object*> children;                                    // each non-null slot holds a strong reference
    uint32_t flags = 0;
    Name name;
    SpinLock lock;

private:
    void TearDown();
};

void ReleaseObjectArray(Object** slots, int32_t count);         // Release on every non-null slot

inline const char* ReflectedTypeName(const Object*) { return "Core::Object"; }

}  // namespace Core
