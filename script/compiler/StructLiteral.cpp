// Name{...}: a struct value built from an initialiser list, on top of the
// stack or, for a returned literal, straight in the result slot.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

// Evaluates a struct literal by settling where the value lives, then letting the initialiser list
// write into that position. Storage is either pushed here as a new local or, for a literal built
// in place, taken from the target, whose codePosition must already be set. The init hook runs
// last, over the filled value.
AstNode* AstStructLiteral::List() const
{
    return children.count > 1 ? children[1] : nullptr;
}

bool AstStructLiteral::GenerateCode(ScriptCompiler& compiler)
{
    if (HasFlags(NodeCodeGenerated))
        return true;
    AstNode* list = List();
    if (!list || !children[0])
        return compiler.ReportError(this, "invalid struct literal");
    QualType type;
    GetResultType(type, compiler);
    if (type.qualifiers & QualNoCopy)
        return compiler.ReportError(this, "cannot initialize nocopy variable");
    if (type.IsReference())
        return compiler.ReportError(children[0], "struct literal cannot be a reference");
    int32_t position;
    if (HasFlags(NodeBuiltInPlace)) {
        // The enclosing construct reserved the storage: a return's result slot.
        if (!target || target->codePosition < 0)
            return compiler.ReportError(this, "struct literal has no storage");
        position = target->codePosition;
    } else {
        // Unzeroed storage is used only if the list is a complete initialiser and the type needs
        // neither construction nor destruction; otherwise the words start as zero.
        const bool complete = list->IsCompleteInitializer(compiler, type) && !DataType::NeedsConstruction(type) &&
                              !DataType::NeedsDestruction(type);
        // Storage is pushed in 4-byte words, rounded up: 10 bytes take (10 + 3) / 4 = 3 words.
        compiler.Emit(VmWord(complete ? VmOp::push_raw : VmOp::pushz_raw, (type.Size() + 3) / 4));
        if (!compiler.EmitConstructLocal(type))
            return false;
        compiler.AllocLocal(type);
        position = compiler.frameOffset + (compiler.scope ? compiler.scope->scopeBytes : 0);
    }
    if (!list->GenerateInitializer(compiler, type, position, kInitializeLocal))
        return false;
    // Under a variable declaration the hook is not called from here.
    const bool initialisesDeclaration = parent && parent->kind == AST_VAR_DECL;
    return initialisesDeclaration || CallInitHook(compiler, this, type, kInitializeLocal, position);
}

QualType& AstStructLiteral::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType();
    if (children.count > 0 && children[0])
        children[0]->GetResultType(out, compiler);
    return out;
}

AstNode* AstStructLiteral::GetTypeNode()
{
    AstNode* typeNode = children.count > 0 ? children[0] : nullptr;
    if (!typeNode)
        return nullptr;
    AstNode* declaration = typeNode->GetTarget();
    return declaration ? declaration : typeNode->GetTypeNode();
}
