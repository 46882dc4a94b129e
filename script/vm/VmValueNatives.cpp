// Static natives on values: UTF-8 decoding, the hashes of float, double,
// name and string (the script library's hash sets and maps stand on them),
// the bit-pattern conversions, and the call stack as text.
#include <bit>

#include "core/containers/Hash.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "core/text/StringBuilder.h"
#include "core/text/Utf.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmNatives.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace VmNativeOp {

// Slot 0 holds the address of a string_view; the decoder consumes what it
// read, except a byte that cannot start a sequence.
void DecodeUtf8(VmStack* stack)
{
    auto* view = VmPointer<ArrayRef>(stack->sp[0]);
    int32_t codePoint = -1;
    if (view != nullptr && view->count > 0 && view->items != nullptr) {
        const char* cursor = reinterpret_cast<const char*>(view->items);
        codePoint = Utf8::Decode(cursor, cursor + view->count);
        const int32_t consumed = int32_t(cursor - reinterpret_cast<const char*>(view->items));
        view->items += consumed;
        view->count -= consumed;
    }
    stack->sp[1] = uint32_t(codePoint);
}

// Both zeros hash as 0; a NaN hashes its bits.
void FloatHash(VmStack* stack)
{
    const uint32_t bits = stack->sp[0];
    stack->sp[1] = HashInt((bits & 0x7FFFFFFFu) == 0 ? 0 : bits);
}

void DoubleHash(VmStack* stack)
{
    const uint64_t bits = VmSlot::ULong(stack->sp);
    stack->sp[2] = HashInt64((bits & 0x7FFFFFFFFFFFFFFFull) == 0 ? 0 : bits);
}

void NameHash(VmStack* stack) { stack->sp[1] = Name::FromIndex(stack->sp[0]).Hash(); }

void StringHash(VmStack* stack) { stack->sp[1] = VmSlot::StringAt(stack->sp).Hash(); }

void FloatFromBinary(VmStack* stack) { stack->sp[1] = stack->sp[0]; }
void FloatToBinary(VmStack* stack) { stack->sp[1] = stack->sp[0]; }

void DoubleFromBinary(VmStack* stack)
{
    stack->sp[2] = stack->sp[0];
    stack->sp[3] = stack->sp[1];
}

void DoubleToBinary(VmStack* stack) { DoubleFromBinary(stack); }

// The context's call stack, each line followed by a line feed.
void CallStack(VmStack* stack)
{
    StringBuilder text;
    if (stack->context != nullptr)
        for (const String& line : stack->context->GetCallStack()) {
            text.AppendString(line);
            text.Append("\n");
        }
    stack->SetStringAt(0, String(text.GetView()));
}

}  // namespace VmNativeOp
