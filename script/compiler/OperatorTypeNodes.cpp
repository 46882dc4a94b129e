// The type nodes of operator expressions, for auto declarations: answered
// from the operands' type nodes alone, before any type is built.
#include <cstdint>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/SymbolScope.h"

namespace {

// The promotion kind of a keyword type node (bool .. int count as int), or
// 0 for any other node.
int32_t TypeNodePromotionKind(const AstNode* typeNode)
{
    if (!typeNode)
        return 0;
    const int32_t kind = DataKindOfTypeKeyword(typeNode->kind);
    if (kind >= DataType::KindBool && kind <= DataType::KindInt)
        return DataType::KindInt;
    if (kind >= DataType::KindUInt && kind <= DataType::KindNameType)
        return kind;
    return kind == DataType::KindString ? kind : 0;
}

bool IsStructDefinition(const AstNode* typeNode) { return typeNode && typeNode->kind == AST_STRUCT; }

// A declaration's type node may be the name of a type: followed to the
// node that defines it (a few steps bound a typedef chain).
AstNode* DefiningTypeNode(AstNode* typeNode)
{
    for (int32_t step = 0; typeNode && step < 8; ++step) {
        AstNode* next = typeNode->GetTypeNode();
        if (!next || next == typeNode)
            break;
        typeNode = next;
    }
    return typeNode;
}

AstNode* OperandTypeNode(AstNode* node, int32_t index)
{
    AstNode* operand = index < node->ChildCount() ? node->Child(index) : nullptr;
    return operand ? DefiningTypeNode(operand->GetTypeNode()) : nullptr;
}

// A parameter fits an operand's type node when both are of one kind; a
// struct must be the very definition.
bool ParameterFits(AstNode* parameter, const AstNode* operandTypeNode)
{
    if (!parameter || parameter->kind != AST_ARG || parameter->ChildCount() < 1 || !parameter->Child(0))
        return false;
    const AstNode* typeNode = DefiningTypeNode(parameter->Child(0)->GetTypeNode());
    if (!typeNode || !operandTypeNode || typeNode->kind != operandTypeNode->kind)
        return false;
    return !IsStructDefinition(typeNode) || typeNode == operandTypeNode;
}

bool OperatorFits(AstFunc* function, const String& symbol, AstNode* const* operandTypeNodes, int32_t count)
{
    const AstNode* nameNode = function->ChildCount() > 1 ? function->Child(1) : nullptr;
    if (!nameNode || static_cast<const AstText*>(nameNode)->name != symbol)
        return false;
    AstNode* parameters = function->GetArgList();
    if (!parameters || parameters->ChildCount() != count)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (!ParameterFits(parameters->Child(i), operandTypeNodes[i]))
            return false;
    return true;
}

// The return type node of the operator function that a struct among the
// operands defines for these operand type nodes; null when none does.
AstNode* StructOperatorTypeNode(uint16_t kind, AstNode* const* operandTypeNodes, int32_t count)
{
    const char* symbol = OperatorSymbol(kind);
    if (!symbol)
        return nullptr;
    const String name(symbol);
    for (int32_t i = 0; i < count; ++i) {
        const AstNode* definition = operandTypeNodes[i];
        if (!IsStructDefinition(definition) || !definition->scope)
            continue;
        for (AstFunc* function : definition->scope->operators) {
            if (!OperatorFits(function, name, operandTypeNodes, count))
                continue;
            AstNode* returnType = function->ChildCount() > 0 ? function->Child(0) : nullptr;
            return returnType ? returnType->GetTypeNode() : nullptr;
        }
    }
    return nullptr;
}

bool IsComparisonTypeNode(uint16_t kind) { return kind >= AST_OP_LT && kind <= AST_OP_NEQ; }

}  // namespace

AstNode* AstBinaryOp::GetTypeNode() { return BinaryOperatorTypeNode(this); }

AstNode* BinaryOperatorTypeNode(AstNode* node)
{
    const uint16_t kind = node->kind;
    AstNode* operands[2] = {OperandTypeNode(node, 0), OperandTypeNode(node, 1)};
    if (IsStructDefinition(operands[0]) || IsStructDefinition(operands[1]))
        return StructOperatorTypeNode(kind, operands, 2);
    // A comparison yields bool, as its type does.
    if (IsComparisonTypeNode(kind))
        return SharedTypeNode(AST_TYPE_BOOL);
    const int32_t leftKind = TypeNodePromotionKind(operands[0]);
    const int32_t rightKind = TypeNodePromotionKind(operands[1]);
    const int32_t promoted = leftKind && rightKind ? DataType::PromoteKinds(leftKind, rightKind) : 0;
    if (promoted && leftKind != promoted && rightKind == promoted)
        return operands[1];
    return operands[0];
}

AstNode* AstUnaryOp::GetTypeNode()
{
    AstNode* operand = OperandTypeNode(this, 0);
    if (IsStructDefinition(operand))
        return StructOperatorTypeNode(kind, &operand, 1);
    return kind == AST_UOP_LNOT ? SharedTypeNode(AST_TYPE_BOOL) : operand;
}
