// The value a conditional branch tests: the statements and the conditional
// operator evaluate their conditions here.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// The branches read one word: a 64-bit number is tested whole through its
// conversion, and what is not a number becomes a bool.
bool IsBranchableKind(int32_t kind)
{
    return kind >= DataType::KindBool && kind <= DataType::KindDouble && kind != DataType::KindLong &&
           kind != DataType::KindULong;
}

}  // namespace

bool GenerateCondition(ScriptCompiler& compiler, AstNode* condition, bool declarationValue)
{
    const int32_t before = compiler.LocalCount();
    if (!condition->GenerateCode(compiler))
        return false;
    if (declarationValue)
        condition->GenerateDeclaredValue(compiler);
    if (compiler.LocalCount() <= before)
        return compiler.ReportError(condition, "conditional expression must return a value");
    const QualType value = compiler.localTypes.Last();
    if (!IsBranchableKind(value.Kind()) &&
        !compiler.ConvertValue(condition, value, compiler.BuiltinType(DataType::KindBool), true))
        return false;
    // A normalised 0 or 1 is what the branch tests anyway; the word stays
    // (as a no-op) so that no recorded position moves.
    if (compiler.CodeSize() > compiler.labelBarrier && Is(compiler.code.Last(), VmOp::icmpnz))
        compiler.code.Last() = VmWord(VmOp::push_raw, 0);
    return true;
}
