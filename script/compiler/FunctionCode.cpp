// The code of a function definition: its entry in the program, the frame
// its callers built (result slot, arguments last first, the caller's this,
// the return address in the interpreter modes), the stack check, then the
// body or the call-through of a native, and the checks of the special names.
//
// Every function with a body starts with chkstk in every mode: a deep
// recursion or a large local must stop with "stack overflow" rather than
// write below the VM stack. Inline expansions run in their caller's frame
// and have none.
#include "script/compiler/AstDeclarations.h"

#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"

namespace {

constexpr int32_t kStackCheckReserveWords = 5;     // beyond the frame: a call's own pushes

// The struct or class the function is a member of, or null.
DataType* OwnerAggregateType(const SymbolScope* arguments)
{
    const SymbolScope* around = arguments ? arguments->parent : nullptr;
    if (!around || !around->IsAggregate() || !around->owner)
        return nullptr;
    const AstNode* owner = around->owner;
    if (owner->kind != AST_STRUCT && owner->kind != AST_CLASS)
        return nullptr;
    return static_cast<const AstCustomType*>(owner)->builtType.type;
}

// The name the function is entered under: operators (an AST_NONE name) add
// their type, since every struct may define the same spelling.
String EntryName(ScriptCompiler& compiler, const AstText* name, const QualType& functionType)
{
    const String qualified = name->QualifiedName(compiler);
    if (name->kind != AST_NONE)
        return qualified;
    const String text = String::FromFormat("%s %s", qualified.CStr(), functionType.Text().CStr());
    return compiler.Intern(StringView(text.CStr(), text.Length()));
}

// The variable a value-returning return hands back, when it is a plain
// local of this function whose address is never taken.
AstNode* ReturnedLocal(AstNode* returned, const AstFunc* function, ScriptCompiler& compiler)
{
    AstNode* statement = returned->ChildCount() > 0 ? returned->Child(0) : nullptr;
    AstNode* assignment = statement && statement->kind == AST_EXPR && statement->ChildCount() > 0 ? statement->Child(0) : nullptr;
    AstNode* value = assignment && assignment->kind == AST_OP_ASSIGN && assignment->ChildCount() > 1 ? assignment->Child(1) : nullptr;
    if (!value || value->kind != AST_IDENT || !value->target)
        return nullptr;
    AstNode* variable = value->target;
    if (variable->kind != AST_VAR_DECL || IsStaticDeclaration(variable) || !variable->scope || !variable->scope->IsLocal())
        return nullptr;
    SymbolScope* functionScope = variable->scope->FunctionScope();
    if (!functionScope || functionScope->owner != function)
        return nullptr;
    QualType type;
    value->GetResultType(type, compiler);
    return (type.qualifiers & QualAddressTaken) ? nullptr : variable;
}

AstNode* NamedReturnVariable(AstNode* body, const AstNode* returnType)
{
    AstQueue queue(body);
    while (AstNode* node = queue.NextMatch())
        if (node->kind == AST_VAR_DECL && node->HasFlags(NodeBuiltInPlace) && node->target == returnType)
            return node;
    return nullptr;
}

bool InitialisedInPlace(const AstNode* variable)
{
    return variable->ChildCount() < 2 || !variable->Child(1) || variable->Child(1)->kind == AST_INITIALIZER_LIST;
}

}  // namespace

bool AstFunc::GenerateCode(ScriptCompiler& compiler)
{
    // An inline expansion generates the body again at every call site.
    const bool inlined = compiler.inlineDepth != 0;
    if (HasFlags(NodeCodeGenerated) && !inlined)
        return true;
    const bool isNative = (qualifiers & QualNative) != 0;
    AstNode* body = Body();
    AstNode* name = NameNode();
    if (!name || (name->kind != AST_IDENT && name->kind != AST_NONE) || !scope)
        return compiler.ReportError(this, "invalid function name");
    if (!isNative && !body)
        return compiler.ReportError(name, "function body not defined");
    if (qualifiers & QualState) {
        if (ArgumentCount() > 0)
            return compiler.ReportError(GetArgList(), "state functions cannot have arguments passed to them");
        if (!ReturnsVoid())
            return compiler.ReportError(ReturnTypeNode(), "state functions cannot return values");
    }
    const AstText* nameText = static_cast<const AstText*>(name);
    const String functionName = EntryName(compiler, nameText, functionType);
    const int32_t entry = compiler.CodeSize();
    if (!inlined) {
        compiler.BeginFunction(functionName, this, functionType.Text());
        if (DataType* owner = OwnerAggregateType(scope); owner && !(qualifiers & (QualConstructor | QualDestructor)))
            owner->methods.FindOrAdd(nameText->name).Value() = vtableSlot >= 0 ? -vtableSlot : codePosition;
        if (nameText->name == "__cmp" && !CheckCompareFunction(compiler))
            return false;
        if (!compiler.ResolveJumpList(callFixups))
            return compiler.ReportError(this, "call distance too large");
    }
    // The scope is left on every path, so a failed function leaves no frame behind.
    compiler.PushScope(scope);
    const bool generated = GenerateInArguments(compiler, functionName, entry);
    scope->stackCheckPos = -1;
    compiler.PopScope(true);
    if (!inlined)
        compiler.ResetStackDepth();
    if (!generated)
        return false;
    if (inlined)
        return true;                            // an expansion; the function's own code is still to come
    SetFlags(NodeCodeGenerated);
    if (nameText->name.StartsWith("__exit$")) {
        if (ArgumentCount() != 0)
            return compiler.ReportError(this, "argument count must be zero static initializer function");
        if (!ReturnsVoid())
            return compiler.ReportError(this, "return value must be void for static initializer function");
        return compiler.AddGlobalDtorCall(codePosition);
    }
    return true;
}

// Inside the Arguments scope: the stack check, the frame, the body or the
// native call-through, the stack check's operand.
bool AstFunc::GenerateInArguments(ScriptCompiler& compiler, const String& functionName, int32_t entry)
{
    const bool isNative = (qualifiers & QualNative) != 0;
    const bool inlined = compiler.inlineDepth != 0;
    AstNode* body = Body();
    if (!inlined && body) {
        scope->stackCheckPos = compiler.CodeSize();
        compiler.Emit(VmWord(VmOp::chkstk));
    }
    AstNode* namedReturn = nullptr;
    if (body) {
        bool returnsValue = false;
        if (!AnalyzeReturns(compiler, returnsValue, namedReturn))
            return false;
        if (!ReturnsVoid() && !returnsValue && !isNative)
            return compiler.ReportError(this, "function must return a value");
    }
    AllocateFrame(compiler);
    if (namedReturn)
        namedReturn->codePosition = ReturnTypeNode()->codePosition;
    if (!inlined) {
        compiler.SyncStackDepth();
        if (!isNative)
            compiler.EmitProfileEnter(functionName);
    }
    if (qualifiers & QualState)
        compiler.ResetScopeSerial();
    RecordArguments(compiler, namedReturn);
    const bool generated = body ? body->GenerateCode(compiler) && (inlined || CheckReturnPaths(compiler, entry))
                                : GenerateNativeStub(compiler, functionName);
    return generated && CompleteStackCheck(compiler);
}

// The frame the caller built, allocated in the order that puts the last
// allocation nearest the stack top at entry.
void AstFunc::AllocateFrame(ScriptCompiler& compiler)
{
    AstNode* returned = ReturnTypeNode();
    if (!ReturnsVoid()) {
        QualType type;
        returned->GetResultType(type, compiler);
        returned->codePosition = scope->AllocLocal(type, true);
    }
    AstNode* list = GetArgList();
    for (int32_t i = list ? list->ChildCount() - 1 : -1; i >= 0; --i) {
        AstNode* argument = list->Child(i);
        if (argument && argument->kind == AST_ARG)
            argument->codePosition = scope->AllocLocal(DeclaredTypeOf(argument, compiler), true);
    }
    const QualType word(compiler.BuiltinType(DataType::KindInt));
    if (qualifiers & QualMethod)
        scope->AllocLocal(word, true);          // the caller's this
    if (!compiler.jitMode && compiler.inlineDepth == 0 && !(qualifiers & QualNative))
        scope->AllocLocal(word, true);          // the return address
}

void AstFunc::RecordArguments(ScriptCompiler& compiler, AstNode* namedReturn)
{
    if (qualifiers & QualNative)
        return;
    AstNode* list = GetArgList();
    for (int32_t i = 0; list && i < list->ChildCount(); ++i) {
        AstNode* argument = list->Child(i);
        if (argument && argument->kind == AST_ARG && argument->ChildCount() > 1)
            compiler.RecordLocal(DeclaredTypeOf(argument, compiler), argument->codePosition,
                                 static_cast<const AstText*>(argument->Child(1))->name);
    }
    if (namedReturn && namedReturn->ChildCount() > 0)
        compiler.RecordLocal(DeclaredTypeOf(namedReturn, compiler), namedReturn->codePosition,
                             static_cast<const AstText*>(namedReturn->Child(0))->name);
}

// A native declared in script: a call-through that hands the arguments to the
// registered native, or that fails with a division by zero when nothing is
// registered under the name.
bool AstFunc::GenerateNativeStub(ScriptCompiler& compiler, const String& functionName)
{
    const int32_t index = compiler.tables.FindFunction(StringView(functionName.CStr(), functionName.Length()));
    if (index < 0) {
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        compiler.Emit(VmWord(VmOp::push_iconst, 0));
        compiler.Emit(VmWord(VmOp::idiv));
        compiler.Emit(VmWord(VmOp::ret));
        return true;
    }
    compiler.EmitProfileEnter(functionName);
    if (!compiler.jitMode)
        compiler.Emit(VmWord(VmOp::pop, 1));    // the return address; the arguments come to the top
    compiler.Emit(VmWord(VmOp::nmcall, index));
    if (!compiler.jitMode)
        compiler.Emit(VmWord(VmOp::push_raw, 1));   // the return address is on top again
    compiler.EmitProfileExit();
    compiler.Emit(VmWord(VmOp::ret));
    return true;
}

// The stack check's operand: the deepest frame of the function in words,
// with room for a call's pushes.
bool AstFunc::CompleteStackCheck(ScriptCompiler& compiler)
{
    const int32_t position = scope->stackCheckPos;
    if (position < 0)
        return true;
    scope->stackCheckPos = -1;
    const int64_t words = (int64_t(scope->maxFrameSize) + 3) / 4 + kStackCheckReserveWords;
    if (words > 0xffffff)
        return compiler.ReportError(this, "stack frame too large");
    compiler.code[position] = WithOperand(compiler.code[position], int32_t(words));
    return true;
}

// "__cmp": the comparison function of the struct it stands in.
bool AstFunc::CheckCompareFunction(ScriptCompiler& compiler)
{
    AstNode* name = NameNode();
    const SymbolScope* around = scope ? scope->parent : nullptr;
    if (!around || around->kind != SymbolScope::Struct)
        return compiler.ReportError(name, "__cmp can only be defined inside a struct");
    if (!(qualifiers & QualStatic) || (qualifiers & QualNative))
        return compiler.ReportError(name, "invalid __cmp qualifiers (must be non-native static)");
    if (ArgumentCount() != 2)
        return compiler.ReportError(name, "__cmp takes two arguments");
    QualType returned;
    ReturnTypeNode()->GetResultType(returned, compiler);
    if (returned.Kind() != DataType::KindInt || returned.IsReference())
        return compiler.ReportError(name, "__cmp must return an int");
    DataType* owner = OwnerAggregateType(scope);
    AstNode* list = GetArgList();
    for (int32_t i = 0; i < 2; ++i) {
        AstNode* argument = list->Child(i);
        const QualType type = DeclaredTypeOf(argument, compiler);
        if (!type.IsConst() || !type.IsReference())
            return compiler.ReportError(argument, "__cmp args must be const reference");
        if (type.type != owner)
            return compiler.ReportError(argument, "invalid __cmp arg type");
    }
    if (owner)
        owner->cmpFunction = codePosition;
    return true;
}

// The returns of the body, breadth first: each must agree with the return
// type; when every one returns the same plain local, that local is built in
// the result slot and the returns only leave.
bool AstFunc::AnalyzeReturns(ScriptCompiler& compiler, bool& returnsValue, AstNode*& namedReturn)
{
    const bool isVoid = ReturnsVoid();
    bool qualifies = true;
    AstNode* variable = nullptr;
    Array<AstNode*> returns;
    AstQueue queue(Body());
    while (AstNode* node = queue.NextMatch()) {
        if (node->kind != AST_RETURN && node->kind != AST_RETURN_VALUE)
            continue;
        returns.Add(node);
        if (node->HasFlags(NodeBuiltInPlace)) {
            // Decided when the function was generated before (a copy or an
            // inline expansion): the variable is found again.
            returnsValue = true;
            namedReturn = NamedReturnVariable(Body(), ReturnTypeNode());
            return true;
        }
        const bool hasValue = node->kind == AST_RETURN_VALUE || node->ChildCount() > 0;
        if (hasValue == isVoid)
            return compiler.ReportError(node, "invalid return type");
        returnsValue = returnsValue || hasValue;
        if (!qualifies)
            continue;
        AstNode* returned = hasValue && node->kind == AST_RETURN ? ReturnedLocal(node, this, compiler) : nullptr;
        if (!returned || (variable && returned != variable))
            qualifies = false;
        variable = returned;
    }
    if (!qualifies || !variable || !InitialisedInPlace(variable))
        return true;
    QualType result;
    ReturnTypeNode()->GetResultType(result, compiler);
    // A reference result holds an address: the variable cannot live there.
    if (result.IsReference())
        return true;
    const QualType variableType = DeclaredTypeOf(variable, compiler);
    if (result.Kind() == DataType::KindStruct && variableType.type != result.type)
        return compiler.ReportError(returns[0], "cannot return %s derived struct by value", result.type->name.CStr());
    SetFlags(NodeBuiltInPlace);
    variable->SetFlags(NodeBuiltInPlace);
    variable->target = ReturnTypeNode();
    for (AstNode* node : returns) {
        node->DeleteChildren();
        node->children.Clear();
        node->kind = AST_RETURN_VALUE;
        node->SetFlags(NodeBuiltInPlace);
    }
    namedReturn = variable;
    return true;
}

// Static initialisers: an "__init$" function is called from the global
// constructor, forward when its code does not exist yet.
bool AstFunc::GenerateGlobalInit(ScriptCompiler& compiler)
{
    if (qualifiers & QualTemplateDefinition)
        return true;
    AstNode* name = NameNode();
    if (name && name->kind == AST_IDENT && static_cast<AstText*>(name)->name.StartsWith("__init$")) {
        if (ArgumentCount() != 0)
            return compiler.ReportError(this, "argument count must be zero static initializer function");
        if (!ReturnsVoid())
            return compiler.ReportError(this, "return value must be void for static initializer function");
        if (codePosition >= 0) {
            if (!compiler.EmitCall(codePosition))
                return false;
        } else {
            AddCallFixup(compiler.EmitForwardJump(VmWord(VmOp::call)));
        }
    }
    return AstNode::GenerateGlobalInit(compiler);
}
