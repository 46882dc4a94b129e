#pragma once
// VmJit: what the script engine and its contexts need of a JIT that turns a
// built program into machine code (script/vm/jit/VmJitX86.h is the one for
// x86). Code addresses handed out by it are machine addresses: function
// values, vtable entries and delegates of a translated program all hold them.
#include <cstdint>

class ScriptCompiler;
class VmRunner;

class VmJit {
public:
    virtual ~VmJit() = default;

    // The machine address of a code word; 0 for an index outside the code
    // or a word that was not translated (jump tables).
    virtual uint32_t CodeAddress(int32_t wordIndex) const = 0;
    // The code buffer; false while it is empty.
    virtual bool GetCode(const uint8_t*& base, int32_t& length) const = 0;
    // Translates the whole program; false (logged) when the code cannot be
    // placed in executable memory. Invalidates every address handed out
    // before.
    virtual bool Compile(ScriptCompiler& compiler) = 0;
    // Run results as the interpreter gives them (script/vm/VmRunner.h): 0 at
    // the normal end, 8 after a VM error report, 0 at halt, 9 at break. The
    // caller has pushed the arguments; no return address goes on the VM
    // stack.
    virtual int32_t CallFunction(VmRunner& runner, int32_t wordIndex) = 0;
    virtual int32_t CallAddress(VmRunner& runner, uint32_t address) = 0;
    // The word index of the function whose translated entry is at address, or -1.
    virtual int32_t FindFunction(uint32_t address) const = 0;
};
