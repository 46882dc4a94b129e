#pragma once
// The node classes of expressions: literals, operators, member access,
// subscripts, calls, casts, new, sizeof, this, struct literals and
// initializer lists. Children are the operands in source order.
#include <cstdint>

#include "script/compiler/AstNode.h"

// A node that needs no resolution: made with the resolved flag. AST_EMPTY,
// AST_ARG_ELLIPSIS, and the base of the literals.
class AstLeaf : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// The numeric constants and null: their type, code, truth and conversion
// (script/compiler/ConstantNodes.cpp). Every answer follows the node's kind.
class AstConstant : public AstLeaf {
public:
    using AstLeaf::AstLeaf;
    AstNode* Clone() const override { return CloneAstNode(*this); }

    bool GenerateCode(ScriptCompiler& compiler) override;
    int32_t ConstantTruth(ScriptCompiler& compiler) override;
    // Itself when nothing changes; else the converted constant, which has
    // taken this node's place under its parent (this node is then deleted;
    // without a parent both stay the caller's); null after an error.
    AstNode* ConvertConstant(int32_t dataKind, ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

class AstConstBool : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstChar : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstInt : public AstConstant {
public:
    static constexpr const char* kPoolName = "AstConstInt";
    using PoolRecord = AstConstInt;
    using AstConstant::AstConstant;
    AstConstInt(const SourceLocation& where, DataType* explicitType) : AstConstant(AST_CONST_INT, where), constType(explicitType) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;

    DataType* constType = nullptr;                        // folding's type for a typed constant; null: int
};

class AstConstUInt : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstLong : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstULong : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstFloat : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstDouble : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstConstNull : public AstConstant {
public:
    using AstConstant::AstConstant;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// The value of a numeric or null constant of source type converted to a
// constant of targetKind, C-style, with "conversion loses precision"
// (warning 2) at source when the value does not come back unchanged; where
// C++ leaves a float's conversion undefined the VM's run-time result is
// taken. A new node outside the tree, or null when targetKind has no
// constant form. [ConvertConstantValue]
AstNode* ConvertConstantValue(AstNode* source, const QualType& sourceType, int32_t targetKind,
                              ScriptCompiler& compiler);

// The process-wide type node of a type keyword kind (AST_TYPE_VOID ..
// AST_TYPE_STRING), resolved, made on first use and kept until exit.
AstNode* SharedTypeNode(uint16_t keywordKind);

// c ? a : b
class AstTernary : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// * / % + - << >> < <= > >= == != & ^ |
class AstBinaryOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// && ||
class AstLogicalOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// object.member: an lvalue when the member is one.
class AstOpDot : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool IsLValue(ScriptCompiler& compiler) override;
};

class AstOpSubscript : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// += -= *= /= %= <<= >>= &= ^= |= <->
class AstCompoundAssign : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstAssign : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// The assignment of a declaration's own initial value.
class AstInitAssign : public AstAssign {
public:
    using AstAssign::AstAssign;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstComma : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstPreIncDec : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstPostIncDec : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// unary + - ~ !
class AstUnaryOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstNew : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstSizeof : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// callee(arguments...): children (callee, arguments). An lvalue when the
// callee's result is a reference.
class AstCall : public AstNode {
public:
    static constexpr const char* kPoolName = "AstCall";
    using PoolRecord = AstCall;
    using AstNode::AstNode;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    bool IsLValue(ScriptCompiler& compiler) override;

    AstNode* callee = nullptr;                            // the called declaration, once resolved
};

// Name{...}: children (name, AST_INITIALIZER_LIST).
class AstStructLiteral : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstThis : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// cast: children (target type, operand).
class AstCast : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// {a, b, {c}}: the items, nested lists as children.
class AstInitializerList : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};
