// Console variables by name, read and written through their text form: a
// new value is written as the text a configuration file would hold and
// handed to the variable's own parser, which checks it and fires the
// variable's change delegate.
#include "engine/objects/GlobalNatives.h"

#include <bit>

#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/lex/NumberParse.h"
#include "core/system/CVar.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace Engine::GlobalNative {

namespace {

CVar* VariableArgument(VmStack* stack)
{
    return CVar::Find(VmSlot::StringAt(stack->At(0)));
}

MemoryStream TextStream(const String& text)
{
    return MemoryStream::FromBuffer(text.CStr(), text.Length());
}

int32_t TextAsInt(const String& text)
{
    MemoryStream stream = TextStream(text);
    return ParseIntFromStream(stream);
}

float TextAsFloat(const String& text)
{
    MemoryStream stream = TextStream(text);
    return ParseFloatFromStream(stream);
}

// A refused value leaves the variable as it was.
void ParseInto(CVar& variable, const String& text)
{
    MemoryStream stream = TextStream(text);
    Lexer lexer(Lexer::ModeCommand);
    lexer.Open(stream, String());
    variable.Parse(lexer);
}

}  // namespace

void GetCVarString(VmStack* stack)
{
    CVar* variable = VariableArgument(stack);
    // An unknown name answers the empty string rather than leaving the
    // result for the script to read unset.
    stack->SetStringAt(1, variable ? variable->ToString(false) : String());
}

void GetCVarInt(VmStack* stack)
{
    *stack->At(1) = 0;
    if (CVar* variable = VariableArgument(stack))
        *stack->At(1) = uint32_t(TextAsInt(variable->ToString(false)));
}

void GetCVarFloat(VmStack* stack)
{
    *stack->At(1) = 0;
    if (CVar* variable = VariableArgument(stack))
        *stack->At(1) = std::bit_cast<uint32_t>(TextAsFloat(variable->ToString(false)));
}

void SetCVarInt(VmStack* stack)
{
    *stack->At(2) = 0;
    CVar* variable = VariableArgument(stack);
    if (!variable)
        return;
    *stack->At(2) = uint32_t(TextAsInt(variable->ToString(false)));
    ParseInto(*variable, String::FromFormat("%d", int32_t(*stack->At(1))));
}

void SetCVarFloat(VmStack* stack)
{
    *stack->At(2) = 0;
    CVar* variable = VariableArgument(stack);
    if (!variable)
        return;
    *stack->At(2) = std::bit_cast<uint32_t>(TextAsFloat(variable->ToString(false)));
    ParseInto(*variable, String::FromFormat("%g", double(std::bit_cast<float>(*stack->At(1)))));
}

void SetCVarString(VmStack* stack)
{
    CVar* variable = VariableArgument(stack);
    if (!variable) {
        stack->SetStringAt(2, String());
        return;
    }
    stack->SetStringAt(2, variable->ToString(false));
    // Escaped and quoted, the value reads as one string literal whatever it
    // holds; joined rather than formatted, so no length cuts the literal short.
    ParseInto(*variable, "\"" + VmSlot::StringAt(stack->At(1)).Escape() + "\"");
}

}  // namespace Engine::GlobalNative
