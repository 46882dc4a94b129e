#pragma once
// Test support for the VM: memory above 2 GiB, a small assembler with
// labels, and a machine (program view, stack, runner) to run code on.
//
// Code words, global data and stacks are placed above 2 GiB on purpose:
// there a signed comparison of addresses gives the wrong answer, so such a
// fault shows on every machine (natively on Linux i386 the stack already
// lies near 4 GiB; under qemu-i386 everything else lies below 2 GiB).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/text/String.h"
#include "script/vm/VmInterpreter.h"
#include "script/vm/VmOpcodes.h"
#include "script/vm/VmProgram.h"
#include "script/vm/VmProgramInfo.h"
#include "script/vm/VmRunner.h"
#include "script/vm/VmStack.h"

// An anonymous mapping between 0x80000000 and 0xC0000000 (the highest free of a few hints).
class VmHighMemory {
public:
    explicit VmHighMemory(size_t bytes);
    ~VmHighMemory();
    VmHighMemory(const VmHighMemory&) = delete;
    VmHighMemory& operator=(const VmHighMemory&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Words with forward and backward labels. Branch operands count words from
// the word after the branch; switch table entries count from table[0].
class VmAssembler {
public:
    using Label = int32_t;

    VmAssembler();                                   // words 0 and 1: halt, ret 0

    int32_t Here() const { return int32_t(words_.size()); }
    void Word(uint32_t word) { words_.push_back(word); }
    void Op(VmOp op, int32_t operand = 0) { Word(VmWord(op, operand)); }
    void Slots(VmOp op, uint32_t a, uint32_t b, int32_t c = 0) { Word(VmWordSlots(op, a, b, c)); }
    void SlotConst(VmOp op, uint32_t a, int32_t c) { Word(VmWordSlotConst(op, a, c)); }

    Label NewLabel();
    void Bind(Label label);                          // at the current position
    void Branch(VmOp op, Label target);              // any kind-2 opcode: call, br, ibz, push_func ...
    void Switch(Label fallback, const std::vector<Label>& cases);
    void Function(const std::string& name);          // a named entry at the current position

    // Words with every label resolved; the labels must all be bound.
    std::vector<uint32_t> Finish() const;
    const std::map<std::string, int32_t>& Functions() const { return functions_; }
    int32_t LabelPosition(Label label) const { return labels_[size_t(label)]; }

private:
    struct Fixup {
        int32_t position;   // the word to patch
        int32_t base;       // the operand counts from here
        Label target;
        bool wholeWord;     // a switch table entry, not an operand field
    };
    std::vector<uint32_t> words_;
    std::vector<int32_t> labels_;
    std::vector<Fixup> fixups_;
    std::map<std::string, int32_t> functions_;
};

// One program and one stack, both above 2 GiB, with a runner over them.
class VmTestMachine {
public:
    static constexpr int32_t kDefaultSlots = 4096;
    static constexpr size_t kGlobalBytes = 4096;

    explicit VmTestMachine(const VmAssembler& code, int32_t stackSlots = kDefaultSlots);

    VmStack& Stack() { return *stack_; }
    VmRunner& Runner() { return runner_; }
    VmProgram& Program() { return program_; }
    VmProgramInfo& Info() { return info_; }
    uint32_t* Word(int32_t index) { return program_.code + index; }
    uint32_t CodeAddress(int32_t index) { return VmAddress(Word(index)); }
    uint8_t* Globals() { return program_.globalData; }
    uint32_t GlobalWord(uint32_t offset);

    std::vector<int32_t> intConstants;
    std::vector<float> floatConstants;
    std::vector<double> doubleConstants;
    std::vector<NativeFunction> functions;           // the function table; grows as tests add entries
    void RefreshTables();                             // after changing the four vectors above

    // Slots from the top down to top-of-stack (S0 first).
    std::vector<uint32_t> Slots() const;
    void PushSlots(const std::vector<uint32_t>& topFirst);  // pushed so that topFirst[0] ends as S0

    // Runs a loop directly from a word, without a return address.
    int32_t RunLoop(int32_t loop, int32_t index);
    // Pushes the address of word 0, then runs the named function on a loop.
    int32_t CallOnLoop(int32_t loop, const std::string& name);
    int32_t FunctionIndex(const std::string& name) const { return names_.at(name); }
    std::vector<std::string> errors;                  // messages (first lines) the error delegate received
    const uint32_t* ErrorAddress() const { return runner_.errorAddress; }

private:
    VmHighMemory memory_;
    VmProgram program_;
    VmProgramInfo info_;
    std::vector<uint8_t> opcodeCopy_;
    std::map<std::string, int32_t> names_;
    std::unique_ptr<VmStack> stack_;
    VmRunner runner_;
};

// The three loops, for tables run on each.
enum VmTestLoop : int32_t { kLoopFast = 0, kLoopDebug = 1, kLoopDebugStop = 2 };
inline constexpr int32_t kVmTestLoops[] = {kLoopFast, kLoopDebug, kLoopDebugStop};
const char* VmTestLoopName(int32_t loop);

uint32_t VmFloatBits(float value);
float VmBitsFloat(uint32_t bits);

// A slot value in a table row: a plain value, or an address that is only
// known once the machine exists.
struct VmSlotValue {
    enum class Kind { Value, SlotAddress, CodeAddress, GlobalAddress };
    Kind kind = Kind::Value;
    uint32_t value = 0;
};

// One instruction word, for code assembled by hand in the tests.
inline uint32_t W(VmOp op, int32_t operand = 0) { return VmWord(op, operand); }

inline VmSlotValue VmValue(uint32_t value) { return {VmSlotValue::Kind::Value, value}; }
inline VmSlotValue VmInt(int32_t value) { return {VmSlotValue::Kind::Value, uint32_t(value)}; }
inline VmSlotValue VmFloat(float value) { return {VmSlotValue::Kind::Value, VmFloatBits(value)}; }
VmSlotValue VmDoubleLow(double value);
VmSlotValue VmDoubleHigh(double value);
inline VmSlotValue VmSlotAddress(uint32_t slot) { return {VmSlotValue::Kind::SlotAddress, slot}; }  // of sp[slot]
inline VmSlotValue VmCodeAddress(uint32_t index) { return {VmSlotValue::Kind::CodeAddress, index}; }
inline VmSlotValue VmGlobalAddress(uint32_t offset) { return {VmSlotValue::Kind::GlobalAddress, offset}; }

// One case of instruction semantics: the stack before (S0 first), the code
// assembled from word 2 (it ends the run itself, with halt or through word
// 0), and the stack after. Every row must end with result 0.
struct VmCodeRow {
    std::string name;
    std::vector<VmSlotValue> before;
    std::function<void(VmAssembler&)> code;
    std::vector<VmSlotValue> after;
    std::function<void(VmTestMachine&)> setup = {};  // optional: constants, globals, this
};

// Runs the row on RunFast, RunDebug and RunDebugStop, each on a new machine.
void VmExpectRowOnEveryLoop(const VmCodeRow& row);

// Four methods of three words each from word `start` on (halts pad up to it):
// method k pushes k under the return address and returns.
void VmAppendFourMethods(VmAssembler& a, int32_t start);
// this = an object in global data whose script vtable (its second word) lists
// the four methods that start at word `start`.
void VmSetThisWithFourMethods(VmTestMachine& m, int32_t start);
