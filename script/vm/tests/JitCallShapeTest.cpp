// Calls and returns of hand-assembled code in the JIT's frame shape: no
// return address on the VM stack (the machine stack holds it), so `ret k`
// drops k slots and a callee's result stays where it pushed it. The loops'
// shape (return address slots, lswapptr) is the instruction tables' concern;
// virtual and delegate calls reach methods through machine addresses; halt
// and break end a run from any depth.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "script/vm/VmRunner.h"
#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/JitRunSupport.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

using JitShapeAssembler = VmAssembler;

struct JitCallShapeRow {
    std::string name;
    std::vector<uint32_t> before;                       // top first
    std::function<void(JitShapeAssembler&)> code;       // from word 2
    std::vector<uint32_t> after;                        // top first
};

// Assembles the row's code, fills the stack, runs the JIT from word 2 and compares the whole
// stack, so a slot left over or dropped too many fails just like a wrong value.
void JitExpectCallShapeRow(const JitCallShapeRow& row)
{
    SCOPED_TRACE(row.name);
    JitShapeAssembler assembler;
    row.code(assembler);
    VmTestMachine machine(assembler);
    VmStack& stack = machine.Stack();
    // The list has the top first, so it is pushed from its end: {1, 2, 3} pushes 3, 2, 1 and
    // leaves 1 on top. Testing i before the decrement ends the unsigned countdown after index 0.
    for (size_t i = row.before.size(); i-- > 0;)
        stack.Push(row.before[i]);
    // Halted is also expected of the row that is a lone ret with no halt: a return from the
    // outermost frame has to end the run the same way.
    EXPECT_EQ(JitRunMachine(machine, 2), VmResult::Halted);
    EXPECT_TRUE(machine.errors.empty()) << (machine.errors.empty() ? "" : machine.errors[0]);
    EXPECT_EQ(machine.Slots(), row.after);
}

TEST(JitCallShape, CallsAndReturnsWithoutReturnAddressSlots)
{
    using A = JitShapeAssembler;
    const JitCallShapeRow rows[] = {
        {"call and ret leave the callee's result", {}, [](A& a) {
             // The label exists before it is bound, so the call is a forward branch to a body
             // placed after the caller.
             A::Label f = a.NewLabel();
             a.Branch(VmOp::call, f);
             // The callee returns here. Without this halt the caller would run on into the body at
             // f and execute it a second time.
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 5);
             a.Op(VmOp::ret, 0);
         },
         {5}},
        {"ret k drops k slots", {1, 2, 3}, [](A& a) { a.Op(VmOp::ret, 2); }, {3}},
        {"arguments are the callee's slots", {}, [](A& a) {
             A::Label f = a.NewLabel();
             // With no return address above them, the caller's 30 and 12 are the two top slots
             // when f starts, so iadd takes them directly and leaves 42. A return address slot
             // would be added in place of one of them.
             a.Op(VmOp::push_iconst, 30);
             a.Op(VmOp::push_iconst, 12);
             a.Branch(VmOp::call, f);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::iadd);
             a.Op(VmOp::ret, 0);
         },
         {42}},
        {"nested calls return in order", {9}, [](A& a) {
             // The stack grows over the 9 that was there: h leaves 41, g adds 1 to make 42, and
             // the outer code pushes 100 after g has returned. A return to the wrong level would
             // skip the addition or the 100.
             A::Label g = a.NewLabel();
             A::Label h = a.NewLabel();
             a.Branch(VmOp::call, g);
             a.Op(VmOp::push_iconst, 100);
             a.Op(VmOp::halt);
             a.Bind(g);
             a.Branch(VmOp::call, h);
             a.Op(VmOp::push_iconst, 1);
             a.Op(VmOp::iadd);
             a.Op(VmOp::ret, 0);
             a.Bind(h);
             a.Op(VmOp::push_iconst, 41);
             a.Op(VmOp::ret, 0);
         },
         {100, 42, 9}},
        {"fcall of a pushed function", {}, [](A& a) {
             A::Label f = a.NewLabel();
             a.Branch(VmOp::push_func, f);
             // The call consumes the pushed reference: only the callee's 7 is left in the expected
             // stack.
             a.Op(VmOp::fcall);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 7);
             a.Op(VmOp::ret, 0);
         },
         {7}},
        {"fcall_dg of an even reference calls it directly", {}, [](A& a) {
             A::Label f = a.NewLabel();
             // The low bit of the reference decides how fcall_dg reads it. It is clear for this
             // pushed function, so the value is called as an address and no object or vtable is
             // needed.
             a.Branch(VmOp::push_func, f);
             a.Op(VmOp::fcall_dg);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 8);
             a.Op(VmOp::ret, 0);
         },
         {8}},
        {"a callee's ret k drops its arguments under the result", {}, [](A& a) {
             A::Label f = a.NewLabel();
             a.Op(VmOp::push_iconst, 3);
             a.Op(VmOp::push_iconst, 4);
             a.Branch(VmOp::call, f);
             a.Op(VmOp::halt);
             a.Bind(f);
             // 4 is the top slot when f starts, so ret 1 drops it and the caller is left with 3.
             a.Op(VmOp::ret, 1);
         },
         {3}},
    };
    for (const JitCallShapeRow& row : rows)
        JitExpectCallShapeRow(row);
}

// this = an object in global data whose vtable lists four translated
// methods (method k pushes k and returns); the table gets their machine
// addresses once the code is translated.
TEST(JitCallShape, VirtualAndDelegateCallsReachTranslatedMethods)
{
    using A = JitShapeAssembler;
    // Word index of method 0. The row's own code runs from word 2 and has to end before this word.
    constexpr int32_t kMethodsStart = 16;
    struct MethodRow {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<uint32_t> after;
    };
    // vcall k takes table entry k. An odd delegate reference r takes entry r >> 1: 5 gives entry 2
    // and 1 gives entry 0. As method k pushes k, the expected slot names the entry that was
    // called.
    const MethodRow rows[] = {
        {"vcall 1", {VmWord(VmOp::vcall, 1)}, {1}},
        {"vcall 3", {VmWord(VmOp::vcall, 3)}, {3}},
        {"fcall_dg of reference 5 calls entry 2", {VmWord(VmOp::push_iconst, 5), VmWord(VmOp::fcall_dg)}, {2}},
        {"fcall_dg of reference 1 calls entry 0", {VmWord(VmOp::push_iconst, 1), VmWord(VmOp::fcall_dg)}, {0}},
    };
    for (const MethodRow& row : rows) {
        SCOPED_TRACE(row.name);
        A assembler;
        for (uint32_t word : row.words)
            assembler.Word(word);
        assembler.Op(VmOp::halt);
        // Pads with halts until method 0 stands exactly at word 16. The table below is filled from
        // that fixed index, so a row whose code ran past it would shift the methods away from
        // their entries.
        while (assembler.Here() < kMethodsStart)
            assembler.Op(VmOp::halt);
        // Each method takes two words, so method k starts at word 16 + 2 * k.
        for (int32_t k = 0; k < 4; ++k) {
            assembler.Op(VmOp::push_iconst, k);
            assembler.Op(VmOp::ret, 0);
        }
        VmTestMachine machine(assembler);
        // The globals serve as raw memory for both: the object's word 1, at byte offset 4, holds
        // the vtable pointer, and the table takes words 8 to 11, clear of the object.
        uint32_t* object = reinterpret_cast<uint32_t*>(machine.Globals());
        uint32_t* vtable = object + 8;
        object[1] = VmAddress(vtable);
        // Has to be set before the run, because vcall and odd delegate references find the vtable
        // through this object.
        machine.Stack().thisObject = object;
        EXPECT_EQ(JitRunMachine(machine, 2,
                                [vtable](const VmJitX86& jit) {
                                    // Runs between translation and execution, the only point where
                                    // the addresses exist and are not yet needed. Entry 2, for
                                    // example, gets the address of word 20, where the method
                                    // pushing 2 begins.
                                    for (int32_t k = 0; k < 4; ++k)
                                        vtable[k] = jit.CodeAddress(kMethodsStart + 2 * k);
                                }),
                  VmResult::Halted);
        EXPECT_TRUE(machine.errors.empty()) << (machine.errors.empty() ? "" : machine.errors[0]);
        EXPECT_EQ(machine.Slots(), row.after);
        // The calls must leave the current object as the caller had it.
        EXPECT_EQ(machine.Stack().thisObject, object);
    }
}

// halt and break end the run where they stand, at any call depth, with
// RunFast's results: 0 and 9 (only hand-assembled code holds them in mode 0).
TEST(JitCallShape, HaltAndBreakEndTheRunWithTheReleaseLoopsResults)
{
    using A = JitShapeAssembler;
    struct EndRow {
        const char* name;
        std::function<void(A&)> code;
        int32_t result;
        std::vector<uint32_t> after;
    };
    const EndRow rows[] = {
        {"break", [](A& a) {
             // The 5 after the break must not appear: a stack of just 4 shows that the run stopped
             // at the break.
             a.Op(VmOp::push_iconst, 4);
             a.Op(VmOp::break_, 0);
             a.Op(VmOp::push_iconst, 5);
             a.Op(VmOp::halt);
         },
         VmResult::Breakpoint, {4}},
        {"halt inside a call", [](A& a) {
             // The halt in f ends the whole run, not just the call: the 2 that the caller would
             // push after a return is absent, leaving 3 over 1.
             A::Label f = a.NewLabel();
             a.Op(VmOp::push_iconst, 1);
             a.Branch(VmOp::call, f);
             a.Op(VmOp::push_iconst, 2);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 3);
             a.Op(VmOp::halt);
         },
         VmResult::Halted, {3, 1}},
        {"break inside a call", [](A& a) {
             A::Label f = a.NewLabel();
             a.Branch(VmOp::call, f);
             a.Op(VmOp::halt);
             a.Bind(f);
             a.Op(VmOp::push_iconst, 6);
             a.Op(VmOp::break_, 0);
             a.Op(VmOp::ret, 0);
         },
         VmResult::Breakpoint, {6}},
    };
    for (const EndRow& row : rows) {
        SCOPED_TRACE(row.name);
        A assembler;
        row.code(assembler);
        VmTestMachine machine(assembler);
        // Taken before the run, to check that an end from inside a call, which skips the pending
        // returns, still leaves the machine's object as it was.
        void* const self = machine.Stack().thisObject;
        EXPECT_EQ(JitRunMachine(machine, 2), row.result);
        EXPECT_EQ(machine.Slots(), row.after);
        EXPECT_EQ(machine.Stack().thisObject, self);
    }
    // Without calls the frames have one shape: RunFast agrees.
    A assembler;
    // Row 0 has to stay a row without calls: in the interpreter a return address slot would
    // otherwise be part of the compared stack.
    rows[0].code(assembler);
    VmTestMachine machine(assembler);
    EXPECT_EQ(machine.RunLoop(kLoopFast, 2), rows[0].result);
    EXPECT_EQ(machine.Slots(), rows[0].after);
}

}  // namespace
