#pragma once
// The routines translated code calls (cdecl, with the VmStack first) where
// one instruction will not do: the two conversions to unsigned and the VM
// error report of a failed check. Their addresses are fixed when the code
// is translated.
#include <cstdint>

class VmStack;

namespace VmJitRuntime {

// sp[0]: float -> unsigned int, as VmConvert::FloatToUInt.
void FloatToUInt(VmStack* stack);
// The double at sp[0..1] -> unsigned int in sp[1]; one slot popped.
void DoubleToUInt(VmStack* stack);
// The runner of the innermost entry reports message at the code word
// (VmRunner::VmError); returns its result, 8.
int32_t ReportError(VmStack* stack, const char* message, int32_t wordIndex);

}  // namespace VmJitRuntime
