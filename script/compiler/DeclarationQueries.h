#pragma once
// What a name's declaration says about the variable, constant or function it
// declares, whatever node class declared it: its type, its qualifier words,
// where its storage lives. (script/compiler/Identifiers.cpp)
#include <cstdint>

#include "script/compiler/DataType.h"

class AstNode;
class ScriptCompiler;

// Raw, weak and strong pointers.
inline bool IsObjectPointerKind(int32_t kind)
{
    return kind == DataType::KindRawPtr || kind == DataType::KindWeakPtr || kind == DataType::KindStrongPtr;
}

// The declared type: a variable's or parameter's type node, an enum item's
// (const) type, a function's signature, int for a native property, else the
// node's own answer.
QualType DeclaredTypeOf(AstNode* declaration, ScriptCompiler& compiler);
// A class type as the pointer to its objects its definition made: weak or
// raw when the qualifiers say so, else strong; any other type unchanged.
QualType ClassAsPointer(const QualType& type, uint64_t qualifiers);
// The declaration's words with those of its type node and declaration list.
uint64_t DeclarationQualifiers(const AstNode* declaration);
bool IsStaticDeclaration(const AstNode* declaration);
// The type node a declaration was written with: a variable's or parameter's
// type, int for a native property, else the declaration itself.
AstNode* DeclaredTypeNode(AstNode* declaration);
// Through typedefs to what they name (a bounded walk: a typedef cycle ends
// at null).
AstNode* FollowTypedefs(AstNode* declaration);
