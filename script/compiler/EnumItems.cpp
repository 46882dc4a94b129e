// Enum items: each has an int type of its own whose base is its enum's
// type, so that a use folds to an int constant that still knows its enum.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

// Gives the item its type before the name is declared. The record is made once: a repeated call
// finds an int type in place and keeps it, so constants that point to it stay valid.
bool AstEnumItem::Declare(ScriptCompiler& compiler)
{
    if (!itemType.type || itemType.Kind() != DataType::KindInt) {
        DataType* type = new DataType();
        if (!type)
            return compiler.ReportError(this, "out of memory");
        type->kind = DataType::KindInt;
        type->alignment = 4;
        type->size = 4;
        // The link from the item's int type back to its enum; an item under any other parent gets
        // no base.
        if (parent && parent->kind == AST_ENUM)
            type->base = static_cast<AstEnum*>(parent)->builtType;
        type->name = type->TypeText();
        itemType = QualType(compiler.RegisterType(type), QualConst);
    }
    return AstText::Declare(compiler);
}

// Checks the written value, if there is one, and ties it to the item's type.
bool AstEnumItem::BuildTypes(ScriptCompiler& compiler)
{
    AstNode* value = ChildCount() > 0 ? children[0] : nullptr;
    if (!value)
        return AstText::BuildTypes(compiler);
    if (!AstText::BuildTypes(compiler))
        return false;
    AstNode* converted = value->ConvertConstant(DataType::KindInt, compiler);
    if (!converted)
        return compiler.ReportError(this, "enum item must be convertible to const int");
    // A conversion can succeed and still leave an expression, so the result must be a literal int
    // node before the cast below.
    if (converted->kind != AST_CONST_INT)
        return compiler.ReportError(this, "enum item must be a constant int expression");
    // Replaces the constant's type with the item's own record; the value is untouched.
    static_cast<AstConstInt*>(converted)->constType = itemType.type;
    return true;
}

QualType& AstEnumItem::GetResultType(QualType& out, ScriptCompiler&)
{
    out = itemType;
    return out;
}
