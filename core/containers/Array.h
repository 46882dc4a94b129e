#pragma once
// Array<T>: the dynamic array of the engine, a 12-byte header on the 32-bit
// target: {items, count, capacity}.
//
//   capacity > 0   the array owns a buffer of that many slots
//   capacity == 0  no storage (items is null)
//   capacity < 0   -capacity slots of storage the array does not own and never
//                  frees: the inline buffer of a StackArray, or a caller's
//                  buffer. Shrinking, clearing and ShrinkToFit keep it; the
//                  elements move to an owned buffer once more room is needed.
//
// Growth steps from |capacity| by one while it is below 2, then by 3/2
// (rounded down): 1, 2, 3, 4, 6, 9, 13, 19, 28, ... Add and Append always grow
// that way; SetCount and Resize reserve exactly when there is no storage yet.
//
// Elements are handled by their kind (core/containers/ElementKind.h). Storage comes from
// the policy: the heap at the element's alignment, or the thread's temporary
// storage while its switch is on (Array); the heap at 64 bytes (AlignedArray).
//
// Failure: operations that need storage report false (-1 for an index) when
// the byte size does not fit or the heap has none; the array is then left as
// it was. Indices are not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/containers/ElementKind.h"
#include "core/memory/Memory.h"
#include "core/memory/TempStorage.h"
#include "core/containers/Range.h"

// The general policy, at the element's own alignment: the heap, or the
// calling thread's temporary storage while its switch is on
// (TempStorage::SetEnabled); such a buffer must be freed on that thread.
struct HeapArrayStorage {
    static constexpr size_t Alignment(size_t elementAlignment) { return elementAlignment; }
    // owned: the array's current buffer or null. Returns owned when it was
    // resized in place, else a fresh block (the caller moves the elements).
    static void* Allocate(void* owned, size_t bytes, size_t alignment)
    {
        return ArrayStorageAlloc(owned, bytes, alignment);
    }
    static void Free(void* p) { ArrayStorageFree(p); }
};

// The heap alone, on 64-byte boundaries (data read with wide loads).
struct AlignedHeapArrayStorage {
    static constexpr size_t Alignment(size_t) { return 64; }
    static void* Allocate(void* owned, size_t bytes, size_t alignment)
    {
        return owned ? Memory::ResizeOrAlloc(owned, bytes, alignment) : Memory::AllocAligned(bytes, alignment);
    }
    static void Free(void* p) { Memory::FreeAligned(p); }
};

template <typename T, typename Storage = HeapArrayStorage>
class Array {
public:
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    Array() = default;
    Array(T* buffer, int32_t slots) : items(buffer), capacity(-slots) {}  // on a caller's buffer, never freed
    Array(const Array& other) { Assign(other); }   // an empty array when storage fails
    Array(Array&& other) { TakeFrom(other); }
    Array& operator=(const Array& other) { Assign(other); return *this; }
    Array& operator=(Array&& other) { TakeFrom(other); return *this; }
    ~Array();

    T& operator[](int32_t i) { return items[i]; }
    const T& operator[](int32_t i) const { return items[i]; }
    T* begin() { return items; }
    T* end() { return items + count; }
    const T* begin() const { return items; }
    const T* end() const { return items + count; }
    T& Last() { return items[count - 1]; }
    const T& Last() const { return items[count - 1]; }
    bool IsEmpty() const { return count == 0; }
    int32_t SlotCount() const { return capacity < 0 ? -capacity : capacity; }  // owned or not
    bool OwnsStorage() const { return capacity > 0; }

    // Storage of exactly n slots: the one place that allocates, moves and
    // frees. Unowned storage of at least n slots is kept. Elements beyond n are
    // destroyed first.
    bool SetCapacity(int32_t n);
    bool Reserve(int32_t n);                        // SetCapacity(n) only when there are fewer slots
    bool Grow(int32_t n);                           // growth steps until n slots fit
    // The count alone, for byte-movable kinds: new slots are neither
    // constructed nor cleared (Resize initialises them). Negative n is 0.
    bool SetCount(int32_t n);
    bool Resize(int32_t n);                         // new slots constructed (plain ones zeroed)
    bool Resize(int32_t n, const T& value);         // new slots are copies of value
    int32_t Add(const T& value);                    // index of the new element
    int32_t Add(T&& value);
    int32_t AddUnique(const T& value);              // index of an equal element, else Add
    int32_t IndexOf(const T& value) const;          // first equal element, or -1
    int32_t Append(const T* values, int32_t n);     // index of the first appended element
    bool Assign(const Array& other);                // becomes a copy of other
    void RemoveAt(int32_t index);                   // later elements move down one slot
    void Fill(const T& value);
    void Reverse();
    void Clear();                                   // count 0, storage kept
    void Free();                                    // Clear, then owned storage released: null, 0, 0
    bool ShrinkToFit() { return SetCapacity(count); }
    void Swap(Array& other);
    // Bytes held: slots, header and alignment, plus 32 when not empty (the
    // figure the memory statistics of the map tools add up).
    size_t MemoryUsage() const;

private:
    bool GrowForCount(int32_t n);                   // SetCount/Resize rule: exact when without storage
    void TakeFrom(Array& other);                    // other is left empty
};

template <typename T, typename Storage>
Array<T, Storage>::~Array()
{
    DestroyRange(items, count);
    if (capacity > 0)
        Storage::Free(items);
}

template <typename T, typename Storage>
bool Array<T, Storage>::SetCapacity(int32_t n)
{
    if (n < 0)
        n = 0;
    if (capacity < 0 && n <= -capacity)
        return true;
    if (n == SlotCount())
        return true;
    // Storage past PTRDIFF_MAX bytes would overflow element differences.
    uint64_t bytes = uint64_t(n) * sizeof(T);
    if (bytes > uint64_t(PTRDIFF_MAX))
        return false;
    if (n < count) {
        DestroyRange(items + n, count - n);
        count = n;
    }
    if (n == 0) {
        if (capacity > 0)
            Storage::Free(items);
        items = nullptr;
        capacity = 0;
        return true;
    }
    T* fresh = static_cast<T*>(
        Storage::Allocate(capacity > 0 ? items : nullptr, size_t(bytes), Storage::Alignment(alignof(T))));
    if (!fresh)
        return false;
    if (fresh != items) {
        RelocateRange(fresh, items, count);
        if (capacity > 0)
            Storage::Free(items);
    }
    items = fresh;
    capacity = n;
    return true;
}

template <typename T, typename Storage>
bool Array<T, Storage>::Reserve(int32_t n)
{
    return SlotCount() >= n || SetCapacity(n);
}

template <typename T, typename Storage>
bool Array<T, Storage>::Grow(int32_t n)
{
    int64_t c = SlotCount();
    while (c < n)
        c = c < 2 ? c + 1 : c * 3 / 2;
    return Reserve(c > INT32_MAX ? n : int32_t(c));
}

template <typename T, typename Storage>
bool Array<T, Storage>::GrowForCount(int32_t n)
{
    if (n <= SlotCount())
        return true;
    return capacity != 0 ? Grow(n) : Reserve(n);
}

template <typename T, typename Storage>
bool Array<T, Storage>::SetCount(int32_t n)
{
    static_assert(kIsByteMovable<T>, "elements that own resources need Resize");
    if (n < 0)
        n = 0;
    if (!GrowForCount(n))
        return false;
    count = n;
    return true;
}

template <typename T, typename Storage>
bool Array<T, Storage>::Resize(int32_t n)
{
    if (n < 0)
        n = 0;
    if (!GrowForCount(n))
        return false;
    if (n < count)
        DestroyRange(items + n, count - n);
    else
        ConstructRange(items + count, n - count);
    count = n;
    return true;
}

template <typename T, typename Storage>
bool Array<T, Storage>::Resize(int32_t n, const T& value)
{
    if (n < 0)
        n = 0;
    if (n <= count) {
        DestroyRange(items + n, count - n);
        count = n;
        return true;
    }
    const T fill(value);  // value may be one of the elements, which growth moves
    if (!GrowForCount(n))
        return false;
    ConstructRange(items + count, n - count, fill);
    count = n;
    return true;
}

template <typename T, typename Storage>
int32_t Array<T, Storage>::Add(const T& value)
{
    if (count < SlotCount()) {
        new (items + count) T(value);
        return count++;
    }
    T copy(value);  // value may be one of the elements, which growth moves
    if (!Grow(count + 1))
        return -1;
    new (items + count) T(std::move(copy));
    return count++;
}

template <typename T, typename Storage>
int32_t Array<T, Storage>::Add(T&& value)
{
    if (count < SlotCount()) {
        new (items + count) T(std::move(value));
        return count++;
    }
    T moved(std::move(value));
    if (!Grow(count + 1))
        return -1;
    new (items + count) T(std::move(moved));
    return count++;
}

template <typename T, typename Storage>
int32_t Array<T, Storage>::IndexOf(const T& value) const
{
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == value)
            return i;
    return -1;
}

template <typename T, typename Storage>
int32_t Array<T, Storage>::AddUnique(const T& value)
{
    int32_t found = IndexOf(value);
    return found >= 0 ? found : Add(value);
}

template <typename T, typename Storage>
int32_t Array<T, Storage>::Append(const T* values, int32_t n)
{
    int32_t first = count;
    if (n <= 0)
        return first;
    if (int64_t(count) + n > INT32_MAX)
        return -1;
    // values may lie in this array, whose storage growth moves.
    uintptr_t at = uintptr_t(values);
    bool inside = at >= uintptr_t(items) && at < uintptr_t(items + count);
    int32_t offset = inside ? int32_t(values - items) : 0;
    if (count + n > SlotCount() && !Grow(count + n))
        return -1;
    if (inside)
        values = items + offset;
    CopyConstructRange(items + count, values, n);
    count += n;
    return first;
}

template <typename T, typename Storage>
bool Array<T, Storage>::Assign(const Array& other)
{
    if (this == &other)
        return true;
    int32_t n = other.count;
    if (!GrowForCount(n))
        return false;
    if constexpr (kIsByteMovable<T>) {
        if (n > 0)
            std::memcpy(static_cast<void*>(items), other.items, sizeof(T) * size_t(n));
    } else {
        int32_t kept = count < n ? count : n;
        DestroyRange(items + kept, count - kept);
        for (int32_t i = 0; i < kept; ++i)
            items[i] = other.items[i];
        CopyConstructRange(items + kept, other.items + kept, n - kept);
    }
    count = n;
    return true;
}

template <typename T, typename Storage>
void Array<T, Storage>::RemoveAt(int32_t index)
{
    if constexpr (kIsByteMovable<T>) {
        std::memmove(static_cast<void*>(items + index), items + index + 1, sizeof(T) * size_t(count - index - 1));
    } else {
        for (int32_t i = index; i + 1 < count; ++i)
            items[i] = std::move(items[i + 1]);
        items[count - 1].~T();
    }
    --count;
}

template <typename T, typename Storage>
void Array<T, Storage>::Fill(const T& value)
{
    for (int32_t i = 0; i < count; ++i)
        items[i] = value;
}

template <typename T, typename Storage>
void Array<T, Storage>::Reverse()
{
    ::Reverse(items, items + count);
}

template <typename T, typename Storage>
void Array<T, Storage>::Clear()
{
    DestroyRange(items, count);
    count = 0;
}

template <typename T, typename Storage>
void Array<T, Storage>::Free()
{
    Clear();
    SetCapacity(0);
}

template <typename T, typename Storage>
void Array<T, Storage>::Swap(Array& other)
{
    if (capacity >= 0 && other.capacity >= 0) {
        std::swap(items, other.items);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
        return;
    }
    // Unowned storage (an inline buffer above all) stays with its array: the
    // elements move instead.
    Array held(std::move(*this));
    *this = std::move(other);
    other = std::move(held);
}

template <typename T, typename Storage>
size_t Array<T, Storage>::MemoryUsage() const
{
    return size_t(SlotCount()) * sizeof(T) + sizeof(Array) + alignof(T) + (count != 0 ? 32 : 0);
}

template <typename T, typename Storage>
void Array<T, Storage>::TakeFrom(Array& other)
{
    if (this == &other)
        return;
    if (other.capacity >= 0) {
        Free();  // unowned storage is left behind with nothing in it
        items = other.items;
        count = other.count;
        capacity = other.capacity;
        other.items = nullptr;
        other.count = 0;
        other.capacity = 0;
        return;
    }
    // The other array's storage is not its own to give: move the elements.
    Clear();
    if (!Reserve(other.count))
        return;
    RelocateRange(items, other.items, other.count);
    count = other.count;
    other.count = 0;
}

// Array whose storage starts on a 64-byte boundary; it has no inline storage.
template <typename T>
using AlignedArray = Array<T, AlignedHeapArrayStorage>;

static_assert(sizeof(void*) != 4 || sizeof(Array<int32_t>) == 12, "the header is {items, count, capacity}");
