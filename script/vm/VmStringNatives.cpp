// The string intrinsics: this holds the address of the String variable,
// slot 0 the caller's this, the arguments follow from slot 1 and the result
// after them. A null string address changes nothing and answers -1
// (__str_find, __str_insert), 0 (__strlen, __str_trim, __str_erase),
// false, an empty view or an empty array. The String operations copy a
// shared buffer before writing, so other holders never see a change.
#include <algorithm>

#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace {

String* VmThisString(const VmStack* stack) { return static_cast<String*>(stack->thisObject); }
const String& VmStringArg(const VmStack* stack, int32_t slot) { return VmSlot::StringAt(stack->sp + slot); }
int32_t VmIntArg(const VmStack* stack, int32_t slot) { return int32_t(stack->sp[slot]); }

}  // namespace

namespace VmNativeOp {

void StrLen(VmStack* stack)
{
    const String* text = VmThisString(stack);
    stack->sp[1] = text != nullptr ? uint32_t(text->Length()) : 0;
}

// The prelude declares an int result that result slots do not zero: the
// new byte length is written, as __str_erase does.
void StrTrim(VmStack* stack)
{
    String* text = VmThisString(stack);
    if (text != nullptr)
        text->Trim();
    stack->sp[1] = text != nullptr ? uint32_t(text->Length()) : 0;
}

// A negative start counts as 0.
void StrFind(VmStack* stack)
{
    const String* text = VmThisString(stack);
    stack->sp[3] = text != nullptr ? uint32_t(text->Find(VmStringArg(stack, 1), std::max(VmIntArg(stack, 2), 0)))
                                   : uint32_t(-1);
}

// A position outside the text is clamped to it (a negative one inserts at the front).
void StrInsert(VmStack* stack)
{
    String* text = VmThisString(stack);
    const int32_t position = std::clamp(VmIntArg(stack, 1), 0, text != nullptr ? text->Length() : 0);
    stack->sp[3] = text != nullptr ? uint32_t(text->Insert(VmStringArg(stack, 2), position)) : uint32_t(-1);
}

void StrStartsWith(VmStack* stack)
{
    const String* text = VmThisString(stack);
    stack->sp[2] = text != nullptr && text->StartsWith(VmStringArg(stack, 1)) ? 1 : 0;
}

void StrEndsWith(VmStack* stack)
{
    const String* text = VmThisString(stack);
    stack->sp[2] = text != nullptr && text->EndsWith(VmStringArg(stack, 1)) ? 1 : 0;
}

void StrReplace(VmStack* stack)
{
    String* text = VmThisString(stack);
    const String& what = VmStringArg(stack, 1);
    const bool replaced = text != nullptr && !what.IsEmpty() && text->ReplaceAll(what, VmStringArg(stack, 2)) > 0;
    stack->sp[3] = replaced ? 1 : 0;
}

void StrErase(VmStack* stack)
{
    String* text = VmThisString(stack);
    stack->sp[3] = text != nullptr ? uint32_t(text->Erase(VmIntArg(stack, 1), VmIntArg(stack, 2))) : 0;
}

// A view of the string's own bytes, valid while it keeps that buffer.
void StrSlice(VmStack* stack)
{
    const String* text = VmThisString(stack);
    uint32_t bytes = 0;
    int32_t count = 0;
    if (text != nullptr) {
        const int32_t length = text->Length();
        int32_t to = VmIntArg(stack, 2);
        to = std::clamp(to < 0 ? length : to, 0, length);
        const int32_t from = std::clamp(VmIntArg(stack, 1), 0, length);
        if (to >= from) {
            bytes = VmAddress(text->CStr() + from);
            count = to - from;
        }
    }
    stack->sp[3] = bytes;
    stack->sp[4] = uint32_t(count);
}

// The parts go into the result array (three slots after the arguments) as
// string elements; an empty separator set gives the whole text.
void StrSplit(VmStack* stack)
{
    const String* text = VmThisString(stack);
    auto* result = reinterpret_cast<DynamicArray*>(stack->sp + 3);
    if (text == nullptr || text->IsEmpty() || stack->compiler == nullptr)
        return;
    const String& separators = VmStringArg(stack, 1);
    Array<String> parts;
    if (separators.IsEmpty())
        parts.Add(*text);
    else
        parts = text->Split(separators, (stack->sp[2] & 0xFF) != 0);
    const VmElements elements(stack->compiler->BuiltinType(DataType::KindString), nullptr);
    if (VmArray::Resize(*result, elements, parts.count))
        elements.Copy(result->items, reinterpret_cast<const uint8_t*>(parts.items), parts.count);
}

void StrToUpper(VmStack* stack)
{
    if (String* text = VmThisString(stack))
        text->ToUpper();
}

void StrToLower(VmStack* stack)
{
    if (String* text = VmThisString(stack))
        text->ToLower();
}

}  // namespace VmNativeOp
