// Builtins on strings: slot management, loads and stores, concatenation,
// comparison and the conversions to and from text. A slot or variable that
// receives a string is zeroed first and then assigned, so it owns exactly
// one reference.
#include "script/compiler/NativeRegistry.h"
#include "script/vm/VmBuiltinHandlers.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

#include "core/text/Name.h"
#include "core/text/String.h"

namespace {

using VmSlot::StringAt;

// Replaces a slot that holds no string (an operand) with a new reference.
void VmPutNewString(uint32_t* slot, const String& text)
{
    *slot = 0;
    // Placement new runs no destructor on what the slot held, so a live string there would lose
    // its reference. The source must not lie in the slot itself, which has just been zeroed.
    new (slot) String(text);
}

// Takes over the reference of a temporary instead of adding another.
void VmPutNewString(uint32_t* slot, String&& text)
{
    *slot = 0;
    new (slot) String(std::move(text));
}

void VmReleaseString(uint32_t* slot)
{
    // The slot is raw stack memory, so its destructor has to be called by hand.
    StringAt(slot).~String();
    *slot = 0;
}

// The offset is in bytes.
uint8_t* VmGlobalAt(const VmStack* stack, uint32_t offset) { return stack->tables->GlobalBase() + offset; }

// a b -> bool: both strings released, the result in their place.
template <typename Test>
const char* VmCompareStrings(VmStack* stack, Test test)
{
    uint32_t* sp = stack->sp;
    // The deeper string is the left operand. The comparison must finish before the releases, which
    // may free either text.
    const bool result = test(StringAt(sp + 1).Compare(StringAt(sp)));
    VmReleaseString(sp);
    VmReleaseString(sp + 1);
    sp[1] = result ? 1 : 0;
    stack->sp = sp + 1;
    return nullptr;
}

// An operand of one or two slots -> its text, in the slot of its last word.
const char* VmFormatToString(VmStack* stack, int32_t operandSlots, String text)
{
    // A one-slot operand is overwritten in place; for two slots the pointer moves up by one,
    // dropping the low word. The text was built before this, while the operand was still whole.
    stack->sp += operandSlots - 1;
    VmPutNewString(stack->sp, std::move(text));
    return nullptr;
}

}  // namespace

namespace VmBuiltinOp {

const char* LDelStr(VmStack* stack)
{
    uint32_t n = *stack->sp++;
    // With the index popped, n counts from the new top. The slot is emptied but stays on the
    // stack.
    VmReleaseString(stack->sp + n);
    return nullptr;
}

const char* LDelStr0(VmStack* stack)
{
    VmReleaseString(stack->sp);
    return nullptr;
}

const char* LDelStr1(VmStack* stack)
{
    VmReleaseString(stack->sp + 1);
    return nullptr;
}

const char* GDelStr(VmStack* stack)
{
    // A global lives on as a variable, so it is cleared rather than destroyed.
    StringAt(VmGlobalAt(stack, *stack->sp++)).Clear();
    return nullptr;
}

const char* PDelStrNp(VmStack* stack)
{
    // The address stays on the stack, and null is skipped.
    if (uint32_t ptr = stack->sp[0])
        StringAt(ptr).Clear();
    return nullptr;
}

// Clears n consecutive strings, 4 bytes apart, from last to first. A null address or an n of 0 or
// less clears none, but both operands are popped regardless.
const char* VDelStr(VmStack* stack)
{
    const int32_t n = int32_t(stack->sp[0]);
    const uint32_t ptr = stack->sp[1];
    stack->sp += 2;
    if (ptr != 0)
        for (int32_t i = n - 1; i >= 0; --i)
            StringAt(ptr + uint32_t(i) * 4).Clear();
    return nullptr;
}

const char* PCopyStr(VmStack* stack)
{
    // Both slots hold addresses of strings, destination on top, so they are popped without a
    // release.
    StringAt(stack->sp[0]) = StringAt(stack->sp[1]);
    stack->sp += 2;
    return nullptr;
}

const char* VCopyStr(VmStack* stack)
{
    const int32_t n = int32_t(stack->sp[0]);
    const uint32_t dst = stack->sp[1];
    const uint32_t src = stack->sp[2];
    stack->sp += 3;
    // Copies first to last; with n at 0 or less neither address is touched.
    for (int32_t i = 0; i < n; ++i)
        StringAt(dst + uint32_t(i) * 4) = StringAt(src + uint32_t(i) * 4);
    return nullptr;
}

const char* LPushStrConst(VmStack* stack)
{
    // The pool entry is looked up before the slot holding its index is overwritten.
    VmPutNewString(stack->sp, stack->tables->stringPool[int32_t(stack->sp[0])]);
    return nullptr;
}

const char* APushStrConst(VmStack* stack)
{
    // Pushes the address of the pool's own string and takes no reference, so this slot must not be
    // released as a string.
    stack->sp[0] = VmAddress(&stack->tables->stringPool[int32_t(stack->sp[0])]);
    return nullptr;
}

const char* LPushStr(VmStack* stack)
{
    uint32_t* sp = stack->sp;
    // An index of 0 copies the string directly beneath the operand.
    VmPutNewString(sp, StringAt(sp + 1 + sp[0]));
    return nullptr;
}

const char* GStrLoad(VmStack* stack)
{
    VmPutNewString(stack->sp, StringAt(VmGlobalAt(stack, stack->sp[0])));
    return nullptr;
}

const char* GStrStoreNp(VmStack* stack)
{
    uint32_t offset = *stack->sp++;
    // Assignment gives the global its own reference, so the operand can stay on the stack or be
    // released afterwards, as GStrStore does.
    StringAt(VmGlobalAt(stack, offset)) = StringAt(stack->sp);
    return nullptr;
}

const char* GStrStore(VmStack* stack)
{
    GStrStoreNp(stack);
    VmReleaseString(stack->sp++);
    return nullptr;
}

const char* LStrStoreNp(VmStack* stack)
{
    uint32_t n = *stack->sp++;
    StringAt(stack->sp + n) = StringAt(stack->sp);
    return nullptr;
}

const char* LStrStore(VmStack* stack)
{
    LStrStoreNp(stack);
    // The popped slot still owns a reference, which has to be released before the slot is
    // abandoned.
    VmReleaseString(stack->sp++);
    return nullptr;
}

const char* LStrAdd(VmStack* stack)
{
    uint32_t* sp = stack->sp;
    // Appends to the left operand in its own slot, so "ab" under "cd" becomes "abcd" and only the
    // top string needs releasing.
    StringAt(sp + 1) += StringAt(sp);
    VmReleaseString(sp);
    stack->sp = sp + 1;
    return nullptr;
}

const char* SCmpEq(VmStack* stack)
{
    uint32_t* sp = stack->sp;
    // Evaluated before the releases, since both strings are gone after them.
    const bool equal = StringAt(sp + 1) == StringAt(sp);
    VmReleaseString(sp);
    VmReleaseString(sp + 1);
    sp[1] = equal ? 1 : 0;
    stack->sp = sp + 1;
    return nullptr;
}

const char* SCmpNe(VmStack* stack)
{
    SCmpEq(stack);
    // SCmpEq leaves exactly 0 or 1, so flipping the lowest bit inverts it.
    stack->sp[0] ^= 1;
    return nullptr;
}

const char* SCmpLt(VmStack* stack)
{
    // The helper passes the left operand's comparison with the right, so a negative c means left
    // sorts first.
    return VmCompareStrings(stack, [](int32_t c) { return c < 0; });
}

const char* SCmpLe(VmStack* stack)
{
    return VmCompareStrings(stack, [](int32_t c) { return c <= 0; });
}

const char* SCmpGt(VmStack* stack)
{
    return VmCompareStrings(stack, [](int32_t c) { return c > 0; });
}

const char* SCmpGe(VmStack* stack)
{
    return VmCompareStrings(stack, [](int32_t c) { return c >= 0; });
}

const char* ConvCtoS(VmStack* stack)
{
    String text;
    // Only the low 16 bits count as the character: 0x10041 gives "A".
    text.AssignChar16(char16_t(stack->sp[0] & 0xFFFF));
    return VmFormatToString(stack, 1, std::move(text));
}

const char* ConvItoS(VmStack* stack)
{
    return VmFormatToString(stack, 1, String::FromFormat("%d", int32_t(stack->sp[0])));
}

const char* ConvUItoS(VmStack* stack)
{
    return VmFormatToString(stack, 1, String::FromFormat("%u", stack->sp[0]));
}

const char* ConvLtoS(VmStack* stack)
{
    // The cast matches the argument to %lld, as a variadic call does no conversion to the expected
    // type.
    return VmFormatToString(stack, 2, String::FromFormat("%lld", static_cast<long long>(VmSlot::Long(stack->sp))));
}

const char* ConvULtoS(VmStack* stack)
{
    return VmFormatToString(stack, 2,
                            String::FromFormat("%llu", static_cast<unsigned long long>(VmSlot::ULong(stack->sp))));
}

const char* ConvFtoS(VmStack* stack)
{
    // %f prints six decimals, so 1.5 becomes "1.500000".
    return VmFormatToString(stack, 1, String::FromFormat("%f", double(VmSlot::Float(stack->sp[0]))));
}

const char* ConvDtoS(VmStack* stack)
{
    return VmFormatToString(stack, 2, String::FromFormat("%f", VmSlot::Double(stack->sp)));
}

const char* ConvNtoS(VmStack* stack)
{
    return VmFormatToString(stack, 1, Name::FromIndex(stack->sp[0]).ToString());
}

const char* ConvStoN(VmStack* stack)
{
    // The name is made from the text before the string is released, and its index then takes over
    // the slot.
    const Name name = Name::FromString(StringAt(stack->sp));
    VmReleaseString(stack->sp);
    stack->sp[0] = name.Index();
    return nullptr;
}

const char* ConvStoBool(VmStack* stack)
{
    // Only emptiness counts, not the content: "0" and "false" both give 1.
    const bool notEmpty = !StringAt(stack->sp).IsEmpty();
    VmReleaseString(stack->sp);
    stack->sp[0] = notEmpty ? 1 : 0;
    return nullptr;
}

const char* PLoadStr(VmStack* stack)
{
    const uint32_t offset = *stack->sp++;
    const uint32_t ptr = stack->sp[0];
    // Null is tested before the offset is added, since the sum would no longer be null. A null
    // address loads an empty string.
    VmPutNewString(stack->sp, ptr != 0 ? StringAt(ptr + offset) : String());
    return nullptr;
}

const char* PStrStoreImmNp(VmStack* stack)
{
    const uint32_t offset = stack->sp[0];
    const uint32_t ptr = stack->sp[1];
    stack->sp += 2;
    // A null address skips the store, but the string stays on the stack as in the other case, so
    // PStrStoreImm can release it either way.
    if (ptr != 0)
        StringAt(ptr + offset) = StringAt(stack->sp);
    return nullptr;
}

const char* PStrStoreImm(VmStack* stack)
{
    PStrStoreImmNp(stack);
    VmReleaseString(stack->sp++);
    return nullptr;
}

const char* LPushNameConst(VmStack* stack)
{
    // A name is a plain number here, so the slot needs no release later.
    stack->sp[0] = stack->tables->namePool[int32_t(stack->sp[0])];
    return nullptr;
}

// The index is taken as unsigned, so a negative one is past the end. A null
// string address reads as the empty string.
const char* GetStrChar(VmStack* stack)
{
    const uint32_t index = *stack->sp++;
    const uint32_t ptr = stack->sp[0];
    const String* text = ptr != 0 ? &StringAt(ptr) : nullptr;
    const bool inside = text != nullptr && index < uint32_t(text->Length());
    // The cast to uint8_t keeps bytes from 0x80 up in 128 to 255, so none is mistaken for the -1
    // that marks an index outside the text.
    stack->sp[0] = inside ? uint32_t(uint8_t(text->CStr()[index])) : uint32_t(-1);
    return nullptr;
}

const char* PStrAddAssign(VmStack* stack)
{
    // The right operand lies on the stack itself, the left one behind an address. Only the former
    // holds a reference to release.
    StringAt(stack->sp[1]) += StringAt(stack->sp);
    VmReleaseString(stack->sp);
    stack->sp += 2;
    return nullptr;
}

const char* PStrAddAssignLoad(VmStack* stack)
{
    // Saved first, because PStrAddAssign pops the address.
    const uint32_t ptr = stack->sp[1];
    PStrAddAssign(stack);
    // Reclaims one of the two popped slots for a new reference to the joined text.
    --stack->sp;
    VmPutNewString(stack->sp, StringAt(ptr));
    return nullptr;
}

// s -> n ptr. A view never outlives its bytes: when the released string was
// the text's last holder, the view is of a static empty text instead.
const char* ConvStrToARef(VmStack* stack)
{
    static const char kEmptyView[1] = {0};
    uint32_t* sp = stack->sp;
    const String& text = StringAt(sp);
    // A count above 1 means another holder remains after the release below, so the bytes outlive
    // this slot.
    const bool shared = text.RefCount() > 1;
    const uint32_t bytes = shared ? VmAddress(text.CStr()) : VmAddress(kEmptyView);
    const uint32_t count = shared ? uint32_t(text.Length()) : 0;
    // Address and length have been taken by now, as text refers to this very slot.
    VmReleaseString(sp);
    stack->sp = sp - 1;
    stack->sp[0] = bytes;
    stack->sp[1] = count;
    return nullptr;
}

const char* ConvARefToStr(VmStack* stack)
{
    const uint32_t ptr = stack->sp[0];
    const int32_t count = int32_t(stack->sp[1]);
    ++stack->sp;
    // The characters are copied into a new string before the slot is replaced. A null address or a
    // count of 0 or less gives an empty string.
    VmPutNewString(stack->sp, ptr != 0 && count > 0 ? String(VmPointer<const char>(ptr), count) : String());
    return nullptr;
}

}  // namespace VmBuiltinOp
