#pragma once
// VmJitX86: the x86 JIT. It translates every code word of a built program
// into 32-bit x86 code with SSE2 scalar floating point (one pass, jumps and
// absolute addresses fixed up afterwards), keeps the VM stack in a register
// cache while it translates (below), and runs translated code through an
// entry thunk of its own (script/vm/jit/VmJitX86Entry.cpp). Translated code
// gives the results of the release interpreter loop (RunFast) on every
// program, its VM errors included. Encoding: script/vm/jit/X86Assembler.h.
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

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "script/vm/jit/RegisterFile.h"
#include "script/vm/jit/VmJit.h"
#include "script/vm/jit/X86Assembler.h"

class VmStack;

class VmJitX86 : public VmJit, public X86Assembler {
public:
    enum class RegisterClass : uint8_t { General, Sse };

    // Options of SlotRegister.
    static constexpr uint32_t kLoad = 1;        // the register must hold the slot's current value
    static constexpr uint32_t kDirty = 2;       // the caller writes the register (the slot's new value)
    static constexpr uint32_t kWide = 4;        // SSE: a double covering the slot and the next
    static constexpr uint32_t kNarrow = 8;      // general: used through the 32-bit view (recorded)
    static constexpr int32_t kNoPendingSlot = 0x7FFFFFFF;

    VmJitX86();
    ~VmJitX86() override;

    // VmJit (script/vm/jit/VmJit.h).
    uint32_t CodeAddress(int32_t wordIndex) const override;
    bool GetCode(const uint8_t*& base, int32_t& length) const override;
    bool Compile(ScriptCompiler& compiler) override;
    int32_t CallFunction(VmRunner& runner, int32_t wordIndex) override;
    int32_t CallAddress(VmRunner& runner, uint32_t address) override;
    int32_t FindFunction(uint32_t address) const override;

    // The processor's POPCNT, asked with CPUID by every Compile (process-wide).
    static bool PopcntAvailable();
    // Tests force either path: 0 or 1 is what Compile then records, -1 lets
    // the processor answer again.
    static void SetPopcntOverride(int32_t forced);

    // One patch of the code after the pass. target >= 0: a code word
    // (flags 0 its absolute address, 1 a rel32 to it, 3 a rel8 to it);
    // -1: the field holds an absolute address, made a rel32 to it; -2: the
    // field holds a byte count d, made the absolute address d bytes after it.
    struct Fixup {
        uint32_t position;
        int32_t target;
        uint8_t flags;
    };
    static constexpr uint8_t kFixupRelative = 1;
    static constexpr uint8_t kFixupShort = 2;

    // One translation pass over every code word; always true.
    bool TranslateFunction(ScriptCompiler& compiler, int32_t pass);
    // Applies the fix-ups; after pass 0 the vtables get machine addresses.
    void ApplyFixups(ScriptCompiler& compiler, int32_t pass);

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

    Array<Fixup> fixups;
    Array<int32_t> wordOffsets;                 // code offset of every word, -1 for jump-table words
    Array<int32_t> functionWords;               // function entries ascending, then the word count
    Array<int32_t> functionOffsets;             // code offset of each entry (during Compile)
    HashMap<uint32_t, int32_t> entryLookup;     // machine address of a function entry -> its word
    X86Operand globalsOperand;                  // [absolute address of the global data]
    int32_t constTableOffset = -1;              // global-data offsets of the translator's data
    int32_t signMaskOffset = -1;
    int32_t floatPoolOffset = -1;
    int32_t doublePoolOffset = -1;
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

    // Translation (script/vm/jit/VmJitX86Compile.cpp and the VmJitX86Words*
    // files). A word's translation runs with `emitting` set: its own
    // instructions never reach the hook, which it runs itself (SyncCache)
    // where the machine state must be exact. Registers it takes for the
    // word's operands stay locked until the word is done.
    struct ConstantCandidate {
        int32_t word = -1;                      // push_iconst or pushc_iconst just translated, -1: none
        int32_t codeStart = 0;                  // start of its MOV or XOR
        int32_t value = 0;
    };
    static void DetectPopcnt();
    bool PlaceData(ScriptCompiler& compiler);
    void EmitStubs();
    bool IsLabel(int32_t wordIndex) const;
    void TranslateWord(int32_t wordIndex, uint32_t word);
    bool TranslateConstantWord(uint32_t word);
    bool TranslateLocalWord(uint32_t word);
    bool TranslateGlobalWord(uint32_t word);
    bool TranslatePointerWord(uint32_t word);
    bool TranslateBlockWord(uint32_t word);
    bool TranslateConversionWord(uint32_t word);
    bool TranslateIntegerWord(uint32_t word);
    bool TranslateFloatWord(uint32_t word);
    bool TranslateCompareWord(uint32_t word);
    bool TranslateBranchWord(uint32_t word);
    bool TranslateCallWord(uint32_t word);
    bool TranslateBuiltinWord(uint32_t word);

    // Helpers of the word translations.
    X86Operand Gpr(int32_t k, uint32_t options);            // Sk's general register, locked
    X86Operand Xmm(int32_t k, uint32_t options);            // Sk's SSE register, locked
    void Lock(const X86Operand& operand);                   // registers of a register or address
    X86Operand ClaimRegister(int32_t number);               // a general register as scratch, its slot given up
    void SyncCache(bool keep);                              // the hook, from inside a word
    X86Operand Global(int64_t offset, int32_t sizeKind) const;
    X86Operand PendingOrPointer(int32_t k);                 // [A(Sk)], unsized
    void LoadFloatConstant(const X86Operand& xmm, float value);
    void LoadDoubleConstant(const X86Operand& xmm, double value);
    void EmitJump(int32_t condition, int32_t targetWord);  // flushes with keep first
    void EmitFloatJump(int32_t condition, int32_t targetWord);
    void CompareTopWithZero(bool wide);                     // UCOMISS/UCOMISD with +0
    int32_t CompareTopPair(bool wide, int32_t relation);    // UCOMISS/UCOMISD of the top two
    int32_t EmitShortJump(int32_t condition);               // rel8 placeholder; its position
    void PatchShortJump(int32_t position);                  // lands here
    void EmitCallTo(uint32_t absoluteAddress);              // CALL rel32, fixed up
    void EmitNativeCall(uint32_t function, bool reloadStackPointer);
    void EmitFailure(const char* message, int32_t wordIndex);   // to the error report, never back
    X86Operand EmitCompareResult(int32_t condition, int32_t position, int32_t unordered);
    void MaterializeThisAddress();                          // before EBP changes
    void EmitMultiply(const X86Operand& reg, int32_t factor);
    int32_t BranchTarget(uint32_t word) const { return currentWord + 1 + VmSignedOperandOf(word); }
    static int32_t VmSignedOperandOf(uint32_t word) { return int32_t(word) >> 8; }

    void AddDisplacement(X86Operand& address, int64_t amount) const;
    void SetKnownPending(const X86Operand& address, bool known);
    void WriteBackForAddress(int32_t position);             // lpushadr: what the address exposes
    void WriteBackForIndex();                               // before an index joins a known frame address
    bool FrameAddressTaken(int32_t wordIndex);              // the function holds an lpushadr

    ScriptCompiler* compiler = nullptr;         // during a pass
    // Whether the pending address is known not to reach a cached slot of
    // the frame (global data, or a frame slot written back when taken).
    bool pendingKnown = false;
    // Functions (by their entry's position in functionWords) that take the
    // address of a frame slot: an unknown pointer may then reach a cached
    // slot, so accesses through one see the state in memory.
    Array<uint8_t> takesFrameAddress;
    int32_t functionCursor = 0;
    int32_t currentWord = 0;                    // the word being translated
    int32_t labelCursor = 0;                    // next jump target not passed yet
    ConstantCandidate candidate;
    uint32_t globalBase = 0;                    // absolute address of the global data
    int32_t exitStubOffset = 0;                 // code offsets of the entry's parts (thunk at 0)
    int32_t failStubOffset = 0;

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
