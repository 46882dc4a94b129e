// The scope look-ups beside the name search: labels, operator functions by
// their parameter types, and the questions about the enclosing function.
#include "core/containers/StackArray.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstText.h"
#include "script/compiler/SymbolScope.h"

namespace {

// Whether function is named operatorName and takes exactly the parameter
// records of wanted.
bool OperatorMatches(AstFunc* function, ScriptCompiler& compiler, const String& operatorName,
                     const QualType* wanted, int32_t wantedCount)
{
    // The name is the function's second child; without one there is no match.
    const AstNode* nameNode = function->ChildCount() > 1 ? function->Child(1) : nullptr;
    if (!nameNode || static_cast<const AstText*>(nameNode)->name != operatorName)
        return false;
    AstNode* parameters = function->GetArgList();
    if (!parameters || parameters->ChildCount() != wantedCount)
        return false;
    for (int32_t i = 0; i < wantedCount; ++i) {
        AstNode* parameter = parameters->Child(i);
        if (!parameter || parameter->kind != AST_ARG || parameter->ChildCount() < 1 || !parameter->Child(0))
            return false;
        QualType type;
        // Compares type pointers only: no conversion is tried, and qualifiers such as const or
        // reference make no difference.
        if (parameter->Child(0)->GetResultType(type, compiler).type != wanted[i].type)
            return false;
    }
    return true;
}

// Scans the whole list even after a match, since a second one turns the result into null. Callers
// cannot tell "none" from "ambiguous".
AstFunc* UniqueOperator(const Array<AstFunc*>& operators, ScriptCompiler& compiler, const String& operatorName,
                        const QualType* wanted, int32_t wantedCount)
{
    AstFunc* found = nullptr;
    for (AstFunc* function : operators) {
        if (!OperatorMatches(function, compiler, operatorName, wanted, wantedCount))
            continue;
        if (found)
            return nullptr;                     // ambiguous: no operator is chosen
        found = function;
    }
    return found;
}

}  // namespace

bool SymbolScope::InConstMethod()
{
    const SymbolScope* function = FunctionScope();
    // Both bits are required: const alone on the owner does not make it a const method.
    constexpr uint64_t kConstMethod = QualConst | QualMethod;
    return function && function->owner && (function->owner->qualifiers & kConstMethod) == kConstMethod;
}

// Only a scope as its own direct base is refused, and the old base then stays. Longer cycles are
// not detected here; WalkSuper bounds its climb by depth for that reason. Null clears the base.
bool SymbolScope::SetBase(SymbolScope* other)
{
    if (other == this)
        return false;
    base = other;
    return true;
}

AstNode* SymbolScope::FindLabel(const String& labelName) const
{
    for (const SymbolScope* s = this; s; s = s->parent) {
        if (AstNode* const* found = const_cast<SymbolScope*>(s)->labels.FindValue(labelName))
            return *found;
        // Tested after the look-up, so the function scope's own labels are still found, but those
        // of an enclosing function are not.
        if (s->kind == Function)
            break;
    }
    return nullptr;
}

// Operand order matters: (A, B) does not match an operator declared for (B, A). Only this scope's
// operators are searched, not those of its parents.
AstFunc* SymbolScope::FindBinaryOperator(ScriptCompiler& compiler, const String& operatorName, const QualType& left,
                                         const QualType& right) const
{
    const QualType wanted[2] = {left, right};
    return UniqueOperator(operators, compiler, operatorName, wanted, 2);
}

AstFunc* SymbolScope::FindUnaryOperator(ScriptCompiler& compiler, const String& operatorName,
                                        const QualType& operand) const
{
    // The operand serves as an array of one. The count of 1 keeps a binary operator of the same
    // name, such as a two-parameter minus, from matching.
    return UniqueOperator(operators, compiler, operatorName, &operand, 1);
}
