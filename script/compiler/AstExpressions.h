#pragma once
// The node classes of expressions: literals, operators, member access,
// subscripts, calls, casts, new, sizeof, this, struct literals and
// initializer lists. Children are the operands in source order.
#include <cstdint>

#include "script/compiler/AstNode.h"
#include "script/compiler/DataType.h"

class AstFunc;
class AstText;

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

// c ? a : b (script/compiler/TernaryOperator.cpp): the common type of the
// branches; only the branch a constant condition takes. As a location both
// branches must be locations of one type.
class AstTernary : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
};

// * / % + - << >> < <= > >= == != & ^ |
class AstBinaryOp : public AstNode {
public:
    static constexpr const char* kPoolName = "AstBinaryOp";
    using PoolRecord = AstBinaryOp;
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    // script/compiler/BinaryOperatorCode.cpp
    bool IsCommutativeArithmetic(ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    // Its struct operator's return type node, a shared bool node for a
    // comparison, else the operand type node of the promoted kind
    // (script/compiler/OperatorTypeNodes.cpp).
    AstNode* GetTypeNode() override;

private:
    // The type it yields, remembered while one expression generates code
    // (for ScriptCompiler::operatorPass): a chain nests one level per
    // operator and every level asks for the type of the chain below it.
    // A clone starts without it.
    QualType rememberedType;
    uint32_t rememberedPass = 0;
};

// The operation of node (a binary operator or a compound assignment, whose
// kind selects its operator's row) on its two children, in their order: the
// value of the common type is left on the stack and node's type pushed.
bool GenerateBinaryOperation(ScriptCompiler& compiler, AstNode* node);
// The node's code, which must leave a value: else noValue is reported at the
// node (script/compiler/SharedCodegen.cpp).
bool GenerateValue(ScriptCompiler& compiler, AstNode* node, const char* noValue);
// The type node of node's binary operation (a binary operator, or a compound
// assignment by its operator's row), from its operands' type nodes.
AstNode* BinaryOperatorTypeNode(AstNode* node);
// == and != whose common type is a delegate, a pointer or a function
// pointer (script/compiler/ReferenceEquality.cpp): the operands' own values
// are compared, and owned pointer operands are released.
bool IsReferenceEquality(uint16_t kind, const QualType& left, const QualType& right, const DataType* common);
bool GenerateReferenceEquality(ScriptCompiler& compiler, AstNode* node, const DataType* common);
// The value of a branch condition (script/compiler/ConditionCode.cpp), with
// the declared variable's value when declarationValue is set: a number
// other than long or ulong, or else converted to bool; a trailing icmpnz
// gives way to push_raw 0, as the branch that follows tests for zero.
bool GenerateCondition(ScriptCompiler& compiler, AstNode* condition, bool declarationValue);

// && ||
class AstLogicalOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;      // script/compiler/LogicalOperatorCode.cpp
};

// object.member: an lvalue when the member is one. Resolved, its target is
// the object's type node and innerScope the scope the member is looked up
// in (script/compiler/MemberAccess.cpp).
class AstOpDot : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool IsLValue(ScriptCompiler& compiler) override;
    bool Resolve(ResolveContext& context) override;
    bool BuildTypes(ScriptCompiler& compiler) override;        // [Check] no weak pointer object
    bool FoldConstants(ScriptCompiler& compiler) override;     // a static array's size, constant members
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    // The member's answers.
    AstNode* GetTarget() override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
    AstNode* LookupDeclaration(String& outName, SymbolScope*& outScope) override;
    AstNode* GetRootIdentifier() override;                // the object's

private:
    AstNode* FoldStaticArrayCount(ScriptCompiler& compiler);
    AstText* MemberIdentifier() const;                    // the member when it is a name, else null
    AstText* MemberName(ScriptCompiler& compiler);        // the same, reported when null
};

// array[index] (script/compiler/Subscripts.cpp): static and dynamic arrays,
// array refs, structs whose members share one type, and string characters
// (read only). GenerateStore leaves the element's address.
class AstOpSubscript : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    bool IsLValue(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;                      // the element's type node
    AstNode* GetTarget() override;                        // what the element's type node names
    AstNode* LookupDeclaration(String& outName, SymbolScope*& outScope) override;
    AstNode* GetRootIdentifier() override;                // the array's

private:
    bool GenerateAccess(ScriptCompiler& compiler, bool store, uint32_t allowConst, uint32_t throughPointer);
    bool GenerateStringCharacter(ScriptCompiler& compiler, uint32_t allowConst);
    void LoadSequenceData(ScriptCompiler& compiler, bool checked);
    bool PushConstantIndex(ScriptCompiler& compiler, int32_t sequenceKind, int32_t count, int32_t elementSize,
                           int32_t& scale, bool& byteOffset);
    bool PushComputedIndex(ScriptCompiler& compiler, int32_t sequenceKind, int32_t count);
    bool EmitScaledLoad(ScriptCompiler& compiler, const QualType& element, int32_t scale, bool byteOffset);
};

// Type nodes seen through the names that stand for them: a type name or
// typedef becomes the definition or type node it names (null when a name
// does not lead to one). ElementTypeNodeOf: the element's type node of an
// array type node (char for string, the first member's for a struct).
AstNode* DefinitionTypeNode(AstNode* typeNode);
AstNode* ElementTypeNodeOf(AstNode* arrayTypeNode);

// += -= *= /= %= <<= >>= &= ^= |= <->: children (target, value).
// script/compiler/CompoundAssignment.cpp
class AstCompoundAssign : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Declare(ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    bool IsSideEffectFree() override { return false; }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

// target = value. script/compiler/AssignmentCode.cpp
class AstAssign : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Declare(ScriptCompiler& compiler) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    AstNode* GetTarget() override;
    bool IsSideEffectFree() override { return false; }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;

protected:
    bool GenerateAssignment(ScriptCompiler& compiler, bool allowConst);
};

// The assignment of a declaration's own initial value: may write a const
// target.
class AstInitAssign : public AstAssign {
public:
    using AstAssign::AstAssign;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
};

// Assignment services (script/compiler/AssignmentCode.cpp,
// script/compiler/ValueStore.cpp).
// The value on top of the stack stored into node's target (its child 0):
// converted to the target's type, checked, the target's address generated
// and StoreValue run. The value stays as the result unless node stands alone.
bool StoreIntoTarget(ScriptCompiler& compiler, AstNode* node, bool allowConst);
// Analyze of an assignment: a constant value takes the target's kind.
bool ConvertAssignedConstant(ScriptCompiler& compiler, AstNode* node);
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
    // script/compiler/IncrementCode.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    bool IsLValue(ScriptCompiler&) override { return true; }
    bool IsSideEffectFree() override { return false; }
    AstNode* GetTypeNode() override;
};

class AstPostIncDec : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    // script/compiler/IncrementCode.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool IsSideEffectFree() override { return false; }
    AstNode* GetTypeNode() override;
};

// unary + - ~ !
class AstUnaryOp : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;      // script/compiler/UnaryOperatorCode.cpp
    // Its struct operator's return type node, a shared bool node for !, else
    // the operand's (script/compiler/OperatorTypeNodes.cpp).
    AstNode* GetTypeNode() override;
};

// new Class, new nameOrString (script/compiler/ThisAndNew.cpp): a strong
// pointer to the class, or to object when the class is named at run time.
class AstNew : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool IsSideEffectFree() override;
    AstNode* GetTarget() override;                        // the class definition when named in the source
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;

private:
    bool GenerateCreationByName(ScriptCompiler& compiler, AstNode* operand);
};

// sizeof(expression or type): folds to an int constant.
class AstSizeof : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // script/compiler/OperatorTypes.cpp
    bool FoldConstants(ScriptCompiler& compiler) override;     // script/compiler/OperatorFolding.cpp
    // The size in bytes of the operand's type node (4 for a reference);
    // false when it has none or that type does not build.
    bool OperandTypeSize(ScriptCompiler& compiler, int32_t& bytes);
    // An unfolded sizeof pushes the size of its operand's type node, else of
    // the operand's result type; the operand is never evaluated.
    bool GenerateCode(ScriptCompiler& compiler) override;     // script/compiler/SizeofCode.cpp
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
    bool IsSideEffectFree() override { return false; }

    // script/compiler/CallResolution.cpp: a callee nothing visible names is
    // looked up by the arguments' types; "ambiguous call to `%s'".
    int32_t ResolveTree(ResolveContext& context) override;
    AstNode* Callee() const;                              // child 0; null for an operator call
    bool BuildTypes(ScriptCompiler& compiler) override;   // [Check] x.size() becomes x.size
    // script/compiler/CallCode.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;   // the value is dropped when unused
    // The returned reference as a location (allowConst, throughPointer).
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    AstNode* GetTarget() override;                        // [GetDeclaration]
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;                      // the callee's return type node
    // The call routine: keepReference leaves a returned reference as its
    // address, throughPointer then loads a pointer through it.
    bool GenerateCall(ScriptCompiler& compiler, bool keepReference, bool throughPointer);

    // The preset target of an operator call (the callee slot is then
    // empty); otherwise the callee's declaration answers.
    AstNode* callee = nullptr;

private:
    bool AllArgumentsResolved() const;
    int32_t BindByArgumentType(ResolveContext& context);
    bool ReleaseRejectedRecursion();
    bool CheckCallTarget(ResolveContext& context);
    // "can only call a function", "invalid type for reference to call",
    // "function not found:%s"
    bool CheckStoredCallee(ScriptCompiler& compiler);
};

// Parameter lists (AST_ARG_LIST): AST_ARG children count, a trailing
// AST_ARG_ELLIPSIS does not; the required ones end with the last parameter
// without a default value (a third child). [CallResolution.cpp]
int32_t ParameterCount(const AstNode* parameterList);
int32_t RequiredParameterCount(const AstNode* parameterList);
bool HasVariadicParameter(const AstNode* parameterList);
// The definition a type node names, through identifiers and typedefs.
AstNode* TypeDefinitionOf(AstNode* typeNode);
// Operators on struct operands (script/compiler/OperatorCalls.cpp): the
// operator function of the operand types (right null: unary), "ambiguous
// operator", "matching operator not found!", "invalid operator type"; then
// its call with node's operands (left, right; or the one operand) through a
// temporary call node standing in node's place.
bool GenerateStructOperator(ScriptCompiler& compiler, AstNode* node, const QualType& left, const QualType* right);
bool GenerateOperatorCall(ScriptCompiler& compiler, AstNode* node, AstFunc* function);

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

// this (script/compiler/ThisAndNew.cpp): its target is the enclosing
// struct or class definition.
class AstThis : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Resolve(ResolveContext& context) override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer) override;
    bool IsLValue(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};

// (f)(x) and (T)(x): a parenthesised operand followed by a parenthesised
// operand, children (first, second); the parser cannot tell a call from a
// cast. Resolution replaces the node, once its first child is resolved, by
// the call of what that child names (a function, a function pointer, a
// delegate) or the cast to the type it names; the node has no code of its
// own. (script/compiler/CastOrCall.cpp)
class AstCastOrCall : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    int32_t ResolveTree(ResolveContext& context) override;
    bool GenerateCode(ScriptCompiler& compiler) override;

private:
    AstNode* NewCall();
    AstNode* NewCast();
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
