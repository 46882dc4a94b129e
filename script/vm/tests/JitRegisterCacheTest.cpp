// The register cache's rules, each checked twice: by the instructions it
// emits (decoded by Capstone) and by running them on a slot buffer whose
// contents afterwards must be what the slot operations mean.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/JitTestSupport.h"
#include "script/vm/tests/VmTestSupport.h"

namespace JitRegisterCacheTests {

using namespace X86Reg;
using Lines = std::vector<std::string>;
using RC = VmJitX86::RegisterClass;

// A translator's guarded sequence on a 64-slot buffer above 2 GiB: EDI
// starts at slot 48, slots 48-63 play the frame (positions 0-15), pushes go
// below. Slot i starts as 1000 + i.
class JitCacheTest : public ::testing::Test {
protected:
    static constexpr int32_t kSlots = 64;
    // Position p is slots[kFrame + p] and starts as 1048 + p, which is where expectations such as
    // 1050u for position 2 come from. The first push lands at position -1, which is slots[47].
    static constexpr int32_t kFrame = 48;

    JitCacheTest() : memory_(4096), slots(reinterpret_cast<uint32_t*>(memory_.Data()))
    {
        for (int32_t i = 0; i < kSlots; ++i)
            slots[i] = uint32_t(1000 + i);
        // The tests drive the cache directly, so the flag that marks an open guarded sequence is
        // set by hand.
        jit.emitting = true;
    }

    // Everything emitted from a mark on, as text.
    Lines Since(int32_t mark) const { return Disassemble(jit, mark); }
    // Ends the sequence (the hook writes back and fixes EDI), runs it, and
    // returns the slot index EDI ends at.
    int32_t Run()
    {
        // The flag has to be down before Ret is emitted: values that so far live only in registers
        // must reach memory ahead of the return, because the tests read their results from the
        // buffer.
        jit.emitting = false;
        jit.Ret();
        // The runner takes the starting EDI and gives back the final one, so the difference is an
        // index: 48 when pushes and pops balance, 47 after one push that stays.
        return int32_t(runner_.Run(jit, slots + kFrame) - slots);
    }
    // The fault comes as text, so a broken rule is named in the failure message.
    void ExpectInvariants() const { EXPECT_EQ(CacheInvariantFault(jit), ""); }
    void SetUp() override
    {
        // The tests compare disassembled text, so without Capstone the body must not run; a skip
        // in SetUp stops it before it starts.
        if (!HaveDisassembler())
            GTEST_SKIP() << "Capstone is not linked in";
    }

    // Has to stay ahead of slots: members are initialized in the order of declaration, and slots
    // is taken from memory_.Data().
    VmHighMemory memory_;
    JitCodeRunner runner_;

public:
    VmJitX86 jit;
    uint32_t* slots;
};

X86Operand Imm(int64_t value) { return X86Immediate(value); }

// The general file hands out EAX, ECX, EDX and EBX in that order, so a fifth slot must take one of
// them back. Slot 1 was changed in its register, so that value is stored before the new load
// overwrites it.
TEST_F(JitCacheTest, AFifthSlotEvictsTheLeastRecentlyUsedAndWritesItBack)
{
    jit.SlotRegister(0, RC::General, VmJitX86::kLoad);
    X86Operand second = jit.SlotRegister(1, RC::General, VmJitX86::kLoad | VmJitX86::kDirty);
    jit.Add(second, Imm(5));
    jit.SlotRegister(2, RC::General, VmJitX86::kLoad);
    jit.SlotRegister(3, RC::General, VmJitX86::kLoad);
    jit.SlotRegister(0, RC::General, VmJitX86::kLoad);  // slot 0 is recent again: slot 1 is the oldest
    // Five requests but four loads: the second request for slot 0 finds it in EAX, emits nothing
    // and only renews its age.
    EXPECT_EQ(Since(0), (Lines{"mov eax, dword ptr [edi]", "mov ecx, dword ptr [edi + 4]", "add ecx, 5",
                               "mov edx, dword ptr [edi + 8]", "mov ebx, dword ptr [edi + 0xc]"}));
    int32_t mark = jit.CodeLength();
    X86Operand fifth = jit.SlotRegister(4, RC::General, VmJitX86::kLoad | VmJitX86::kDirty);
    EXPECT_EQ(fifth.base, Ecx);
    jit.Add(fifth, Imm(7));
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi + 4], ecx", "mov ecx, dword ptr [edi + 0x10]", "add ecx, 7"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame);
    EXPECT_EQ(slots[kFrame + 1], 1049u + 5);
    EXPECT_EQ(slots[kFrame + 4], 1052u + 7);
    EXPECT_EQ(slots[kFrame + 0], 1048u);
}

// Eviction goes by age, and two registers can carry the same age when one request touches both.
// The tie then goes to the lower index, which keeps the emitted code predictable.
TEST_F(JitCacheTest, OnEqualAgesTheFirstRegisterOfTheFileGoes)
{
    jit.SlotRegister(1, RC::General, VmJitX86::kLoad);
    // A push emits no code. Displacements stay relative to the EDI the sequence began with, and
    // the write-back at the end moves EDI once for the net change.
    jit.PushSlots(1);
    jit.RecordAlias(1, RC::General, 0);
    // The write hands the copy a register of its own in the same use: EAX
    // and ECX get one stamp.
    X86Operand local = jit.SlotRegister(1, RC::General, VmJitX86::kLoad | VmJitX86::kDirty);
    jit.Add(local, Imm(100));
    jit.SlotRegister(2, RC::General, VmJitX86::kLoad);
    jit.SlotRegister(3, RC::General, VmJitX86::kLoad);
    // Checks the premise: with different ages the eviction below would be the ordinary case and
    // say nothing about ties.
    EXPECT_EQ(jit.gprFile.Age(0), jit.gprFile.Age(1));
    int32_t mark = jit.CodeLength();
    X86Operand fifth = jit.SlotRegister(4, RC::General, VmJitX86::kLoad);
    EXPECT_EQ(fifth.base, Eax);
    // EAX holds the changed local, so it is stored first. The copy in ECX is just as old but stays
    // where it is until the final write-back.
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi + 4], eax", "mov eax, dword ptr [edi + 0x10]"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 1);
    EXPECT_EQ(slots[kFrame + 1], 1049u + 100);
    EXPECT_EQ(slots[kFrame - 1], 1049u);
}

// A pushed local is recorded as an alias of the local's register instead of being copied. The copy
// is made when the local is about to change, the last moment at which the old value still exists.
TEST_F(JitCacheTest, APushedLocalKeepsItsOldValueWhenTheLocalIsOverwritten)
{
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    EXPECT_EQ(Since(0), (Lines{"mov eax, dword ptr [edi + 8]"}));  // the copy itself costs nothing
    int32_t mark = jit.CodeLength();
    // Without kLoad the local's old value is not wanted for the local itself, but position -1
    // still needs it, so EAX goes to ECX before 77 (0x4d) overwrites it.
    jit.Mov(jit.SlotRegister(2, RC::General, VmJitX86::kDirty), Imm(77));
    EXPECT_EQ(Since(mark), (Lines{"mov ecx, eax", "mov eax, 0x4d"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 1);
    EXPECT_EQ(slots[kFrame + 2], 77u);
    EXPECT_EQ(slots[kFrame - 1], 1050u);
}

// One move serves both copies: position -1 takes ECX as its own register, and position -2 becomes
// an alias of position -1 instead of slot 2.
TEST_F(JitCacheTest, WritingASlotTwoAliasesNeedMovesTheFirstIntoAFreeRegister)
{
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    int32_t mark = jit.CodeLength();
    jit.Mov(jit.SlotRegister(2, RC::General, VmJitX86::kDirty), Imm(5));
    EXPECT_EQ(Since(mark), (Lines{"mov ecx, eax", "mov eax, 5"}));
    EXPECT_EQ(jit.gprFile.entries[1].slot, -1);
    EXPECT_EQ(jit.gprFile.AliasSource(-2), -1);         // the second copy now names the first
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame + 2], 5u);
    EXPECT_EQ(slots[kFrame - 1], 1050u);
    EXPECT_EQ(slots[kFrame - 2], 1050u);
}

TEST_F(JitCacheTest, WritingASlotTwoAliasesNeedWithNoRegisterFreeStoresBoth)
{
    // Slots 3 to 5 take EAX, ECX and EDX, so slot 2 lands in EBX and no register is left for a
    // copy.
    for (int32_t position : {3, 4, 5})
        jit.SlotRegister(position, RC::General, VmJitX86::kLoad);
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    int32_t mark = jit.CodeLength();
    jit.Mov(jit.SlotRegister(2, RC::General, VmJitX86::kDirty), Imm(5));
    // The copies go to memory rather than pushing out slots 3 to 5. Once stored they no longer
    // depend on EBX, so their alias records can go.
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi - 4], ebx", "mov dword ptr [edi - 8], ebx", "mov ebx, 5"}));
    EXPECT_TRUE(jit.gprFile.aliases.IsEmpty());
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame + 2], 5u);
    EXPECT_EQ(slots[kFrame - 1], 1050u);
    EXPECT_EQ(slots[kFrame - 2], 1050u);
}

TEST_F(JitCacheTest, EvictingASourceOfTwoAliasesStoresBothAndDropsThem)
{
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);               // EAX holds slot 2
    jit.PushSlots(1);
    jit.RecordAlias(2, RC::General, 0);
    for (int32_t position : {3, 4, 5})
        jit.SlotRegister(position, RC::General, VmJitX86::kLoad);
    int32_t mark = jit.CodeLength();
    jit.SlotRegister(6, RC::General, VmJitX86::kLoad);
    // Slot 2 itself is unchanged in EAX and gets no store. The two stores are for its copies,
    // whose memory has not been written yet and whose value would be lost with the register.
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi - 4], eax", "mov dword ptr [edi - 8], eax",
                                  "mov eax, dword ptr [edi + 0x18]"}));
    EXPECT_TRUE(jit.gprFile.aliases.IsEmpty());
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame - 1], 1050u);
    EXPECT_EQ(slots[kFrame - 2], 1050u);
}

// A popped slot is dead, so its register is dropped without a store even though it is dirty. The
// dirty local in ECX shows that the flush still writes what is alive.
TEST_F(JitCacheTest, APopOverADirtySlotEmitsNoStore)
{
    jit.PushSlots(1);
    jit.Mov(jit.SlotRegister(jit.TopPosition(), RC::General, VmJitX86::kDirty), Imm(5));
    jit.Mov(jit.SlotRegister(3, RC::General, VmJitX86::kDirty), Imm(6));
    jit.PopSlots(1);
    int32_t mark = jit.CodeLength();
    jit.emitting = false;
    jit.Flush(false);
    // EDI is not adjusted either, because the push and the pop cancel out.
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi + 0xc], ecx"}));
    // A marker at the popped position: it is still 99 after the run only if the code stored
    // nothing there.
    slots[kFrame - 1] = 99;
    EXPECT_EQ(Run(), kFrame);
    EXPECT_EQ(slots[kFrame - 1], 99u);
    EXPECT_EQ(slots[kFrame + 3], 6u);
}

// Moving EDI with SUB would overwrite the flags of the compare before the conditional jump reads
// them. LEA computes the same address and leaves the flags alone.
TEST_F(JitCacheTest, FlushWithPreservedFlagsAdjustsEdiWithLeaAndTheJumpSeesTheCompare)
{
    X86Operand a = jit.SlotRegister(0, RC::General, VmJitX86::kLoad);
    X86Operand b = jit.SlotRegister(1, RC::General, VmJitX86::kLoad);
    jit.Cmp(a, b);
    jit.PushSlots(2);
    int32_t mark = jit.CodeLength();
    jit.preserveFlags = true;
    jit.emitting = false;
    jit.BeginJump(0x74);  // JE over the marker store
    int32_t displacement = jit.CodeLength();
    // A placeholder for the short jump's displacement, patched below once the end of the skipped
    // store is known.
    jit.EmitByte(0);
    jit.preserveFlags = false;
    jit.Mov(VmJitX86::SlotMemory(0, X86Size::Dword), Imm(1));
    jit.code.Data()[displacement] = uint8_t(jit.CodeLength() - (displacement + 1));
    // The sequence is 3 + 2 + 6 = 11 bytes long, so the jump to its end prints as 0x100b. The
    // patched displacement is 6, the length of the skipped store.
    EXPECT_EQ(Since(mark), (Lines{"lea edi, [edi - 8]", "je 0x100b", "mov dword ptr [edi], 1"}));

    slots[kFrame - 2] = 0;
    slots[kFrame + 1] = slots[kFrame];                 // equal: the jump is taken
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame - 2], 0u);
    slots[kFrame + 1] = slots[kFrame] + 1;             // not equal: the marker is stored
    // Goes to the runner directly, since Run would append another Ret to code that is already
    // finished.
    EXPECT_EQ(uint32_t(runner_.Run(jit, slots + kFrame) - slots), uint32_t(kFrame - 2));
    EXPECT_EQ(slots[kFrame - 2], 1u);
}

// Storing the top into a local can be done by changing register owners. ECX becomes slot 3, while
// EAX, which still holds slot 3's old value, passes to the copy at position -1, so neither value
// moves.
TEST_F(JitCacheTest, ARenameRelabelsTheRegisterAndTheDestinationsCopiesKeepItsOldValue)
{
    jit.PushSlots(1);
    jit.RecordAlias(3, RC::General, 0);                // position -1 copies slot 3 (EAX)
    jit.PushSlots(1);
    X86Operand value = jit.SlotRegister(jit.TopPosition(), RC::General, VmJitX86::kDirty);
    jit.Mov(value, Imm(42));
    int32_t mark = jit.CodeLength();
    EXPECT_TRUE(jit.Rename(jit.TopPosition(), 3, RC::General, 0));
    // The pop has to come after the rename, which names the value by its position on the stack.
    jit.PopSlots(1);
    EXPECT_EQ(Since(mark), Lines{});                    // no move
    EXPECT_EQ(jit.gprFile.entries[0].slot, -1);         // EAX now holds the copy
    EXPECT_EQ(jit.gprFile.entries[1].slot, 3);          // ECX the local
    EXPECT_TRUE(jit.gprFile.aliases.IsEmpty());
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 1);
    EXPECT_EQ(slots[kFrame + 3], 42u);
    EXPECT_EQ(slots[kFrame - 1], 1051u);
}

// A rename would take the register away from position -1 while position -2 still reads its value
// through that position. The refusal emits nothing and changes no ownership, so slot 3 keeps its
// 1051.
TEST_F(JitCacheTest, ARenameIsRefusedWhileAnotherSlotAliasesTheValue)
{
    jit.PushSlots(1);
    jit.Mov(jit.SlotRegister(jit.TopPosition(), RC::General, VmJitX86::kDirty), Imm(42));
    jit.PushSlots(1);
    jit.RecordAlias(-1, RC::General, 0);
    int32_t mark = jit.CodeLength();
    EXPECT_FALSE(jit.Rename(-1, 3, RC::General, 0));
    EXPECT_EQ(Since(mark), Lines{});
    EXPECT_EQ(jit.gprFile.entries[0].slot, -1);
    EXPECT_EQ(jit.gprFile.AliasSource(-2), -1);
    // A value that is itself a copy is refused too: its register is the source's.
    EXPECT_FALSE(jit.Rename(-2, 3, RC::General, 0));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame - 1], 42u);
    EXPECT_EQ(slots[kFrame - 2], 42u);
    EXPECT_EQ(slots[kFrame + 3], 1051u);
}

TEST_F(JitCacheTest, SlotsCrossBetweenTheClassesByMovdAndADoubleByMovq)
{
    // A float slot (dirty in XMM0) read as general: MOVD, the dirt carried.
    X86Operand x = jit.SlotRegister(0, RC::Sse, VmJitX86::kDirty);
    jit.Movd(x, VmJitX86::SlotMemory(1, X86Size::Dword));
    int32_t mark = jit.CodeLength();
    jit.SlotRegister(0, RC::General, VmJitX86::kLoad);
    // The value moves rather than being shared: XMM0 is free again, which is why slot 2 gets it
    // further down. Memory has not seen the value, so EAX has to take over the dirty mark.
    EXPECT_EQ(Since(mark), (Lines{"movd eax, xmm0"}));
    EXPECT_EQ(jit.gprFile.entries[0].dirty, 1);
    // A general slot read as a float: MOVD the other way.
    jit.Mov(jit.SlotRegister(2, RC::General, VmJitX86::kDirty), Imm(0x3F800000));
    mark = jit.CodeLength();
    jit.SlotRegister(2, RC::Sse, VmJitX86::kLoad);
    EXPECT_EQ(Since(mark), (Lines{"movd xmm0, ecx"}));
    // A double read as general: it cannot sit in one general register, so it
    // goes to its memory with MOVQ and the low word is read from there.
    X86Operand d = jit.SlotRegister(4, RC::Sse, VmJitX86::kDirty | VmJitX86::kWide);
    jit.Movq(d, VmJitX86::SlotMemory(6, X86Size::Qword));
    mark = jit.CodeLength();
    jit.SlotRegister(4, RC::General, VmJitX86::kLoad);
    EXPECT_EQ(Since(mark), (Lines{"movq qword ptr [edi + 0x10], xmm1", "mov ecx, dword ptr [edi + 0x10]"}));
    // Two general words read as a double: stored, then one MOVQ.
    jit.Mov(jit.SlotRegister(8, RC::General, VmJitX86::kDirty), Imm(1));
    jit.Mov(jit.SlotRegister(9, RC::General, VmJitX86::kDirty), Imm(2));
    mark = jit.CodeLength();
    jit.SlotRegister(8, RC::Sse, VmJitX86::kLoad | VmJitX86::kWide);
    // The two words sit in separate registers and must both be in memory before the single 8-byte
    // load can see them.
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi + 0x20], edx", "mov dword ptr [edi + 0x24], ebx",
                                  "movq xmm1, qword ptr [edi + 0x20]"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame);
    EXPECT_EQ(slots[kFrame + 0], 1049u);
    EXPECT_EQ(slots[kFrame + 2], 0x3F800000u);
    EXPECT_EQ(slots[kFrame + 4], 1054u);
    // The general read fetched just the low word, so the high word at slot 5 is here because the
    // MOVQ stored both.
    EXPECT_EQ(slots[kFrame + 5], 1055u);
    EXPECT_EQ(slots[kFrame + 8], 1u);
    EXPECT_EQ(slots[kFrame + 9], 2u);
}

// A flush stores what is dirty and settles EDI. With keep, the registers stay usable and their
// positions are renumbered for the new EDI: four slots were pushed, so -2 becomes 2, -1 becomes 3
// and 4 becomes 8.
TEST_F(JitCacheTest, FlushWithKeepLeavesRegistersCleanAndRebasedWithoutKeepFree)
{
    jit.PushSlots(2);
    jit.Mov(jit.SlotRegister(jit.TopPosition(), RC::General, VmJitX86::kDirty), Imm(11));
    jit.Mov(jit.SlotRegister(jit.TopPosition(1), RC::General, VmJitX86::kDirty), Imm(12));
    X86Operand x = jit.SlotRegister(4, RC::Sse, VmJitX86::kLoad | VmJitX86::kDirty | VmJitX86::kWide);
    jit.Addsd(x, x);
    jit.PushSlots(2);
    jit.RecordAlias(4, RC::Sse, VmJitX86::kWide);      // positions -4 and -3 copy the double
    int32_t mark = jit.CodeLength();
    jit.emitting = false;
    jit.Flush(true);
    EXPECT_EQ(Since(mark), (Lines{"mov dword ptr [edi - 8], eax", "mov dword ptr [edi - 4], ecx",
                                  "movq qword ptr [edi + 0x10], xmm0", "movq qword ptr [edi - 0x10], xmm0",
                                  "sub edi, 0x10"}));
    EXPECT_EQ(jit.stackDelta, 0);
    EXPECT_EQ(jit.gprFile.entries[0].slot, 2);
    EXPECT_EQ(jit.gprFile.entries[1].slot, 3);
    EXPECT_EQ(jit.xmmFile.entries[0].slot, 8);
    // The alias moves with its source: the copy at -4 is now position 0 and names position 8.
    EXPECT_EQ(jit.xmmFile.AliasSource(0), 8);
    for (const CachedRegister& cached : jit.gprFile.entries)
        EXPECT_EQ(cached.dirty, 0);
    EXPECT_EQ(jit.xmmFile.entries[0].dirty, 0);
    ExpectInvariants();
    mark = jit.CodeLength();
    jit.Flush(false);
    EXPECT_EQ(Since(mark), (Lines{"movq qword ptr [edi], xmm0"}));  // kept copies are stored at every flush
    for (const RegisterFile* file : {&jit.gprFile, &jit.xmmFile})
        for (int32_t i = 0; i < file->count; ++i)
            EXPECT_TRUE(file->entries[i].IsFree());
    EXPECT_TRUE(jit.xmmFile.aliases.IsEmpty());
    double original;
    // Words 1052 and 1053 form a tiny nonzero double, so doubling it visibly changes the bits. It
    // is read before the run because the code overwrites it.
    std::memcpy(&original, slots + kFrame + 4, 8);
    EXPECT_EQ(Run(), kFrame - 4);
    double doubled;
    std::memcpy(&doubled, slots + kFrame + 4, 8);
    EXPECT_EQ(doubled, original * 2);
    EXPECT_EQ(std::memcmp(slots + kFrame - 4, slots + kFrame + 4, 8), 0);
    EXPECT_EQ(slots[kFrame - 2], 11u);
    EXPECT_EQ(slots[kFrame - 1], 12u);
}

// A pushed address can stay a mere description until someone needs it as a value. One such address
// is held at a time, so recording a second forces the first into a register.
TEST_F(JitCacheTest, APendingAddressIsMaterializedOnceReadAndAtAFlush)
{
    jit.PushSlots(1);
    jit.SetPendingAddress(X86Address(Edi, 4 * 5));     // the address of slot 5
    EXPECT_EQ(jit.CodeLength(), 0);
    jit.PushSlots(1);
    jit.SetPendingAddress(X86Address(None, 0x80001000LL));  // the first is materialized now
    EXPECT_EQ(Since(0), (Lines{"lea eax, [edi + 0x14]"}));
    int32_t mark = jit.CodeLength();
    X86Operand pointer = jit.PointerOperand(jit.TopPosition(), X86Size::Dword);
    EXPECT_EQ(pointer, X86Dword(X86Address(None, 0x80001000LL)));  // the use as a pointer costs nothing
    jit.emitting = false;
    jit.Flush(false);
    // The second address has no base register and is loaded with MOV. Both values are stored
    // relative to the old EDI, so its adjustment comes last.
    EXPECT_EQ(Since(mark), (Lines{"mov ecx, 0x80001000", "mov dword ptr [edi - 4], eax", "mov dword ptr [edi - 8], ecx",
                                  "sub edi, 8"}));
    EXPECT_EQ(Run(), kFrame - 2);
    EXPECT_EQ(slots[kFrame - 2], 0x80001000u);
    EXPECT_EQ(slots[kFrame - 1], uint32_t(reinterpret_cast<uintptr_t>(slots + kFrame + 5)));
}

TEST_F(JitCacheTest, AScratchRegisterIsNeverChosenForASlot)
{
    X86Operand scratch = jit.ScratchRegister(RC::General);
    EXPECT_EQ(scratch.base, Eax);
    jit.Mov(scratch, Imm(0x1234));
    for (int32_t position : {0, 1, 2})
        jit.SlotRegister(position, RC::General, VmJitX86::kLoad);
    int32_t mark = jit.CodeLength();
    X86Operand fourth = jit.SlotRegister(3, RC::General, VmJitX86::kLoad | VmJitX86::kDirty);
    // EAX is older than slot 0's register, but a temporary has no memory to be reloaded from, so
    // ECX is taken. Slot 0 was only read and needs no store.
    EXPECT_EQ(fourth.base, Ecx);                        // the oldest slot, not the older temporary
    jit.Add(fourth, scratch);
    EXPECT_EQ(Since(mark), (Lines{"mov ecx, dword ptr [edi + 0xc]", "add ecx, eax"}));
    jit.ReleaseScratch(scratch);
    EXPECT_TRUE(jit.gprFile.entries[0].IsFree());
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame);
    EXPECT_EQ(slots[kFrame + 3], 1051u + 0x1234);
}

TEST_F(JitCacheTest, ReadingThePendingTopComputesItWithLea)
{
    jit.PushSlots(1);
    jit.SetPendingAddress(X86Address(Edi, 8));
    X86Operand top = jit.TopRegister(RC::General, 0);
    EXPECT_EQ(jit.pendingSlot, VmJitX86::kNoPendingSlot);
    // Dirty from the start, since the address was never in memory and the write-back has to put it
    // there.
    EXPECT_EQ(jit.gprFile.entries[jit.gprFile.EntryOf(top.base)].dirty, 1);
    EXPECT_EQ(Since(0), (Lines{"lea eax, [edi + 8]"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 1);
    EXPECT_EQ(slots[kFrame - 1], uint32_t(reinterpret_cast<uintptr_t>(slots + kFrame + 2)));
}

// The pending address is computed from EAX, so it must be evaluated before EAX changes: 1050 + 4 =
// 1054. Evaluated after the addition it would give 2054.
TEST_F(JitCacheTest, WritingARegisterThatAPendingAddressReadsMaterializesItFirst)
{
    X86Operand base = jit.SlotRegister(2, RC::General, VmJitX86::kLoad);
    jit.PushSlots(1);
    jit.SetPendingAddress(X86Address(base.base, 4));
    jit.Add(jit.SlotRegister(2, RC::General, VmJitX86::kLoad | VmJitX86::kDirty), Imm(1000));
    EXPECT_EQ(Since(0), (Lines{"mov eax, dword ptr [edi + 8]", "lea ecx, [eax + 4]", "add eax, 0x3e8"}));
    ExpectInvariants();
    EXPECT_EQ(Run(), kFrame - 1);
    EXPECT_EQ(slots[kFrame - 1], 1050u + 4);
    EXPECT_EQ(slots[kFrame + 2], 1050u + 1000);
}

}  // namespace JitRegisterCacheTests
