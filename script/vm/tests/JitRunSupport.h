#pragma once
// Test support: hand-assembled code of a VmTestMachine run as translated
// code, so that tables of instruction cases compare the JIT with the loops.
#include <cstdint>
#include <functional>
#include <string>

#include "script/vm/tests/VmTestSupport.h"

class VmJitX86;

// Why the code cannot run on the JIT as the loops run it, or "" when it can:
// script-to-script calls and returns (frames of another shape) and code
// addresses in slots (machine addresses there) are the loops' alone.
std::string JitUnsupportedReason(const VmTestMachine& machine, const std::vector<VmSlotValue>& values);

// Translates the machine's code (labels and switch tables found by a scan,
// one function from word 2), with its constants, function table and the
// first kGlobalBytes of its global data copied into the compiler's tables,
// then runs it from word index on the machine's stack and runner. Returns
// the run result; the global data the code changed is copied back.
// afterTranslation runs before the code does (machine addresses are known
// then: vtables that translated code calls through).
int32_t JitRunMachine(VmTestMachine& machine, int32_t index,
                      const std::function<void(const VmJitX86& jit)>& afterTranslation = {});
