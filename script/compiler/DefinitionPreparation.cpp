// The preparation pass of a struct or class definition: its size once it
// is known to be empty, the virtual table, a user-written __copy, and the
// generated special functions (destructor and copy, then constructors).
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

constexpr int32_t kCopyArgumentCount = 2;

// The parameters of a function, a lone void type counting as none.
int32_t CopyParameterCount(AstNode* list)
{
    // No list, an empty list and (void) all give 0.
    if (!list)
        return 0;
    if (list->ChildCount() == 1 && list->Child(0) && list->Child(0)->kind == AST_TYPE_VOID)
        return 0;
    return list->ChildCount();
}

}  // namespace

// Prepares the children first and generates the special functions only if that succeeded.
bool AstTypeStruct::PrepareCodegen(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition() || prepared)
        return true;
    // Set before the work starts, so a call that comes back to this definition in the meantime
    // returns true instead of running the pass again.
    prepared = true;
    return AstNode::PrepareCodegen(compiler) && PrepareSpecialFunctions(compiler);
}

bool AstTypeClass::PrepareCodegen(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition())
        return true;
    // Tested here as well, because the struct's version also returns true when it has nothing left
    // to do, and the pointer destructors below would then be generated a second time.
    if (prepared)
        return true;
    if (!AstTypeStruct::PrepareCodegen(compiler))
        return false;
    // Runs after the struct pass, which has by then generated the object's own destructor and put
    // it in the virtual table.
    if (!strongPointer.type->GenerateDestructors(compiler) || !weakPointer.type->GenerateDestructors(compiler))
        return compiler.ReportError(this, "failed to generate destructors");
    return true;
}

// The order matters: size, virtual table, copy function, destructors, table entry 0, constructors.
// A failing step ends the pass.
bool AstTypeStruct::PrepareSpecialFunctions(ScriptCompiler& compiler)
{
    DataType& type = *builtType.type;
    // An empty type gets one byte so that its values take up room: FrameBytesOf raises 1 to a
    // 4-byte slot, while 0 would stay 0.
    if (type.size == 0) {
        type.size = 1;
        type.alignment = 1;
    }
    // The table must exist before its entry 0 is filled in below.
    if (kind == AST_CLASS && !BuildVirtualTables(compiler))
        return false;
    if (DataType::NeedsDestruction(builtType)) {
        // Only structs that need destruction get here, so a __copy on any other definition is
        // neither checked nor generated by this pass.
        if (kind == AST_STRUCT && !PrepareCopyFunction(compiler, type))
            return false;
        if (!type.GenerateDestructors(compiler))
            return compiler.ReportError(this, "failed to generate destructors");
    }
    // Entry 0 is the destructor's place. It is written only now because GenerateDestructors has to
    // run first.
    if (kind == AST_CLASS)
        static_cast<AstTypeClass*>(this)->VtableEntries(compiler)[0] = type.destructorFunction;
    if (DataType::NeedsConstruction(builtType) && !type.GenerateConstructors(compiler))
        return compiler.ReportError(this, "failed to generate constructors");
    return true;
}

// A user-written static __copy(S& dst, S& src) becomes the type's copy
// function: its code is generated here, at the position $copy$ would take.
bool AstTypeStruct::PrepareCopyFunction(ScriptCompiler& compiler, DataType& type)
{
    // Having no __copy, or something of that name that is not a function, is no error: the type
    // simply gets no user-written copy function here.
    AstNode* const* found = scope ? scope->symbols.FindValue(compiler.copyName) : nullptr;
    if (!found || !*found || (*found)->kind != AST_FUNC)
        return true;
    AstFunc* copy = static_cast<AstFunc*>(*found);
    if (!(copy->qualifiers & QualStatic))
        return compiler.ReportError(copy, "__copy must be a static method");
    AstNode* parameters = copy->GetArgList();
    if (CopyParameterCount(parameters) != kCopyArgumentCount)
        return compiler.ReportError(copy, "__copy must take exactly two arguments (dst, src)");
    // The checks from here on read the written type nodes, so a wrong signature is reported at the
    // node that causes it.
    QualType result;
    copy->Child(0)->GetResultType(result, compiler);
    if (result.Kind() != DataType::KindVoid)
        return compiler.ReportError(copy->Child(0), "__copy must return void");
    for (int32_t i = 0; i < kCopyArgumentCount; ++i) {
        AstNode* parameter = parameters->Child(i);
        QualType parameterType;
        if (parameter && parameter->kind == AST_ARG && parameter->ChildCount() > 0)
            parameter->Child(0)->GetResultType(parameterType, compiler);
        // Compares the records themselves, so a derived struct does not pass for S. A missing
        // parameter leaves parameterType empty and is turned away here, which is why parameter can
        // be used without a null test below.
        if (parameterType.type != &type)
            return compiler.ReportError(parameter ? parameter : copy, "invalid argument type to __copy");
        if (!parameterType.IsReference())
            return compiler.ReportError(parameter, "argument to __copy must be a reference");
    }
    compiler.MarkLabel(false);
    // Taken before the body is generated, so that it is the position where the body starts.
    type.copyFunction = compiler.CodeSize();
    if (!copy->GenerateCode(compiler))
        return false;
    copy->SetFlags(NodeCodeGenerated);
    return true;
}
