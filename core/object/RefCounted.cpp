#include "core/object/RefCounted.h"

#include <cstring>
#include <new>

namespace {

// The words of a RefCounted as raw storage, valid before and after its
// destruction: word 0 the virtual table (the deallocator once destroyed),
// then strong and weak.
volatile int32_t* StrongWord(const void* storage)
{
    return reinterpret_cast<volatile int32_t*>(const_cast<char*>(static_cast<const char*>(storage)) + sizeof(void*));
}

volatile int32_t* WeakWord(const void* storage) { return StrongWord(storage) + 1; }

void FreeMemory(void* storage)
{
    RefCounted::Deallocator deallocator;
    std::memcpy(&deallocator, storage, sizeof(deallocator));
    deallocator(storage);
}

// The decrement is a full barrier, so a plain load of strong afterwards sees
// the count every other thread left.
// Weak 1 after the strong side is gone means no weak reference is left, and
// none can be made without one: the memory goes without a locked decrement.
void DropWeak(void* storage)
{
    volatile int32_t* weak = WeakWord(storage);
    if (AtomicLoad(weak) == 1 && AtomicLoad(StrongWord(storage)) == 0) {
        *weak = 0;
        FreeMemory(storage);
        return;
    }
    if (AtomicDecrement(weak) == 0 && AtomicLoad(StrongWord(storage)) == 0)
        FreeMemory(storage);
}

}  // namespace

void RefCounted::Destroy()
{
    OnLastRelease();
    Deallocator deallocator = GetDeallocator();
    void* storage = this;
    this->~RefCounted();
    // A weak holder that frees the memory later no longer knows the type.
    std::memcpy(storage, &deallocator, sizeof(deallocator));
    DropWeak(storage);
}

void RefCounted::AddWeakRef(RefCounted* object) { AtomicIncrement(WeakWord(static_cast<void*>(object))); }

void RefCounted::ReleaseWeakRef(RefCounted* object) { DropWeak(static_cast<void*>(object)); }

int32_t RefCounted::StrongCount(const RefCounted* object) { return AtomicLoad(StrongWord(static_cast<const void*>(object))); }

int32_t RefCounted::WeakCount(const RefCounted* object) { return AtomicLoad(WeakWord(static_cast<const void*>(object))); }

void RefCounted::DefaultDeallocator(void* storage) { ::operator delete(storage); }
