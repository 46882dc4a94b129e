#pragma once
// The 128 builtin operations: entries 0 to 127 of every program's function
// table, reached with bcall, bmcall and bcall_trap (numbers and names in
// script/vm/VmBuiltinIds.h). Each receives the running VmStack, pops its own
// operands (constant operands were pushed just before the call) and pushes
// its results; stack conventions in script/vm/VmStack.h. A 64-bit value is
// two slots, low word nearer the top; a String slot owns one reference.
//
//   VmBuiltinStrings.cpp   string slots, loads, stores, concatenation,
//                          comparison, conversions to and from text
//   VmBuiltinObjects.cpp   allocation, strong and weak counts, class tests,
//                          delegates, native constructors, profiler, state
//                          resume label, live-object counter
//   VmBuiltinLong.cpp      floating remainder, 64-bit integers, bit scans
//
// Only the four 64-bit divisions return anything: "divide by zero" for a
// zero divisor, with the stack left as it was (bcall_trap turns it into a VM
// error). Null pointers are tolerated where an operation says so; no other
// builtin checks its operands.
//
// Choices for what processors and C++ leave open:
//   *BSF, *BSR, *BSFL, *BSRL of 0      -1 (no bit set)
//   *CONV_FTOL, *CONV_DTOL             truncation; NaN and values outside
//                                      the int64 range give INT64_MIN
//   *CONV_FTOUL, *CONV_DTOUL           truncation of values in
//                                      (-2^63, 2^64): from 2^63 on exactly,
//                                      below as the int64 truncation's bits
//                                      (-3.9 gives 2^64 - 3, as the 32-bit
//                                      conversion wraps); NaN and values
//                                      outside give 0
//   *LDIV, *LMOD of INT64_MIN by -1    INT64_MIN and 0, no fault
//   class test of an object whose      false (no class), never a read
//   script vtable is null              through the null vtable
#include <cstdint>

#include "core/text/Name.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmNative.h"

class NativeRegistry;
class VmStack;

// One row of the builtin table.
struct VmBuiltinEntry {
    int32_t index;
    const char* name;
    VmBuiltinHandler handler;
};

// In index order, ended by {-1, null, null}.
extern const VmBuiltinEntry kVmBuiltins[BuiltinCount + 1];

// Registers every builtin in order; false at the first whose function index
// is not its own number (the registry was not empty), true after the last.
bool RegisterBuiltins(NativeRegistry& registry);

// *NEW and *NEW_DYNAMIC: pops the class Name. Unknown class (or no memory):
// pushes two nulls and answers -1. Otherwise a zero-filled instance from the
// object heap with strong count 0 and weak count 1 is pushed twice, and
// with pushConstructor and a constructor its code address is pushed on top.
// Answers the constructor's first code word, -1 when the class has none:
// callers tell the two layouts apart by this answer, never by the words.
int32_t AllocateScriptObject(VmStack* stack, bool pushConstructor);

// The construct path of engine code: as AllocateScriptObject with the
// constructor pushed, on memory the caller provides (at least the class's
// instance size, suitably aligned) instead of an allocation.
int32_t ConstructScriptObjectInPlace(VmStack* stack, Name className, void* memory);

// The code address of a code word of the stack's program: a machine address
// once the program is translated.
uint32_t* VmCodeWordAddress(const VmStack* stack, int32_t index);
