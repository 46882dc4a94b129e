#pragma once
// The node classes of expressions: literals, operators, member access,
// subscripts, calls, casts, new, sizeof, this, struct literals and
// initializer lists. Children are the operands in source order.
#include <cstdint>

#include "script/compiler/AstNode.h"

class AstFunc;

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

// The overloading symbol of an operator or compound-assignment kind ("+",
// "<<=" is "<<"), or null for a kind that is never overloaded.
const char* OperatorSymbol(uint16_t kind);
// The operator function a struct operand selects: searched in the left
// operand's struct, then in the right one's when it is another struct (a
// null right: unary). ambiguous is set when both answer.
AstFunc* FindStructOperator(ScriptCompiler& compiler, uint16_t kind, const QualType& left, const QualType* right,
                            bool& ambiguous);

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
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    // script/compiler/BinaryOperatorCode.cpp
    bool IsCommutativeArithmetic(ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
};

// The operation of node (a binary operator or a compound assignment, whose
// kind selects its operator's row) on its two children, in their order: the
// value of the common type is left on the stack and node's type pushed.
bool GenerateBinaryOperation(ScriptCompiler& compiler, AstNode* node);

// && ||
class AstLogicalOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;      // script/compiler/LogicalOperatorCode.cpp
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

// The store of the value below the address on top of the stack (a
// temporary's address between them when temporary is set) into that
// address; pops what the store consumed, the value too when discard is set.
bool StoreValue(AstNode* node, ScriptCompiler& compiler, const QualType& target, const QualType& value, bool discard,
                bool temporary, int32_t temporaryWords);

class AstComma : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    // script/compiler/CommaOperator.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

class AstPreIncDec : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
};

class AstPostIncDec : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
};

// unary + - ~ !
class AstUnaryOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;      // script/compiler/UnaryOperatorCode.cpp
};

class AstNew : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// sizeof(expression or type): folds to an int constant.
class AstSizeof : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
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

// Name{...}: children (name, AST_INITIALIZER_LIST). Built in place (node
// flag NodeBuiltInPlace) its storage is target's slot (a return's result).
// (script/compiler/StructLiteral.cpp)
class AstStructLiteral : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // the named struct's
    AstNode* GetTypeNode() override;
    AstNode* List() const;
};

class AstThis : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// cast: children (target type, operand). (script/compiler/CastCode.cpp)
class AstCast : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool FoldConstants(ScriptCompiler& compiler) override;    // a literal operand takes the target's kind
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
    AstNode* TargetType() const;
    AstNode* Operand() const;
};

// {a, b, {c}}: the items, nested lists as children.
// (script/compiler/InitializerLists.cpp)
class AstInitializerList : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // Stores the items into the target (mode and offset: kInitializeLocal
    // or kInitializeGlobal, AstDeclarations.h).
    bool GenerateInitializer(ScriptCompiler& compiler, const QualType& target, int32_t offset,
                             uint32_t mode) override;
    // Every element written, and nothing in them to construct or destroy.
    bool IsCompleteInitializer(ScriptCompiler& compiler, const QualType& type) override;
    // Every item a constant of its element's kind (nested lists alike).
    bool IsAllConstantInitializer(ScriptCompiler& compiler, const QualType& type) override;
};
