#pragma once
// StackArray<T,N>: an Array<T> followed by an inline buffer of N elements, so
// that short lists need no heap. It starts on the inline buffer (capacity -N)
// and moves to an owned buffer, at the first growth step above N, once more
// than N slots are needed; the inline buffer then stays unused until a Swap
// brings inline elements back into it.
//
// Invariant: a negative capacity means items is this object's own inline
// buffer and capacity is -N.
#include <cstdint>
#include <utility>

#include "core/containers/Array.h"

template <typename T, int32_t N>
class StackArray : public Array<T> {
    static_assert(N > 0);

public:
    StackArray() { UseInline(); }
    StackArray(const StackArray& other) : StackArray() { this->Assign(other); }
    StackArray(StackArray&& other) : StackArray() { MoveFrom(other); }
    StackArray& operator=(const StackArray& other) { this->Assign(other); return *this; }
    StackArray& operator=(StackArray&& other) { MoveFrom(other); return *this; }
    ~StackArray() { this->Clear(); }  // the elements go before the buffer they live in

    bool IsInline() const { return this->capacity < 0; }
    // Exchanges contents without allocating: headers are exchanged, inline
    // elements are exchanged slot by slot.
    void Swap(StackArray& other);

private:
    T* Inline() { return reinterpret_cast<T*>(inline_); }
    void UseInline()
    {
        this->items = Inline();
        this->count = 0;
        this->capacity = -N;
    }
    void MoveFrom(StackArray& other);

    alignas(T) unsigned char inline_[sizeof(T) * N];
};

template <typename T, int32_t N>
void StackArray<T, N>::MoveFrom(StackArray& other)
{
    Array<T>::operator=(std::move(other));
    if (other.capacity == 0)  // its owned buffer was taken
        other.UseInline();
}

template <typename T, int32_t N>
void StackArray<T, N>::Swap(StackArray& other)
{
    if (this == &other)
        return;
    std::swap(this->items, other.items);
    std::swap(this->count, other.count);
    std::swap(this->capacity, other.capacity);
    if (this->capacity >= 0 && other.capacity >= 0)
        return;
    // Live elements per inline buffer: ours sit in other's buffer and the
    // other's in ours. Slots live on one side only are moved across.
    int32_t ours = this->capacity < 0 ? this->count : 0;
    int32_t theirs = other.capacity < 0 ? other.count : 0;
    T* mine = Inline();
    T* its = other.Inline();
    int32_t both = ours < theirs ? ours : theirs;
    for (int32_t i = 0; i < both; ++i)
        SwapElements(mine[i], its[i]);
    RelocateRange(mine + both, its + both, ours - both);
    RelocateRange(its + both, mine + both, theirs - both);
    if (this->capacity < 0)
        this->items = mine;
    if (other.capacity < 0)
        other.items = its;
}
