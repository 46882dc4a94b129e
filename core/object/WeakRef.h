#pragma once
// WeakRef<T>: a weak reference to a Core::Object (or a class derived from
// it), one pointer wide so that a package load can fill it in place.
//
// The holder keeps the target's weak count, so the target's memory stays
// readable after its teardown. A target whose strong count is 0 counts as
// destroyed: Get then gives back the weak reference, empties the slot and
// reads null. (An object that was never owned also has strong count 0; weak
// references are only taken to owned objects.) Lock turns the reference
// into a strong one for the time of a use, unless the target is gone.
//
// T provides AddWeakRef(), and static ReleaseWeak(Object*), StrongCount and
// TryAddRef, as Core::Object does. Slots are not synchronised; the counts are.
#include <cstddef>

template <typename T>
class Ref;

template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    explicit WeakRef(T* object) { Assign(object); }
    WeakRef(const WeakRef& other) { Assign(other.object_); }
    WeakRef(WeakRef&& other) : object_(other.object_) { other.object_ = nullptr; }
    ~WeakRef() { Reset(); }
    WeakRef& operator=(const WeakRef& other);
    WeakRef& operator=(WeakRef&& other);
    WeakRef& operator=(T* object) { Assign(object); return *this; }

    void Assign(T* object);                          // null or a destroyed target leaves the slot empty
    void Reset();                                    // gives back the weak reference
    T* Get();                                        // null once the target is destroyed
    Ref<T> Lock();                                   // a strong reference, or null
    T* Peek() const { return object_; }              // the stored pointer, destroyed or not

private:
    T* object_ = nullptr;
};

template <typename T>
WeakRef<T>& WeakRef<T>::operator=(const WeakRef& other)
{
    if (this != &other)
        Assign(other.object_);
    return *this;
}

template <typename T>
WeakRef<T>& WeakRef<T>::operator=(WeakRef&& other)
{
    if (this != &other) {
        Reset();
        object_ = other.object_;
        other.object_ = nullptr;
    }
    return *this;
}

template <typename T>
void WeakRef<T>::Assign(T* object)
{
    if (object == object_)
        return;
    Reset();
    if (object && T::StrongCount(object) > 0) {
        object->AddWeakRef();
        object_ = object;
    }
}

template <typename T>
void WeakRef<T>::Reset()
{
    if (T* old = object_) {
        object_ = nullptr;
        T::ReleaseWeak(old);
    }
}

template <typename T>
T* WeakRef<T>::Get()
{
    if (object_ && T::StrongCount(object_) == 0)
        Reset();
    return object_;
}

template <typename T>
Ref<T> WeakRef<T>::Lock()
{
    Ref<T> strong;
    if (object_ && T::TryAddRef(object_)) {
        strong = object_;
        object_->Release();                          // the Ref holds the reference TryAddRef took
    } else {
        Reset();
    }
    return strong;
}
