#pragma once
// Script dynamic arrays, array references and ordered sets.
//
// DynamicArray is the value of an array<T> variable: {items, count,
// capacity}; a negative capacity marks storage the array does not own (its
// magnitude is the usable capacity), which is never resized in place or
// freed. ArrayRef is {items, count}, the first two words of a DynamicArray,
// so the read-only operations work on both.
//
// Elements move inside an array only as bytes (insertion, erasure, reverse,
// sort, heaps, set payload exchanges); the element type's script functions
// (constructor, copy, destructor and their array forms) run only where
// values cross the array's boundary: entering from outside, leaving, and when
// a reallocation lands in a new block. Strings are assigned and released.
//
// Storage grows from the magnitude of the capacity by one while it is at
// most 1, else by 3/2 (1, 2, 3, 4, 6, 9, ...); Resize and Reserve from an
// empty array allocate exactly. Scripts give sizes and positions: a size
// whose byte count does not fit 31 bits, or an allocation that fails,
// leaves the array as it was; a position out of range does nothing.
//
// Files: VmDynamicArray.cpp (elements and storage), VmElementCompare.cpp
// (comparators), VmArraySearch.cpp (searches, sort, heaps), VmOrderedSet.cpp
// (the red-black tree), VmArrayNatives.cpp (the __da_ natives and
// ArrayOperation), VmArrayInWork.h (arrays whose element functions run: a
// change from inside one of them does nothing).
#include <cstdint>

class DataType;
class ScriptContext;

struct DynamicArray {
    uint8_t* items;
    int32_t count;
    int32_t capacity;
};

struct ArrayRef {
    uint8_t* items;
    int32_t count;
};

static_assert(sizeof(DynamicArray) == 12 && sizeof(ArrayRef) == 8);

// An element type and the context on which its script functions run (none:
// they do not run, as on a stack without a program).
class VmElements {
public:
    VmElements(const DataType* type, ScriptContext* context);

    int32_t Size() const { return size_; }
    int32_t Alignment() const { return alignment_; }
    const DataType* Type() const { return type_; }
    ScriptContext* Context() const { return context_; }
    uint8_t* At(uint8_t* items, int32_t index) const { return items + int64_t(index) * size_; }

    // n elements zero-filled, then the constructor (or array constructor).
    void Construct(uint8_t* p, int32_t n) const;
    // Into constructed elements: String assignments, the copy function, or
    // bytes when the type has none.
    void Copy(uint8_t* dst, const uint8_t* src, int32_t n) const;
    // Strings released, or the destructor (or array destructor).
    void Destroy(uint8_t* p, int32_t n) const;

private:
    // Runs a script function of the type with words in slot order (slot 0 first).
    void Run(int32_t function, uint32_t slot0, uint32_t slot1 = 0, uint32_t slot2 = 0, int32_t slots = 1) const;

    const DataType* type_;
    ScriptContext* context_;
    int32_t size_;
    int32_t alignment_;
    bool isString_;
    bool isReference_;
};

// Plain-array operations (VmDynamicArray.cpp). The bool ones answer false
// and change nothing when storage fails or a position is out of range.
namespace VmArray {

bool SetCapacity(DynamicArray& array, const VmElements& elements, int32_t n);
bool Grow(DynamicArray& array, const VmElements& elements, int32_t needed);
bool Resize(DynamicArray& array, const VmElements& elements, int32_t n);
bool Reserve(DynamicArray& array, const VmElements& elements, int32_t n);
void Clear(DynamicArray& array, const VmElements& elements);
int32_t Push(DynamicArray& array, const VmElements& elements, const uint8_t* element);   // the index, or -1
bool Insert(DynamicArray& array, const VmElements& elements, int32_t index, const uint8_t* element);
bool Erase(DynamicArray& array, const VmElements& elements, int32_t index);
bool EraseUnordered(DynamicArray& array, const VmElements& elements, int32_t index);
void Reverse(uint8_t* items, int32_t count, int32_t size);
// Nothing when the reference points into the array's own storage.
void Assign(DynamicArray& array, const VmElements& elements, const ArrayRef& source);
ArrayRef Slice(uint8_t* items, int32_t count, int32_t size, int32_t from, int32_t to);
// pred, succ and begin of a plain array: neighbours by index, -1 outside.
int32_t Pred(int32_t count, int32_t index);
int32_t Succ(int32_t count, int32_t index);
void SwapBytes(uint8_t* a, uint8_t* b, int32_t size);

}  // namespace VmArray

// ArrayOperation for native engine code: plain-array semantics only.
//   0 count                                   -> the count
//   1 copy element `value` out to `pointer`   -> 0 (copy semantics; nothing out of range)
//   2 store the items pointer at `pointer`    -> 0
//   3 Clear  4 Insert *pointer before `value` 6 Resize to `value`
//   7 Erase `value`  8 EraseUnordered `value` 9 Pop                -> 0
//   5 Push *pointer                           -> the new index (-1 when storage failed)
//   other                                     -> 0, nothing done
int32_t VmArrayOperation(ScriptContext* context, const DataType* elementType, int32_t operation, DynamicArray* array,
                         void* pointer, int32_t value);
