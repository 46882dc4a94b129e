#pragma once
// RingQueue<T>: a growable first-in first-out queue on an Array whose count is
// the ring's size. head is the slot of the oldest element, tail that of the
// newest; an empty queue has a ring of size 0, so the first push always grows.
// A full ring is rotated so that the oldest element comes first, then grown
// by one slot while it holds fewer than 2 elements, else by half.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "core/containers/Array.h"
#include "core/containers/ElementKind.h"
#include "core/containers/Range.h"

template <typename T>
class RingQueue {
public:
    int32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    int32_t RingSize() const { return storage_.count; }
    T& At(int32_t i) { return storage_[Slot(i)]; }                // i-th oldest
    const T& At(int32_t i) const { return storage_[Slot(i)]; }

    // Taken by value: a value read from this queue must survive the growth.
    bool Push(T value);                           // false when storage fails
    // Constructs the newest element in its slot: one construction, no move
    // through a parameter. The arguments must not refer into this queue
    // (growth moves its elements). False when storage fails.
    template <typename... Args>
    bool Emplace(Args&&... args);
    T Pop();                                      // the oldest; not on an empty queue
    void Clear();                                 // elements destroyed, storage kept
    void Free();                                  // elements destroyed, storage released
    void Swap(RingQueue& other);                  // whole rings, storage included

private:
    int32_t Slot(int32_t i) const
    {
        int32_t s = head_ + i;
        return s >= storage_.count ? s - storage_.count : s;
    }
    bool MakeRoom();
    void ResetRing();

    Array<T> storage_;
    int32_t count_ = 0;
    int32_t head_ = 0;
    int32_t tail_ = 0;
};

template <typename T>
bool RingQueue<T>::MakeRoom()
{
    int32_t size = storage_.count;
    if (count_ < size)
        return true;
    if (size > 0 && head_ != 0) {
        Rotate(storage_.items, storage_.items + head_, storage_.items + size);
        tail_ -= head_;
        if (tail_ < 0)
            tail_ += size;
        head_ = 0;
    }
    int32_t grown = count_ > 1 ? count_ * 3 / 2 : count_ + 1;
    if constexpr (kElementKind<T> == ElementKind::Plain)
        return storage_.SetCount(grown);
    else
        return storage_.Resize(grown);
}

template <typename T>
bool RingQueue<T>::Push(T value)
{
    if (!MakeRoom())
        return false;
    if (++tail_ == storage_.count)
        tail_ = 0;
    storage_[tail_] = std::move(value);
    ++count_;
    return true;
}

template <typename T>
template <typename... Args>
bool RingQueue<T>::Emplace(Args&&... args)
{
    if (!MakeRoom())
        return false;
    if (++tail_ == storage_.count)
        tail_ = 0;
    T* slot = &storage_[tail_];
    std::destroy_at(slot);                        // a constructed empty slot (or raw, for plain kinds)
    new (slot) T(std::forward<Args>(args)...);
    ++count_;
    return true;
}

template <typename T>
T RingQueue<T>::Pop()
{
    T value = std::move(storage_[head_]);
    if (--count_ == 0) {
        ResetRing();
        return value;
    }
    if (++head_ == storage_.count)
        head_ = 0;
    return value;
}

template <typename T>
void RingQueue<T>::Clear()
{
    ResetRing();
}

template <typename T>
void RingQueue<T>::Free()
{
    storage_.Free();
    count_ = head_ = tail_ = 0;
}

template <typename T>
void RingQueue<T>::Swap(RingQueue& other)
{
    storage_.Swap(other.storage_);
    std::swap(count_, other.count_);
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
}

template <typename T>
void RingQueue<T>::ResetRing()
{
    if constexpr (kElementKind<T> == ElementKind::Plain)
        storage_.SetCount(0);
    else
        storage_.Resize(0);
    count_ = head_ = tail_ = 0;
}
