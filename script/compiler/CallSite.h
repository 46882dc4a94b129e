#pragma once
// What the call routine of AstCall (script/compiler/CallCode.cpp) knows of
// a call before it emits a word, shared by its stages: the arguments
// (script/compiler/CallArguments.cpp) and the intrinsics
// (script/compiler/CallIntrinsics.cpp).
#include <cstdint>

#include "core/text/String.h"
#include "script/compiler/DataType.h"

class AstCall;
class AstFunc;
class AstNode;
class ScriptCompiler;

enum class CalleeKind { Function, FunctionPointer, Delegate };

struct CallSite {
    AstCall* call = nullptr;
    AstNode* declaration = nullptr;           // the function, or the variable holding the callee
    AstFunc* function = nullptr;              // when a function is called directly
    AstNode* calleeNode = nullptr;            // child 0, null for an operator call
    AstNode* parameters = nullptr;            // AST_ARG_LIST of the function or its pointer type
    CalleeKind kind = CalleeKind::Function;
    String name;                              // as written, for messages
    QualType returnType;
    DataType* signature = nullptr;            // function-pointer and delegate callees: their type
    int32_t given = 0;                        // arguments written
    int32_t declared = 0;                     // parameters, a trailing ellipsis not counted
    bool variadic = false;
    bool method = false;                      // runs on an object (implicit this or obj.f())
    bool throughObject = false;               // obj.f(): the object comes from the member access
    // A native property method (arr.push(x)): the alias's bits
    // (kPropertyPush* below) and the object's types.
    uint16_t propertyBits = 0;
    QualType objectType;
    QualType elementType;
};

// Bits of a native property method alias (its node state word).
enum PropertyMethodBits : uint16_t {
    kPropertyPushTypeIndex = 0x80,            // after the arguments: the element type's index
    kPropertyPushElementSize = 0x100,         // after the arguments: the element's size
    kPropertyFirstIsElement = 0x200,          // parameter 0 takes the element type
    kPropertySecondIsElement = 0x400,         // parameter 1 takes the element type
    kPropertyReturnsElement = 0x800,
    kPropertyReturnsArray = 0x1000,           // the object's array type (a dynamic array as its array ref)
};
inline constexpr uint16_t kPropertyMethodBits = 0x1f80;

// The type a parameter takes in this call: the declared one, or the
// object's element type where a property method's bits say so.
QualType ParameterTypeAt(ScriptCompiler& compiler, const CallSite& site, AstNode* parameter, int32_t index);

// The callee (script/compiler/CallTargets.cpp): the site filled, or false
// after a report ("function not found:%s", "can only call a function", ...).
bool FindCallSite(ScriptCompiler& compiler, AstCall* call, CallSite& site);
AstNode* CalleeMember(AstNode* calleeNode);       // b of a.b, else the callee itself
bool IsPropertyObjectKind(int32_t kind);          // string, dynamic array, array ref

// The declared type of a parameter: a class as its pointer.
QualType ParameterTypeOf(AstNode* parameter, ScriptCompiler& compiler);
// The return type of a function: a class as its pointer.
QualType ReturnTypeOf(AstFunc* function, ScriptCompiler& compiler);
// The argument at index i (0 = the first argument), or null.
AstNode* CallArgument(const CallSite& site, int32_t i);

// Stages of the call routine (script/compiler/CallArguments.cpp).
// "too many arguments" / "not enough arguments", then the format check of
// a __format function called with a literal format.
bool CheckArgumentCounts(ScriptCompiler& compiler, const CallSite& site);
bool CheckFormatArguments(ScriptCompiler& compiler, const CallSite& site);
// The values of const-reference parameters given a non-location: pushed
// before the result slot, one type-stack entry each; temporaryOf gets, per
// argument, the entry of its temporary or -1.
bool PushReferenceTemporaries(ScriptCompiler& compiler, const CallSite& site, Array<int32_t>& temporaryOf);
// The arguments, last first, with the variadic type words and count.
bool PushArguments(ScriptCompiler& compiler, const CallSite& site, const Array<int32_t>& temporaryOf);
// After the call: the temporaries under the result are destroyed, the
// result moved over them and their words popped.
bool ReleaseReferenceTemporaries(ScriptCompiler& compiler, int32_t firstTemporary, int32_t resultEntries);

// An __intrinsic function's single instruction (script/compiler/CallIntrinsics.cpp).
bool GenerateIntrinsicCall(ScriptCompiler& compiler, const CallSite& site);
