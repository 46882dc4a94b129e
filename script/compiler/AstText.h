#pragma once
// The node classes that carry a name or literal text: identifiers and
// qualified names, string and name literals, enum items, labels, gotos,
// namespaces and imports. Every text comes from the parser's interning, so
// equal spellings share one buffer.
#include <cstdint>

#include "core/containers/StackArray.h"
#include "core/text/String.h"
#include "script/compiler/AstNode.h"

// A node with a name: declared names (AST_IDENT of declarations), AST_NONE
// text nodes (operator names), and the base of the classes below.
class AstText : public AstNode {
public:
    static constexpr const char* kPoolName = "AstText";
    using PoolRecord = AstText;

    AstText() = default;
    AstText(uint16_t nodeKind, const SourceLocation& where) : AstNode(nodeKind, where) {}
    AstText(uint16_t nodeKind, const SourceLocation& where, const String& text)
        : AstNode(nodeKind, where), name(text) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    // The declaration the name finds, when it is not this node's own parent,
    // writes the text; otherwise the name itself.
    bool AppendTypeText(StringBuilder& out) const override;
    String& Dump(String& out) const override;             // "[KIND] name"
    // A plain text node (a declared name, an operator's spelling) names
    // nothing to look up: resolved with its children.
    int32_t ResolveTree(ResolveContext& context) override;
    // An unqualified name: the full look-up from the node's scope. Inside a
    // qualified name the outermost qualified name answers.
    AstNode* FindDeclaration(AstNode*& outNode) override;

    // The name after the names of every named enclosing scope, each followed
    // by "::". [AstText::QualifiedName]
    String QualifiedNameText() const;
    // The same text interned in the compiler; the name itself when no scope
    // adds to it.
    String QualifiedName(ScriptCompiler& compiler) const;

    String name;
};

// A name used in an expression or a type; also the parser's method aliases
// (AST_NPROP_METHOD). It binds to its declaration (script/compiler/Identifiers.cpp),
// stands for it in types and constants, and loads its value or address
// (script/compiler/IdentifierCode.cpp). A local ending at frame offset e is
// addressed as slot (d + scopeBytes - e) / 4, d the bytes on the type stack.
class AstIdent : public AstText {
public:
    using AstText::AstText;
    AstNode* Clone() const override { return CloneAstNode(*this); }

    bool Resolve(ResolveContext& context) override;
    int32_t ResolveTree(ResolveContext& context) override;  // binding counts as progress
    bool GenerateCode(ScriptCompiler& compiler) override;   // the value and its type
    bool IsLValue(ScriptCompiler& compiler) override;
    // The variable's address (allowConst: a const one too; throughPointer:
    // a pointer variable's object).
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    bool BuildTypes(ScriptCompiler& compiler) override;      // [Check] found, accessible
    bool FoldConstants(ScriptCompiler& compiler) override;   // replaced by its constant
    int32_t ConstantTruth(ScriptCompiler& compiler) override;
    AstNode* GetConstantNode(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
    AstNode* LookupDeclaration(String& outName, SymbolScope*& outScope) override;
    AstNode* GetRootIdentifier() override { return this; }

    // "foreign member not accessible from here" for a non-static member of
    // an enclosing class used in a class nested in it.
    bool CheckAccess(ScriptCompiler& compiler);

private:
    bool CheckProtection(ScriptCompiler& compiler);
    bool LoadFunction(ScriptCompiler& compiler);
    bool LoadMember(ScriptCompiler& compiler, const QualType& type, int32_t offset);
    bool LoadLocal(ScriptCompiler& compiler, const QualType& type, int32_t offset);
    bool LoadGlobal(ScriptCompiler& compiler, const QualType& type, int32_t offset);
};

// a::b::c: children are the parts (the first an AST_NONE for a leading "::").
// Once its path resolves (script/compiler/QualifiedNames.cpp) the node is an
// identifier of the last part, marked QualQualified: a call through it is
// not dispatched virtually.
class AstScopeRes : public AstIdent {
public:
    static constexpr const char* kPoolName = "AstScopeRes";
    using PoolRecord = AstScopeRes;
    using AstIdent::AstIdent;
    ~AstScopeRes() override;
    AstNode* Clone() const override { return CloneAstNode(*this); }

    bool Resolve(ResolveContext& context) override;
    // The outermost qualified name's path, walked from its scope; a template
    // definition ends the walk.
    AstNode* FindDeclaration(AstNode*& outNode) override;

private:
    bool ResolvePath(ResolveContext& context);
    void BecomeIdentifier(AstNode* declaration);

    // The parts a resolved path no longer uses: kept until the node goes,
    // since the resolution passes may still hold them (a template
    // instance's copies are reachable from more than one place).
    AstNode* retiredParts = nullptr;
};

// The declaration that the path of a qualified name's components
// [first, count) names, walked from start; a declaration whose qualifier
// word meets stopMask ends the walk early. Null when nothing is found.
AstNode* FindQualifiedPath(const SymbolScope* start, const AstNode* path, int32_t first, uint64_t stopMask);

// "text" (script/compiler/ConstantNodes.cpp): a new string value from the
// program's string table; with allowConst its address, for a const reference.
class AstStringLit : public AstText {
public:
    using AstText::AstText;
    AstNode* Clone() const override { return CloneAstNode(*this); }

    bool GenerateCode(ScriptCompiler& compiler) override;
    bool IsLValue(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    int32_t ConstantTruth(ScriptCompiler& compiler) override;            // non-empty text
    AstNode* ConvertConstant(int32_t dataKind, ScriptCompiler& compiler) override;  // to name only
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

// 'text': keeps its Name's index in the value field.
class AstNameLit : public AstText {
public:
    using AstText::AstText;
    // The text entered in the global name table.
    AstNameLit(const String& text, const SourceLocation& where);
    AstNode* Clone() const override { return CloneAstNode(*this); }

    bool GenerateCode(ScriptCompiler& compiler) override;
    int32_t ConstantTruth(ScriptCompiler& compiler) override;            // non-empty text
    AstNode* ConvertConstant(int32_t dataKind, ScriptCompiler& compiler) override;  // to string only
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

// An implicitly numbered item keeps its number in the value field.
class AstEnumItem : public AstText {
public:
    static constexpr const char* kPoolName = "AstEnumItem";
    using PoolRecord = AstEnumItem;
    using AstText::AstText;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;

    // script/compiler/EnumItems.cpp: [Analyze] the item's own int type,
    // based on its enum's; [Check] the value made an int constant of it.
    bool Declare(ScriptCompiler& compiler) override;
    bool BuildTypes(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;

    QualType itemType;                                    // its enum's int type
};

// goto name: bound to its label in the scopes up to the function body
// (script/compiler/JumpStatements.cpp).
class AstGoto : public AstText {
public:
    using AstText::AstText;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Resolve(ResolveContext& context) override;
    // Leaves the scopes down to the label's, then jumps: back to a label
    // before it in the source, else forward, patched when the label is
    // generated.
    bool GenerateCode(ScriptCompiler& compiler) override;
};

class AstNamespace : public AstText {
public:
    using AstText::AstText;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstImport : public AstText {
public:
    using AstText::AstText;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstLabel : public AstText {
public:
    static constexpr const char* kPoolName = "AstLabel";
    using PoolRecord = AstLabel;
    using AstText::AstText;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    // script/compiler/JumpStatements.cpp: [Analyze] "unreferenced label"
    // unless a goto found it; the code marks the position and lands the
    // gotos generated before it.
    bool Declare(ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;

    // The label's code position once generated; 0 before (word 0 is no
    // function's).
    uint32_t labelWord = 0;
    // The frame of the label's scope where it stands: a goto back to it
    // releases the variables declared after it in that scope.
    int32_t frameSize = 0;
    StackArray<int32_t, 1> entries;                       // forward-jump labels of gotos generated before it
};
