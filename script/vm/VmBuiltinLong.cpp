// Builtins on numbers: the floating remainder, every 64-bit integer
// operation and the bit intrinsics. A 64-bit operand is two slots, its low
// word nearer the top; results replace the operands. Arithmetic wraps.
#include <bit>
#include <cmath>
#include <cstdint>

#include "script/compiler/NativeRegistry.h"
#include "script/vm/VmBuiltinHandlers.h"
#include "script/vm/VmConvert.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace {

// Handlers report failure by returning a message and success by returning null. The text is a
// literal, so the pointer stays valid after the handler returns.
constexpr const char* kVmDivideByZero = "divide by zero";

// aL bL -> L: b in slots 0-1, a in 2-3; the result lands in a's slots.
template <typename T, typename Op>
const char* VmLongBinary(VmStack* stack, Op op)
{
    // Both operands are read before anything is written, because the result overlays a.
    const T b = VmSlot::Read<T>(stack->sp);
    const T a = VmSlot::Read<T>(stack->sp + 2);
    stack->sp += 2;
    VmSlot::Write<T>(stack->sp, op(a, b));
    return nullptr;
}

// aL bL -> bool.
template <typename T, typename Test>
const char* VmLongCompare(VmStack* stack, Test test)
{
    const T b = VmSlot::Read<T>(stack->sp);
    const T a = VmSlot::Read<T>(stack->sp + 2);
    // Four slots shrink to one, so the pointer moves by three and the result takes the slot of a's
    // high word.
    stack->sp += 3;
    stack->sp[0] = test(a, b) ? 1 : 0;
    return nullptr;
}

// A zero divisor leaves the stack as it was.
template <typename T, typename Op>
const char* VmLongDivision(VmStack* stack, Op op)
{
    // Tested before VmLongBinary moves the stack pointer, which is what keeps both operands in
    // place on failure.
    if (VmSlot::Read<T>(stack->sp) == 0)
        return kVmDivideByZero;
    return VmLongBinary<T>(stack, op);
}

// aL n -> L: shifts by n & 63.
template <typename Op>
const char* VmLongShift(VmStack* stack, Op op)
{
    // The count takes a single slot on top of the value. The mask keeps it in 0 to 63, since C++
    // leaves a 64-bit shift by 64 or more undefined; a count of 65 shifts by 1.
    const uint32_t count = stack->sp[0] & 63;
    ++stack->sp;
    VmSlot::SetULong(stack->sp, op(VmSlot::ULong(stack->sp), count));
    return nullptr;
}

// aL -> i.
template <typename Op>
const char* VmLongToInt(VmStack* stack, Op op)
{
    // Read as a whole first, because the result overwrites the slot of the high word.
    const uint64_t a = VmSlot::ULong(stack->sp);
    ++stack->sp;
    // A negative result keeps its bit pattern, so -1 from a bit search is stored as 0xFFFFFFFF.
    stack->sp[0] = uint32_t(op(a));
    return nullptr;
}

// The value in the top slot widened to two slots.
const char* VmPushWide(VmStack* stack, uint64_t value)
{
    // The stack grows downwards: the low word goes into the new slot and the high word replaces
    // the operand. Callers have already computed value from the old top by the time the pointer
    // moves.
    --stack->sp;
    VmSlot::SetULong(stack->sp, value);
    return nullptr;
}

// Zero has no set bit and gives -1; countr_zero alone would return 64. For 8 the result is 3.
int32_t VmLowestBit(uint64_t value) { return value == 0 ? -1 : std::countr_zero(value); }
// Counts from bit 0, so 1 gives 63 - 63 = 0. A 32-bit operand widened with zeros gets the right
// answer too: 0x80000000 gives 63 - 32 = 31.
int32_t VmHighestBit(uint64_t value) { return value == 0 ? -1 : 63 - std::countl_zero(value); }

// Cleared one at a time, lowest first.
int32_t VmCountBits(uint64_t value)
{
    int32_t count = 0;
    // Subtracting 1 flips the lowest set bit and the zeros under it, so the AND removes just that
    // bit: 12 becomes 8, then 0, for a count of 2.
    for (; value != 0; value &= value - 1)
        ++count;
    return count;
}

}  // namespace

namespace VmBuiltinOp {

// The divisor is on top. Unlike the integer remainders this reports no error for a zero divisor:
// std::fmod then yields NaN. The result takes the sign of x, so -5.5 and 2 give -1.5.
const char* Fmod(VmStack* stack)
{
    const double y = VmSlot::Float(stack->sp[0]);
    const double x = VmSlot::Float(stack->sp[1]);
    ++stack->sp;
    stack->sp[0] = VmSlot::FromFloat(float(std::fmod(x, y)));
    return nullptr;
}

// A double fills two slots like a 64-bit integer, so the same helper serves, with x the deeper
// operand.
const char* Dmod(VmStack* stack)
{
    return VmLongBinary<double>(stack, [](double x, double y) { return std::fmod(x, y); });
}

// The cast through int32_t extends the sign, so 0xFFFFFFFF becomes -1 in 64 bits.
const char* PushLConst(VmStack* stack) { return VmPushWide(stack, uint64_t(int64_t(int32_t(stack->sp[0])))); }
const char* ConvItoL(VmStack* stack) { return PushLConst(stack); }
// Widens with zeros, so 0xFFFFFFFF stays 4294967295.
const char* ConvUItoL(VmStack* stack) { return VmPushWide(stack, uint64_t(stack->sp[0])); }

// Keeps the low word and drops the high one: 0x100000005 becomes 5.
const char* ConvLtoI(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return uint32_t(a); });
}

const char* PushCLConst(VmStack* stack)
{
    const LongConstant& constant = stack->tables->longPool[int32_t(stack->sp[0])];
    // The high word is widened before the shift, so its bits survive the move into the upper half.
    return VmPushWide(stack, uint64_t(constant.high) << 32 | constant.low);
}

// Loads from ptr + a * b, a byte offset computed in 32 bits that wraps, so an a of -1 with a b of
// 8 reaches 8 bytes before ptr. Only ptr itself is tested for null, and null loads 0.
const char* PLoad64(VmStack* stack)
{
    const uint32_t b = stack->sp[0];
    const uint32_t a = stack->sp[1];
    const uint32_t ptr = stack->sp[2];
    // Three operand slots become a two-slot result.
    stack->sp += 1;
    VmSlot::SetULong(stack->sp, ptr != 0 ? VmSlot::Read<uint64_t>(VmPointer<void>(ptr + a * b)) : 0);
    return nullptr;
}

const char* GLoad64(VmStack* stack)
{
    // The operand is a byte offset from the start of the globals, not a slot index.
    return VmPushWide(stack, VmSlot::Read<uint64_t>(stack->tables->GlobalBase() + stack->sp[0]));
}

const char* LPush64(VmStack* stack)
{
    // The index counts from the slot under the operand: 0 copies the pair directly beneath it.
    return VmPushWide(stack, VmSlot::ULong(stack->sp + 1 + stack->sp[0]));
}

const char* LStore64Np(VmStack* stack)
{
    // The index comes off first, so n counts from the low word of the value. An n of 2 writes the
    // pair just beyond it.
    const uint32_t n = *stack->sp++;
    VmSlot::SetULong(stack->sp + n, VmSlot::ULong(stack->sp));
    return nullptr;
}

const char* LStore64(VmStack* stack)
{
    // The value has to be stored before its two slots are given up.
    LStore64Np(stack);
    stack->sp += 2;
    return nullptr;
}

const char* GStore64Np(VmStack* stack)
{
    const uint32_t offset = *stack->sp++;
    VmSlot::Write<uint64_t>(stack->tables->GlobalBase() + offset, VmSlot::ULong(stack->sp));
    return nullptr;
}

const char* GStore64(VmStack* stack)
{
    GStore64Np(stack);
    stack->sp += 2;
    return nullptr;
}

const char* PStore64Imm0Np(VmStack* stack)
{
    const uint32_t ptr = *stack->sp++;
    // A null address drops the write but leaves the value on the stack, so the stack depth is the
    // same either way.
    if (ptr != 0)
        VmSlot::Write<uint64_t>(VmPointer<void>(ptr), VmSlot::ULong(stack->sp));
    return nullptr;
}

const char* PStore64Imm0(VmStack* stack)
{
    PStore64Imm0Np(stack);
    stack->sp += 2;
    return nullptr;
}

// Adds a step to the variable at ptr and leaves the new value, or 0 for a null address. The result
// fills exactly the two slots of step and ptr, so the stack pointer stays put.
const char* PInc64(VmStack* stack)
{
    // The step is sign-extended to 64 bits before the unsigned addition, which lets it count down:
    // 5 with a step of -1 gives 4.
    const int64_t step = int32_t(stack->sp[0]);
    const uint32_t ptr = stack->sp[1];
    uint64_t result = 0;
    if (ptr != 0) {
        result = VmSlot::Read<uint64_t>(VmPointer<void>(ptr)) + uint64_t(step);
        VmSlot::Write<uint64_t>(VmPointer<void>(ptr), result);
    }
    VmSlot::SetULong(stack->sp, result);
    return nullptr;
}

// Like PInc64, but leaves the value from before the addition.
const char* PInc64Post(VmStack* stack)
{
    const int64_t step = int32_t(stack->sp[0]);
    const uint32_t ptr = stack->sp[1];
    uint64_t old = 0;
    if (ptr != 0) {
        old = VmSlot::Read<uint64_t>(VmPointer<void>(ptr));
        VmSlot::Write<uint64_t>(VmPointer<void>(ptr), old + uint64_t(step));
    }
    VmSlot::SetULong(stack->sp, old);
    return nullptr;
}

const char* LAdd(VmStack* stack)
{
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a + b; });
}

const char* LSub(VmStack* stack)
{
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a - b; });
}

const char* LMul(VmStack* stack)
{
    // The low 64 bits of a product are the same for signed and unsigned operands, so one handler
    // serves both.
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a * b; });
}

const char* LMod(VmStack* stack)
{
    // A divisor of -1 is answered directly: the remainder is 0 for any a, while the lowest int64_t
    // % -1 is undefined in C++. Otherwise the sign follows a, so -7 % 3 is -1.
    return VmLongDivision<int64_t>(stack, [](int64_t a, int64_t b) { return b == -1 ? 0 : a % b; });
}

const char* ULMod(VmStack* stack)
{
    return VmLongDivision<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a % b; });
}

const char* LDiv(VmStack* stack)
{
    // Dividing by -1 is done as an unsigned negation, so the lowest int64_t wraps to itself
    // instead of overflowing. Other quotients are cut towards zero: -7 / 2 is -3.
    return VmLongDivision<int64_t>(stack,
                                   [](int64_t a, int64_t b) { return b == -1 ? int64_t(0 - uint64_t(a)) : a / b; });
}

const char* ULDiv(VmStack* stack)
{
    return VmLongDivision<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a / b; });
}

const char* LSar(VmStack* stack)
{
    // Shifting the signed value copies the sign bit in from the left, so -8 shifted by 1 is -4.
    // LShr brings in zeros instead.
    return VmLongShift(stack, [](uint64_t a, uint32_t n) { return uint64_t(int64_t(a) >> n); });
}

const char* LShr(VmStack* stack)
{
    return VmLongShift(stack, [](uint64_t a, uint32_t n) { return a >> n; });
}

const char* LShl(VmStack* stack)
{
    return VmLongShift(stack, [](uint64_t a, uint32_t n) { return a << n; });
}

const char* LAnd(VmStack* stack)
{
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a & b; });
}

const char* LOr(VmStack* stack)
{
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a | b; });
}

const char* LXor(VmStack* stack)
{
    return VmLongBinary<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a ^ b; });
}

const char* LCmpEq(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a == b; });
}

const char* LCmpNe(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a != b; });
}

const char* LCmpLt(VmStack* stack)
{
    // Signed, so -1 is less than 0; ULCmpLt reads the same bits as the largest value and answers
    // 0.
    return VmLongCompare<int64_t>(stack, [](int64_t a, int64_t b) { return a < b; });
}

const char* ULCmpLt(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a < b; });
}

const char* LCmpLe(VmStack* stack)
{
    return VmLongCompare<int64_t>(stack, [](int64_t a, int64_t b) { return a <= b; });
}

const char* ULCmpLe(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a <= b; });
}

const char* LCmpGt(VmStack* stack)
{
    return VmLongCompare<int64_t>(stack, [](int64_t a, int64_t b) { return a > b; });
}

const char* ULCmpGt(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a > b; });
}

const char* LCmpGe(VmStack* stack)
{
    return VmLongCompare<int64_t>(stack, [](int64_t a, int64_t b) { return a >= b; });
}

const char* ULCmpGe(VmStack* stack)
{
    return VmLongCompare<uint64_t>(stack, [](uint64_t a, uint64_t b) { return a >= b; });
}

const char* LNeg(VmStack* stack)
{
    // Subtracting from an unsigned 0 wraps, so the lowest int64_t negates to itself without
    // overflow.
    VmSlot::SetULong(stack->sp, 0 - VmSlot::ULong(stack->sp));
    return nullptr;
}

const char* LNot(VmStack* stack)
{
    VmSlot::SetULong(stack->sp, ~VmSlot::ULong(stack->sp));
    return nullptr;
}

const char* LCmpZ(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return a == 0 ? 1 : 0; });
}

const char* LCmpNz(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return a != 0 ? 1 : 0; });
}

const char* ConvLtoF(VmStack* stack)
{
    // Goes through double on purpose of the defined result: large values may round twice, and a
    // direct conversion to float could differ in the last bit.
    return VmLongToInt(stack, [](uint64_t a) { return VmSlot::FromFloat(float(double(int64_t(a)))); });
}

const char* ConvLtoD(VmStack* stack)
{
    VmSlot::SetDouble(stack->sp, double(VmSlot::Long(stack->sp)));
    return nullptr;
}

const char* ConvULtoF(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return VmSlot::FromFloat(float(double(a))); });
}

const char* ConvULtoD(VmStack* stack)
{
    // Read as unsigned, so a value with all bits set becomes about 1.8e19, where ConvLtoD gives
    // -1.
    VmSlot::SetDouble(stack->sp, double(VmSlot::ULong(stack->sp)));
    return nullptr;
}

const char* ConvFtoL(VmStack* stack)
{
    // Every float is exact as a double, so the double conversion can be shared without a change in
    // value.
    return VmPushWide(stack, uint64_t(VmConvert::DoubleToLong(VmSlot::Float(stack->sp[0]))));
}

const char* ConvFtoUL(VmStack* stack) { return VmPushWide(stack, VmConvert::DoubleToULong(VmSlot::Float(stack->sp[0]))); }

const char* ConvDtoL(VmStack* stack)
{
    VmSlot::SetLong(stack->sp, VmConvert::DoubleToLong(VmSlot::Double(stack->sp)));
    return nullptr;
}

const char* ConvDtoUL(VmStack* stack)
{
    VmSlot::SetULong(stack->sp, VmConvert::DoubleToULong(VmSlot::Double(stack->sp)));
    return nullptr;
}

const char* Bsf(VmStack* stack)
{
    // The slot is widened with zeros, so the 64-bit search gives the right position for 32 bits;
    // an empty slot yields -1.
    stack->sp[0] = uint32_t(VmLowestBit(stack->sp[0]));
    return nullptr;
}

const char* Bsr(VmStack* stack)
{
    stack->sp[0] = uint32_t(VmHighestBit(stack->sp[0]));
    return nullptr;
}

const char* PopCnt(VmStack* stack)
{
    stack->sp[0] = uint32_t(VmCountBits(stack->sp[0]));
    return nullptr;
}

const char* BSwap(VmStack* stack)
{
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    stack->sp[0] = __builtin_bswap32(stack->sp[0]);
    return nullptr;
}

const char* BsfL(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return VmLowestBit(a); });
}

const char* BsrL(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return VmHighestBit(a); });
}

const char* PopCntL(VmStack* stack)
{
    return VmLongToInt(stack, [](uint64_t a) { return VmCountBits(a); });
}

const char* BSwapL(VmStack* stack)
{
    // Reverses all eight bytes at once, so the two words also change places.
    VmSlot::SetULong(stack->sp, __builtin_bswap64(VmSlot::ULong(stack->sp)));
    return nullptr;
}

}  // namespace VmBuiltinOp
