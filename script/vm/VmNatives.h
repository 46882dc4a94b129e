#pragma once
// The language's own natives: the intrinsic methods of strings and dynamic
// arrays, the hash and bit-pattern functions of the numeric types, UTF-8
// decoding, the reflective methods of the root class object and the call
// stack as text. The prelude declares them; RegisterBuiltinNatives binds
// them right after the 128 builtins, so they take indices 128 to 180 in
// the order of kVmLanguageNatives.
//
// Frames (slot 0 is the top; an argument or result of N bytes takes
// (N+3)/4 slots; a bool result is written as a whole 0 or 1 word):
//   static         first argument in slot 0; results above the arguments
//   string method  this = address of the String variable; slot 0 the
//                  caller's this; arguments from slot 1
//   object method  this = the object; slot 0 the caller's this; arguments
//                  from slot 1
//   array method   this = address of the DynamicArray (or ArrayRef); slot 0
//                  the element type index (__da_slice: the element size);
//                  slot 1 the caller's this; arguments from slot 2
//
// Natives report nothing through the VM: a failure is the documented result
// (-1, false, an empty view or array, an unchanged string).
//
//   VmStringNatives.cpp   __strlen, __str_*
//   VmArrayNatives.cpp    __da_*
//   VmValueNatives.cpp    decode_utf8, hashes, binary conversions, callstack
//   VmObjectNatives.cpp   object::*
#include <cstdint>

#include "script/vm/VmNative.h"

class ScriptCompiler;
class VmStack;

struct VmNativeEntry {
    const char* name;
    NativeFunction function;
};

inline constexpr int32_t kVmLanguageNativeCount = 53;
inline constexpr int32_t kVmFirstLanguageNative = 128;

extern const VmNativeEntry kVmLanguageNatives[kVmLanguageNativeCount];

// Registers the 53 natives in order with the compiler's tables (results
// not checked: with the builtins present they land on 128 to 180).
void RegisterBuiltinNatives(ScriptCompiler& compiler);

namespace VmNativeOp {

void DecodeUtf8(VmStack* stack);
void StrLen(VmStack* stack);
void StrTrim(VmStack* stack);
void StrFind(VmStack* stack);
void StrInsert(VmStack* stack);
void StrStartsWith(VmStack* stack);
void StrEndsWith(VmStack* stack);
void StrReplace(VmStack* stack);
void StrErase(VmStack* stack);
void StrSlice(VmStack* stack);
void StrSplit(VmStack* stack);
void StrToUpper(VmStack* stack);
void StrToLower(VmStack* stack);
void DaResize(VmStack* stack);
void DaReserve(VmStack* stack);
void DaPush(VmStack* stack);
void DaPushUnique(VmStack* stack);
void DaPop(VmStack* stack);
void DaClear(VmStack* stack);
void DaShrink(VmStack* stack);
void DaReset(VmStack* stack);
void DaInsert(VmStack* stack);
void DaErase(VmStack* stack);
void DaEraseUnordered(VmStack* stack);
void DaReverse(VmStack* stack);
void DaFind(VmStack* stack);
void DaSort(VmStack* stack);
void DaLowerBound(VmStack* stack);
void DaUpperBound(VmStack* stack);
void DaFindSorted(VmStack* stack);
void DaInsertSorted(VmStack* stack);
void DaInsertSortedUnique(VmStack* stack);
void DaPushHeap(VmStack* stack);
void DaPopHeap(VmStack* stack);
void DaSlice(VmStack* stack);
void DaPred(VmStack* stack);
void DaSucc(VmStack* stack);
void DaBegin(VmStack* stack);
void DaAssign(VmStack* stack);
void DaFromARef(VmStack* stack);
void ObjectVtable(VmStack* stack);
void ObjectClassName(VmStack* stack);
void ObjectNonStateClassName(VmStack* stack);
void ObjectClassNameFromDelegate(VmStack* stack);
void CallStack(VmStack* stack);
void FloatHash(VmStack* stack);
void DoubleHash(VmStack* stack);
void NameHash(VmStack* stack);
void StringHash(VmStack* stack);
void FloatFromBinary(VmStack* stack);
void FloatToBinary(VmStack* stack);
void DoubleFromBinary(VmStack* stack);
void DoubleToBinary(VmStack* stack);

}  // namespace VmNativeOp
