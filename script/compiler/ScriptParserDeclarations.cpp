// ScriptParser: what a declaration declares once its type is read: a
// function, constructor, destructor or operator function, or a list of
// variables. Checks that need types are the node classes' work.
#include "script/compiler/ScriptParser.h"

#include <string_view>

#include "core/lex/LexerModes.h"
#include "core/text/StringBuilder.h"
#include "script/compiler/ScriptTokens.h"

namespace {

// Token kinds that may follow `operator`. A kind missing here, such as `&&` or `||`, is turned
// down by ParseOperatorName with "invalid operator".
constexpr int32_t kOverloadableOperators[] = {
    TokenPlus,       TokenPlusAssign,  TokenPlusPlus,         TokenMinus,    TokenMinusAssign, TokenMinusMinus,
    TokenStar,       TokenStarAssign,  TokenSlash,            TokenSlashAssign, TokenPercent,  TokenPercentAssign,
    TokenShiftLeft,  TokenShiftLeftAssign, TokenShiftRight,   TokenShiftRightAssign, TokenAmp, TokenAmpAssign,
    TokenPipe,       TokenPipeAssign,  TokenCaret,            TokenCaretAssign, TokenBang,     TokenTilde,
    TokenAssign,     TokenEqual,       TokenNotEqual,         TokenLess,     TokenLessEqual,   TokenGreater,
    TokenGreaterEqual,
};

bool IsOverloadable(int32_t kind)
{
    for (int32_t op : kOverloadableOperators)
        if (op == kind)
            return true;
    return false;
}

// kPunctuation is indexed from TokenDot, so kind must be a punctuation token. ParseOperatorName
// gets here only after IsOverloadable has accepted the kind.
const char* PunctuationText(int32_t kind)
{
    return kPunctuation[kind - TokenDot].text;
}

// Only these three kinds are cast to AstText; null and other kinds give a shared empty string. The
// result is a reference into the node, so copy it if the node may be released or destroyed first.
const String& NameText(const AstNode* node)
{
    static const String kEmpty;
    return node && (node->kind == AST_IDENT || node->kind == AST_NONE || node->kind == AST_OP_SCOPE_RES)
               ? static_cast<const AstText*>(node)->name
               : kEmpty;
}

// Names that global scope accepts repeatedly, because ParseDeclarator makes each one unique with a
// number.
bool IsSpecialFunctionName(const String& name)
{
    return name == "__init" || name == "__exit";
}

}  // namespace

// Called with the type already read. It returns an AST_FUNC or an AST_VAR_DECL_LIST; type and name
// are passed on by reference, so the routine that builds the node can take them over.
AstPtr ScriptParser::ParseDeclarator(AstPtr& type, int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    // In `Foo()` the name has already been consumed as the type, so a `(` directly after the type
    // marks a constructor.
    const bool isConstructor = PeekKind() == TokenLeftParen;
    bool isDestructor = PeekKind() == TokenTilde;
    if (isDestructor)
        Next();
    type->qualifiers |= ParseModifiers(true);
    // The tilde may stand before or after the modifiers, but not in both places.
    if (PeekKind() == TokenTilde) {
        if (isDestructor)
            return UnexpectedToken();
        Next();
        isDestructor = true;
    }
    // A constructor gets a void type that keeps the qualifiers read so far. Stepping back one
    // token then lets the class name be read again, this time as the function's name.
    if (isConstructor) {
        AstPtr voidType = NewVoidTypeNode(type->position);
        if (!voidType)
            return nullptr;
        voidType->qualifiers = type->qualifiers;
        type = std::move(voidType);
        PutBack();
    }
    const bool isOperator = PeekKind() == KwOperator;
    AstPtr name = isOperator ? ParseOperatorName() : ParseQualifiedName(depth + 1);
    if (!name)
        return nullptr;
    if (name->kind == AST_IDENT && name->ChildCount() == 0) {
        // A plain name is a declared name, like those ParseIdentifier makes.
        AstPtr declared = NewTextNode(NameText(name.get()), AST_IDENT, name->position);
        if (!declared)
            return nullptr;
        // The new node is made from text, kind and position alone, so the qualifiers must be
        // carried over before the old node is dropped.
        declared->qualifiers = name->qualifiers;
        name = std::move(declared);
        name->SetFlags(NodeResolved);
    }
    if ((type->qualifiers & QualStatic) && (isConstructor || isDestructor)) {
        PutBack();
        ReportError("static ctor/dtor not supoorted");
        return nullptr;
    }
    // The prefix keeps the two special members apart when they are declared: `Foo` for the
    // constructor, `~Foo` for the destructor.
    if (isDestructor && name->kind == AST_IDENT)
        static_cast<AstText*>(name.get())->name = Intern(("~" + NameText(name.get())).CStr());
    // Without a parameter list this is a variable declaration, and the name just parsed is its
    // first variable.
    if (PeekKind() != TokenLeftParen) {
        if (isOperator) {
            ReportError("operators can only be functions");
            return nullptr;
        }
        return ParseVarDeclList(type, name, depth + 1, false, false);
    }
    // Looks one token past the `(` and steps back, since ParseFunction expects to start at the
    // `(`. Only `()` passes; `(void)` is rejected here too.
    if (isConstructor || isDestructor) {
        Next();
        const bool empty = PeekKind() == TokenRightParen;
        PutBack();
        if (!empty) {
            ReportError("unexpected args for %s", isConstructor ? "ctor" : "dtor");
            return nullptr;
        }
    }
    const bool plainName = name->kind == AST_IDENT;
    // Both names draw on one counter: if it stands at 4, the next `__init` becomes `__init$5` and
    // an `__exit` after it `__exit$6`. In other scopes the names stay as written.
    if (plainName && IsSpecialFunctionName(NameText(name.get())) && currentScope_->IsGlobal()) {
        const int32_t number = __atomic_add_fetch(&initExitCounter_, 1, __ATOMIC_SEQ_CST);
        static_cast<AstText*>(name.get())->name =
            Intern(String::FromFormat("%s$%d", NameText(name.get()).CStr(), number).CStr());
    }
    // Copied after the renaming, so the final name is declared, and before ParseFunction, which
    // moves the name node into the function and leaves name null.
    const String functionName = NameText(name.get());
    AstPtr function = ParseFunction(type, name, depth + 1);
    if (!function)
        return nullptr;
    // This has to wait for ParseFunction, because `static` may also come from the modifiers after
    // the parameter list.
    if (isOperator && !(function->qualifiers & QualStatic)) {
        PutBack();
        ReportError("operators can only be static member functions");
        return nullptr;
    }
    // These two bits are set from the syntax recognised above, whatever the parsed modifiers
    // contained.
    function->qualifiers &= ~uint64_t(QualConstructor | QualDestructor);
    if (isConstructor)
        function->qualifiers |= QualConstructor;
    if (isDestructor)
        function->qualifiers |= QualDestructor;
    // Operators go on the scope's operator list instead of being declared by name. The list holds
    // a plain pointer; the node itself is owned by the returned AstPtr. A function with a
    // qualified name is neither listed nor declared here.
    if (isOperator) {
        currentScope_->operators.Add(static_cast<AstFunc*>(function.get()));
    } else if (plainName && !Declare(functionName, function.get(), isConstructor)) {
        return nullptr;
    }
    return function;
}

// operator +: an AST_NONE text node whose text is the spelling; only in structs.
AstPtr ScriptParser::ParseOperatorName()
{
    // The first Next consumes `operator`, the second the symbol.
    Next();
    const Token& token = Next();
    if (!IsOverloadable(token.kind)) {
        PutBack();
        ReportError("invalid operator");
        return nullptr;
    }
    const SourceLocation where{token.column, token.line, token.file};
    const char* spelling = PunctuationText(token.kind);
    if (currentScope_->kind != SymbolScope::Struct) {
        PutBack();
        ReportError("operators only allowed inside structs");
        return nullptr;
    }
    // AST_NONE lets NameText read the spelling, while ParseDeclarator does not treat it as a plain
    // name and so never passes it to Declare.
    return NewTextNode(Intern(spelling), AST_NONE, where);
}

// Starts at the `(`. The type and name are released into the function only at the very end, so
// after a failure they still belong to the caller.
AstPtr ScriptParser::ParseFunction(AstPtr& type, AstPtr& name, int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    // Puts the enclosing scope back on each return path, so the caller declares the function
    // outside its own argument scope.
    ScopeGuard restore(*this);
    // Read before OpenScope, while the current scope is still the one that contains the function.
    const bool inAggregate = currentScope_->IsAggregate();
    SymbolScope* arguments = OpenScope(SymbolScope::Arguments);
    // Scope and type refer to each other by plain pointer. Releasing the type into the function
    // later moves ownership, not the node, so the link stays valid.
    arguments->argsOwner = type.get();
    type->scope = arguments;
    Next();
    AstPtr params = ParseArgumentList(depth + 1);
    if (!params)
        return nullptr;
    AstPtr function(Create<AstFunc>(AST_FUNC, params->position));
    if (!function)
        return nullptr;
    // Function qualifiers written before the return type were collected on the type. They are
    // copied to the function first and then cleared from the type, so the order of these two
    // statements matters.
    function->qualifiers = (type->qualifiers & kFunctionQualifierMask) | ParseModifiers(false);
    type->qualifiers &= ~kFunctionQualifierMask;
    const bool isNative = (function->qualifiers & QualNative) != 0;
    bool hasBody = false;
    // A native function must end in `;`. Inside an aggregate a function may also stop there;
    // elsewhere a body is required, and its `{` is left for ParseBlock.
    if (isNative) {
        if (!ExpectToken(TokenSemicolon, "expected `;'"))
            return nullptr;
    } else if (inAggregate && PeekKind() == TokenSemicolon) {
        Next();
    } else if (PeekKind() == TokenLeftBrace) {
        hasBody = true;
    } else {
        ReportError("expected `{'");
        return nullptr;
    }
    if (!isNative) {
        // Parameters enter the argument scope before the body is parsed. An ellipsis has no name
        // and is skipped; native functions have no body that could use the names.
        for (int32_t i = 0; i < params->ChildCount(); ++i) {
            AstNode* argument = params->Child(i);
            if (argument->kind == AST_ARG && !Declare(NameText(argument->Child(1)), argument, false))
                return nullptr;
        }
    }
    AstPtr body;
    if (hasBody) {
        body = ParseBlock(depth + 1, true, false, function->qualifiers & QualState, function.get());
        if (!body)
            return nullptr;
    }
    // The child order is type, name, parameters, body. A function without a body has three
    // children.
    function->children.Reserve(body ? 4 : 3);
    function->AddChild(type.release());
    function->AddChild(name.release());
    function->AddChild(params.release());
    if (body)
        function->AddChild(body.release());
    return function;
}

// Starts after the `(` and consumes the matching `)`.
AstPtr ScriptParser::ParseArgumentList(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr list = NewNode(AST_ARG_LIST, Here());
    if (!list)
        return nullptr;
    // Tells `f()` from `f(int a,)`: a `)` straight after a comma is an error.
    bool afterComma = false;
    for (;;) {
        const int32_t kind = PeekKind();
        // `(void)` means no parameters, but only as the whole list. In `(int a, void)` the token
        // is put back and left to ParseArgument.
        if (kind == KwVoid) {
            Next();
            const bool closes = PeekKind() == TokenRightParen;
            PutBack();
            if (closes && !afterComma && list->ChildCount() == 0) {
                Next();
                Next();
                break;
            }
        }
        // An ellipsis must be the last entry, so the `)` is demanded at once.
        if (kind == TokenEllipsis) {
            AstPtr ellipsis = NewLeafNode(AST_ARG_ELLIPSIS, Here());
            Next();
            if (!ellipsis || !ExpectToken(TokenRightParen, "expected `)`"))
                return nullptr;
            list->AddChild(ellipsis.release());
            break;
        }
        if (kind == TokenRightParen) {
            if (afterComma) {
                ReportError("expected argument");
                return nullptr;
            }
            Next();
            break;
        }
        AstPtr argument = ParseArgument(depth + 1);
        if (!argument)
            return nullptr;
        MakeRoomInList(list.get());
        list->AddChild(argument.release());
        const int32_t next = PeekKind();
        afterComma = next == TokenComma;
        if (afterComma) {
            Next();
        } else if (next != TokenRightParen) {
            ReportError("expected `,` or `)`");
            return nullptr;
        }
    }
    if (list->ChildCount() == 0)
        list->SetFlags(NodeResolved);
    return list;
}

// Type name [array suffix] [= default].
AstPtr ScriptParser::ParseArgument(int32_t depth)
{
    AstPtr type = ParseType(depth + 1, 0, true);
    if (!type)
        return nullptr;
    if (type->kind == AST_TYPE_VOID) {
        ReportError("invalid void type");
        return nullptr;
    }
    AstPtr name = ParseIdentifier(depth + 1);
    if (!name)
        return nullptr;
    name->SetFlags(NodeResolved);
    // Checked before the suffix is applied, since `int& a[3]` would make an array of references.
    if (PeekKind() == TokenLeftBracket) {
        if (type->qualifiers & QualReference) {
            ReportError("arrays of references not allowed");
            return nullptr;
        }
        if (!ParseArraySuffix(type, depth + 1))
            return nullptr;
    }
    AstPtr defaultValue;
    if (PeekKind() == TokenAssign) {
        Next();
        // ParseAssignment stops at a comma, so in `int a = 1, int b` the comma separates
        // parameters.
        defaultValue = ParseAssignment(depth + 1);
        if (!defaultValue)
            return nullptr;
    }
    // Arrays are passed by reference. This comes after the suffix, which can turn the type into an
    // array.
    if (type->kind == AST_TYPE_ARRAY)
        type->qualifiers |= QualReference;
    type->qualifiers |= QualLocal;
    AstPtr argument(Create<AstArg>(AST_ARG, type->position));
    if (!argument)
        return nullptr;
    // The child order is type, name, default value; ParseFunction relies on the name being child
    // 1.
    argument->AddChild(type.release());
    argument->AddChild(name.release());
    if (defaultValue)
        argument->AddChild(defaultValue.release());
    return argument;
}

// The first name is already parsed. Child 0 of the list is the type shared by all variables, and
// the declarations follow it.
AstPtr ScriptParser::ParseVarDeclList(AstPtr& type, AstPtr& name, int32_t depth, bool isCondition, bool requireInit)
{
    if (currentScope_->IsLocal())
        type->qualifiers |= QualLocal;
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr list(Create<AstVarDeclList>(AST_VAR_DECL_LIST, Here()));
    if (!list)
        return nullptr;
    type->SetFlags(NodeCodeGenerated);
    list->AddChild(type.release());
    bool cStyle = false;
    for (bool first = true;; first = false) {
        if (!ParseVarDecl(list.get(), name, first, depth, isCondition, requireInit, cStyle))
            return nullptr;
        const int32_t kind = PeekKind();
        // The closing token is only peeked at and stays for the caller to consume.
        if (kind == TokenSemicolon || kind == TokenRightBrace || kind == TokenRightParen)
            return list;
        if (kind != TokenComma) {
            ReportError("expected `,`");
            return nullptr;
        }
        // A suffix after the name changes the shared type, so in `int a[3], b` the variable b
        // would become an array as well.
        if (cStyle) {
            ReportError("cannot chain c-style array decl due to parsing restriction");
            return nullptr;
        }
        Next();
        name = ParseIdentifier(depth + 1);
        if (!name)
            return nullptr;
    }
}

// One declarator of a list: name [c-style suffix] [= initialiser].
bool ScriptParser::ParseVarDecl(AstNode* list, AstPtr& name, bool first, int32_t depth, bool isCondition,
                                bool requireInit, bool& cStyle)
{
    if (name->kind != AST_IDENT) {
        ReportError("var name must be an identifier");
        return false;
    }
    if (first && PeekKind() == TokenLeftBracket) {
        // TakeChild leaves slot 0 without its type, so each path from here, including the failing
        // ones, must fill it again before returning.
        AstPtr shared(list->TakeChild(0));
        if (shared->qualifiers & QualReference) {
            list->SetChild(0, shared.release());
            ReportError("arrays of references not allowed");
            return false;
        }
        const bool parsed = ParseArraySuffix(shared, depth + 1);
        if (shared)
            shared->SetFlags(NodeCodeGenerated);
        list->SetChild(0, shared.release());
        if (!parsed)
            return false;
        cStyle = true;
    }
    // A C-style array is exempt from the required initialiser.
    if (requireInit && first && !cStyle && PeekKind() != TokenAssign) {
        ReportError("expected `='");
        return false;
    }
    AstPtr initialiser;
    if (PeekKind() == TokenAssign) {
        Next();
        initialiser = PeekKind() == TokenLeftBrace ? ParseInitializerList(depth + 1) : ParseAssignment(depth + 1);
        if (!initialiser)
            return false;
        AstNode* declared = list->Child(0);
        // Only the outermost items are counted: `{{1, 2}, {3, 4}}` gives a length of 2.
        if (initialiser->kind == AST_INITIALIZER_LIST && declared->kind == AST_TYPE_ARRAY_REF) {
            // int[] a = {1, 2, 3} declares int[3].
            AstPtr sized(Create<AstTypeArray>(AST_TYPE_ARRAY, declared->position));
            AstPtr count = NewIntConstNode(initialiser->ChildCount(), declared->position);
            if (!sized || !count)
                return false;
            sized->scope = staticArrayMembers;
            sized->qualifiers = declared->qualifiers;
            sized->SetFlags(NodeCodeGenerated);
            // The element type is moved out first, because the old array node is deleted just
            // below.
            sized->AddChild(declared->TakeChild(0));
            sized->AddChild(count.release());
            delete list->TakeChild(0);
            list->SetChild(0, sized.release());
        }
    }
    // The name is declared after its initialiser has been parsed, and before the name node is
    // released, since NameText reads from it.
    AstPtr declaration(Create<AstVarDecl>(AST_VAR_DECL, name->position));
    if (!declaration || !Declare(NameText(name.get()), declaration.get(), false))
        return false;
    // The condition itself tests this variable, so it counts as used even if the body never
    // mentions it.
    if (isCondition && first && initialiser)
        declaration->SetFlags(NodeReferenced);
    declaration->AddChild(name.release());
    if (initialiser)
        declaration->AddChild(initialiser.release());
    list->AddChild(declaration.release());
    return true;
}
