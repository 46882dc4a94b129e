// The conditional operator c ? a : b, as a value and as a location.
#include "script/compiler/AstExpressions.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// Void means "no value" throughout this file: Branch leaves the local records alone for it, and
// GenerateCode uses it to tell a ternary of two void calls from one whose branches don't match.
bool HasType(const QualType& type) { return type.Kind() != DataType::KindVoid; }

// One branch's value (or location) on the stack, or none when the branch
// has no type.
struct TernaryBranch {
    AstNode* node;
    const char* noValue;
};

// The condition, then a branch per outcome joined at the end; each branch
// leaves one value converted to the result type (none for void branches).
class TernaryCode {
public:
    TernaryCode(ScriptCompiler& compiler, AstNode& node, const QualType& result, bool store, uint32_t allowConst,
                uint32_t throughPointer)
        : compiler_(compiler), node_(node), result_(result), store_(store), allowConst_(allowConst),
          throughPointer_(throughPointer)
    {
    }

    bool Generate(const TernaryBranch& whenTrue, const TernaryBranch& whenFalse)
    {
        // A condition with a known outcome picks its branch here: no test and no jump are emitted,
        // and the other branch is never generated, so errors in its code generation don't show up.
        switch (node_.Child(0)->ConstantTruth(compiler_)) {
        case 1:
            return Branch(whenTrue, false);
        case 0:
            return Branch(whenFalse, false);
        default:
            break;
        }
        if (!GenerateCondition(compiler_, node_.Child(0), false))
            return false;
        // The kind is read before PopLocal drops the record, because BranchForType needs it to
        // choose the jump.
        const int32_t kind = compiler_.localTypes.Last().Kind();
        compiler_.PopLocal(true);
        const int32_t toFalse = compiler_.EmitForwardJump(VmWord(BranchForType(kind, VmOp::ibz_p)));
        // The false branch pushes its own value in the true one's place.
        if (!Branch(whenTrue, true))
            return false;
        // This jump is emitted before toFalse is resolved, so a false condition lands just past
        // it, on the first word of the false branch. toEnd is resolved only after that branch, so
        // the true path skips all of it.
        const int32_t toEnd = compiler_.EmitForwardJump(VmWord(VmOp::br));
        return compiler_.ResolveJump(toFalse) && Branch(whenFalse, false) && compiler_.ResolveJump(toEnd);
    }

private:
    // Only one branch runs, but both are generated, so the records must count one value. With 3
    // locals before, the true branch makes 4 and dropType takes it back to 3; the false branch
    // then makes 4 and keeps it.
    bool Branch(const TernaryBranch& branch, bool dropType)
    {
        const int32_t before = compiler_.LocalCount();
        const bool generated = store_ ? branch.node->GenerateStore(compiler_, allowConst_, throughPointer_)
                                      : branch.node->GenerateCode(compiler_);
        if (!generated)
            return false;
        if (!HasType(result_))
            return true;
        // With a typed result, a branch that added no record would leave the stack one value short
        // after the join.
        if (compiler_.LocalCount() <= before)
            return compiler_.ReportError(&node_, "%s", branch.noValue);
        // A store leaves an address, which must not be converted; AstTernary::GenerateStore has
        // already required both branches to have the same type.
        if (!store_ && !compiler_.ConvertValue(branch.node, compiler_.localTypes.Last(), result_.type, true))
            return false;
        // The branch's own record is replaced by one of the result type, so code after the join
        // sees the same type whichever branch ran.
        compiler_.PopLocal(true);
        if (!dropType)
            compiler_.AllocLocal(store_ ? QualType(result_.type, QualReference) : result_);
        return true;
    }

    ScriptCompiler& compiler_;
    AstNode& node_;
    QualType result_;
    bool store_;
    uint32_t allowConst_;
    uint32_t throughPointer_;
};

bool IsTernaryOperandOk(const AstNode& node)
{
    return node.ChildCount() == 3 && node.Child(0) && node.Child(1) && node.Child(2);
}

}  // namespace

// A null branch takes the other's type, so c ? null : p has the type of p. Equal kinds keep the
// true branch's type, and differing simple values meet in CommonType. Any other pair stays void,
// which GenerateCode reports if either branch has a type.
QualType& AstTernary::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    if (!IsTernaryOperandOk(*this))
        return out;
    QualType whenTrue;
    QualType whenFalse;
    children[1]->GetResultType(whenTrue, compiler);
    children[2]->GetResultType(whenFalse, compiler);
    if (whenTrue.Kind() == DataType::KindNull)
        out = whenFalse;
    else if (whenFalse.Kind() == DataType::KindNull)
        out = whenTrue;
    else if (whenTrue.IsSimpleValueOrStruct() && whenFalse.IsSimpleValueOrStruct() && whenTrue.Kind() == whenFalse.Kind())
        out = whenTrue;
    else if (whenTrue.IsSimpleValue() && whenFalse.IsSimpleValue())
        out = QualType(compiler.CommonType(whenTrue.type, whenFalse.type));
    return out;
}

bool AstTernary::GenerateCode(ScriptCompiler& compiler)
{
    if (!IsTernaryOperandOk(*this))
        return compiler.ReportError(this, "invalid ternary op");
    QualType result;
    GetResultType(result, compiler);
    QualType whenTrue;
    QualType whenFalse;
    const bool typed = HasType(children[1]->GetResultType(whenTrue, compiler)) ||
                       HasType(children[2]->GetResultType(whenFalse, compiler));
    if (typed && !HasType(result))
        return compiler.ReportError(this, "incompatible types for ternary op");
    // The reference qualifier is removed because the branches leave a value here, not a location.
    TernaryCode code(compiler, *this, QualType(result.type, result.qualifiers & ~uint64_t(QualReference)), false, 0, 0);
    return code.Generate({children[1], "true expression must return a value"},
                         {children[2], "false expression must return a value"});
}

bool AstTernary::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    if (!IsTernaryOperandOk(*this))
        return compiler.ReportError(this, "invalid ternary op");
    // The chosen location is stored through as the caller's type: both must
    // be of one type, or a wider store would overwrite what lies next to a
    // narrower one.
    QualType whenTrue;
    QualType whenFalse;
    children[1]->GetResultType(whenTrue, compiler);
    children[2]->GetResultType(whenFalse, compiler);
    // The records themselves are compared, so an int and a float location are refused here even
    // though GetResultType finds a common type for their values.
    if (!whenTrue.type || whenTrue.type != whenFalse.type || !HasType(whenTrue))
        return compiler.ReportError(this, "incompatible types for ternary op");
    TernaryCode code(compiler, *this, QualType(whenTrue.type), true, allowConst, throughPointer);
    return code.Generate({children[1], "true expression must return a value"},
                         {children[2], "false expression must return a value"});
}
