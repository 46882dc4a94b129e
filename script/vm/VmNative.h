#pragma once
// The function table's entry types: every native and builtin receives the
// VmStack of the running context as its only argument and works on the
// slots in place (layout and calling convention in script/vm/VmStack.h).
//
// Natives return nothing. Builtins (entries 0 to 127) return an error text
// or null, which only bcall_trap reads. The table holds one pointer type, so
// a builtin is stored cast to NativeFunction (AsNativeEntry) and the
// b-opcodes cast it back (AsBuiltin) before the call: calling a function
// through its own type is the only defined way. bcall, bmcall and bcall_trap
// therefore reach builtins only, ncall and nmcall natives only.
//
// Header-only, so the compiler's program tables can hold these types
// without linking the VM.
class VmStack;

using NativeFunction = void (*)(VmStack* stack);
using VmBuiltinHandler = const char* (*)(VmStack* stack);

// Through the generic function pointer type, the documented way to convert.
using VmAnyFunction = void (*)();

inline NativeFunction AsNativeEntry(VmBuiltinHandler builtin)
{
    return reinterpret_cast<NativeFunction>(reinterpret_cast<VmAnyFunction>(builtin));
}

inline VmBuiltinHandler AsBuiltin(NativeFunction entry)
{
    return reinterpret_cast<VmBuiltinHandler>(reinterpret_cast<VmAnyFunction>(entry));
}
