#pragma once
// MinHeap<T>: a binary min-heap kept in an Array; the children of slot i are
// 2i + 1 and 2i + 2, its parent (i + 1) / 2 - 1. less orders the elements;
// KeyedIndex entries order by their key alone.
#include <cstdint>
#include <functional>
#include <utility>

#include "core/containers/Array.h"
#include "core/containers/Range.h"

struct KeyedIndex {
    float key;
    int32_t index;
    friend bool operator<(const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; }
};

template <typename T, typename Less = std::less<T>>
class MinHeap {
public:
    int32_t Count() const { return items_.count; }
    bool IsEmpty() const { return items_.count == 0; }
    const T& Top() const { return items_[0]; }   // the smallest element
    const Array<T>& Items() const { return items_; }

    bool Push(const T& value);                    // false when storage fails
    T Pop();                                      // removes and returns the smallest; not on an empty heap
    void Clear() { items_.Clear(); }              // storage kept
    void Free() { items_.Free(); }

private:
    Array<T> items_;
    [[no_unique_address]] Less less_;
};

template <typename T, typename Less>
bool MinHeap<T, Less>::Push(const T& value)
{
    int32_t i = items_.Add(value);
    if (i < 0)
        return false;
    while (i > 0) {
        int32_t parent = (i + 1) / 2 - 1;
        if (!less_(items_[i], items_[parent]))
            break;
        SwapElements(items_[i], items_[parent]);
        i = parent;
    }
    return true;
}

template <typename T, typename Less>
T MinHeap<T, Less>::Pop()
{
    T top = std::move(items_[0]);
    int32_t n = items_.count - 1;
    if (n > 0)
        items_[0] = std::move(items_[n]);
    items_.Resize(n);
    // Sink: the smaller child (the right one on a tie) swaps up while it is
    // less than its parent.
    int32_t i = 0;
    for (;;) {
        int32_t left = 2 * i + 1, right = left + 1;
        if (left >= n)
            break;
        int32_t child = right < n && !less_(items_[left], items_[right]) ? right : left;
        if (!less_(items_[child], items_[i]))
            break;
        SwapElements(items_[child], items_[i]);
        i = child;
    }
    return top;
}
