// Arguments of a call: the count and format checks, the values pushed last
// first (conversions, references, defaults, the variadic run with the type
// word after each of its values and their count after the run), and the
// temporaries that give a const-reference parameter the address of a value
// that is no location.
//
// Temporaries lie below the result slot, the result slot directly below the
// arguments (the callee's frame needs it there). After the call the result
// is moved over the temporaries and their words are popped; a result of more
// words than the temporaries gets padding words first, so the move never
// overlaps.
#include "core/text/StringBuilder.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/CallSite.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/FormatCheck.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// Counts AST_ARG nodes and skips null children and other kinds, so index is the position among the
// real parameters. In a list of parameter, null, parameter, index 1 finds the third child. A null
// list or an index past the end gives null.
AstNode* ParameterAt(const AstNode* parameterList, int32_t index)
{
    for (int32_t i = 0; parameterList && i < parameterList->ChildCount(); ++i) {
        AstNode* parameter = parameterList->Child(i);
        if (parameter && parameter->kind == AST_ARG && index-- == 0)
            return parameter;
    }
    return nullptr;
}

// The default is the third child of a parameter; the first is its type, as ParameterTypeOf reads
// it.
AstNode* DefaultValueOf(const AstNode* parameter)
{
    return parameter && parameter->ChildCount() > 2 ? parameter->Child(2) : nullptr;
}

// The expression that stands for argument i: the one written, else the
// parameter's default.
AstNode* ArgumentOrDefault(const CallSite& site, int32_t i)
{
    AstNode* written = CallArgument(site, i);
    return written ? written : DefaultValueOf(ParameterAt(site.parameters, i));
}

// Relies on the order of the DataType kinds from bool to name; string lies outside that test and
// is asked for separately.
bool HasConstantForm(int32_t kind)
{
    return (kind >= DataType::KindBool && kind <= DataType::KindNameType) || kind == DataType::KindString;
}

// A literal of another kind than the parameter's becomes one of its kind
// (it takes the literal's place in the tree); null after an error.
AstNode* ConvertLiteralArgument(ScriptCompiler& compiler, AstNode* argument, const QualType& wanted)
{
    // Other arguments come back unchanged; ConvertArgumentValue converts them after their value
    // has been pushed.
    if (!argument->IsLiteral() || !HasConstantForm(wanted.Kind()))
        return argument;
    QualType given;
    if (argument->GetResultType(given, compiler).Kind() == wanted.Kind())
        return argument;
    // The caller must go on with the node returned here, since the old literal may no longer be in
    // the tree.
    AstNode* converted = argument->ConvertConstant(wanted.Kind(), compiler);
    if (!converted)
        compiler.ReportError(argument, "cannot convert constant");
    return converted;
}

// References bind to the same type, or to a derived struct or class (a
// class through its pointer).
bool ReferenceTypesMatch(const QualType& wanted, const QualType& given)
{
    const DataType* target = wanted.type;
    const DataType* source = given.type;
    if (target == source)
        return true;
    // One pointer level is removed, and only when both sides are pointers, so a pointer never
    // matches a plain value this way.
    if (DataType::IsPointerKind(target->kind) && DataType::IsPointerKind(source->kind)) {
        target = target->element.type;
        source = source->element.type;
    }
    const bool aggregates = (target->kind == DataType::KindStruct || target->kind == DataType::KindClass) &&
                            source->kind == target->kind;
    // The base must be on the parameter's side: a reference to a base accepts a derived object,
    // not the reverse. The equality is tested again because two different pointer types can have
    // the same element type.
    return target == source || (aggregates && target->IsBaseOf(source));
}

// True for a const reference whose argument has no location, such as a + 1 passed to a const int
// reference. A variable passed there needs no temporary, as its own address is used. A variadic
// argument has no parameter and answers false.
bool IsConstReferenceTemporary(ScriptCompiler& compiler, const CallSite& site, AstNode* parameter, AstNode* argument,
                               int32_t index)
{
    if (!parameter || !argument)
        return false;
    const QualType wanted = ParameterTypeAt(compiler, site, parameter, index);
    return wanted.IsReference() && wanted.IsConst() && !argument->IsLValue(compiler);
}

// The value just generated for a by-value parameter, converted to its type.
bool ConvertArgumentValue(ScriptCompiler& compiler, AstNode* reportAt, const QualType& wanted)
{
    const QualType value = compiler.localTypes.Last();
    const QualType target = wanted.StripReference();
    if (value.type == target.type)
        return true;
    return compiler.ConvertValue(reportAt, value, target.type, true);
}

// The slot (0 = top word) of a type-stack entry's first word.
int32_t SlotOfEntry(const ScriptCompiler& compiler, int32_t entry)
{
    // An entry ends where the next one starts, or at frameOffset for the last. With entries at
    // bytes 0, 4 and 12 and frameOffset 16, entry 1 ends at 12 and its slot is (16 - 12) / 4 = 1;
    // the last entry has slot 0.
    const int32_t end = entry + 1 < compiler.localOffsets.count ? compiler.localOffsets[entry + 1] : compiler.frameOffset;
    return (compiler.frameOffset - end) / 4;
}

// With one declared parameter and three arguments given the count is 2. It is pushed as 0 when
// there are no variadic values, so the word is present in every variadic call.
bool PushVariadicCount(ScriptCompiler& compiler, const CallSite& site)
{
    compiler.EmitPushInt(site.given > site.declared ? site.given - site.declared : 0);
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindInt)));
    return true;
}

// After a variadic value: its DataType's address, an unsigned 32-bit pattern
// the formatter reads back.
bool PushVariadicTypeWord(ScriptCompiler& compiler, AstNode* argument)
{
    const QualType value = compiler.localTypes.Last();
    if (value.Kind() == DataType::KindStaticArray)
        return compiler.ReportError(argument, "cannot pass arrays to ellipsis; use array refs instead");
    if (value.Kind() == DataType::KindDynamicArray && argument->kind == AST_CALL)
        return compiler.ReportError(argument, "cannot convert dynamic array to array ref via a call");
    // The address becomes part of the generated code, so the DataType must stay alive and in place
    // for as long as that code can run.
    const uint32_t typeWord = uint32_t(reinterpret_cast<uintptr_t>(value.type));
    compiler.EmitPushInt(int32_t(typeWord));
    // Keeps the type stack in step with the word just pushed; SlotOfEntry depends on the two
    // agreeing.
    compiler.AllocLocal(QualType(compiler.BuiltinType(DataType::KindUInt)));
    return true;
}

// A pointer parameter the caller got by value: its slot is no object a
// non-const reference may rebind.
bool IsByValuePointerParameter(ScriptCompiler& compiler, const AstNode* argument)
{
    // Only a plain identifier bound to a parameter declaration counts; locals, members and other
    // expressions answer false.
    const AstNode* declaration = argument->kind == AST_IDENT ? argument->target : nullptr;
    if (!declaration || declaration->kind != AST_ARG)
        return false;
    const QualType type = DeclaredTypeOf(const_cast<AstNode*>(declaration), compiler);
    return type.IsPointer() && !type.IsReference();
}

// Runs after the argument's code, because two of its checks read the type that the code left on
// the type stack.
bool CheckPassedValue(ScriptCompiler& compiler, AstNode* argument, const QualType& wanted, bool byReference)
{
    if (byReference && !wanted.IsConst() && wanted.StripReference().IsPointer() &&
        IsByValuePointerParameter(compiler, argument))
        return compiler.ReportError(argument, "cannot pass pointer arg as lvalue reference");
    const QualType value = compiler.localTypes.Last();
    // A pointer to a nocopy object may be passed, since this copies the pointer and not the
    // object.
    if (!byReference && (value.qualifiers & QualNoCopy) && !value.IsPointer())
        return compiler.ReportError(argument, "cannot pass nocopy variable by value");
    // A method pointer is accepted when the parameter's own type carries QualMethod.
    if (wanted.Kind() == DataType::KindFunctionPtr && !(wanted.qualifiers & QualMethod) && value.IsMethodPointer())
        return compiler.ReportError(argument, "cannot pass method");
    return true;
}

// Pushes the value or address for argument i, plus a type word for a variadic one. The temporary
// is the type-stack entry made by PushReferenceTemporaries, or -1 for none.
bool PushOneArgument(ScriptCompiler& compiler, const CallSite& site, int32_t i, int32_t temporary)
{
    AstNode* parameter = i < site.declared ? ParameterAt(site.parameters, i) : nullptr;   // null: variadic
    const QualType wanted = parameter ? ParameterTypeAt(compiler, site, parameter, i) : QualType();
    if (temporary >= 0) {
        // The value was evaluated and its type checked earlier, so just its address is pushed. The
        // slot is worked out here because arguments pushed since then have moved the temporary
        // further from the top.
        compiler.Emit(VmWord(VmOp::lpushadr, SlotOfEntry(compiler, temporary)));
        compiler.AllocLocal(QualType(wanted.type, wanted.qualifiers | QualReference));
        return true;
    }
    AstNode* argument = ArgumentOrDefault(site, i);
    if (!argument)
        return compiler.ReportError(site.call, "not enough arguments to call `%s'", site.name.CStr());
    // CallArgument is null exactly when the default value stands in.
    const bool isDefault = !CallArgument(site, i);
    if (isDefault && wanted.Kind() == DataType::KindDelegate && argument->kind != AST_CONST_NULL)
        return compiler.ReportError(argument, "delegates can be default-initialized with null only (script limitation)");
    const bool byReference = parameter && wanted.IsReference();
    // A reference gets no conversion, as it has to refer to the argument's own storage; the types
    // must therefore match before any code is generated.
    if (byReference) {
        QualType given;
        if (!ReferenceTypesMatch(wanted, argument->GetResultType(given, compiler)))
            return compiler.ReportError(site.call, "reference types don't match");
    } else if (parameter && !(argument = ConvertLiteralArgument(compiler, argument, wanted))) {
        return false;
    }
    // An expression without a value, such as a call of a void function, leaves the type stack at
    // its old height, which the test below detects.
    const int32_t before = compiler.LocalCount();
    const bool generated = byReference ? argument->GenerateStore(compiler, wanted.IsConst() ? 1 : 0, 0)
                                       : argument->GenerateCode(compiler);
    if (!generated)
        return false;
    if (compiler.LocalCount() == before)
        return compiler.ReportError(argument, "argument expression must return a value");
    if (!CheckPassedValue(compiler, argument, wanted, byReference))
        return false;
    // A variadic value is passed as it is, without conversion; the type word tells the callee what
    // it got.
    if (!parameter)
        return PushVariadicTypeWord(compiler, argument);
    if (byReference)
        return true;
    if (!ConvertArgumentValue(compiler, argument, wanted))
        return false;
    // A pointer element goes to the array borrowed unless it is new.
    const bool fresh = argument->kind == AST_CALL || argument->kind == AST_NEW;
    // Comes after the conversion so that the mark lands on the entry that is finally passed.
    if (site.propertyBits && wanted.IsPointer() && !fresh)
        compiler.localTypes.Last().qualifiers |= QualBorrowed;
    return true;
}

bool IsFormatParameter(ScriptCompiler& compiler, AstNode* parameter)
{
    const int32_t kind = ParameterTypeOf(parameter, compiler).Kind();
    return kind == DataType::KindNameType || kind == DataType::KindString;
}

}  // namespace

// A null parameter or one without a type node gives an empty QualType. A class type is turned into
// a pointer by ClassAsPointer, using the qualifiers of the type node, so callers see the form in
// which the value is passed.
QualType ParameterTypeOf(AstNode* parameter, ScriptCompiler& compiler)
{
    AstNode* typeNode = parameter && parameter->ChildCount() > 0 ? parameter->Child(0) : nullptr;
    QualType type;
    if (!typeNode)
        return type;
    typeNode->GetResultType(type, compiler);
    return ClassAsPointer(type, typeNode->qualifiers);
}

// In a property call the bits can put the element type in place of the declared type of the first
// or second parameter. Code in this file that needs the type of an argument's slot should ask here
// and not ParameterTypeOf.
QualType ParameterTypeAt(ScriptCompiler& compiler, const CallSite& site, AstNode* parameter, int32_t index)
{
    const bool element = (index == 0 && (site.propertyBits & kPropertyFirstIsElement)) ||
                         (index == 1 && (site.propertyBits & kPropertySecondIsElement));
    return element ? site.elementType : ParameterTypeOf(parameter, compiler);
}

// Arguments start at child 1 of the call. A call with two arguments has three children: i = 1
// gives child 2, and i = 2 gives null, which callers take as "use the default".
AstNode* CallArgument(const CallSite& site, int32_t i)
{
    return i + 1 < site.call->ChildCount() ? site.call->Child(i + 1) : nullptr;
}

// Surplus arguments are allowed for a variadic function alone. Arguments missing beyond the
// required count are filled from the defaults when PushOneArgument runs.
bool CheckArgumentCounts(ScriptCompiler& compiler, const CallSite& site)
{
    if (site.given > site.declared && !site.variadic)
        return compiler.ReportError(site.call, "too many arguments to call `%s'", site.name.CStr());
    const int32_t required = RequiredParameterCount(site.parameters);
    if (site.given < required)
        return compiler.ReportError(site.call, "not enough arguments to call `%s'; got %d expected %d",
                                    site.name.CStr(), site.given, required);
    return true;
}

// Answers true whenever there is nothing to check: the function must be marked QualFormat, be
// variadic and have one declared parameter of name or string type.
bool CheckFormatArguments(ScriptCompiler& compiler, const CallSite& site)
{
    if (!site.function || !(site.function->qualifiers & QualFormat) || site.declared != 1 || !site.variadic ||
        !IsFormatParameter(compiler, ParameterAt(site.parameters, 0)))
        return true;
    const AstNode* format = CallArgument(site, 0);
    // The text must be known while compiling; a format computed at run time is not checked.
    if (!format || (format->kind != AST_STRING_LIT && format->kind != AST_NAME_LIT))
        return true;
    Array<int32_t> expected;
    ParseFormatString(static_cast<const AstText*>(format)->name, expected);
    // The format itself is not counted. If it expects two values and the call passes the format
    // and one value, site.given is 2, given is 1, and the mismatch is reported.
    const int32_t given = site.given - 1;
    if (given != expected.count)
        return compiler.ReportError(site.call, "format error: argument count mismatch (got %d expected %d)", given,
                                    expected.count);
    // The argument's own kind is compared, because variadic values are pushed without conversion
    // and the formatter gets them as they are.
    for (int32_t i = 0; i < given; ++i) {
        AstNode* argument = CallArgument(site, i + 1);
        QualType type;
        if (!FormatArgMatches(argument->GetResultType(type, compiler).Kind(), expected[i]))
            return compiler.ReportError(argument, "format type mismatch");
    }
    return true;
}

// Evaluates the arguments that need a temporary, last to first, and records where each one lies.
// It must run before the result slot and the arguments are pushed, so these arguments are
// evaluated before all the others.
bool PushReferenceTemporaries(ScriptCompiler& compiler, const CallSite& site, Array<int32_t>& temporaryOf)
{
    // Covers defaults as well as variadic values: three declared and one given makes 3, one
    // declared and four given makes 4.
    const int32_t count = site.given > site.declared ? site.given : site.declared;
    temporaryOf.Resize(count);
    // The mark for "no temporary" is -1 because 0 is a valid entry index.
    temporaryOf.Fill(-1);
    for (int32_t i = count - 1; i >= 0; --i) {
        AstNode* parameter = i < site.declared ? ParameterAt(site.parameters, i) : nullptr;
        AstNode* argument = parameter ? ArgumentOrDefault(site, i) : nullptr;
        if (!IsConstReferenceTemporary(compiler, site, parameter, argument, i))
            continue;
        const QualType wanted = ParameterTypeAt(compiler, site, parameter, i).StripReference();
        QualType given;
        // A temporary is not converted either, so a const float reference refuses an int
        // expression.
        if (!ReferenceTypesMatch(wanted, argument->GetResultType(given, compiler)))
            return compiler.ReportError(site.call, "reference types don't match");
        const int32_t before = compiler.LocalCount();
        if (!argument->GenerateCode(compiler))
            return false;
        if (compiler.LocalCount() == before)
            return compiler.ReportError(argument, "argument expression must return a value");
        // The entry index is kept, not the slot: later pushes change the slot but leave the index
        // valid.
        temporaryOf[i] = compiler.LocalCount() - 1;
    }
    return true;
}

// Needs the array filled by PushReferenceTemporaries for the same site, since it is read for each
// argument index.
bool PushArguments(ScriptCompiler& compiler, const CallSite& site, const Array<int32_t>& temporaryOf)
{
    const int32_t count = site.given > site.declared ? site.given : site.declared;
    for (int32_t i = count - 1; i >= 0; --i) {
        // The count goes in after the variadic run and before the last declared parameter. With
        // one declared and three given, arguments 2 and 1 are pushed with their type words, then
        // the count 2, then argument 0.
        if (site.variadic && i == site.declared - 1 && !PushVariadicCount(compiler, site))
            return false;
        if (!PushOneArgument(compiler, site, i, temporaryOf[i]))
            return false;
    }
    // Without declared parameters the test in the loop never holds, so the count is pushed here,
    // after the whole run.
    return !site.variadic || site.declared > 0 || PushVariadicCount(compiler, site);
}

// Expects the arguments to be gone already, leaving the temporaries from firstTemporary up and at
// most one result entry above them. Afterwards the result stands where the temporaries began.
bool ReleaseReferenceTemporaries(ScriptCompiler& compiler, int32_t firstTemporary, int32_t resultEntries)
{
    const int32_t resultEntry = compiler.LocalCount() - resultEntries;
    const int32_t temporaryEnd = resultEntries ? compiler.localOffsets[resultEntry] : compiler.frameOffset;
    // Measured in words from the first temporary up to the result, so padding words that lie
    // between them are included.
    const int32_t temporaryWords = (temporaryEnd - compiler.localOffsets[firstTemporary]) / 4;
    const int32_t resultBytes = compiler.frameOffset - temporaryEnd;
    bool destroyed = true;
    // Temporaries are destroyed while still in place, before the result is moved over them. A
    // reference does not own its object and is skipped. The call stands left of && so that a
    // failure does not keep the remaining temporaries from being handled.
    for (int32_t entry = firstTemporary; entry < resultEntry; ++entry) {
        const QualType& type = compiler.localTypes[entry];
        if (!type.IsReference() && DataType::NeedsDestruction(type))
            destroyed = compiler.EmitDestroyLocal(type.type, SlotOfEntry(compiler, entry) * 4) && destroyed;
    }
    // Copied now, because its entry is dropped from the type stack below.
    const QualType result = resultEntries ? compiler.localTypes.Last() : QualType();
    if (resultBytes == 4) {
        // With two temporary words the result in slot 0 is stored into slot 2, which also takes it
        // off the top; one word remains above it and is popped. With a single temporary word the
        // store is enough.
        compiler.Emit(VmWord(VmOp::lstoreptr, temporaryWords));
        if (temporaryWords > 1)
            compiler.Emit(VmWord(VmOp::pop, temporaryWords - 1));
    } else if (resultBytes > 4) {
        compiler.Emit(VmWord(VmOp::lpushadr, 0));
        // The source address just pushed shifts every slot by one, hence the + 1. For a two-word
        // result over two temporary words the target is slot 3 at this point; 8 bytes are copied,
        // and popping two words leaves the moved result on top.
        compiler.Emit(VmWord(VmOp::lpushadr, temporaryWords + 1));
        compiler.Emit(VmWord(VmOp::pcopy, resultBytes));
        compiler.Emit(VmWord(VmOp::pop, temporaryWords));
    } else {
        compiler.Emit(VmWord(VmOp::pop, temporaryWords));
    }
    // The emitted code has already removed the words, so this brings the type stack into line:
    // everything from the first temporary goes, and the result is entered again at its new, lower
    // offset.
    while (compiler.LocalCount() > firstTemporary)
        compiler.PopLocal(true);
    if (resultEntries)
        compiler.AllocLocal(result);
    // A failed destruction is reported to the caller only here, after the type stack has been
    // brought up to date.
    return destroyed;
}
