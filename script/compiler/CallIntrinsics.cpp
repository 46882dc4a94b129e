// Intrinsic functions: native declarations marked __intrinsic that compile
// into one instruction or builtin on their converted argument.
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CallSite.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// Compiles a call to an intrinsic function into its operands and a single instruction or builtin,
// with no call frame or reserved result slot. GenerateCall branches here after the state rules and
// before its own argument checks, so GenerateIntrinsicCall does its own checking and leaves the
// result as one local. The declaration's qualified name selects a table row, and that row drives
// the rest: the kind the argument is converted to, the operation, and the result's type. Operands
// must be pushed before the operation is emitted, and the compiler's list of locals must follow
// each step.
struct IntrinsicRow {
    const char* names[2];                   // the plain name and the key-type namespace form
    const char* countName;                  // in "invalid number of arguments to %s"
    int32_t argumentKind;
    VmOp opcode;                            // halt: the builtin instead
    // Read only when opcode is halt; the opcode rows hold -1.
    int32_t builtin;
    int32_t resultKind;
};

// Argument and result kinds can differ: bsfl takes a ULong and leaves an Int, while bswapl keeps
// ULong.
constexpr IntrinsicRow kIntrinsicRows[] = {
    {{"sqrt", "__float::sqrt"}, "sqrt", DataType::KindFloat, VmOp::fsqrt, -1, DataType::KindFloat},
    {{"dsqrt", "__double::sqrt"}, "dsqrt", DataType::KindDouble, VmOp::dsqrt, -1, DataType::KindDouble},
    {{"bsf", "__uint::bsf"}, "bsf", DataType::KindUInt, VmOp::halt, BuiltinBsf, DataType::KindInt},
    {{"bsr", "__uint::bsr"}, "bsr", DataType::KindUInt, VmOp::halt, BuiltinBsr, DataType::KindInt},
    {{"popcnt", "__uint::popcnt"}, "popcnt", DataType::KindUInt, VmOp::halt, BuiltinPopCnt, DataType::KindInt},
    {{"bswap", "__uint::bswap"}, "bswap", DataType::KindUInt, VmOp::halt, BuiltinBSwap, DataType::KindUInt},
    {{"bsfl", "__ulong::bsf"}, "bsfl", DataType::KindULong, VmOp::halt, BuiltinBsfL, DataType::KindInt},
    {{"bsrl", "__ulong::bsr"}, "bsrl", DataType::KindULong, VmOp::halt, BuiltinBsrL, DataType::KindInt},
    {{"popcntl", "__ulong::popcnt"}, "popcntl", DataType::KindULong, VmOp::halt, BuiltinPopCntL, DataType::KindInt},
    {{"bswapl", "__ulong::bswap"}, "bswapl", DataType::KindULong, VmOp::halt, BuiltinBSwapL, DataType::KindULong},
    {{"object::IsA", "object::is"}, "IsA", DataType::KindNameType, VmOp::halt, BuiltinConvIsa, DataType::KindBool},
};

// Exact match on either spelling; null when no row has the name, which the caller reports as an
// error.
const IntrinsicRow* FindIntrinsic(const String& qualifiedName)
{
    for (const IntrinsicRow& row : kIntrinsicRows)
        for (const char* name : row.names)
            if (qualifiedName == name)
                return &row;
    return nullptr;
}

// The Bool result is the only mark of an object test, so a new row with a Bool result would also
// demand an object before a dot.
bool IsObjectTest(const IntrinsicRow& row) { return row.resultKind == DataType::KindBool; }

// The argument converted to kind: a constant first, then the value.
bool PushIntrinsicArgument(ScriptCompiler& compiler, AstNode* argument, int32_t kind)
{
    AstNode* converted = argument->ConvertConstant(kind, compiler);
    if (!converted)
        return compiler.ReportError(argument, "cannot convert constant");
    const int32_t before = compiler.LocalCount();
    if (!converted->GenerateCode(compiler))
        return false;
    // An expression that adds no local has no value; without this check, Last() below would give
    // the type of some unrelated local.
    if (compiler.LocalCount() == before)
        return compiler.ReportError(converted, "argument expression must return a value");
    return compiler.ConvertValue(converted, compiler.localTypes.Last(), compiler.BuiltinType(kind), true);
}

// obj.IsA(n): the object's address under the name.
bool PushTestedObject(ScriptCompiler& compiler, const CallSite& site)
{
    AstNode* calleeNode = site.calleeNode;
    // The object can come only from the left side of a dot, so a call relying on an implicit this
    // is rejected.
    if (!calleeNode || calleeNode->kind != AST_OP_DOT || calleeNode->ChildCount() < 2)
        return compiler.ReportError(site.call, "expected dot operator");
    return calleeNode->Child(0)->GenerateStore(compiler, 1, 1);
}

}  // namespace

bool GenerateIntrinsicCall(ScriptCompiler& compiler, const CallSite& site)
{
    if (!(site.function->qualifiers & QualNative))
        return compiler.ReportError(site.call, "intrinsics must be native functions");
    const AstNode* nameNode = site.function->ChildCount() > 1 ? site.function->Child(1) : nullptr;
    const String name = nameNode && nameNode->kind == AST_IDENT
                            ? static_cast<const AstText*>(nameNode)->QualifiedName(compiler)
                            : site.name;
    const IntrinsicRow* row = FindIntrinsic(name);
    if (!row)
        return compiler.ReportError(site.call, "intrinsic function not found: %s", name.CStr());
    // The object of an IsA call comes from the dot expression and is not counted here.
    if (site.given != 1)
        return compiler.ReportError(site.call, "invalid number of arguments to %s", row->countName);
    const int32_t before = compiler.LocalCount();
    if (IsObjectTest(*row) && !PushTestedObject(compiler, site))
        return false;
    if (!PushIntrinsicArgument(compiler, CallArgument(site, 0), row->argumentKind))
        return false;
    if (row->opcode != VmOp::halt)
        compiler.Emit(VmWord(row->opcode));
    else
        compiler.EmitBuiltin(row->builtin);
    // Drops only the compiler's record of the operands, as the operation itself consumes them.
    // With 5 locals before an IsA call, object and name make 7, the loop returns to 5, and the
    // result makes 6.
    while (compiler.LocalCount() > before)
        compiler.PopLocal(true);
    compiler.AllocLocal(QualType(compiler.BuiltinType(row->resultKind)));
    return true;
}
