#pragma once
// Shared heap objects with strong and weak counts.
//
//   RefCounted        polymorphic base: {virtual table, strong, weak}.
//   RefCountedRecord  the same two counts in front of a plain record, no
//                     virtual table; the record's destructor is its destroy
//                     routine.
//   Ref<T>            owning pointer: one strong reference or null.
//
// Counts: strong is 0 at creation and the first owner raises it to 1; weak
// counts the weak references plus 1 for the strong side as a whole. The thread
// that drops strong to 0 destroys the object (the memory stays) and then drops
// the strong side's weak reference; whoever brings weak to 0 while strong is 0
// frees the memory. So the memory outlives the object while weak references
// exist, and a weak holder tells a destroyed object by its strong count 0.
// Counts change only by atomic operations.
//
// A heap RefCounted has its base at the start of the allocation (single
// inheritance), so the deallocator gets the address new returned.
//
// After destruction the object is raw storage: the weak side and the counts of
// a possibly destroyed object are therefore reached through static functions
// that read the words at their fixed offsets, never through member calls.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/threads/Atomic.h"

class RefCounted {
public:
    using Deallocator = void (*)(void* storage);     // frees the storage of a destroyed object

    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    RefCounted* AddRef() { AtomicIncrement(&strong_); return this; }
    // The creator's first reference, while no other thread can see the object:
    // a plain store, no locked instruction.
    RefCounted* AddFirstRef() { strong_ = 1; return this; }
    // Strong release by an owner that knows no other thread can gain a
    // reference meanwhile (the object is reachable only through references):
    // when it holds the only one, the object goes without a locked decrement.
    void ReleaseOwned()
    {
        if (AtomicLoad(&strong_) == 1) {
            strong_ = 0;
            Destroy();
        } else {
            Release();
        }
    }
    // A strong reference unless none is left: for lists of plain pointers to
    // objects that take themselves off the list when destroyed, which may be
    // under way on another thread.
    bool TryAddRef();
    void Release() { if (AtomicDecrement(&strong_) == 0) Destroy(); }   // strong release
    void Destroy();                                  // by whoever dropped strong to 0

    static void AddWeakRef(RefCounted* object);
    static void ReleaseWeakRef(RefCounted* object);  // frees the memory when it takes weak to 0 after destruction
    static int32_t StrongCount(const RefCounted* object);  // 0: not yet owned, or destroyed
    static int32_t WeakCount(const RefCounted* object);
    static void DefaultDeallocator(void* storage);   // the global operator delete

protected:
    // Virtual operations in slot order: the destructor, the last-release hook
    // (runs before destruction), the deallocator getter.
    virtual ~RefCounted() = default;
    virtual void OnLastRelease() {}
    virtual Deallocator GetDeallocator() const { return &DefaultDeallocator; }

private:
    volatile int32_t strong_ = 0;
    // Read and written only as raw storage (RefCounted.cpp), as it outlives
    // the object: the member holds its place and its first value.
    [[maybe_unused]] volatile int32_t weak_ = 1;
};

static_assert(sizeof(RefCounted) == sizeof(void*) + 8, "virtual table, strong, weak");

inline bool RefCounted::TryAddRef()
{
    int32_t count = AtomicLoad(&strong_);
    while (count > 0) {
        const int32_t seen = AtomicCompareExchange(&strong_, count + 1, count);
        if (seen == count)
            return true;
        count = seen;
    }
    return false;
}

// The count header of a plain shared record T, which derives from it as its
// first base (the record's address is the header's). Records are created with
// new and freed with the operator delete a delete-expression of T would use.
template <typename T>
class RefCountedRecord {
public:
    RefCountedRecord() = default;
    RefCountedRecord(const RefCountedRecord&) = delete;
    RefCountedRecord& operator=(const RefCountedRecord&) = delete;

    void AddRef() { AtomicIncrement(&strong_); }
    void Release();                                  // at 0: ~T(), then the strong side's weak reference

    static void AddWeakRef(T* record) { AtomicIncrement(&Header(record)->weak_); }
    static void ReleaseWeakRef(T* record);
    static int32_t StrongCount(const T* record) { return AtomicLoad(&Header(record)->strong_); }
    static int32_t WeakCount(const T* record) { return AtomicLoad(&Header(record)->weak_); }

protected:
    ~RefCountedRecord() = default;

private:
    // Header of a record that may be destroyed already; a plain base needs no
    // check of the (now absent) object.
    static RefCountedRecord* Header(T* record) { return record; }
    static const RefCountedRecord* Header(const T* record) { return record; }
    static void DropWeak(RefCountedRecord* header, void* storage);

    volatile int32_t strong_ = 0;
    volatile int32_t weak_ = 1;
};

// Owning pointer to a RefCounted, a RefCountedRecord or any type with AddRef()
// and Release() (Core::Object).
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* object) : object_(object)
    {
        if (object)
            object->AddRef();
    }
    Ref(const Ref& other) { Assign(other.object_); }
    Ref(Ref&& other) : object_(other.object_) { other.object_ = nullptr; }
    ~Ref() { Reset(); }
    Ref& operator=(const Ref& other) { Assign(other.object_); return *this; }
    Ref& operator=(Ref&& other);
    Ref& operator=(T* object) { Assign(object); return *this; }

    // The new object gains its reference before the old one is released, so an
    // object kept alive only by the old one survives the move to it.
    void Assign(T* object);
    void Reset();                                    // strong release and null
    // The reference handed to the caller, who releases it; this is left null.
    [[nodiscard]] T* Detach()
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Ref& other) const { return object_ == other.object_; }
    bool operator==(const T* object) const { return object_ == object; }

private:
    T* object_ = nullptr;
};

// Element destructor of arrays of references: releases n consecutive ones.
template <typename T>
void ReleaseRange(Ref<T>* first, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        first[i].Reset();
}

template <typename T>
void RefCountedRecord<T>::Release()
{
    static_assert(std::is_base_of_v<RefCountedRecord, T> && !std::is_polymorphic_v<T>);
    if (AtomicDecrement(&strong_) != 0)
        return;
    T* record = static_cast<T*>(this);
    RefCountedRecord* header = this;
    record->~T();
    DropWeak(header, record);
}

template <typename T>
void RefCountedRecord<T>::ReleaseWeakRef(T* record)
{
    DropWeak(Header(record), record);
}

template <typename T>
void RefCountedRecord<T>::DropWeak(RefCountedRecord* header, void* storage)
{
    if (AtomicDecrement(&header->weak_) != 0 || AtomicCompareExchange(&header->strong_, 0, 0) != 0)
        return;
    if constexpr (requires { T::operator delete(storage); })
        T::operator delete(storage);
    else
        ::operator delete(storage);
}

template <typename T>
Ref<T>& Ref<T>::operator=(Ref&& other)
{
    if (this != &other) {
        T* old = object_;
        object_ = other.object_;
        other.object_ = nullptr;
        if (old)
            old->Release();
    }
    return *this;
}

template <typename T>
void Ref<T>::Assign(T* object)
{
    if (object == object_)
        return;
    if (object)
        object->AddRef();
    if (T* old = object_) {
        object_ = nullptr;                           // a destructor run by the release sees the slot empty
        old->Release();
    }
    object_ = object;
}

template <typename T>
void Ref<T>::Reset()
{
    if (T* old = object_) {
        object_ = nullptr;
        old->Release();
    }
}
