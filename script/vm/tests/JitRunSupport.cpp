/*
 * Runs the hand-assembled words of a VmTestMachine as translated x86 code. JitUnsupportedReason
 * scans the code and the given slot values for what the translator treats differently;
 * JitRunMachine does not ask it, so that is up to the caller. JitRunMachine rebuilds in a local
 * ScriptCompiler what a translation starts from: code words, sorted jump targets, switch table
 * ranges, constants, functions and global storage. It then translates, copies the global data in,
 * lends the tables to the program for the length of the call and copies the global data back.
 */
#include "script/vm/tests/JitRunSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "script/compiler/ScriptCompiler.h"
#include "script/vm/jit/VmJitX86.h"

namespace {

bool JitIsBranchWord(VmOp op) { return VmOpcodeInfoOf(op).kind == VmOperandKind::Branch; }

}  // namespace

std::string JitUnsupportedReason(const VmTestMachine& machine, const std::vector<VmSlotValue>& values)
{
    VmTestMachine& m = const_cast<VmTestMachine&>(machine);
    const VmProgram& program = m.Program();
    for (int32_t i = 2; i < program.codeCount; ++i) {
        const VmOp op = VmOpOf(program.code[i]);
        if (op == VmOp::call || op == VmOp::fcall || op == VmOp::fcall_dg || op == VmOp::vcall || op == VmOp::ret)
            return "a script-to-script call or return";
        if (op == VmOp::push_func)
            return "a code address in a slot";
        // A switch with n cases is followed by n + 1 table words, which must not be read as
        // opcodes: with 3 cases at word 10 the table is words 11 to 14 and the scan goes on at 15.
        if (op == VmOp::switch_)
            i += int32_t(VmUnsignedOperand(program.code[i])) + 1;
    }
    for (const VmSlotValue& value : values)
        if (value.kind == VmSlotValue::Kind::CodeAddress || value.kind == VmSlotValue::Kind::GlobalAddress)
            return "an address in a slot";
    return "";
}

int32_t JitRunMachine(VmTestMachine& machine, int32_t index,
                      const std::function<void(const VmJitX86& jit)>& afterTranslation)
{
    machine.RefreshTables();
    VmProgram& program = machine.Program();
    ScriptCompiler compiler(true);
    NativeRegistry& tables = compiler.tables;
    compiler.code.Clear();   // the compiler starts with its own two words
    compiler.jumpTargets.Clear();
    std::vector<int32_t> labels;
    for (int32_t i = 0; i < program.codeCount; ++i) {
        const uint32_t word = program.code[i];
        compiler.code.Add(word);
        const VmOp op = VmOpOf(word);
        // A branch operand counts from the word after the branch: -3 at word 5 names word 3.
        if (JitIsBranchWord(op))
            labels.push_back(i + 1 + VmSignedOperand(word));
        if (op == VmOp::switch_) {
            const int32_t cases = int32_t(VmUnsignedOperand(word));
            for (int32_t k = 0; k <= cases && i + 1 + k < program.codeCount; ++k) {
                labels.push_back(i + 1 + int32_t(program.code[i + 1 + k]));
                compiler.code.Add(program.code[i + 1 + k]);
            }
            compiler.switchTables.Add(i + 1);
            compiler.switchTables.Add(i + 2 + cases);
            i += cases + 1;
        }
    }
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    for (int32_t label : labels)
        compiler.jumpTargets.Add(label);
    compiler.functionAt.FindOrAdd(index).Value() = 0;
    for (int32_t value : machine.intConstants)
        tables.intPool.Add(value);
    for (size_t i = 0; i < machine.floatConstants.size(); ++i) {
        tables.floatPool.Add(machine.floatConstants[i]);
        // The pool keeps duplicates so that positions match the machine's, while the index names
        // the first one: for 1.5, 2, 1.5 the pool has three entries and 1.5 maps to 0.
        if (!tables.floatIndex.Contains(machine.floatConstants[i]))
            tables.floatIndex.FindOrAdd(machine.floatConstants[i]).Value() = int32_t(i);
    }
    for (size_t i = 0; i < machine.doubleConstants.size(); ++i) {
        tables.doublePool.Add(machine.doubleConstants[i]);
        if (!tables.doubleIndex.Contains(machine.doubleConstants[i]))
            tables.doubleIndex.FindOrAdd(machine.doubleConstants[i]).Value() = int32_t(i);
    }
    for (NativeFunction function : machine.functions)
        tables.functions.Add(function);
    const QualType word(compiler.BuiltinType(DataType::KindUInt));
    for (size_t i = 0; i < VmTestMachine::kGlobalBytes / 4; ++i)
        tables.AllocGlobal(word);

    VmJitX86 jit;
    if (!jit.Compile(compiler))
        return -1;
    if (afterTranslation)
        afterTranslation(jit);
    // Copied after the hook has run, so what it writes into the machine's global data reaches the
    // code.
    std::memcpy(tables.GlobalBase(), machine.Globals(), VmTestMachine::kGlobalBytes);
    program.tables = &tables;
    program.compiler = &compiler;
    const int32_t result = jit.CallFunction(machine.Runner(), index);
    // Both pointers name locals of this function and would dangle after the return.
    program.tables = nullptr;
    program.compiler = nullptr;
    std::memcpy(machine.Globals(), tables.GlobalBase(), VmTestMachine::kGlobalBytes);
    return result;
}
