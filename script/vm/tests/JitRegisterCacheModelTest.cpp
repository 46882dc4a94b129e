// The register cache against a plain model: seeded random sequences of
// slot operations (pushes and lazy pops of ints, floats and doubles, alias
// pushes, loads in either class, writes, renames, pending addresses and
// their use as pointers, write-backs, scratch registers, flushes with and
// without keep) are emitted as code and run on a slot buffer; afterwards the
// live slots, every value read on the way and EDI must be what the same
// operations do to an array of words. The cache's invariants are checked
// after every operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "script/vm/jit/VmJitX86.h"
#include "script/vm/tests/JitTestSupport.h"
#include "script/vm/tests/VmTestSupport.h"

namespace JitRegisterCacheModelTests {

using namespace X86Reg;
using RC = VmJitX86::RegisterClass;

// Draws random operations and applies each one twice: to the register cache, which emits machine
// code, and at once to model_, an array of words. Emit does this for a whole sequence without
// running anything; RunAndCompare then executes the code and compares memory with the model. The
// stack grows towards lower slots, so the live ones run from top_ to 63. edi_ is the slot that EDI
// points to at this place in the code, and it lags behind top_ until a flush. Both halves of an
// operation must describe the same effect, or the comparison fails for no fault of the cache.
constexpr int32_t kModelSlots = 64;
constexpr int32_t kModelFrame = 48;             // EDI's first slot; 48-63 never pop
constexpr int32_t kModelConstants = 32;
constexpr int32_t kModelCells = 8;              // words that global pointers reach
constexpr int32_t kModelChecks = 256;           // where read values are stored

// Kinds steer which operations are drawn and in which register class; the comparison looks at the
// raw bits alone. A double takes two words, with the low one in the lower slot.
enum class WordKind : uint8_t { Int, Float, DoubleLow, DoubleHigh, Pointer };

struct ModelWord {
    uint32_t value = 0;
    WordKind kind = WordKind::Int;
    // Cells are stored as negative numbers to keep cell 0 apart from slot 0: cell 3 becomes -4,
    // and -1 - (-4) gives 3 again.
    int32_t target = 0;                         // Pointer: a slot, or -1 - cell
};

// The memory the code runs on, above 2 GiB: slots, constants, the 16-byte
// XOR mask, the observation cells and the pointer cells.
struct ModelMemory {
    explicit ModelMemory(VmHighMemory& memory) : base(reinterpret_cast<uint32_t*>(memory.Data())) {}
    uint32_t* Slots() const { return base; }
    uint32_t* Constants() const { return base + 256; }
    // Xorps with a memory operand needs 16-byte alignment. The offset of 512 words is 2048 bytes,
    // so the mask is aligned whenever base is.
    uint32_t* Mask() const { return base + 512; }
    // There is room for kModelChecks words, 768 to 1023, before the next area; raising that
    // constant means moving the cells.
    uint32_t* Checks() const { return base + 768; }
    uint32_t* Cells() const { return base + 1024 + 256; }
    // Going through uintptr_t keeps a high address positive: 0x80001000 becomes 2147487744, where
    // a signed 32-bit step would make it negative.
    static int64_t Address(const uint32_t* p) { return int64_t(reinterpret_cast<uintptr_t>(p)); }
    uint32_t* base;
};

// One object serves one sequence: construct, Emit, then RunAndCompare. The constructor fills the
// shared memory that the code will read, so no second run may be constructed on that memory
// between the first one's Emit and RunAndCompare.
class CacheModelRun {
public:
    CacheModelRun(uint32_t seed, const ModelMemory& memory) : rng_(seed), memory_(memory)
    {
        jit_.emitting = true;
        for (int32_t i = 0; i < kModelSlots; ++i) {
            // Model and memory start from the same random words, so a slot that no operation
            // touches must still match at the end.
            model_[i].value = Random();
            memory_.Slots()[i] = model_[i].value;
        }
        for (int32_t i = 0; i < kModelConstants; ++i)
            memory_.Constants()[i] = Random();
        for (int32_t i = 0; i < 4; ++i)
            memory_.Mask()[i] = Random();
        for (int32_t i = 0; i < kModelCells; ++i)
            memory_.Cells()[i] = Random();
    }

    // Emits count operations; false with a message when the cache broke an
    // invariant on the way.
    bool Emit(int32_t count, std::string& fault)
    {
        for (int32_t done = 0; done < count;) {
            // A refused step has emitted nothing and left the model alone, so it is drawn again
            // and does not count.
            if (!Step())
                continue;
            ++done;
            fault = CacheInvariantFault(jit_);
            // The cache's own distance must match the model's after every step: two pushed ints
            // after a flush at slot 48 give 46 - 48 = -2.
            if (jit_.stackDelta != top_ - edi_)
                fault = "stackDelta out of step";
            if (!fault.empty())
                return false;
        }
        // No flush operation is added at the end, yet the slots and EDI must be settled when the
        // code returns, because the comparison reads them from outside.
        jit_.emitting = false;
        jit_.Ret();
        return true;
    }

    // Runs the code; the first difference from the model, or "".
    std::string RunAndCompare(JitCodeRunner& runner)
    {
        uint32_t* edi = runner.Run(jit_, memory_.Slots() + kModelFrame);
        if (edi != memory_.Slots() + top_)
            return "EDI ends at slot " + std::to_string(edi - memory_.Slots()) + ", not " + std::to_string(top_);
        // Slots below top_ have been popped, and whatever is left in them is not compared.
        for (int32_t i = top_; i < kModelSlots; ++i)
            if (memory_.Slots()[i] != model_[i].value)
                return "slot " + std::to_string(i) + " differs";
        for (size_t i = 0; i < checks_.size(); ++i)
            if (memory_.Checks()[i] != checks_[i])
                return "read " + std::to_string(i) + " (" + checkNames_[i] + ") differs";
        return "";
    }

    const std::vector<std::string>& Log() const { return log_; }

private:
    uint32_t Random() { return uint32_t(rng_()); }
    int32_t Below(int32_t n) { return int32_t(rng_() % uint32_t(n)); }
    bool Chance(int32_t percent) { return Below(100) < percent; }
    // Slots are passed to the cache relative to EDI, in words. With edi_ at 48, slot 46 is -2 and
    // slot 50 is 2.
    int32_t Position(int32_t slot) const { return slot - edi_; }
    // top_ never exceeds 48, so there are at least 16 slots to choose from.
    int32_t LiveSlot() { return top_ + Below(kModelSlots - top_); }
    X86Operand Absolute(const uint32_t* p, int32_t sizeKind) const
    {
        return X86Sized(X86Address(None, ModelMemory::Address(p)), sizeKind);
    }

    // A word gets a new kind; a double it cut in half leaves ints behind.
    void SetKind(int32_t slot, WordKind kind)
    {
        WordKind old = model_[slot].kind;
        // Without this, Pop would take two words for the half that is left. An int written to slot
        // 41 of a double at 40 and 41 turns slot 40 into an Int with its bits unchanged.
        if (old == WordKind::DoubleLow && slot + 1 < kModelSlots && model_[slot + 1].kind == WordKind::DoubleHigh)
            model_[slot + 1].kind = WordKind::Int;
        if (old == WordKind::DoubleHigh && slot > 0 && model_[slot - 1].kind == WordKind::DoubleLow)
            model_[slot - 1].kind = WordKind::Int;
        model_[slot].kind = kind;
    }
    void SetWord(int32_t slot, const ModelWord& word)
    {
        // SetKind must come first, since it looks at the old kind, which the assignment below
        // overwrites.
        SetKind(slot, word.kind);
        model_[slot] = word;
    }
    void SetDouble(int32_t slot, uint32_t low, uint32_t high)
    {
        // The low word goes first. If an old double lies at the same slot, writing its low word
        // marks slot + 1 as Int, and the second call then marks it DoubleHigh; the other way round
        // it would stay Int.
        SetWord(slot, {low, WordKind::DoubleLow, 0});
        SetWord(slot + 1, {high, WordKind::DoubleHigh, 0});
    }
    void Observe(const X86Operand& reg, int32_t slot, bool wide)
    {
        // A wide read needs two cells, so observing stops while two are still free.
        if (checks_.size() + 2 > size_t(kModelChecks))
            return;
        // The next cell has the same index as the next entry of checks_, which is how the stored
        // word finds its expected value later.
        uint32_t* cell = memory_.Checks() + checks_.size();
        if (!reg.IsSseRegister())
            jit_.Mov(Absolute(cell, X86Size::Dword), reg);
        else if (wide)
            jit_.Movq(Absolute(cell, X86Size::Qword), reg);
        else
            jit_.Movd(Absolute(cell, X86Size::Dword), reg);
        for (int32_t i = 0; i < (wide ? 2 : 1); ++i) {
            // The expected value is taken now, as the model stands at this place in the sequence;
            // the emitted store does the same when the code runs.
            checks_.push_back(model_[slot + i].value);
            // The last log line names the read, so Note has to be called before Observe.
            checkNames_.push_back(log_.back());
        }
    }
    void Note(const std::string& text) { log_.push_back(text + " (top " + std::to_string(top_) + ")"); }

    bool Step()
    {
        switch (Below(14)) {
        case 0: return PushConstant();
        case 1: return Pop();
        case 2: return AliasPush();
        case 3:
        case 4: return Load();
        case 5:
        case 6: return Write();
        case 7: return Rename();
        case 8: return PendingAddress();
        case 9: return PointerUse();
        case 10: return FlushOrInstruction();
        case 11: return Scratch();
        case 12: return WriteBack();
        default: return Chance(50) ? PushConstant() : Pop();
        }
    }

    bool PushConstant()
    {
        // A push takes at most two slots, so the stack never goes below slot 4.
        if (top_ < 6)
            return false;
        int32_t kind = Below(3);
        if (kind == 2) {
            jit_.PushSlots(2);
            top_ -= 2;
            // The draw stops one short of the last constant because a double also reads the word
            // after c.
            int32_t c = Below(kModelConstants - 1);
            Note("push double constant " + std::to_string(c));
            // kDirty without kLoad fits a value that is replaced whole. The Movq below copies raw
            // bits, so random words that form a NaN arrive unchanged.
            X86Operand x = jit_.SlotRegister(Position(top_), RC::Sse, VmJitX86::kDirty | VmJitX86::kWide);
            jit_.Movq(x, Absolute(memory_.Constants() + c, X86Size::Qword));
            SetDouble(top_, memory_.Constants()[c], memory_.Constants()[c + 1]);
            return true;
        }
        jit_.PushSlots(1);
        --top_;
        if (kind == 1) {
            int32_t c = Below(kModelConstants);
            Note("push float constant " + std::to_string(c));
            X86Operand x = jit_.SlotRegister(Position(top_), RC::Sse, VmJitX86::kDirty);
            jit_.Movd(x, Absolute(memory_.Constants() + c, X86Size::Dword));
            SetWord(top_, {memory_.Constants()[c], WordKind::Float, 0});
            return true;
        }
        // Zero is drawn on purpose, as a random word would hardly ever be zero, and it takes the
        // Xor path below.
        uint32_t value = Chance(20) ? 0 : Random();
        Note("push int " + std::to_string(value));
        X86Operand r = jit_.SlotRegister(Position(top_), RC::General, VmJitX86::kDirty);
        if (value == 0)
            jit_.Xor(r, r);
        else
            jit_.Mov(r, X86Immediate(value));
        SetWord(top_, {value, WordKind::Int, 0});
        return true;
    }

    bool Pop()
    {
        if (top_ >= kModelFrame)
            return false;
        int32_t width = model_[top_].kind == WordKind::DoubleLow ? 2 : 1;
        // A double can straddle the frame border, for example after a double write to slot 47;
        // popping it would move top_ to 49, so it is refused.
        if (top_ + width > kModelFrame)
            return false;
        Note("pop " + std::to_string(width));
        jit_.PopSlots(width);
        top_ += width;
        return true;
    }

    bool AliasPush()
    {
        if (top_ < 6)
            return false;
        int32_t source = LiveSlot();
        // Now and then two unrelated words are copied as if they were a double, which makes the
        // cache join separate slots into one wide register.
        bool pair = source + 1 < kModelSlots && (model_[source].kind == WordKind::DoubleLow || Chance(15));
        if (pair) {
            jit_.PushSlots(2);
            top_ -= 2;
            Note("alias push of the pair at " + std::to_string(source));
            // No move is emitted here: the new top gets its value from the recorded alias alone,
            // and must keep it even if the source is written later.
            jit_.RecordAlias(Position(source), RC::Sse, VmJitX86::kWide);
            SetDouble(top_, model_[source].value, model_[source + 1].value);
            return true;
        }
        bool floatLike = model_[source].kind == WordKind::Float;
        // The != flips the choice in 20 percent of cases: a float usually goes to Sse and other
        // words to General, but each is sometimes copied through the other class.
        RC registerClass = floatLike != Chance(20) ? RC::Sse : RC::General;
        jit_.PushSlots(1);
        --top_;
        Note("alias push of " + std::to_string(source) + (registerClass == RC::Sse ? " as sse" : " as general"));
        jit_.RecordAlias(Position(source), registerClass, 0);
        ModelWord copy = model_[source];
        // Half a double copied alone has no partner beside it, so it counts as an int.
        if (copy.kind == WordKind::DoubleLow || copy.kind == WordKind::DoubleHigh)
            copy.kind = WordKind::Int;
        SetWord(top_, copy);
        return true;
    }

    bool Load()
    {
        int32_t slot = LiveSlot();
        int32_t mode = Below(3);
        // Slot 63 has no word after it, so a wide load there falls back to a single one.
        bool wide = mode == 2 && slot + 1 < kModelSlots;
        RC registerClass = mode == 0 ? RC::General : RC::Sse;
        Note("load " + std::to_string(slot) + (wide ? " wide" : registerClass == RC::Sse ? " as sse" : " as general"));
        X86Operand reg =
            jit_.SlotRegister(Position(slot), registerClass, VmJitX86::kLoad | (wide ? VmJitX86::kWide : 0));
        Observe(reg, slot, wide);
        return true;
    }

    bool Write()
    {
        int32_t slot = LiveSlot();
        bool rmw = Chance(50);
        // A read-modify-write needs the old value in the register, hence kLoad; a plain write
        // leaves it out.
        uint32_t load = rmw ? VmJitX86::kLoad : 0;
        int32_t kind = Below(3);
        if (kind == 2 && slot + 1 < kModelSlots) {
            Note("write double " + std::to_string(slot) + (rmw ? " by xor" : ""));
            X86Operand x = jit_.SlotRegister(Position(slot), RC::Sse, VmJitX86::kDirty | VmJitX86::kWide | load);
            if (rmw) {
                jit_.Xorps(x, Absolute(memory_.Mask(), X86Size::Sse));
                // Xorps changes all 128 bits of the register, but the slots receive just the low
                // 64, so two mask words matter here and one for a float.
                SetDouble(slot, model_[slot].value ^ memory_.Mask()[0], model_[slot + 1].value ^ memory_.Mask()[1]);
            } else {
                int32_t c = Below(kModelConstants - 1);
                jit_.Movq(x, Absolute(memory_.Constants() + c, X86Size::Qword));
                SetDouble(slot, memory_.Constants()[c], memory_.Constants()[c + 1]);
            }
            return true;
        }
        if (kind == 1) {
            Note("write float " + std::to_string(slot) + (rmw ? " by xor" : ""));
            X86Operand x = jit_.SlotRegister(Position(slot), RC::Sse, VmJitX86::kDirty | load);
            if (rmw) {
                jit_.Xorps(x, Absolute(memory_.Mask(), X86Size::Sse));
                SetWord(slot, {model_[slot].value ^ memory_.Mask()[0], WordKind::Float, 0});
            } else {
                int32_t c = Below(kModelConstants);
                jit_.Movd(x, Absolute(memory_.Constants() + c, X86Size::Dword));
                SetWord(slot, {memory_.Constants()[c], WordKind::Float, 0});
            }
            return true;
        }
        // Steps of 1 and -1 are drawn on purpose, since random words would almost never give them.
        int64_t step = Chance(30) ? (Chance(50) ? 1 : -1) : int64_t(int32_t(Random()));
        uint32_t value = Random();
        Note("write int " + std::to_string(slot) + (rmw ? " by add " + std::to_string(step) : ""));
        X86Operand r = jit_.SlotRegister(Position(slot), RC::General, VmJitX86::kDirty | load);
        if (rmw) {
            jit_.Add(r, X86Immediate(step));
            // Unsigned addition wraps just like the 32-bit add in the code: 0xFFFFFFFF plus 1 is 0
            // in both.
            SetWord(slot, {model_[slot].value + uint32_t(step), WordKind::Int, 0});
        } else {
            jit_.Mov(r, X86Immediate(value));
            SetWord(slot, {value, WordKind::Int, 0});
        }
        return true;
    }

    // The value on top is stored into a deeper slot and popped: a rename, or
    // the move the translator emits when the rename is refused.
    bool Rename()
    {
        if (top_ >= kModelFrame)
            return false;
        bool wide = model_[top_].kind == WordKind::DoubleLow;
        int32_t width = wide ? 2 : 1;
        if (top_ + width > kModelFrame || top_ + width > kModelSlots - width)
            return false;
        // The destination lies above the popped value and never overlaps it. With top_ at 46 and a
        // double, the range is 48 to 62.
        int32_t destination = top_ + width + Below(kModelSlots - width - (top_ + width) + 1);
        RC registerClass = wide || model_[top_].kind == WordKind::Float ? RC::Sse : RC::General;
        uint32_t options = wide ? VmJitX86::kWide : 0;
        Note("store top into " + std::to_string(destination));
        if (!jit_.Rename(Position(top_), Position(destination), registerClass, options)) {
            RegisterFile& file = registerClass == RC::Sse ? jit_.xmmFile : jit_.gprFile;
            X86Operand src = jit_.SlotRegister(Position(top_), registerClass, VmJitX86::kLoad | options);
            // The lock keeps the source register from being handed out again as the destination
            // before the move has read it.
            file.lockMask |= 1u << (src.base & 15);
            X86Operand dst = jit_.SlotRegister(Position(destination), registerClass, VmJitX86::kDirty | options);
            file.lockMask = 0;
            if (registerClass == RC::General)
                jit_.Mov(dst, src);
            else if (wide)
                jit_.Movsd(dst, src);
            else
                jit_.Movss(dst, src);
        }
        // Whole words are copied, so a stored pointer keeps its kind and target in the new slot.
        ModelWord low = model_[top_];
        ModelWord high = model_[top_ + 1];
        jit_.PopSlots(width);
        top_ += width;
        if (wide) {
            SetDouble(destination, low.value, high.value);
        } else {
            SetWord(destination, low);
        }
        return true;
    }

    bool PendingAddress()
    {
        if (top_ < 6)
            return false;
        switch (Below(5)) {
        case 0: {
            int32_t slot = LiveSlot();
            Note("push address of slot " + std::to_string(slot));
            // An address leads to memory, so a value that so far exists in a register has to be
            // written out first.
            jit_.WriteBackSlot(Position(slot));
            jit_.PushSlots(1);
            --top_;
            jit_.SetPendingAddress(X86Address(Edi, 4 * int64_t(Position(slot))));
            SetWord(top_, {uint32_t(ModelMemory::Address(memory_.Slots() + slot)), WordKind::Pointer, slot});
            return true;
        }
        case 1: {
            int32_t cell = Below(kModelCells);
            Note("push address of cell " + std::to_string(cell));
            jit_.PushSlots(1);
            --top_;
            jit_.SetPendingAddress(X86Address(None, ModelMemory::Address(memory_.Cells() + cell)));
            // No emitted code writes to the cells, which lets PointerUse take the expected value
            // straight from memory while emitting.
            SetWord(top_, {uint32_t(ModelMemory::Address(memory_.Cells() + cell)), WordKind::Pointer, -1 - cell});
            return true;
        }
        case 2: {
            int32_t slot = LiveSlot();
            Note("push slot " + std::to_string(slot) + " + 4 as an address");
            X86Operand r = jit_.SlotRegister(Position(slot), RC::General, VmJitX86::kLoad);
            uint32_t value = model_[slot].value + 4;
            jit_.PushSlots(1);
            --top_;
            jit_.SetPendingAddress(X86Address(r.base, 4));
            // The sum is marked Int even when the slot held a pointer, so PointerUse never follows
            // it.
            SetWord(top_, {value, WordKind::Int, 0});
            return true;
        }
        case 3: {
            int32_t a = LiveSlot(), b = LiveSlot();
            Note("push slot " + std::to_string(a) + " + 4 * slot " + std::to_string(b) + " + 8 as an address");
            X86Operand ra = jit_.SlotRegister(Position(a), RC::General, VmJitX86::kLoad);
            // Loading b may need a register; the lock stops it from taking the one that holds a.
            jit_.LockAddress(ra);
            X86Operand rb = jit_.SlotRegister(Position(b), RC::General, VmJitX86::kLoad);
            jit_.UnlockAddress();
            // Wraps modulo 2^32, as a 32-bit address computation does, so any random words can
            // serve as base and index.
            uint32_t value = model_[a].value + 4 * model_[b].value + 8;
            jit_.PushSlots(1);
            --top_;
            jit_.SetPendingAddress(X86Address(ra.base, rb.base, 4, 8));
            SetWord(top_, {value, WordKind::Int, 0});
            return true;
        }
        default: {
            // A copy of a slot that is at once its pointer operand.
            int32_t slot = LiveSlot();
            Note("push pointer copy of " + std::to_string(slot));
            X86Operand r = jit_.SlotRegister(Position(slot), RC::General, VmJitX86::kLoad);
            ModelWord copy = model_[slot];
            if (copy.kind != WordKind::Pointer)
                copy.kind = WordKind::Int;
            jit_.PushSlots(1);
            --top_;
            // The new top is described twice, as an alias of the slot and as the address r + 0,
            // and both must yield the same value.
            jit_.RecordAlias(Position(slot), RC::General, 0);
            jit_.SetPendingAddress(X86Address(r.base, 0));
            SetWord(top_, copy);
            return true;
        }
        }
    }

    // The top, a pointer, is replaced by the word it points to.
    bool PointerUse()
    {
        const ModelWord& pointer = model_[top_];
        // A pointer to a popped slot, or to the top that is about to be replaced, is refused. With
        // top_ at 47, targets up to 47 are out and 48 is allowed.
        if (pointer.kind != WordKind::Pointer || (pointer.target >= 0 && pointer.target <= top_))
            return false;
        Note("load through the top");
        uint32_t value;
        if (pointer.target >= 0) {
            // The target may have been written since its address was taken, so its newest value
            // must reach memory before the load.
            jit_.WriteBackSlot(Position(pointer.target));
            value = model_[pointer.target].value;
        } else {
            value = memory_.Cells()[-1 - pointer.target];
        }
        X86Operand address = jit_.PointerOperand(Position(top_), X86Size::Dword);
        // The address may rest on a register that the new value of the top could claim; the lock
        // holds it until the load has used it.
        jit_.LockAddress(address);
        X86Operand r = jit_.SlotRegister(Position(top_), RC::General, VmJitX86::kDirty);
        jit_.UnlockAddress();
        jit_.Mov(r, address);
        SetWord(top_, {value, WordKind::Int, 0});
        return true;
    }

    bool FlushOrInstruction()
    {
        int32_t kind = Below(3);
        // Switched off so that the next instruction counts as ordinary code and not as part of a
        // cache sequence.
        jit_.emitting = false;
        jit_.preserveFlags = Chance(30);
        if (kind == 2) {
            Note("an instruction outside the cache's sequences");
            // The move changes no value itself; what matters is that emitting it must settle the
            // stack just as Flush does.
            jit_.Mov(X86Register(Ebp), X86Register(Ebp));
        } else {
            Note(kind == 1 ? "flush, keep" : "flush");
            jit_.Flush(kind == 1);
        }
        jit_.preserveFlags = false;
        jit_.emitting = true;
        // Positions count from the new EDI after this: slot 48 goes from 0 to 3 if top_ was 45.
        edi_ = top_;
        return true;
    }

    bool Scratch()
    {
        bool sse = Chance(50);
        Note(sse ? "scratch sse" : "scratch general");
        X86Operand reg = jit_.ScratchRegister(sse ? RC::Sse : RC::General);
        if (sse)
            jit_.Pxor(reg, reg);
        else
            jit_.Mov(reg, X86Immediate(0xDEADBEEF));
        // The register now holds zero or a marker, so a slot value wrongly believed to be still in
        // it would show up in the comparison. The model stays as it is.
        jit_.ReleaseScratch(reg);
        return true;
    }

    bool WriteBack()
    {
        int32_t slot = LiveSlot();
        bool from = Chance(30);
        Note((from ? "write back from " : "write back ") + std::to_string(slot));
        // Writing back moves values to memory but must not change them, so the model is left
        // alone.
        if (from)
            jit_.WriteBackFrom(Position(slot));
        else
            jit_.WriteBackSlot(Position(slot));
        return true;
    }

    // The mt19937 sequence is fixed by its seed, so a seed from a failure message draws the same
    // operations again.
    std::mt19937 rng_;
    const ModelMemory& memory_;
    VmJitX86 jit_;
    ModelWord model_[kModelSlots];
    int32_t top_ = kModelFrame;
    // Changes in FlushOrInstruction and nowhere else; pushes and pops move top_ alone.
    int32_t edi_ = kModelFrame;
    std::vector<uint32_t> checks_;
    std::vector<std::string> checkNames_;
    std::vector<std::string> log_;
};

std::string JoinedLog(const std::vector<std::string>& log)
{
    std::string text;
    for (const std::string& line : log)
        text += "  " + line + "\n";
    return text;
}

TEST(JitRegisterCacheModel, TenThousandSequencesAgreeWithTheArrayModel)
{
    VmHighMemory high(65536);
    ModelMemory memory(high);
    JitCodeRunner runner;
    for (uint32_t seed = 1; seed <= 10000; ++seed) {
        // Memory and runner are shared by all seeds, so each run must be finished before the next
        // one refills the memory.
        CacheModelRun run(seed, memory);
        std::string fault;
        // Fifty steps make at most 100 observations, well within the 256 cells. Code that broke an
        // invariant is not run.
        if (!run.Emit(50, fault))
            FAIL() << "seed " << seed << ": " << fault << " after\n" << JoinedLog(run.Log());
        fault = run.RunAndCompare(runner);
        if (!fault.empty())
            FAIL() << "seed " << seed << ": " << fault << " after\n" << JoinedLog(run.Log());
    }
}

}  // namespace JitRegisterCacheModelTests
