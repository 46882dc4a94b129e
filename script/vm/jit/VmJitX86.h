#pragma once
// VmJitX86: the x86 JIT's virtual VM stack and its register cache, on top of
// the encoder it derives from (script/vm/jit/X86Assembler.h).
//
// Translated code does not keep the VM stack in memory between
// instructions. The VM stack pointer is tracked virtually, slot values live
// in registers, copies of slots are recorded as aliases and computed
// addresses are left pending; values reach memory only when the machine
// state has to be exact (labels, jumps, calls, uses of EDI).
//
// Register roles: EDI the materialized VM stack pointer, EBP `this`, ESI the
// VmStack, ESP the native stack. Slots are cached in EAX, ECX, EDX, EBX
// (the general file: exactly the four with byte views) and XMM0-XMM7.
//
// Slot positions: position p is [EDI + 4p]. stackDelta is the virtual stack
// pointer's distance from EDI in slots, so the virtual S0 is position
// stackDelta and Sk is stackDelta + k; a push lowers it, a pop raises it. A
// double is cached under its lower position in a wide SSE register.
//
// Invariants: a slot is covered by at most one register of one file; every
// alias source is cached in the alias's file and is no alias itself;
// pendingSlot is cached nowhere; nothing cached, aliased or pending lies below
// stackDelta. Registers that the pending address names are never chosen for
// another value while it is pending.
//
// Contract with the translator: values are popped whole; a slot handed out
// for writing (kDirty) is written by the caller before the next cache call;
// a register handed out earlier may be chosen again once it is the least
// recently used, so one that must outlive further requests is locked; the
// value of a rename is popped right after it; every routine emits with
// `emitting` set, so the before-instruction hook (Flush) runs only for the
// translator's own instructions.
//
// Where the register choice cannot be satisfied (every register locked) or
// a slot below the top is asked for, the translator is wrong: assertion.
#include <cstdint>

#include "script/vm/jit/RegisterFile.h"
#include "script/vm/jit/X86Assembler.h"

class VmJitX86 : public X86Assembler {
public:
    enum class RegisterClass : uint8_t { General, Sse };

    // Options of SlotRegister.
    static constexpr uint32_t kLoad = 1;        // the register must hold the slot's current value
    static constexpr uint32_t kDirty = 2;       // the caller writes the register (the slot's new value)
    static constexpr uint32_t kWide = 4;        // SSE: a double covering the slot and the next
    static constexpr uint32_t kNarrow = 8;      // general: used through the 32-bit view (recorded)
    static constexpr int32_t kNoPendingSlot = 0x7FFFFFFF;

    VmJitX86();

    // Empties both files (4 general registers from EAX, 8 SSE from XMM0),
    // stackDelta 0, nothing pending, both flags false.
    void ResetCache();

    // [EDI + 4p] of a size kind.
    static X86Operand SlotMemory(int32_t position, int32_t sizeKind);
    int32_t TopPosition(int32_t k = 0) const { return stackDelta + k; }

    // The register that holds (kLoad) or will hold (kDirty) slot p.
    X86Operand SlotRegister(int32_t position, RegisterClass registerClass, uint32_t options);
    X86Operand TopRegister(RegisterClass registerClass, uint32_t options)
    {
        return SlotRegister(stackDelta, registerClass, options | kLoad);
    }
    // A register for a translator's temporary (slot 0x80000001), never
    // evicted: it stays until ReleaseScratch, or until Flush(false) frees the
    // whole cache (it is not released after that).
    X86Operand ScratchRegister(RegisterClass registerClass);
    void ReleaseScratch(const X86Operand& reg);

    void PushSlots(int32_t n);                  // no code
    // No code: drops registers, aliases and the pending address below the new
    // top without a store. An alias whose source is dropped while its
    // destination stays takes over the source's register.
    void PopSlots(int32_t n);

    // The top is a copy of slot source (its chain followed); no code beyond
    // bringing the source into a register of the class.
    void RecordAlias(int32_t source, RegisterClass registerClass, uint32_t options);

    // Store if dirty, store the aliases it is the source of, then forget.
    void WriteBackSlot(int32_t position);
    void WriteBackFrom(int32_t position);       // every cached slot and alias at or above position

    // Relabels the register of the value at position value as destination
    // (dirty) instead of a move. Aliases of destination's old value take over
    // its old register; any other register of destination is freed. False,
    // nothing changed but the value loaded, when the value is an alias or
    // another slot aliases it: the caller then emits a move.
    bool Rename(int32_t value, int32_t destination, RegisterClass registerClass, uint32_t options);

    // The top stands for the value of address, computed only when needed
    // (a pending one is materialized first).
    void SetPendingAddress(const X86Operand& address);
    // LEA into a register given to the pending slot (dirty); the encoder
    // makes it a MOV for a bare register or displacement.
    void MaterializePending();
    // [A] of a pointer slot: the pending address when the slot is pending,
    // else [r(slot)]; of the given size kind.
    X86Operand PointerOperand(int32_t position, int32_t sizeKind);

    // The registers of an address are not chosen until UnlockAddress.
    void LockAddress(const X86Operand& address) { gprFile.lockMask |= X86RegisterMask(address); }
    void UnlockAddress() { gprFile.lockMask = 0; }

    // The before-instruction hook: writes back every dirty register and
    // alias, materializes the pending address and brings EDI up to date
    // (LEA while preserveFlags). With keep the registers stay, clean and
    // rebased; without it the cache is emptied. Nothing while emitting.
    void Flush(bool keep) override;

    int32_t stackDelta = 0;                     // slots from EDI to the virtual stack pointer
    X86Operand pendingAddress;                  // stands for the value of pendingSlot
    int32_t pendingSlot = kNoPendingSlot;
    bool emitting = false;                      // a routine emits its own sequence: the hook waits
    bool preserveFlags = false;                 // the hook adjusts EDI with LEA
    RegisterFile gprFile;                       // EAX, ECX, EDX, EBX
    RegisterFile xmmFile;                       // XMM0-XMM7

private:
    // Sets `emitting` for the routines' own instructions; nests.
    class EmittingScope {
    public:
        explicit EmittingScope(VmJitX86& jit) : jit_(jit), saved_(jit.emitting) { jit.emitting = true; }
        ~EmittingScope() { jit_.emitting = saved_; }
        EmittingScope(const EmittingScope&) = delete;
        EmittingScope& operator=(const EmittingScope&) = delete;

    private:
        VmJitX86& jit_;
        bool saved_;
    };

    RegisterFile& FileOf(RegisterClass registerClass) { return registerClass == RegisterClass::General ? gprFile : xmmFile; }
    RegisterFile& OtherFile(const RegisterFile& file) { return &file == &gprFile ? xmmFile : gprFile; }
    uint32_t PendingMask(const RegisterFile& file) const;

    // Register choice and the moves of values.
    int32_t ChooseRegister(RegisterFile& file, int32_t slot, uint32_t options);
    int32_t ChooseRegisterExcluding(RegisterFile& file, int32_t slot, uint32_t options, uint32_t excluded);
    bool HasCandidate(const RegisterFile& file, uint32_t excluded) const;
    int32_t FindFreeRegister(const RegisterFile& file, uint32_t excluded) const;
    void LoadSlot(const X86Operand& reg, int32_t slot, bool wide);
    void StoreSlot(const X86Operand& reg, int32_t slot, bool wide);
    void CopyRegister(const X86Operand& dst, const X86Operand& src, bool wide);

    // Giving up and overwriting slots.
    void ResolveAliases(RegisterFile& file, int32_t entry, bool storeOnly);
    bool RelabelForAliases(RegisterFile& file, int32_t entry);
    void TakeOverPendingCopy(int32_t destination);
    void GiveUpEntry(RegisterFile& file, int32_t entry, bool storeAliases);
    void PrepareOverwrite(RegisterFile& file, int32_t entry);
    void ReleaseOverlaps(int32_t position, int32_t width);
    void WriteBackRange(int32_t low, int64_t high);
    void StoreAlias(RegisterFile& file, int32_t destination);
    void ReleasePendingFor(int32_t position, int32_t width, bool overwritten);
    void DropPending();
    void PopFile(RegisterFile& file);
    void FlushFile(RegisterFile& file, bool keep);

    // The ways SlotRegister finds a value.
    int32_t ReadAlias(RegisterFile& file, int32_t position, int32_t source, uint32_t options);
    int32_t TakeAliasAcross(RegisterFile& file, int32_t position, uint32_t options);
    int32_t MoveAcross(RegisterFile& file, int32_t position, uint32_t options);
};
