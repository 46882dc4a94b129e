// Failed checks: the message, the reported address, the stack as the
// faulting instruction found it, and stopIndex untouched.
#include <gtest/gtest.h>

#include <optional>

#include "script/vm/VmBuiltins.h"
#include "script/vm/tests/JitRunSupport.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

using A = VmAssembler;

// A builtin that pops its operand and fails with its own text.
const char* VmFailingBuiltin(VmStack* stack)
{
    // The pop happens before the failure and is not undone by the VM. The bcall_trap row therefore
    // starts with 9 and 8 and expects only 8 afterwards.
    stack->Pop(1);
    return "custom builtin failure";
}

// One failing program. Slot lists name the top of the stack first, so {0, 5} means a divisor 0
// above a dividend 5.
struct VmFailureRow {
    std::string name;
    std::vector<VmSlotValue> before;
    std::vector<uint32_t> words;         // from word 2; the fault is at or after it
    const char* message;
    int32_t reportedWord;                // index of the word the report names
    bool debugLoopsOnly = false;
    // Without a value the operands must still be there after the fault. Only rows whose
    // instructions change the stack before failing give their own list.
    std::optional<std::vector<VmSlotValue>> after = std::nullopt;  // default: as before
};

// A mark that the runs have no reason to produce, so a write to stopIndex during a failure shows
// up as a difference.
constexpr int32_t kStopIndexMark = 12345;

// The loops, and the JIT (-1) wherever RunFast checks too.
void VmExpectFailure(const VmFailureRow& row,
                     const std::vector<NativeFunction>& functions = {AsNativeEntry(VmFailingBuiltin)})
{
    for (int32_t loop : {int32_t(kLoopFast), int32_t(kLoopDebug), int32_t(kLoopDebugStop), -1}) {
        // Null pointers are checked by the two debug loops only, so rows with this flag skip the
        // fast loop and the JIT, which would go on to use the null address.
        if (row.debugLoopsOnly && (loop == kLoopFast || loop < 0))
            continue;
        SCOPED_TRACE(row.name + " on " + (loop < 0 ? "the JIT" : VmTestLoopName(loop)));
        VmAssembler assembler;
        for (uint32_t w : row.words)
            assembler.Word(w);
        // Ends the run if the expected fault does not come, so the result check fails cleanly. For
        // rows that report the next word, this halt is the word reported.
        assembler.Op(VmOp::halt);
        VmTestMachine machine(assembler);
        // range_ciconst with operand 1 takes its bound from entry 1, so its bound is 5.
        machine.intConstants = {0, 5};
        machine.functions = functions;
        VmStack& stack = machine.Stack();
        stack.stopIndex = kStopIndexMark;
        // The address of the globals exists only once a machine is built, so global slots become
        // real addresses here, anew for each machine. Other slots pass through as their raw value.
        auto resolve = [&](const std::vector<VmSlotValue>& values) {
            std::vector<uint32_t> slots;
            for (const VmSlotValue& v : values)
                slots.push_back(v.kind == VmSlotValue::Kind::GlobalAddress ? VmAddress(machine.Globals() + v.value) : v.value);
            return slots;
        };
        machine.PushSlots(resolve(row.before));

        EXPECT_EQ(loop < 0 ? JitRunMachine(machine, 2) : machine.RunLoop(loop, 2), VmResult::VmError);
        // Compares the whole list, so a fault reported twice fails as well as one with the wrong
        // text.
        EXPECT_EQ(machine.errors, std::vector<std::string>{row.message});
        EXPECT_EQ(machine.ErrorAddress(), machine.Word(row.reportedWord));
        EXPECT_EQ(stack.stopIndex, kStopIndexMark);
        EXPECT_EQ(machine.Slots(), resolve(row.after.value_or(row.before)));
    }
}

TEST(VmFailures, EveryLoopReportsTheFaultingWord)
{
    // The first instruction sits at word 2. In the imod row a push_raw of 0 slots fills that word
    // without touching the stack, so the report has to name word 3 and not merely the start.
    // fcall, fcall_dg and bcall_trap have already moved past themselves when they fail, hence 3
    // for a call at word 2.
    const VmFailureRow rows[] = {
        {"idiv by 0", {VmInt(0), VmInt(5)}, {W(VmOp::idiv)}, "divide by zero", 2},
        {"imod by 0", {VmInt(0), VmInt(5)}, {W(VmOp::push_raw, 0), W(VmOp::imod)}, "divide by zero", 3},
        {"uidiv by 0", {VmInt(0), VmInt(5)}, {W(VmOp::uidiv)}, "divide by zero", 2},
        {"uimod by 0", {VmInt(0), VmInt(5)}, {W(VmOp::uimod)}, "divide by zero", 2},
        {"range_iconst at the bound", {VmInt(5)}, {W(VmOp::range_iconst, 5)}, "array index out of bounds", 2},
        {"range_iconst below 0", {VmInt(-1)}, {W(VmOp::range_iconst, 5)}, "array index out of bounds", 2},
        {"range_ciconst at the bound", {VmInt(5)}, {W(VmOp::range_ciconst, 1)}, "array index out of bounds", 2},
        {"range at the bound", {VmInt(5), VmInt(5)}, {W(VmOp::range)}, "array index out of bounds", 2},
        {"range below 0", {VmInt(-1), VmInt(10)}, {W(VmOp::range)}, "array index out of bounds", 2},
        {"chkstk beyond the storage", {}, {W(VmOp::chkstk, 0xffffff)}, "stack overflow", 2},
        {"chkstk one slot more than is free", {}, {W(VmOp::chkstk, VmTestMachine::kDefaultSlots + 1)},
         "stack overflow", 2},
        {"fcall of null reports the next word", {VmInt(0)}, {W(VmOp::fcall)}, "function refptr is null", 3},
        {"fcall_dg of null reports the next word", {VmInt(0)}, {W(VmOp::fcall_dg)}, "function refptr is null", 3},
        {"bcall_trap reports the next word", {VmInt(9), VmInt(8)}, {W(VmOp::bcall_trap, 0)}, "custom builtin failure", 3,
         false, std::vector<VmSlotValue>{VmInt(8)}},
        {"nvcall is no instruction", {}, {W(VmOp::nvcall, 0)}, "invalid instruction", 2},
    };
    for (const VmFailureRow& row : rows)
        VmExpectFailure(row);
}

// The 64-bit divisions leave both operands in place when the divisor is 0,
// and bcall_trap turns their answer into the VM error.
TEST(VmFailures, LongDivisionByZeroThroughBcallTrap)
{
    // The order fixes the operand: the k-th entry here becomes the k-th native function, which the
    // row calls with bcall_trap k.
    constexpr VmBuiltin kLongDivisions[] = {BuiltinLMod, BuiltinULMod, BuiltinLDiv, BuiltinULDiv};
    std::vector<NativeFunction> divisions;
    for (VmBuiltin builtin : kLongDivisions)
        divisions.push_back(AsNativeEntry(kVmBuiltins[builtin].handler));
    for (uint32_t k = 0; k < divisions.size(); ++k) {
        // Each 64-bit operand takes two slots with the low word on top. No after list is given, so
        // the four slots must survive the failed division.
        const VmFailureRow row = {kVmBuiltins[kLongDivisions[k]].name,
                                  {VmInt(0), VmInt(0), VmInt(7), VmInt(-1)},   // b = 0 on top, a = 0xFFFFFFFF00000007
                                  {W(VmOp::bcall_trap, k)},
                                  "divide by zero",
                                  3};
        VmExpectFailure(row, divisions);
    }
}

TEST(VmFailures, NullPointersStopTheDebugLoops)
{
    // Instructions that take two pointers pair the null with this valid address, so only the null
    // one can cause the error. The pcopy rows test each side in turn.
    const VmSlotValue null = VmValue(0), valid = VmGlobalAddress(16);
    const char* const message = "null pointer dereference";
    // The final true limits a row to the debug loops. In these rows the operands are expected back
    // unchanged, so the check has to come before an instruction pops or writes something.
    const VmFailureRow rows[] = {
        {"pload8", {VmInt(0), null}, {W(VmOp::pload8, 1)}, message, 2, true},
        {"pload64d", {VmInt(0), null}, {W(VmOp::pload64d, 8)}, message, 2, true},
        {"pload32_imm", {null}, {W(VmOp::pload32_imm, 4)}, message, 2, true},
        {"pload64d_imm", {null}, {W(VmOp::pload64d_imm, 0)}, message, 2, true},
        {"pstore32_imm", {null, VmInt(1)}, {W(VmOp::pstore32_imm, 0)}, message, 2, true},
        {"pstore16_imm_np", {null, VmInt(1)}, {W(VmOp::pstore16_imm_np, 0)}, message, 2, true},
        {"pstore64d_imm", {null, VmInt(1), VmInt(2)}, {W(VmOp::pstore64d_imm, 0)}, message, 2, true},
        {"pinc32", {null}, {W(VmOp::pinc32, 1)}, message, 2, true},
        {"pinc64d_post", {null}, {W(VmOp::pinc64d_post, 1)}, message, 2, true},
        {"pcopy to null", {null, valid}, {W(VmOp::pcopy, 4)}, message, 2, true},
        {"pcopy from null", {valid, null}, {W(VmOp::pcopy, 4)}, message, 2, true},
        {"pcopy_rev", {valid, null}, {W(VmOp::pcopy_rev, 4)}, message, 2, true},
        {"pcopy_np", {null, valid}, {W(VmOp::pcopy_np, 4)}, message, 2, true},
        {"pswap", {valid, null}, {W(VmOp::pswap, 4)}, message, 2, true},
        {"aadd", {VmInt(1), null}, {W(VmOp::aadd, 4)}, message, 2, true},
        {"laadd", {null, VmInt(1)}, {VmWordSlotConst(VmOp::laadd, 4, 1)}, message, 2, true},
        {"aadd_iconst", {null}, {W(VmOp::aadd_iconst, 4)}, message, 2, true},
        {"aaddh_iconst", {null}, {W(VmOp::aaddh_iconst, 1)}, message, 2, true},
        {"loadthis", {null}, {W(VmOp::loadthis)}, message, 2, true},
        {"loadthis_imm", {VmInt(3), null}, {W(VmOp::loadthis_imm, 1)}, message, 2, true},
    };
    for (const VmFailureRow& row : rows)
        VmExpectFailure(row);
}

// An engine object of no bound script class has a null vtable word: a call
// through it fails in every loop and the JIT, like a null function reference.
TEST(VmFailures, VirtualCallsThroughANullVtableStop)
{
    // unbound points at a global word that holds 0 where an object has its vtable. outerThis is
    // the null this of a fresh machine, which loadthis swaps into the slot that held the object.
    const VmSlotValue unbound = VmGlobalAddress(16), outerThis = VmValue(0);
    const char* const message = "script vtable is null";
    // loadthis takes word 2, so vcall fails at word 3. In the last row fcall_dg is word 4 and
    // reports word 5, with its operand 3 still above the saved this. The flag is false here, so
    // the fast loop and the JIT run these rows too.
    const VmFailureRow rows[] = {
        {"vcall", {unbound}, {W(VmOp::loadthis), W(VmOp::vcall, 1)}, message, 3, false,
         std::vector<VmSlotValue>{outerThis}},
        {"vcall of the destructor slot", {unbound}, {W(VmOp::loadthis), W(VmOp::vcall, 0)}, message, 3, false,
         std::vector<VmSlotValue>{outerThis}},
        {"fcall_dg of a vtable reference reports the next word", {unbound},
         {W(VmOp::loadthis), W(VmOp::push_iconst, 3), W(VmOp::fcall_dg)}, message, 5, false,
         std::vector<VmSlotValue>{VmInt(3), outerThis}},
    };
    for (const VmFailureRow& row : rows)
        VmExpectFailure(row);
}

}  // namespace
