/*
 * Implements the script array operations on untyped storage. VmElements knows how to construct,
 * copy and destroy elements of one type, natively for strings and otherwise by running the type's
 * script functions on the context's stack; the VmArray functions combine these steps with raw byte
 * moves. The sign of an array's capacity records ownership: positive storage belongs to the array
 * and may be resized or freed, negative storage is borrowed and is replaced by an owned block when
 * the capacity changes. Slots from count up to the capacity hold no live element, so they are
 * constructed before anything is copied into them.
 */
#include "script/vm/VmDynamicArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/memory/Memory.h"
#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmSlots.h"

namespace {

// Keeps every byte offset inside a block within int32.
constexpr int64_t kVmArrayByteLimit = INT32_MAX;

int32_t VmMagnitude(int32_t capacity) { return capacity < 0 ? -capacity : capacity; }

bool VmIsReferenceKind(int32_t kind) { return kind == DataType::KindWeakPtr || kind == DataType::KindStrongPtr; }

}  // namespace

// A context whose stack has no compiler is treated as no context, so Run does nothing and Copy
// moves plain bytes for types other than strings. Alignment is at least one 4-byte slot.
VmElements::VmElements(const DataType* type, ScriptContext* context)
    : type_(type),
      context_(context != nullptr && context->stack.compiler != nullptr ? context : nullptr),
      size_(type->size > 0 ? type->size : 0),
      alignment_(type->alignment > 4 ? type->alignment : 4),
      isString_(type->kind == DataType::KindString),
      isReference_(VmIsReferenceKind(type->kind))
{
}

// Pushes the operands last to first, leaving slot0 on top, and removes them itself afterwards, so
// the function called must leave its operands on the stack. slots is 1 to 3.
void VmElements::Run(int32_t function, uint32_t slot0, uint32_t slot1, uint32_t slot2, int32_t slots) const
{
    if (context_ == nullptr)
        return;
    VmStack& stack = context_->stack;
    if (slots > 2)
        stack.Push(slot2);
    if (slots > 1)
        stack.Push(slot1);
    stack.Push(slot0);
    context_->RunFunction(function);
    stack.Pop(slots);
}

void VmElements::Construct(uint8_t* p, int32_t n) const
{
    if (n <= 0)
        return;
    // Zeroed even when a constructor follows: a type without one starts as zeros, and a zero slot
    // is the empty String that Copy can assign over.
    std::memset(p, 0, size_t(int64_t(n) * size_));
    const int32_t single = type_->constructorFunction;
    const int32_t many = type_->arrayConstructorFunction;
    // The array function gets count and address in one call, so five elements cost one run instead
    // of five. The single form serves one element, or types without an array form.
    if (single >= 0 && (n == 1 || many < 0)) {
        for (int32_t i = 0; i < n; ++i)
            Run(single, VmAddress(At(p, i)));
    } else if (many >= 0) {
        Run(many, uint32_t(n), VmAddress(p), 0, 2);
    }
}

// Assigns over elements that are already constructed; raw memory must go through Construct first.
void VmElements::Copy(uint8_t* dst, const uint8_t* src, int32_t n) const
{
    if (n <= 0)
        return;
    if (isString_) {
        for (int32_t i = 0; i < n; ++i)
            VmSlot::StringAt(dst + 4 * i) = VmSlot::StringAt(const_cast<uint8_t*>(src) + 4 * i);
        return;
    }
    const int32_t single = type_->copyFunction;
    const int32_t many = type_->arrayCopyFunction;
    // With no copy function, or no context to run one, the value is its bytes. memmove allows the
    // two ranges to overlap.
    if ((single < 0 && many < 0) || context_ == nullptr) {
        std::memmove(dst, src, size_t(int64_t(n) * size_));
        return;
    }
    if (n > 1 && many >= 0) {
        Run(many, uint32_t(n), VmAddress(dst), VmAddress(src), 3);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* from = src + int64_t(i) * size_;
        // A reference's copy function takes the pointer itself.
        const uint32_t source = isReference_ ? VmSlot::Read<uint32_t>(from) : VmAddress(from);
        // The else branch is reached with n equal to 1 and no single form, since larger runs went
        // to the array function above. That function receives the source slot's address even for
        // references.
        if (single >= 0)
            Run(single, VmAddress(dst + int64_t(i) * size_), source, 0, 2);
        else
            Run(many, 1, VmAddress(dst + int64_t(i) * size_), VmAddress(from), 3);
    }
}

void VmElements::Destroy(uint8_t* p, int32_t n) const
{
    if (n <= 0)
        return;
    if (isString_) {
        for (int32_t i = 0; i < n; ++i) {
            // Ends the String in place, then zeroes the slot so that it reads as empty and not as
            // a released reference.
            VmSlot::StringAt(p + 4 * i).~String();
            VmSlot::Write<uint32_t>(p + 4 * i, 0);
        }
        return;
    }
    const int32_t single = type_->destructorFunction;
    const int32_t many = type_->arrayDestructorFunction;
    if (single >= 0 && (n == 1 || many < 0)) {
        for (int32_t i = 0; i < n; ++i)
            Run(single, VmAddress(At(p, i)));
    } else if (many >= 0) {
        Run(many, uint32_t(n), VmAddress(p), 0, 2);
    }
}

namespace VmArray {

// Reallocates to exactly n elements, destroying those past n. False for a negative n, a block over
// the byte limit or a failed allocation. An n equal to the present capacity changes nothing, so
// borrowed storage stays borrowed.
bool SetCapacity(DynamicArray& array, const VmElements& elements, int32_t n)
{
    if (n < 0)
        return false;
    if (n == VmMagnitude(array.capacity))
        return true;
    // Computed in 64 bits: 1073741824 elements of 4 bytes are 4294967296 bytes, which would wrap
    // to 0 in 32 bits and pass the check.
    const int64_t bytes = int64_t(n) * elements.Size();
    if (bytes > kVmArrayByteLimit)
        return false;
    const bool owned = array.capacity > 0;
    uint8_t* block = nullptr;
    if (n > 0) {
        // Elements past the new end leave now: an in-place shrink would lose them.
        if (n < array.count) {
            elements.Destroy(elements.At(array.items, n), array.count - n);
            array.count = n;
        }
        // Borrowed storage is passed as null so that a fresh block is made. At least one byte is
        // requested, even for elements of size 0.
        block = static_cast<uint8_t*>(Memory::ResizeOrAlloc(owned ? array.items : nullptr,
                                                            size_t(std::max<int64_t>(bytes, 1)),
                                                            size_t(elements.Alignment())));
        if (block == nullptr)
            return false;
    }
    const int32_t kept = std::min(array.count, n);
    // A different block means the old one is still intact: elements are copied across by their
    // type's own functions, then the old ones are destroyed, which keeps reference counts
    // balanced. With n of 0, block is null and this path empties the array.
    if (block != array.items) {
        elements.Construct(block, kept);
        elements.Copy(block, array.items, kept);
        elements.Destroy(array.items, array.count);
        if (owned)
            Memory::FreeAligned(array.items);
    }
    array.items = block;
    array.count = kept;
    // A positive value: from here on the array owns its block.
    array.capacity = n;
    return true;
}

bool Grow(DynamicArray& array, const VmElements& elements, int32_t needed)
{
    const int64_t limit = elements.Size() > 0 ? kVmArrayByteLimit / elements.Size() : kVmArrayByteLimit;
    if (needed > limit)
        return false;
    int64_t capacity = VmMagnitude(array.capacity);
    // Grows by half: 1, 2, 3, 4, 6, 9, 13. The step of one is needed below 2, where 1 * 3 / 2
    // stays 1 and the loop would not end.
    while (capacity < needed)
        capacity = capacity > 1 ? capacity * 3 / 2 : capacity + 1;
    // Still enough after clamping, since needed was checked against the same limit.
    capacity = std::min(capacity, limit);
    if (capacity <= VmMagnitude(array.capacity))
        return true;
    return SetCapacity(array, elements, int32_t(capacity));
}

// A negative n counts as 0. The first allocation is exact and later ones follow Grow: an empty
// array resized to 5 gets capacity 5, then resized to 6 gets 7. Shrinking destroys the tail but
// keeps the storage.
bool Resize(DynamicArray& array, const VmElements& elements, int32_t n)
{
    const int32_t m = std::max(n, 0);
    if (VmMagnitude(array.capacity) < m) {
        const bool grown = array.capacity != 0 ? Grow(array, elements, m) : SetCapacity(array, elements, m);
        if (!grown)
            return false;
    }
    if (m < array.count)
        elements.Destroy(elements.At(array.items, m), array.count - m);
    else
        elements.Construct(elements.At(array.items, array.count), m - array.count);
    array.count = m;
    return true;
}

// Allocates exactly n, without Grow's extra room, and never shrinks; count stays as it is.
bool Reserve(DynamicArray& array, const VmElements& elements, int32_t n)
{
    const int32_t m = std::max(n, 0);
    return VmMagnitude(array.capacity) >= m || SetCapacity(array, elements, m);
}

void Clear(DynamicArray& array, const VmElements& elements)
{
    elements.Destroy(array.items, array.count);
    array.count = 0;
}

// Answers the new element's index, or -1 when the storage cannot grow.
int32_t Push(DynamicArray& array, const VmElements& elements, const uint8_t* element)
{
    if (array.count == VmMagnitude(array.capacity) && !Grow(array, elements, array.count + 1))
        return -1;
    uint8_t* slot = elements.At(array.items, array.count);
    // The slot may hold stale bytes, which the copy would otherwise treat as an old value to
    // release.
    elements.Construct(slot, 1);
    elements.Copy(slot, element, 1);
    return array.count++;
}

bool Insert(DynamicArray& array, const VmElements& elements, int32_t index, const uint8_t* element)
{
    // The unsigned comparison also rejects negative indexes; index equal to count is allowed and
    // appends.
    if (uint32_t(index) > uint32_t(array.count))
        return false;
    if (array.count == VmMagnitude(array.capacity) && !Grow(array, elements, array.count + 1))
        return false;
    uint8_t* slot = elements.At(array.items, index);
    // Elements move as raw bytes, without copy or destructor calls. The opened slot keeps a stale
    // duplicate of the element now one place up, so it is constructed over, not destroyed.
    std::memmove(slot + elements.Size(), slot, size_t(int64_t(array.count - index) * elements.Size()));
    elements.Construct(slot, 1);
    elements.Copy(slot, element, 1);
    ++array.count;
    return true;
}

bool Erase(DynamicArray& array, const VmElements& elements, int32_t index)
{
    if (uint32_t(index) >= uint32_t(array.count))
        return false;
    uint8_t* slot = elements.At(array.items, index);
    elements.Destroy(slot, 1);
    // Closes the gap by moving bytes. The old last slot keeps a duplicate beyond count, which must
    // not be destroyed because its value now lives one place lower.
    std::memmove(slot, slot + elements.Size(), size_t(int64_t(array.count - 1 - index) * elements.Size()));
    --array.count;
    return true;
}

// Fills the hole with the last element instead of shifting the tail: erasing index 1 of a, b, c, d
// leaves a, d, c.
bool EraseUnordered(DynamicArray& array, const VmElements& elements, int32_t index)
{
    if (uint32_t(index) >= uint32_t(array.count))
        return false;
    uint8_t* slot = elements.At(array.items, index);
    elements.Destroy(slot, 1);
    // For the last element source and destination would be the same, which memcpy does not allow.
    if (index != array.count - 1)
        std::memcpy(slot, elements.At(array.items, array.count - 1), size_t(elements.Size()));
    --array.count;
    return true;
}

// Whole words first, then the remaining bytes: size 10 takes two words and two bytes. Ownership
// travels with the bytes, so no counts change.
void SwapBytes(uint8_t* a, uint8_t* b, int32_t size)
{
    int32_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const uint32_t x = VmSlot::Read<uint32_t>(a + i);
        VmSlot::Write<uint32_t>(a + i, VmSlot::Read<uint32_t>(b + i));
        VmSlot::Write<uint32_t>(b + i, x);
    }
    for (; i < size; ++i)
        std::swap(a[i], b[i]);
}

void Reverse(uint8_t* items, int32_t count, int32_t size)
{
    // Swaps from both ends inwards; with 5 elements 0 and 4, then 1 and 3, and the middle one
    // stays.
    for (int32_t k = 0; k < count / 2; ++k)
        SwapBytes(items + int64_t(k) * size, items + int64_t(count - 1 - k) * size, size);
}

void Assign(DynamicArray& array, const VmElements& elements, const ArrayRef& source)
{
    const uint32_t begin = VmAddress(array.items);
    const uint32_t storageBytes = uint32_t(int64_t(VmMagnitude(array.capacity)) * elements.Size());
    // One unsigned comparison tests both bounds: a source below begin wraps to a huge offset. A
    // source inside the array's own storage leaves the array unchanged, as resizing could destroy
    // the elements about to be read.
    if (array.items != nullptr && source.items != nullptr && VmAddress(source.items) - begin < storageBytes)
        return;
    if (Resize(array, elements, source.count))
        elements.Copy(array.items, source.items, source.count);
}

// A view into the same storage, not a copy. A negative or too large end means count: with 5
// elements, from 2 to -1 gives the three from index 2. An empty result still points at items.
ArrayRef Slice(uint8_t* items, int32_t count, int32_t size, int32_t from, int32_t to)
{
    if (to < 0 || to > count)
        to = count;
    from = std::max(from, 0);
    if (from < to)
        return ArrayRef{items + int64_t(from) * size, to - from};
    return ArrayRef{items, 0};
}

// Unsigned wrap turns index 0 into a huge value, which gives -1. Index equal to count gives the
// last element: Pred(3, 3) is 2.
int32_t Pred(int32_t count, int32_t index)
{
    const uint32_t before = uint32_t(index) - 1;
    return before < uint32_t(count) ? int32_t(before) : -1;
}

// Index -1 steps to the first element, so a walk can start there: Succ(3, -1) is 0, and Succ(3, 2)
// is -1.
int32_t Succ(int32_t count, int32_t index)
{
    const uint32_t after = uint32_t(index) + 1;
    return after < uint32_t(count) ? int32_t(after) : -1;
}

}  // namespace VmArray
