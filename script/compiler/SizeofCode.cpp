// The code of a sizeof that folding left in place: the size as an int
// constant, taken from the operand's type without evaluating the operand.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

bool AstSizeof::GenerateCode(ScriptCompiler& compiler)
{
    int32_t bytes = 0;
    if (!OperandTypeSize(compiler, bytes)) {
        QualType type;
        if (ChildCount() != 1 || !children[0] || children[0]->GetResultType(type, compiler).Kind() == DataType::KindVoid)
            return compiler.ReportError(this, "sizeof operand has no type");
        bytes = type.IsReference() ? 4 : type.Size();
    }
    compiler.EmitPushInt(bytes);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindInt)));
    return true;
}
