/*
 * Natives that read their arguments from the VM stack: cosine and sine convert slot 0 from degrees
 * and write slot 1, while printf logs its formatted text less one line ending.
 */
#include "script/vm/ScriptCommonNatives.h"

#include <cmath>

#include "core/system/Log.h"
#include "script/vm/ScriptFormat.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

float RadiansArgument(const VmStack* stack)
{
    return VmSlot::Float(stack->sp[0]) * kDegreesToRadians;
}

}  // namespace

namespace ScriptCommonNative {

String PrintfLine(const String& text)
{
    // Tested before the single characters, or "a\r\n" would lose only its "\n" and keep the "\r".
    if (text.EndsWith("\r\n"))
        return text.Left(text.Length() - 2);
    if (text.EndsWith("\n") || text.EndsWith("\r"))
        return text.Left(text.Length() - 1);
    return text;
}

void Printf(VmStack* stack)
{
    // Passed through "%s" so that a percent sign in the finished text is not read as another
    // format.
    LogLine::Printf("%s", PrintfLine(FormatScriptArgs(stack).text).CStr());
}

void MathCos(VmStack* stack)
{
    // One argument fills slot 0, so the result goes to slot 1; sp stays put.
    stack->sp[1] = VmSlot::FromFloat(float(std::cos(double(RadiansArgument(stack)))));
}

void MathSin(VmStack* stack)
{
    stack->sp[1] = VmSlot::FromFloat(float(std::sin(double(RadiansArgument(stack)))));
}

}  // namespace ScriptCommonNative
