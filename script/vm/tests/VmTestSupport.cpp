/*
 * Assembles small VM programs, lays them out in high memory and runs them on each interpreter loop
 * and, where possible, on the JIT. VmAssembler collects words and label fixups, and Finish turns
 * them into final code. VmTestMachine copies that code into one mapping, followed by global data
 * and the stack, and points the runner at it. VmExpectRowOnEveryLoop joins these steps for a table
 * row: it builds a new machine per runner, pushes the starting slots, runs from word 2 and
 * compares the whole stack.
 */
#include "script/vm/tests/VmTestSupport.h"

#include "script/vm/tests/JitRunSupport.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/system/Core.h"
#include "core/text/String.h"

namespace {

// Names in listings, the log of VM errors, the engine's type pools.
class VmTestCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Core::Init(nullptr); }
    void TearDown() override { Core::Shutdown(); }
};

// Registered during static initialization, so Core is up before the first test runs. GoogleTest
// takes ownership of the environment object.
const ::testing::Environment* const kVmTestCoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new VmTestCoreEnvironment);

}  // namespace

VmHighMemory::VmHighMemory(size_t bytes)
{
    // Below 0xC0000000: AddressSanitizer keeps no shadow for the top quarter of
    // an i386 process that a 32-bit or emulated kernel reports as its own.
    constexpr uintptr_t kLowest = 0x80000000u, kEnd = 0xC0000000u;
    // Rounds up to whole 64 KiB units, for example 20544 to 65536. The destructor unmaps with this
    // same size.
    size_ = (bytes + 0xffff) & ~size_t(0xffff);
    for (uintptr_t hint : {0xB0000000u, 0xA0000000u, 0x90000000u, 0x80000000u}) {
        // Without MAP_FIXED the address is just a hint: the kernel may put the mapping elsewhere,
        // so its real position has to be examined.
        void* p = mmap(reinterpret_cast<void*>(hint), size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(p);
        if (start >= kLowest && size_ <= kEnd - start) {
            data_ = static_cast<uint8_t*>(p);
            return;
        }
        munmap(p, size_);
    }
    throw std::runtime_error("no free mapping between 2 and 3 GiB");
}

VmHighMemory::~VmHighMemory() { munmap(data_, size_); }

// Word 0 serves as the return address of outermost calls: their ret lands on the halt and ends the
// run. Code added by a test therefore starts at word 2.
VmAssembler::VmAssembler()
{
    Op(VmOp::halt);
    Op(VmOp::ret, 0);
}

VmAssembler::Label VmAssembler::NewLabel()
{
    labels_.push_back(-1);
    return Label(labels_.size() - 1);
}

void VmAssembler::Bind(Label label) { labels_[size_t(label)] = Here(); }

void VmAssembler::Branch(VmOp op, Label target)
{
    // The operand stays 0 until Finish, because a forward label has no position yet.
    fixups_.push_back({Here(), Here() + 1, target, false});
    Op(op, 0);
}

void VmAssembler::Switch(Label fallback, const std::vector<Label>& cases)
{
    Op(VmOp::switch_, int32_t(cases.size()));
    int32_t table = Here();
    // Entry 0 of the table is the fallback and case k is entry k + 1. With the switch at word 10
    // and two cases, the table fills words 11 to 13; a fallback bound at word 14 gets 14 - 11 = 3.
    fixups_.push_back({Here(), table, fallback, true});
    Word(0);
    for (Label c : cases) {
        fixups_.push_back({Here(), table, c, true});
        Word(0);
    }
}

void VmAssembler::Function(const std::string& name) { functions_[name] = Here(); }

std::vector<uint32_t> VmAssembler::Finish() const
{
    // Patches a copy, so the same assembler can be finished again or extended afterwards.
    std::vector<uint32_t> words = words_;
    for (const Fixup& f : fixups_) {
        int32_t target = labels_[size_t(f.target)];
        if (target < 0)
            throw std::logic_error("unbound label");
        uint32_t& word = words[size_t(f.position)];
        uint32_t distance = uint32_t(target - f.base);
        // A branch keeps its opcode in the low byte and takes the distance in the upper 24 bits:
        // -2 becomes 0xFFFFFE00 before the opcode is merged in. A table entry has no opcode and
        // takes all 32 bits.
        word = f.wholeWord ? distance : (word & 0xff) | (distance << 8);
    }
    return words;
}

namespace {

size_t VmTestAlign16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

// The runner and the error lambda keep pointers into this object, so it has to stay where it was
// built. The mapping starts zero-filled, which is why globals read 0 until something writes them.
VmTestMachine::VmTestMachine(const VmAssembler& assembler, int32_t stackSlots)
    : memory_(VmTestAlign16(assembler.Here() * 4) + kGlobalBytes + VmTestAlign16(size_t(stackSlots + 3) * 4))
{
    std::vector<uint32_t> words = assembler.Finish();
    uint8_t* base = memory_.Data();
    std::memcpy(base, words.data(), words.size() * 4);
    program_.code = reinterpret_cast<uint32_t*>(base);
    program_.codeCount = int32_t(words.size());
    // Keeps the low byte of each word as it is now, so opcodes patched into the code later do not
    // change the copy.
    for (uint32_t w : words)
        opcodeCopy_.push_back(uint8_t(w));
    program_.opcodeCopy = opcodeCopy_.data();
    program_.globalData = base + VmTestAlign16(words.size() * 4);
    names_ = assembler.Functions();
    for (const auto& [name, start] : names_)
        info_.AddFunction(String(name.c_str()), String(), start);
    program_.info = &info_;
    if (auto ctor = names_.find("$$global_ctor"); ctor != names_.end())
        program_.globalCtor = ctor->second;
    if (auto dtor = names_.find("$$global_dtor"); dtor != names_.end())
        program_.globalDtor = dtor->second;

    auto* stackWords = reinterpret_cast<uint32_t*>(program_.globalData + kGlobalBytes);
    stack_ = std::make_unique<VmStack>(stackWords, stackSlots);
    RefreshTables();
    runner_.SetStack(stack_.get());
    runner_.SetProgram(&program_);
    runner_.errorDelegate.BindLambda([this](const char* text) {
        // Without a newline, find gives npos and the whole text is kept.
        std::string report(text);
        errors.push_back(report.substr(0, report.find('\n')));
    });
}

// A vector may move its elements when it grows or is assigned, which leaves the program's raw
// pointers stale until this runs.
void VmTestMachine::RefreshTables()
{
    program_.intConstants = intConstants.data();
    program_.floatConstants = floatConstants.data();
    program_.doubleConstants = doubleConstants.data();
    program_.functions = functions.data();
    program_.functionCount = int32_t(functions.size());
}

uint32_t VmTestMachine::GlobalWord(uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, Globals() + offset, 4);
    return value;
}

std::vector<uint32_t> VmTestMachine::Slots() const
{
    return std::vector<uint32_t>(stack_->sp, stack_->top);
}

void VmTestMachine::PushSlots(const std::vector<uint32_t>& topFirst)
{
    // Pushes from the last element to the first, since the stack grows down: {1, 2, 3} is pushed
    // as 3, 2, 1 and sp[0] ends as 1. An empty list pushes nothing.
    for (size_t i = topFirst.size(); i-- > 0;)
        stack_->Push(topFirst[i]);
}

int32_t VmTestMachine::RunLoop(int32_t loop, int32_t index)
{
    RefreshTables();
    switch (loop) {
    case kLoopFast:
        return VmInterpreter::RunFast(runner_, Word(index));
    case kLoopDebug:
        return VmInterpreter::RunDebug(runner_, Word(index));
    default:
        return VmInterpreter::RunDebugStop(runner_, Word(index));
    }
}

int32_t VmTestMachine::CallOnLoop(int32_t loop, const std::string& name)
{
    // Stands in for a caller, so the function's own ret reaches the halt at word 0.
    stack_->Push(CodeAddress(0));
    return RunLoop(loop, FunctionIndex(name));
}

const char* VmTestLoopName(int32_t loop)
{
    static const char* const names[] = {"RunFast", "RunDebug", "RunDebugStop"};
    return names[loop];
}

uint32_t VmFloatBits(float value) { return std::bit_cast<uint32_t>(value); }
float VmBitsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// Splits the bit pattern into two slots: 1.0 is 0x3FF0000000000000, so the low half is 0 and the
// high half 0x3FF00000.
VmSlotValue VmDoubleLow(double value) { return VmValue(uint32_t(std::bit_cast<uint64_t>(value))); }
VmSlotValue VmDoubleHigh(double value) { return VmValue(uint32_t(std::bit_cast<uint64_t>(value) >> 32)); }

namespace {

// Turns a row's symbolic value into the word for this machine. Addresses differ between machines,
// so each run resolves its row anew; slot addresses count from the sp passed in.
uint32_t VmTestResolve(VmTestMachine& machine, const VmSlotValue& v, const uint32_t* sp)
{
    switch (v.kind) {
    case VmSlotValue::Kind::Value:
        return v.value;
    case VmSlotValue::Kind::SlotAddress:
        return VmAddress(sp + v.value);
    case VmSlotValue::Kind::CodeAddress:
        return machine.CodeAddress(int32_t(v.value));
    case VmSlotValue::Kind::GlobalAddress:
        return VmAddress(machine.Globals() + v.value);
    }
    return 0;
}

}  // namespace

void VmExpectRowOnEveryLoop(const VmCodeRow& row)
{
    for (int32_t loop : kVmTestLoops) {
        SCOPED_TRACE(row.name + " on " + VmTestLoopName(loop));
        VmAssembler assembler;
        row.code(assembler);
        VmTestMachine machine(assembler);
        if (row.setup)
            row.setup(machine);
        VmStack& stack = machine.Stack();
        // The sp that will hold once all slots are pushed, known beforehand because the stack
        // starts empty. With three slots it is top - 3, and a slot address pushed first already
        // refers to that final position.
        const uint32_t* spBefore = stack.top - row.before.size();
        for (size_t i = row.before.size(); i-- > 0;)
            stack.Push(VmTestResolve(machine, row.before[i], spBefore));

        int32_t result = machine.RunLoop(loop, 2);
        EXPECT_EQ(result, VmResult::Halted);
        EXPECT_TRUE(machine.errors.empty()) << (machine.errors.empty() ? "" : machine.errors[0]);
        std::vector<uint32_t> expected;
        const uint32_t* spAfter = stack.top - row.after.size();
        for (const VmSlotValue& v : row.after)
            expected.push_back(VmTestResolve(machine, v, spAfter));
        // Compares everything up to the top, so a slot too many or too few fails the row as well.
        EXPECT_EQ(machine.Slots(), expected);
    }
    // The JIT as a fourth runner, where the code's frames have its shape.
    SCOPED_TRACE(row.name + " on the JIT");
    VmAssembler assembler;
    row.code(assembler);
    VmTestMachine machine(assembler);
    std::vector<VmSlotValue> values = row.before;
    values.insert(values.end(), row.after.begin(), row.after.end());
    // Both the starting and the expected values take part in the decision. Any reason given skips
    // the JIT for this row without failing it.
    if (!JitUnsupportedReason(machine, values).empty())
        return;
    if (row.setup)
        row.setup(machine);
    VmStack& stack = machine.Stack();
    const uint32_t* spBefore = stack.top - row.before.size();
    for (size_t i = row.before.size(); i-- > 0;)
        stack.Push(VmTestResolve(machine, row.before[i], spBefore));
    EXPECT_EQ(JitRunMachine(machine, 2), VmResult::Halted);
    EXPECT_TRUE(machine.errors.empty()) << (machine.errors.empty() ? "" : machine.errors[0]);
    std::vector<uint32_t> expected;
    const uint32_t* spAfter = stack.top - row.after.size();
    for (const VmSlotValue& v : row.after)
        expected.push_back(VmTestResolve(machine, v, spAfter));
    EXPECT_EQ(machine.Slots(), expected);
}

void VmAppendFourMethods(VmAssembler& a, int32_t start)
{
    // Needs a.Here() to be at most start; otherwise nothing is padded and the methods begin later
    // than the vtable expects.
    while (a.Here() < start)
        a.Op(VmOp::halt);
    for (int32_t k = 0; k < 4; ++k) {
        a.Op(VmOp::push_iconst, k);
        // Swaps k with the return address, so ret consumes the address and k stays as the result.
        a.Op(VmOp::lswapptr);
        a.Op(VmOp::ret, 0);
    }
}

void VmSetThisWithFourMethods(VmTestMachine& m, int32_t start)
{
    uint32_t* object = reinterpret_cast<uint32_t*>(m.Globals());
    // The table sits 32 bytes into global data and the object's second word at byte 4, so a test
    // using this has to keep its own globals off bytes 4 to 7 and 32 to 47.
    uint32_t* vtable = object + 8;
    object[1] = VmAddress(vtable);
    for (int32_t k = 0; k < 4; ++k)
        vtable[k] = m.CodeAddress(start + 3 * k);
    m.Stack().thisObject = object;
}
