/*
 * An element type is reduced once, at construction, to a comparison kind, and each comparison then
 * switches on that kind. Numeric and address kinds go through one template, strings through their
 * own Compare, delegates through two word comparisons. Structs with a comparison function run it
 * as script on the context's stack. Callers that work on a live array call Watch before comparing
 * and check Broken afterwards, since a broken comparator answers 0, the same as equal.
 */
#include "script/vm/VmElementCompare.h"

#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmSlots.h"

namespace {

VmCompareKind VmCompareKindOf(const DataType* type, bool haveContext)
{
    switch (type->kind) {
    case DataType::KindBool:
    case DataType::KindByte:
        return VmCompareKind::U8;
    case DataType::KindSByte:
        return VmCompareKind::S8;
    case DataType::KindShort:
        return VmCompareKind::S16;
    case DataType::KindUShort:
        return VmCompareKind::U16;
    case DataType::KindChar:
    case DataType::KindEnum:
    case DataType::KindInt:
    case DataType::KindNameType:
        return VmCompareKind::S32;
    case DataType::KindUInt:
    case DataType::KindRawPtr:
    case DataType::KindFunctionPtr:
    case DataType::KindWeakPtr:
    case DataType::KindStrongPtr:
        return VmCompareKind::U32;
    case DataType::KindLong:
        return VmCompareKind::S64;
    case DataType::KindULong:
        return VmCompareKind::U64;
    case DataType::KindFloat:
        return VmCompareKind::Float;
    case DataType::KindDouble:
        return VmCompareKind::Double;
    case DataType::KindString:
        return VmCompareKind::String;
    case DataType::KindDelegate:
        return VmCompareKind::Delegate;
    case DataType::KindStruct:
        // Both conditions are needed: RunScript uses the context and the function index without
        // testing either, so a struct lacking one must end as None here.
        return type->cmpFunction >= 0 && haveContext ? VmCompareKind::Script : VmCompareKind::None;
    default:
        return VmCompareKind::None;
    }
}

template <typename T>
int32_t VmThreeWay(const void* a, const void* b)
{
    const T x = VmSlot::Read<T>(a);
    const T y = VmSlot::Read<T>(b);
    // Subtracting x - y could overflow: for the smallest int32 and 1 this gives 0 - 1 = -1
    // instead.
    return (x > y) - (x < y);
}

}  // namespace

VmElementComparator::VmElementComparator(const DataType* type, ScriptContext* context)
    : kind_(VmCompareKindOf(type, context != nullptr && context->stack.compiler != nullptr)),
      context_(context),
      function_(type->cmpFunction)
{
}

// Keeps the pointer, not a copy of the words, so the array header must stay at this address while
// comparisons run.
void VmElementComparator::Watch(const void* arrayWords) { watched_ = static_cast<const uint32_t*>(arrayWords); }

int32_t VmElementComparator::operator()(const void* a, const void* b) const
{
    switch (kind_) {
    case VmCompareKind::U8:
        return VmThreeWay<uint8_t>(a, b);
    case VmCompareKind::S8:
        return VmThreeWay<int8_t>(a, b);
    case VmCompareKind::S16:
        return VmThreeWay<int16_t>(a, b);
    case VmCompareKind::U16:
        return VmThreeWay<uint16_t>(a, b);
    case VmCompareKind::S32:
        return VmThreeWay<int32_t>(a, b);
    case VmCompareKind::U32:
        return VmThreeWay<uint32_t>(a, b);
    case VmCompareKind::S64:
        return VmThreeWay<int64_t>(a, b);
    case VmCompareKind::U64:
        return VmThreeWay<uint64_t>(a, b);
    case VmCompareKind::Float:
        return VmThreeWay<float>(a, b);
    case VmCompareKind::Double:
        return VmThreeWay<double>(a, b);
    case VmCompareKind::String: {
        const int32_t c = VmSlot::StringAt(const_cast<void*>(a)).Compare(VmSlot::StringAt(const_cast<void*>(b)));
        return (c > 0) - (c < 0);
    }
    case VmCompareKind::Delegate: {
        // The function words decide only on a tie: objects 8 and 8 with functions 100 and 40 give
        // 0 first, then 1.
        const int32_t objects = VmThreeWay<uint32_t>(a, b);
        return objects != 0 ? objects : VmThreeWay<uint32_t>(static_cast<const uint8_t*>(a) + 4, static_cast<const uint8_t*>(b) + 4);
    }
    case VmCompareKind::Script:
        return RunScript(a, b);
    case VmCompareKind::None:
        break;
    }
    return 0;
}

int32_t VmElementComparator::RunScript(const void* a, const void* b) const
{
    if (broken_)
        return 0;
    // Copies taken before the run, because the watched words are live memory that the script can
    // change.
    const uint32_t items = watched_ != nullptr ? watched_[0] : 0;
    const uint32_t count = watched_ != nullptr ? watched_[1] : 0;
    VmStack& stack = context_->stack;
    // The stack grows downwards, so the result slot pushed first ends up at sp[2], with b at sp[1]
    // and a at sp[0].
    stack.Push(0);
    stack.Push(VmAddress(b));
    stack.Push(VmAddress(a));
    // A run that did not end normally (a VM error, a stop) left no answer.
    const bool answered = context_->RunFunction(function_) == VmResult::Halted;
    const int32_t result = int32_t(stack.sp[2]);
    stack.Pop(3);
    // Sets the flag for good: nothing in this class clears it, so later calls return at the top of
    // this method.
    if (!answered || (watched_ != nullptr && (watched_[0] != items || watched_[1] != count)))
        broken_ = true;
    return broken_ ? 0 : result;
}
