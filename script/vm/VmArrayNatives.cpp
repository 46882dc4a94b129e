// The __da_ natives: plain dynamic arrays, array references (the members
// marked so in the table of script/vm/VmDynamicArray.h's operations) and
// ordered sets, chosen by the element type; and ArrayOperation for engine
// code.
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmArrayInWork.h"
#include "script/vm/VmArraySearch.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmElementCompare.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmOrderedSet.h"
#include "script/vm/VmStack.h"

namespace {

// Turns the type index a native finds on its stack into a type from the compiler's table. The
// index is compared unsigned, so a negative word counts as too large; that case, like a stack
// without a compiler, gives null, on which a VmArrayCall is not valid and DaFromARef returns an
// empty array.
const DataType* VmElementTypeAt(const VmStack* stack, uint32_t index)
{
    const ScriptCompiler* compiler = stack->compiler;
    if (compiler == nullptr || index >= uint32_t(compiler->types.count))
        return nullptr;
    return compiler->types[int32_t(index)];
}

// Whether a call may run element functions that could re-enter the array.
enum class VmArrayAccess { Read, Change };

// One __da_ call: the array in the this register, the element type from
// slot 0, arguments from slot 2. An unknown type index or a null array makes
// the call do nothing (its result slots keep what the caller put there); so
// does a change of an array whose element functions are running (refused).
class VmArrayCall {
public:
    // DataType::None() stands in for an unknown type so that the element helpers can still be
    // constructed; Valid() must be tested before they are put to work. The thread mark lives
    // exactly as long as this object, so a native keeps the call as a local until its last work on
    // the array. A read call's mark holds null and so matches no real array.
    explicit VmArrayCall(VmStack* stack, VmArrayAccess access = VmArrayAccess::Read)
        : stack_(stack),
          type_(VmElementTypeAt(stack, stack->sp[0])),
          array_(static_cast<DynamicArray*>(stack->thisObject)),
          elements_(type_ != nullptr ? type_ : DataType::None(), stack->context),
          cmp_(type_ != nullptr ? type_ : DataType::None(), stack->context),
          isSet_(type_ != nullptr && VmSetTree::IsSetEntry(type_)),
          refused_(access == VmArrayAccess::Change && array_ != nullptr && VmArrayInWork::Contains(array_)),
          inWork_(access == VmArrayAccess::Change ? array_ : nullptr)
    {
        if (array_ != nullptr)
            cmp_.Watch(array_);
    }

    bool Valid() const { return type_ != nullptr && array_ != nullptr && !refused_; }
    // Separates a change of an array already in work from an unknown type or a null array, since
    // VmInsertSortedNative has to answer the first with -1 and the others with nothing.
    bool Refused() const { return refused_; }
    bool IsSet() const { return isSet_; }
    // The live array, whose capacity word may be read only when the this register holds a dynamic
    // array: an array reference ends after items and count.
    DynamicArray& Array() { return *array_; }
    // A read-only operation on an array reference sees only its two words.
    DynamicArray View() const { return DynamicArray{array_->items, array_->count, 0}; }
    const VmElements& Elements() const { return elements_; }
    const VmElementComparator& Comparator() const { return cmp_; }
    int32_t Size() const { return elements_.Size(); }
    // Values fill whole 32-bit slots, so the size is rounded up: 1 byte takes 1 slot, 6 bytes take
    // (6 + 3) / 4 = 2, and 12 bytes take 3.
    int32_t ElementSlots() const { return (elements_.Size() + 3) / 4; }
    uint32_t* Arg(int32_t slot) const { return stack_->sp + 2 + slot; }
    uint8_t* ElementArg(int32_t slot) const { return reinterpret_cast<uint8_t*>(Arg(slot)); }
    int32_t IntArg(int32_t slot) const { return int32_t(*Arg(slot)); }
    void SetInt(int32_t slot, int32_t value) const { *Arg(slot) = uint32_t(value); }
    VmSetTree Tree() { return VmSetTree(*array_, elements_, cmp_); }

private:
    VmStack* stack_;
    const DataType* type_;
    DynamicArray* array_;
    VmElements elements_;
    VmElementComparator cmp_;
    bool isSet_;
    // Must stay declared before inWork_: members are initialised in declaration order, and once
    // inWork_ has marked the array, Contains would find that very mark and refuse every change.
    bool refused_;
    VmArrayInWork inWork_;
};

// element -> int result after the element's slots; plain and set forms.
template <typename Plain, typename Set>
void VmSearchNative(VmStack* stack, Plain plain, Set set)
{
    VmArrayCall call(stack);
    if (!call.Valid())
        return;
    // Holds the items pointer and the count with a capacity of 0, so neither the set nor the plain
    // search reads a third word that an array reference does not have.
    DynamicArray view = call.View();
    int32_t result;
    if (call.IsSet()) {
        VmSetTree tree(view, call.Elements(), call.Comparator());
        result = set(tree, call.ElementArg(0));
    } else {
        result = plain(view.items, view.count, call.Size(), call.ElementArg(0), call.Comparator());
    }
    // An 8-byte element fills sp[2] and sp[3], which puts the result in sp[4]; after a 1-byte
    // element it is in sp[3].
    call.SetInt(call.ElementSlots(), result);
}

// Erases by index: a set from its tree, a plain array in the given way.
void VmEraseNative(VmStack* stack, bool (*eraseFromArray)(DynamicArray&, const VmElements&, int32_t))
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (!call.Valid())
        return;
    // A set ignores eraseFromArray, so DaErase and DaEraseUnordered do the same to it. The bool of
    // the plain erase is dropped: the script gets no result slot from either native.
    if (call.IsSet())
        call.Tree().Erase(call.IntArg(0));
    else
        eraseFromArray(call.Array(), call.Elements(), call.IntArg(0));
}

// Inserts in order, the index as the int result after the element's slots;
// `unique` keeps an equal element instead of adding another.
void VmInsertSortedNative(VmStack* stack, bool unique)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // Comes before the Valid() test because a refused call is not valid either: returning there
    // would leave the caller's old word in the result slot, where it could pass for an index.
    if (call.Refused())
        call.SetInt(call.ElementSlots(), -1);
    if (!call.Valid())
        return;
    const auto insertInArray = unique ? VmArraySearch::InsertSortedUnique : VmArraySearch::InsertSorted;
    const int32_t result = call.IsSet() ? call.Tree().Insert(call.ElementArg(0), unique)
                                        : insertInArray(call.Array(), call.Elements(), call.Comparator(),
                                                        call.ElementArg(0));
    call.SetInt(call.ElementSlots(), result);
}

}  // namespace

namespace VmNativeOp {

void DaResize(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // A set is left alone here, as it is in DaPop, DaInsert, DaReverse, DaSort and the heap
    // natives, which work by position or impose an order of their own.
    if (call.Valid() && !call.IsSet())
        VmArray::Resize(call.Array(), call.Elements(), call.IntArg(0));
}

void DaReserve(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // Capacity is adjusted for sets and plain arrays alike; DaShrink, DaReset and DaClear likewise
    // make no test of IsSet().
    if (call.Valid())
        VmArray::Reserve(call.Array(), call.Elements(), call.IntArg(0));
}

void DaPush(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (!call.Valid())
        return;
    if (call.IsSet())
        call.Tree().Insert(call.ElementArg(0), false);
    else
        VmArray::Push(call.Array(), call.Elements(), call.ElementArg(0));
}

// Without a comparator a plain array pushes without the duplicate test.
void DaPushUnique(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (!call.Valid())
        return;
    if (call.IsSet()) {
        call.Tree().Insert(call.ElementArg(0), true);
        return;
    }
    DynamicArray& array = call.Array();
    const VmElementComparator& cmp = call.Comparator();
    // Find answers -1 both for no equal element and for a comparator that broke, so passing this
    // test does not yet prove the element is new; the Broken() test below keeps an unproven one
    // out.
    if (cmp.Exists() && VmArraySearch::Find(array.items, array.count, call.Size(), call.ElementArg(0), cmp) >= 0)
        return;
    if (!cmp.Broken())
        VmArray::Push(array, call.Elements(), call.ElementArg(0));
}

void DaPop(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // The count is tested here because an empty array would otherwise ask Resize for -1 elements.
    if (call.Valid() && !call.IsSet() && call.Array().count > 0)
        VmArray::Resize(call.Array(), call.Elements(), call.Array().count - 1);
}

void DaClear(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (call.Valid())
        VmArray::Clear(call.Array(), call.Elements());
}

void DaShrink(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // Asks for a capacity equal to the count: 5 elements in room for 8 end with room for 5.
    if (call.Valid())
        VmArray::SetCapacity(call.Array(), call.Elements(), call.Array().count);
}

void DaReset(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (call.Valid())
        VmArray::SetCapacity(call.Array(), call.Elements(), 0);
}

void DaInsert(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // The index takes one slot, so the element starts at argument slot 1, which is sp[3].
    if (call.Valid() && !call.IsSet())
        VmArray::Insert(call.Array(), call.Elements(), call.IntArg(0), call.ElementArg(1));
}

void DaErase(VmStack* stack) { VmEraseNative(stack, VmArray::Erase); }

void DaEraseUnordered(VmStack* stack) { VmEraseNative(stack, VmArray::EraseUnordered); }

void DaReverse(VmStack* stack)
{
    VmArrayCall call(stack);
    // Reversing takes just the element size and runs no element function. The view copies two
    // words but shares the items pointer, so the script's own elements are exchanged; DaSort
    // relies on the same.
    if (call.Valid() && !call.IsSet())
        VmArray::Reverse(call.View().items, call.View().count, call.Size());
}

void DaFind(VmStack* stack)
{
    VmSearchNative(stack, VmArraySearch::Find, [](VmSetTree& tree, const uint8_t* key) { return tree.Find(key); });
}

void DaSort(VmStack* stack)
{
    VmArrayCall call(stack);
    if (call.Valid() && !call.IsSet())
        VmArraySearch::Sort(call.View().items, call.View().count, call.Size(), call.Comparator());
}

void DaLowerBound(VmStack* stack)
{
    VmSearchNative(stack, VmArraySearch::LowerBound,
                   [](VmSetTree& tree, const uint8_t* key) { return tree.LowerBound(key); });
}

void DaUpperBound(VmStack* stack)
{
    VmSearchNative(stack, VmArraySearch::UpperBound,
                   [](VmSetTree& tree, const uint8_t* key) { return tree.UpperBound(key); });
}

void DaFindSorted(VmStack* stack)
{
    // For a set this is the same tree lookup as DaFind. For a plain array it is a binary search,
    // so the elements must already be ascending under the same comparator, whereas DaFind scans
    // them in any order.
    VmSearchNative(stack, VmArraySearch::FindSorted, [](VmSetTree& tree, const uint8_t* key) { return tree.Find(key); });
}

void DaInsertSorted(VmStack* stack) { VmInsertSortedNative(stack, false); }

void DaInsertSortedUnique(VmStack* stack) { VmInsertSortedNative(stack, true); }

void DaPushHeap(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    if (call.Valid() && !call.IsSet())
        VmArraySearch::PushHeap(call.Array(), call.Elements(), call.Comparator(), call.ElementArg(0));
}

void DaPopHeap(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // The element slots are the output here, but they must hold a live value on entry, because
    // PopHeap destroys it before moving the smallest element in. On an empty array that value
    // stays.
    if (call.Valid() && !call.IsSet())
        VmArraySearch::PopHeap(call.Array(), call.Elements(), call.Comparator(), call.ElementArg(0));
}

// Slot 0 holds the element size itself; the view lands in slots 4 and 5.
void DaSlice(VmStack* stack)
{
    // Slicing runs no element function and needs no type, only the size, so no VmArrayCall is
    // made. With a null this register, slots 4 and 5 keep what the caller put there.
    const auto* source = static_cast<const ArrayRef*>(stack->thisObject);
    if (source == nullptr)
        return;
    const ArrayRef view = VmArray::Slice(source->items, source->count, int32_t(stack->sp[0]), int32_t(stack->sp[2]),
                                         int32_t(stack->sp[3]));
    stack->sp[4] = VmAddress(view.items);
    stack->sp[5] = uint32_t(view.count);
}

void DaPred(VmStack* stack)
{
    VmArrayCall call(stack);
    if (!call.Valid())
        return;
    const int32_t index = call.IntArg(0);
    // No element is passed, so the result slot is fixed: index in sp[2], answer in sp[3]. A plain
    // array needs only its count to find the neighbour; a set has to follow its tree.
    call.SetInt(1, call.IsSet() ? call.Tree().Pred(index) : VmArray::Pred(call.Array().count, index));
}

void DaSucc(VmStack* stack)
{
    VmArrayCall call(stack);
    if (!call.Valid())
        return;
    const int32_t index = call.IntArg(0);
    call.SetInt(1, call.IsSet() ? call.Tree().Succ(index) : VmArray::Succ(call.Array().count, index));
}

void DaBegin(VmStack* stack)
{
    VmArrayCall call(stack);
    if (!call.Valid())
        return;
    // For a plain array the first index is 0, or -1 when it is empty; a set's first entry in order
    // is asked of the tree.
    call.SetInt(0, call.IsSet() ? call.Tree().Begin() : (call.Array().count > 0 ? 0 : -1));
}

void DaAssign(VmStack* stack)
{
    VmArrayCall call(stack, VmArrayAccess::Change);
    // The argument is the address of an array reference, not its two words; a null address leaves
    // the array as it was.
    const auto* source = VmPointer<const ArrayRef>(*call.Arg(0));
    if (call.Valid() && source != nullptr)
        VmArray::Assign(call.Array(), call.Elements(), *source);
}

// Static: slot 0 the type index, slots 1-2 the reference; the new array's
// three words replace them.
void DaFromARef(VmStack* stack)
{
    const DataType* type = VmElementTypeAt(stack, stack->sp[0]);
    // Copied out before anything is stored, because slots 0 to 2 are both the arguments and the
    // result.
    const ArrayRef source{VmPointer<uint8_t>(stack->sp[1]), int32_t(stack->sp[2])};
    DynamicArray array{nullptr, 0, 0};
    if (type != nullptr) {
        VmElements elements(type, stack->context);
        // Resize has to come first so that Copy has elements to write to; if it fails, nothing is
        // copied.
        if (VmArray::Resize(array, elements, source.count))
            elements.Copy(array.items, source.items, source.count);
    }
    // Written for an unknown type too, so the caller receives an empty array and not its own
    // arguments read as array words.
    stack->sp[0] = VmAddress(array.items);
    stack->sp[1] = uint32_t(array.count);
    stack->sp[2] = uint32_t(array.capacity);
}

}  // namespace VmNativeOp

// Does for engine code what the natives do for scripts, with the type and the array given
// directly. Operation 0 returns the count and 5 the result of Push; the others return 0 whether or
// not they did anything.
int32_t VmArrayOperation(ScriptContext* context, const DataType* elementType, int32_t operation, DynamicArray* array,
                         void* pointer, int32_t value)
{
    if (elementType == nullptr || array == nullptr)
        return 0;
    // Only the count and the items pointer may be read while the array's
    // element functions run; nothing that runs them or changes the array.
    const bool readsWords = operation == 0 || operation == 2;
    // Has to be tested before inWork exists, which would otherwise be found as a mark on the
    // array. Operation 5 answers -1 because 0 would be a valid index.
    if (!readsWords && VmArrayInWork::Contains(array))
        return operation == 5 ? -1 : 0;
    // Operation 1 is marked although it only copies an element out: the copy function may run a
    // script that tries to change this array.
    const VmArrayInWork inWork(readsWords ? nullptr : array);
    const VmElements elements(elementType, context);
    auto* element = static_cast<uint8_t*>(pointer);
    switch (operation) {
    case 0:
        return array->count;
    case 1:
        // The unsigned comparison rejects both ends in one test: -1 becomes 4294967295, which is
        // above any count.
        if (uint32_t(value) < uint32_t(array->count) && element != nullptr)
            elements.Copy(element, elements.At(array->items, value), 1);
        return 0;
    case 2:
        // Hands out the array's own storage, so the pointer holds only until an operation frees or
        // moves it.
        if (pointer != nullptr)
            *static_cast<uint8_t**>(pointer) = array->items;
        return 0;
    case 3:
        VmArray::Clear(*array, elements);
        return 0;
    case 4:
        if (element != nullptr)
            VmArray::Insert(*array, elements, value, element);
        return 0;
    case 5:
        return element != nullptr ? VmArray::Push(*array, elements, element) : -1;
    case 6:
        VmArray::Resize(*array, elements, value);
        return 0;
    case 7:
        VmArray::Erase(*array, elements, value);
        return 0;
    case 8:
        VmArray::EraseUnordered(*array, elements, value);
        return 0;
    case 9:
        if (array->count > 0)
            VmArray::Resize(*array, elements, array->count - 1);
        return 0;
    default:
        return 0;
    }
}
