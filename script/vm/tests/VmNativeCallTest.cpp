// The calling convention of natives and builtins, and the VmStack itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "script/vm/tests/VmTestSupport.h"

namespace {

using A = VmAssembler;

// Set by VmInstallNatives for each machine, because a native gets only its VmStack and
// VmBusyNative also needs the runner and the code words. It is valid only while that machine
// lives.
VmTestMachine* vmNativeMachine = nullptr;
// A marker that is compared and never dereferenced. It is the this of the calling code, so a
// native that finds it in a slot knows loadthis swapped it out there.
void* const kCallersThis = reinterpret_cast<void*>(uintptr_t(0xc0ffee00));

// pow(float x, float y): x at sp[0], y at sp[1], the result above them.
void VmPowNative(VmStack* stack)
{
    // ncall leaves thisObject alone, so a static native still sees the caller's this.
    EXPECT_EQ(stack->thisObject, kCallersThis);
    float x = VmBitsFloat(stack->sp[0]), y = VmBitsFloat(stack->sp[1]);
    // The caller reserved this slot before pushing y and then x. The native leaves sp where it is;
    // the caller pops the two arguments and so uncovers the result.
    stack->sp[2] = VmFloatBits(std::pow(x, y));
}

// double_from_binary(ulong): the value low word first, the double result above it, low word first.
void VmDoubleFromBinaryNative(VmStack* stack)
{
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // With the test's words 0 and 0x3ff80000 this gives 0x3ff8000000000000, which is 1.5.
    uint64_t bits = uint64_t(stack->sp[1]) << 32 | stack->sp[0];
    double value = std::bit_cast<double>(bits);
    // Copied as bytes because a slot is only sure to be aligned for a 32-bit word, not for a
    // double.
    std::memcpy(stack->sp + 2, &value, 8);
}

// __strlen(): the string variable in thisObject, the caller's this at sp[0], the result at sp[1].
void VmStrlenNative(VmStack* stack)
{
    EXPECT_EQ(stack->sp[0], VmAddress(kCallersThis));
    stack->sp[1] = uint32_t(static_cast<const String*>(stack->thisObject)->Length());
}

// __str_insert(int pos, string what): caller's this, pos, what, then the new length.
void VmStrInsertNative(VmStack* stack)
{
    EXPECT_EQ(stack->sp[0], VmAddress(kCallersThis));
    String* target = static_cast<String*>(stack->thisObject);
    // The slot itself is read as the String, so no reference is taken and the argument still
    // belongs to the caller, who has to destroy it after the call.
    const String& what = *reinterpret_cast<const String*>(stack->sp + 2);
    stack->sp[3] = uint32_t(target->Insert(what.CStr(), int32_t(stack->sp[1])));
}

// __da_pop(): the array in thisObject, the element type index at sp[0], the caller's this at sp[1].
struct VmTestArray {
    uint32_t* items;
    int32_t count, capacity;
};
void VmDaPopNative(VmStack* stack)
{
    // The element type index is pushed after loadthis, so it lies above the caller's this; in
    // __strlen, which has no such argument, that this is at slot 0.
    EXPECT_EQ(stack->sp[0], 7u);
    EXPECT_EQ(stack->sp[1], VmAddress(kCallersThis));
    --static_cast<VmTestArray*>(stack->thisObject)->count;
}

// Uses the stack below sp and starts a nested run of "nested", which pushes
// its own return address into the word below sp.
void VmBusyNative(VmStack* stack)
{
    // The first push lands in the word just below the sp the native was given. A value the caller
    // left below its own sp survives only if the call instruction keeps it clear of these writes.
    for (uint32_t v : {0xdead0001u, 0xdead0002u, 0xdead0003u})
        stack->Push(v);
    stack->Pop(3);
    // The return address for the ret of "nested": code word 0, where the inner run has to end as
    // Halted.
    stack->Push(vmNativeMachine->CodeAddress(0));
    int32_t result = vmNativeMachine->Runner().Run(vmNativeMachine->Word(vmNativeMachine->FunctionIndex("nested")));
    EXPECT_EQ(result, VmResult::Halted);
}

struct VmNativeObservation {
    // No call gives a depth of -1, so this value still standing after a run means the native was
    // not reached. A null pc cannot tell that, as it is also an expected result.
    int32_t depth = -1;
    uint32_t* pc = nullptr;
};
VmNativeObservation vmNativeObserved;
void VmObservingNative(VmStack* stack) { vmNativeObserved = {stack->nativeDepth, stack->pc}; }

// A bound native method: the object's first word plus twice the argument, into the result slot.
void VmMethodNative(VmStack* stack)
{
    EXPECT_EQ(stack->sp[0], VmAddress(kCallersThis));
    // Slot 1 is the argument and slot 2 the result: 1000 + 2 * 21 = 1042 in the test below.
    stack->sp[2] = *static_cast<const uint32_t*>(stack->thisObject) + 2 * stack->sp[1];
}

// Builtins do their own stack changes: pop two, push the sum; the method form adds this.
const char* VmSumBuiltin(VmStack* stack)
{
    // Read before the pop moves sp. One slot is dropped and the other overwritten, so two operands
    // become one result without a reserved result slot.
    uint32_t sum = stack->sp[0] + stack->sp[1];
    stack->Pop(1);
    stack->sp[0] = sum;
    // A null return means no error, so bcall_trap goes on to the next instruction.
    return nullptr;
}
const char* VmThisBuiltin(VmStack* stack)
{
    stack->Push(VmAddress(stack->thisObject));
    return nullptr;
}

// These values are the operands of the call instructions and index the machine's functions, so
// their order has to match the list in VmInstallNatives.
enum VmNativeIndex : int32_t { kPow, kDoubleFromBinary, kStrlen, kStrInsert, kDaPop, kBusy, kObserve, kMethod, kSum, kThis };

void VmInstallNatives(VmTestMachine& m)
{
    vmNativeMachine = &m;
    m.functions = {VmPowNative,    VmDoubleFromBinaryNative, VmStrlenNative,  VmStrInsertNative,
                   VmDaPopNative,  VmBusyNative,             VmObservingNative, VmMethodNative,
                   AsNativeEntry(VmSumBuiltin), AsNativeEntry(VmThisBuiltin)};
    // The two words of the double 1.5, low word at index 0. The double_from_binary row pushes
    // index 1 first, so the low word ends on top.
    m.intConstants = {0, 0x3ff80000};
    m.Stack().thisObject = kCallersThis;
}

VmCodeRow WithNatives(VmCodeRow row)
{
    // Replaces any setup the row already has.
    row.setup = VmInstallNatives;
    return row;
}

std::function<void(A&)> Words(std::initializer_list<uint32_t> words)
{
    // Copied because the array behind an initializer_list ends with the calling expression, while
    // the returned function runs later.
    std::vector<uint32_t> list(words);
    return [list](A& a) {
        for (uint32_t w : list)
            a.Word(w);
        // Ends the row's own code, so "nested" is entered only by the run that VmBusyNative
        // starts.
        a.Op(VmOp::halt);
        a.Function("nested");
        a.Op(VmOp::push_iconst, 1);
        a.Op(VmOp::pop, 1);
        a.Op(VmOp::ret, 0);
    };
}

TEST(VmNativeCalls, SlotLayoutsOfTheWorkedExamples)
{
    String text("hello");
    // The count starts at one for each loop the row runs on, since each run takes one off. A
    // change in the number of loops has to change this number too.
    VmTestArray array{nullptr, 3, 3};
    // Arguments are pushed last first: pow pushes y = 3 and then x = 2, giving 8. In the __strlen
    // row the -1 is the result slot, which the native overwrites with 5 before popthis removes the
    // caller's this above it.
    const VmCodeRow rows[] = {
        WithNatives({"pow", {}, Words({W(VmOp::push_raw, 1), W(VmOp::push_fconst, 3), W(VmOp::push_fconst, 2),
                                        W(VmOp::ncall, kPow), W(VmOp::pop, 2)}),
                     {VmFloat(8.0f)}}),
        WithNatives({"double_from_binary", {}, Words({W(VmOp::push_raw, 2), W(VmOp::pushc_iconst, 1), W(VmOp::pushc_iconst, 0),
                                                       W(VmOp::ncall, kDoubleFromBinary), W(VmOp::pop, 2)}),
                     {VmDoubleLow(1.5), VmDoubleHigh(1.5)}}),
        WithNatives({"__strlen", {VmValue(VmAddress(&text)), VmInt(-1)},
                     Words({W(VmOp::loadthis), W(VmOp::nmcall, kStrlen), W(VmOp::popthis)}), {VmInt(5)}}),
        WithNatives({"__da_pop after loadthis", {VmValue(VmAddress(&array))},
                     Words({W(VmOp::loadthis), W(VmOp::push_iconst, 7), W(VmOp::nmcall, kDaPop), W(VmOp::pop, 1),
                            W(VmOp::popthis), W(VmOp::pushthis)}),
                     {VmValue(VmAddress(kCallersThis))}}),
    };
    for (const VmCodeRow& row : rows)
        VmExpectRowOnEveryLoop(row);
    EXPECT_EQ(array.count, 0);  // once per loop
}

TEST(VmNativeCalls, StrInsertReadsAStringArgumentInPlace)
{
    for (int32_t loop : kVmTestLoops) {
        SCOPED_TRACE(VmTestLoopName(loop));
        VmAssembler a;
        a.Op(VmOp::loadthis);
        a.Op(VmOp::nmcall, kStrInsert);
        a.Op(VmOp::popthis);
        a.Op(VmOp::halt);
        VmTestMachine machine(a);
        VmInstallNatives(machine);
        String target("held");
        VmStack& stack = machine.Stack();
        // The frame is built from its highest slot down: the result goes in first and the object's
        // address last, because loadthis takes it from the top.
        stack.PushZeros(1);                      // result
        stack.PushString(String("-ins-"));       // what
        stack.Push(2);                           // pos
        stack.Push(VmAddress(&target));          // the object, swapped in by loadthis
        EXPECT_EQ(machine.RunLoop(loop, 2), VmResult::Halted);
        EXPECT_STREQ(target.CStr(), "he-ins-ld");
        // popthis removed the slot of the caller's this, so pos is at 0, the string at 1 and the
        // new length at 2.
        ASSERT_EQ(stack.Depth(), 3);
        EXPECT_EQ(stack.sp[0], 2u);
        EXPECT_EQ(stack.sp[2], 9u);
        EXPECT_EQ(stack.thisObject, kCallersThis);
        // The native left the argument's reference in place, so it is released here before the
        // slots are dropped.
        stack.DestroyStringAt(1);
        EXPECT_EQ(stack.sp[1], 0u);
        stack.Pop(3);
    }
}

TEST(VmNativeCalls, TheWordBelowSpSurvivesNativesThatUseTheStack)
{
    // The marker is pushed and popped, so it lies just below sp during the
    // call; push_raw 1 brings it back afterwards.
    for (VmOp call : {VmOp::ncall, VmOp::nmcall}) {
        VmExpectRowOnEveryLoop(WithNatives({std::string(VmOpcodeInfoOf(call).name) + " keeps the word below sp", {},
                                            Words({W(VmOp::push_iconst, 0x4321), W(VmOp::pop, 1), W(call, kBusy),
                                                   W(VmOp::push_raw, 1)}),
                                            {VmInt(0x4321)}}));
    }
}

TEST(VmNativeCalls, DepthAndPcAreKeptOnTheDebugLoopsOnly)
{
    for (VmOp call : {VmOp::ncall, VmOp::nmcall}) {
        for (int32_t loop : kVmTestLoops) {
            SCOPED_TRACE(std::string(VmOpcodeInfoOf(call).name) + " on " + VmTestLoopName(loop));
            VmAssembler a;
            a.Op(call, kObserve);
            a.Op(VmOp::halt);
            VmTestMachine machine(a);
            VmInstallNatives(machine);
            vmNativeObserved = {};
            EXPECT_EQ(machine.RunLoop(loop, 2), VmResult::Halted);
            bool debug = loop != kLoopFast;
            EXPECT_EQ(vmNativeObserved.depth, debug ? 1 : 0);
            // On the debug loops both calls raise the depth, but only ncall stores pc; nmcall
            // leaves it null.
            EXPECT_EQ(vmNativeObserved.pc, debug && call == VmOp::ncall ? machine.Word(3) : nullptr);
            EXPECT_EQ(machine.Stack().nativeDepth, 0);
        }
    }
}

TEST(VmNativeCalls, TheBodyOfABoundNativeReturnsTheResultInPlace)
{
    uint32_t object[] = {1000};
    VmExpectRowOnEveryLoop(WithNatives({"the body of a script function bound to a native", {VmValue(VmAddress(object))}, [](A& a) {
                                            A::Label boundBody = a.NewLabel();
                                            a.Op(VmOp::push_raw, 1);        // result
                                            a.Op(VmOp::push_iconst, 21);    // argument
                                            // Slot 0 is the argument and slot 1 the result, so the
                                            // object's address from the row's starting stack is at
                                            // slot 2.
                                            a.Op(VmOp::lpush32, 2);         // the object
                                            a.Op(VmOp::loadthis);
                                            a.Branch(VmOp::call, boundBody);
                                            a.Op(VmOp::popthis);
                                            a.Op(VmOp::pop, 1);             // the argument
                                            a.Op(VmOp::halt);
                                            a.Bind(boundBody);
                                            // Steps over the return address that call pushed, so
                                            // that the native finds the caller's this at slot 0.
                                            a.Op(VmOp::pop, 1);
                                            a.Op(VmOp::nmcall, kMethod);
                                            // Brings the return address back under sp for ret.
                                            // This works only because nmcall preserves the word
                                            // below sp.
                                            a.Op(VmOp::push_raw, 1);
                                            a.Op(VmOp::ret, 0);
                                        },
                                        {VmInt(1042), VmValue(VmAddress(object))}}));
}

TEST(VmNativeCalls, BuiltinsChangeTheStackThemselves)
{
    VmExpectRowOnEveryLoop(WithNatives({"bcall", {VmInt(3), VmInt(4), VmInt(9)}, Words({W(VmOp::bcall, kSum)}),
                                        {VmInt(7), VmInt(9)}}));
    VmExpectRowOnEveryLoop(WithNatives({"bcall_trap without an error", {VmInt(3), VmInt(4)}, Words({W(VmOp::bcall_trap, kSum)}),
                                        {VmInt(7)}}));
    VmExpectRowOnEveryLoop(WithNatives({"bmcall sees this", {}, Words({W(VmOp::bmcall, kThis)}),
                                        {VmValue(VmAddress(kCallersThis))}}));
}

TEST(VmStackRecord, ANewStackIsEmptyAtAWordRoundedTo16Bytes)
{
    for (int32_t n : {1, 5, 16, 1000, 65536}) {
        SCOPED_TRACE(n);
        VmStack stack(n);
        ASSERT_TRUE(stack.HasStorage());
        EXPECT_EQ(stack.storage.count, n + 3);
        for (uint32_t w : stack.storage)
            ASSERT_EQ(w, 0u);
        // The top is rounded down: with n = 5 and storage on a 16-byte boundary, the end at byte
        // 20 becomes byte 16, which is word 4.
        EXPECT_EQ(VmAddress(stack.top), VmAddress(stack.storage.items + n) & ~15u);
        EXPECT_EQ(stack.sp, stack.top);
        EXPECT_EQ(stack.Depth(), 0);
        EXPECT_EQ(stack.thisObject, nullptr);
        EXPECT_EQ(stack.pc, nullptr);
        EXPECT_EQ(stack.stopIndex, -1);
        EXPECT_EQ(stack.nativeDepth, 0);
        EXPECT_EQ(stack.pauseRequest, 0u);
        EXPECT_EQ(stack.tables, nullptr);
        EXPECT_EQ(stack.compiler, nullptr);
        EXPECT_EQ(stack.context, nullptr);
    }
    // Ten words asked for plus the three spare ones. The alignment fixes the expected top: 40
    // bytes round down to 32, which is word 8.
    alignas(16) uint32_t words[13];
    // Filled with ones so that the zeros checked below can only come from the constructor.
    std::fill(std::begin(words), std::end(words), 0xffffffffu);
    VmStack external(words, 10);
    EXPECT_EQ(external.storage.items, words);
    EXPECT_FALSE(external.storage.OwnsStorage());
    EXPECT_EQ(external.top, words + 8);
    for (uint32_t w : words)
        EXPECT_EQ(w, 0u);
}

TEST(VmStackRecord, StringSlotsOwnOneReference)
{
    VmStack stack(16);
    String first("first"), second("second");
    stack.PushZeros(2);
    EXPECT_EQ(stack.Depth(), 2);
    EXPECT_EQ(stack.sp[0] | stack.sp[1], 0u);
    stack.PushString(first);
    EXPECT_EQ(first.RefCount(), 2);
    EXPECT_STREQ(reinterpret_cast<const String*>(stack.At(0))->CStr(), "first");
    stack.SetStringAt(0, second);
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.RefCount(), 2);
    // Slot 1 still holds zero from PushZeros. A zero word is an empty string, so there is nothing
    // to release and only the new reference is counted.
    stack.SetStringAt(1, second);
    EXPECT_EQ(second.RefCount(), 3);
    stack.DestroyStringAt(0);
    stack.DestroyStringAt(1);
    EXPECT_EQ(second.RefCount(), 1);
    EXPECT_EQ(stack.sp[0] | stack.sp[1], 0u);
    stack.PushString(String());
    EXPECT_EQ(stack.sp[0], 0u);
    // Two zeroed slots and two pushed strings; all are zero by now, so no reference is lost.
    stack.Pop(4);
    EXPECT_EQ(stack.sp, stack.top);
}

}  // namespace
