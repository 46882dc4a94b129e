#pragma once
// OwnedPtrArray<T>: an array of pointers to objects it owns. Overwriting,
// removing or clearing a slot deletes the object held there; null slots are
// allowed.
#include <cstdint>
#include <memory>
#include <utility>

#include "core/containers/Array.h"

template <typename T>
class OwnedPtrArray {
public:
    int32_t Count() const { return slots_.count; }
    bool IsEmpty() const { return slots_.count == 0; }
    T* operator[](int32_t i) const { return slots_[i].get(); }

    // Index of the new slot, or -1 when storage fails (the object is then
    // deleted: it was handed over).
    int32_t Add(std::unique_ptr<T> object) { return slots_.Add(std::move(object)); }
    void Set(int32_t i, std::unique_ptr<T> object) { slots_[i] = std::move(object); }
    std::unique_ptr<T> Take(int32_t i) { return std::move(slots_[i]); }  // the slot becomes null
    bool Resize(int32_t n) { return slots_.Resize(n); }                  // new slots null
    void RemoveAt(int32_t i) { slots_.RemoveAt(i); }
    // Deletes the object at i; the last slot moves into its place.
    void RemoveSwapLast(int32_t i)
    {
        const int32_t last = slots_.count - 1;
        if (i != last)
            slots_[i] = std::move(slots_[last]);
        slots_.RemoveAt(last);
    }
    void Clear() { slots_.Clear(); }
    void Free() { slots_.Free(); }

private:
    Array<std::unique_ptr<T>> slots_;
};
