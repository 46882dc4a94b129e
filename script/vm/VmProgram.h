#pragma once
// VmProgram: what a run needs of a compiled program, as plain pointers into
// the compiler's program tables. The engine fills one from its
// ScriptCompiler after the build (the code, pools and global data do not
// move after it) and again whenever natives are registered later, since the
// function table may then move; tests fill one from hand-assembled words.
// The record owns nothing.
//
// info names the code (functions, lines, locals, classes) for the error
// report, the listing and the engine's queries; a program without it runs
// the same and reports bare messages.
#include <cstdint>

#include "core/containers/Array.h"
#include "script/vm/VmNative.h"

class String;
class NativeRegistry;
class ScriptCompiler;
class VmProgramInfo;

struct VmProgram {
    uint32_t* code = nullptr;                    // the code words; word 0 halt, word 1 ret 0
    int32_t codeCount = 0;
    const uint8_t* opcodeCopy = nullptr;         // opcode byte of every word (debug modes only, else null)
    const int32_t* intConstants = nullptr;       // pushc_iconst, lpush32_ciconst, range_ciconst
    const float* floatConstants = nullptr;       // pushc_fconst
    const double* doubleConstants = nullptr;     // pushc_dconst
    uint8_t* globalData = nullptr;               // base of the global data block (16-byte aligned)
    const NativeFunction* functions = nullptr;   // builtins 0-127, then the natives
    const String* functionNames = nullptr;       // of each function-table entry, or null
    int32_t functionCount = 0;
    const String* stringConstants = nullptr;     // the string pool; also names the profiled functions
    int32_t stringConstantCount = 0;
    // Offsets of the String globals that the tables release when destroyed;
    // emptied before $$global_ctor runs, which takes them over.
    Array<int32_t>* stringGlobals = nullptr;
    const VmProgramInfo* info = nullptr;
    int32_t globalCtor = -1;                     // first word of $$global_ctor, -1 when absent
    int32_t globalDtor = -1;                     // first word of $$global_dtor, -1 when absent
    NativeRegistry* tables = nullptr;            // handed to natives and builtins through VmStack::tables
    ScriptCompiler* compiler = nullptr;          // handed to them through VmStack::compiler

    bool IsCodeAddress(uint32_t address) const;  // inside the code words (unsigned comparison)
    uint32_t* WordAt(int32_t index) const { return code + index; }
    int32_t IndexOf(const uint32_t* word) const { return int32_t(word - code); }
};

inline bool VmProgram::IsCodeAddress(uint32_t address) const
{
    uint32_t begin = uint32_t(reinterpret_cast<uintptr_t>(code));
    return address - begin < uint32_t(codeCount) * 4u;
}
