#pragma once
// Helpers on runs of elements given as (first element, count), on which the
// containers rest. A count of 0 or less does nothing. Each helper treats the
// elements by their kind (core/containers/ElementKind.h): byte-movable kinds are moved as
// one block, owning kinds element by element.
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/containers/ElementKind.h"

// Exchanges two elements through the type's own swap when it has one.
template <typename T>
inline void SwapElements(T& a, T& b)
{
    using std::swap;
    swap(a, b);
}

// Brings n elements into existence in raw storage: plain records zeroed,
// others default-constructed.
template <typename T>
void ConstructRange(T* first, int32_t n)
{
    if (n <= 0)
        return;
    if constexpr (kElementKind<T> == ElementKind::Plain)
        std::memset(static_cast<void*>(first), 0, sizeof(T) * size_t(n));
    else
        for (int32_t i = 0; i < n; ++i)
            new (first + i) T();
}

// Brings n copies of value into existence in raw storage. value must not lie
// in the range.
template <typename T>
void ConstructRange(T* first, int32_t n, const T& value)
{
    for (int32_t i = 0; i < n; ++i)
        new (first + i) T(value);
}

// Ends the life of n elements; the storage itself stays.
template <typename T>
void DestroyRange(T* first, int32_t n)
{
    if constexpr (kElementKind<T> == ElementKind::Owning)
        for (int32_t i = 0; i < n; ++i)
            first[i].~T();
}

// Copies n elements into raw storage that does not overlap the source.
template <typename T>
void CopyConstructRange(T* to, const T* from, int32_t n)
{
    if (n <= 0)
        return;
    if constexpr (kIsByteMovable<T>)
        std::memcpy(static_cast<void*>(to), from, sizeof(T) * size_t(n));
    else
        for (int32_t i = 0; i < n; ++i)
            new (to + i) T(from[i]);
}

// Moves n elements into raw, non-overlapping storage; the source slots end up
// raw (their elements are destroyed after the move).
template <typename T>
void RelocateRange(T* to, T* from, int32_t n)
{
    if (n <= 0)
        return;
    if constexpr (kIsByteMovable<T>) {
        std::memcpy(static_cast<void*>(to), from, sizeof(T) * size_t(n));
    } else {
        for (int32_t i = 0; i < n; ++i) {
            new (to + i) T(std::move(from[i]));
            from[i].~T();
        }
    }
}

// Reverses [first, last) by swapping the outermost pair inwards.
template <typename T>
void Reverse(T* first, T* last)
{
    while (first < last && first < --last)
        SwapElements(*first++, *last);
}

// Exchanges the blocks [first, middle) and [middle, last) by three reversals.
template <typename T>
void Rotate(T* first, T* middle, T* last)
{
    Reverse(first, middle);
    Reverse(middle, last);
    Reverse(first, last);
}
