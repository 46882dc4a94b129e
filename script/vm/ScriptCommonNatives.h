#pragma once
// Natives that every host of the script language registers the same way:
// the game's script module and the converter's plugin host. Static frames:
// the first argument in slot 0, the result right above the arguments.
#include "core/text/String.h"

class VmStack;

namespace ScriptCommonNative {

// The line printf logs: the formatted text without a trailing "\r\n", or
// else without one trailing "\n" or "\r".
String PrintfLine(const String& text);

void Printf(VmStack* stack);               // __format void printf(string fmt, ...): one log line
void MathCos(VmStack* stack);               // float cos(float degrees)
void MathSin(VmStack* stack);               // float sin(float degrees)

}  // namespace ScriptCommonNative
