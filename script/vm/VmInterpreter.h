#pragma once
// The three interpreter loops. Each runs bytecode from a code address on
// the runner's stack and program until the code halts (0), a check fails (8,
// through VmRunner::VmError), a break word is reached (9) or, in
// RunDebugStop only, the stack's stop flag is found set after an instruction
// (10; stopIndex is then the next word to execute). Halt and break record
// their own word index in stopIndex; a failed check leaves it.
//
//                                       RunDebugStop  RunDebug  RunFast
//   stop flag tested after each word        yes          no        no
//   null-pointer checks                     yes          yes       no
//   pc written by ncall                     yes          yes       no
//   nativeDepth raised around natives       yes          yes       no
//   index, division, chkstk, function-
//   reference and bcall_trap checks         yes          yes       yes
//   word below sp kept across natives       yes          yes       yes
#include <cstdint>

class VmRunner;

class VmInterpreter {
public:
    static int32_t RunDebugStop(VmRunner& runner, uint32_t* start);
    static int32_t RunDebug(VmRunner& runner, uint32_t* start);
    static int32_t RunFast(VmRunner& runner, uint32_t* start);
};
