// ScriptParser: type syntax, qualified names and template arguments.
//
// Closing a template list: a '>' closes one level. A ">>" or ">>>" token
// closes two or three levels at once; it stays in place while levels remain
// (pendingClosers_ counts them down) and is consumed by the level that takes
// its last '>'. So array<array<int>> closes with one ">>" and a<b<c<d>>>
// with one ">>>".
#include "script/compiler/ScriptParser.h"

#include "script/compiler/ScriptTokens.h"

// The leading modifiers are gathered first, then the token after them picks the path: array or
// array_view goes to ParseContainerType, anything else to ParseBaseType. A null result means
// failure. Pass resetClosers as true only where a new outermost type starts. A nested call that
// cleared pendingClosers_ would lose the levels a ">>" still owes to the enclosing lists.
AstPtr ScriptParser::ParseType(int32_t depth, uint64_t flags, bool resetClosers)
{
    if (DepthExceeded(depth))
        return nullptr;
    if (resetClosers)
        pendingClosers_ = 0;
    flags |= ParseModifiers(false);
    if ((flags & QualWeak) && (flags & QualRaw)) {
        PutBack();
        ReportError("raw and weak are mutually exclusive");
        return nullptr;
    }
    if (IsIdentifier("array") || IsIdentifier("array_view"))
        return ParseContainerType(depth, flags);
    AstPtr type = ParseBaseType(depth + 1, flags);
    if (!type)
        return nullptr;
    type->qualifiers |= flags;
    // A type followed by one of these words is a function type only if '(' comes next. The word is
    // consumed just to look past it and is then put back, because ParseFunctionType reads it again
    // to tell the two apart. Without the '(' the word stays unread for the caller, so it can still
    // serve as a name.
    if (IsIdentifier("function") || IsIdentifier("delegate")) {
        Next();
        const bool call = PeekKind() == TokenLeftParen;
        PutBack();
        if (call)
            return ParseFunctionType(std::move(type), depth);
    }
    return type;
}

// array<T> and array_view<T>.
AstPtr ScriptParser::ParseContainerType(int32_t depth, uint64_t flags)
{
    // The location is copied out of the token before parsing goes on, since the node is created
    // only after the element type and the closing '>' have been read.
    const Token& word = Next();
    const bool dynamic = StringView(word.Text(), word.length) == StringView("array");
    const SourceLocation where{word.column, word.line, word.file};
    if (!ExpectToken(TokenLess, "expected `<' after array"))
        return nullptr;
    // The element starts with no qualifiers, so those written before the container end up on the
    // container node alone. Passing false keeps the closer count: in array<array<int>> the inner
    // level sets it to 1 and the outer level must still find that 1.
    AstPtr element = ParseType(depth + 1, 0, false);
    if (!element)
        return nullptr;
    if (element->qualifiers & QualReference) {
        PutBack();
        ReportError("arrays of references not allowed");
        return nullptr;
    }
    if (!CloseTemplateList()) {
        ReportError("expected `>' to close array");
        return nullptr;
    }
    AstPtr node;
    if (dynamic) {
        node.reset(Create<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, where));
        // Only the dynamic array gets this bit; an array_view node is created without it.
        flags |= QualNeedsDestruction;
    } else {
        node.reset(Create<AstTypeArrayRef>(AST_TYPE_ARRAY_REF, where));
    }
    if (!node)
        return nullptr;
    node->scope = dynamic ? dynamicArrayMembers : arrayRefMembers;
    node->qualifiers |= flags;
    node->SetFlags(NodeCodeGenerated);
    // A trailing '&' is handled here because ParseType returns the container directly, without
    // going through the trailing modifiers of ParseBaseType.
    if (PeekKind() == TokenAmp) {
        Next();
        node->qualifiers |= QualReference;
    }
    node->AddChild(element.release());
    return node;
}

// R function(params) and R delegate(params), at "function" or "delegate".
AstPtr ScriptParser::ParseFunctionType(AstPtr returnType, int32_t depth)
{
    // The word must be read before the two Next calls, which step over it and the '(' that
    // ParseType has already seen. ParseArgumentList therefore starts at the first parameter.
    const bool isDelegate = IsIdentifier("delegate");
    Next();
    Next();
    AstPtr params = ParseArgumentList(depth + 1);
    if (!params)
        return nullptr;
    AstPtr node(isDelegate ? Create<AstTypeDelegate>(AST_TYPE_DELEGATE, returnType->position)
                           : Create<AstTypeFuncPtr>(AST_TYPE_FUNC_PTR, returnType->position));
    if (!node)
        return nullptr;
    // The return type becomes child 0 and the parameter list child 1. Its position was read while
    // returnType still owned the node; release hands that ownership to the new node.
    node->AddChild(returnType.release());
    node->AddChild(params.release());
    // A suffix may replace node with an array whose element is the function type, so the trailing
    // modifiers read next land on the outermost node.
    if (!ParseArraySuffix(node, depth + 1))
        return nullptr;
    node->qualifiers |= ParseModifiers(true);
    return node;
}

// Returns true when one level was closed, and false with nothing consumed when the next token
// cannot close a list. In a<b<c<d>>> the innermost level sets pendingClosers_ to 2 and leaves
// ">>>" in place, the middle level lowers it to 1, and the outer level lowers it to 0 and consumes
// the token.
bool ScriptParser::CloseTemplateList()
{
    const int32_t kind = PeekKind();
    if (kind == TokenGreater) {
        Next();
        return true;
    }
    if (kind != TokenShiftRight && kind != TokenShiftRightZero)
        return false;
    if (pendingClosers_ > 0) {
        if (pendingClosers_-- == 1)
            Next();
    } else {
        pendingClosers_ = kind == TokenShiftRight ? 1 : 2;
    }
    return true;
}

// Reads a named or builtin type with its array suffixes and trailing modifiers. The word "name"
// arrives as an identifier, so its kind is swapped before the branches below; otherwise it would
// be parsed as a qualified name.
AstPtr ScriptParser::ParseBaseType(int32_t depth, uint64_t flags)
{
    if (DepthExceeded(depth))
        return nullptr;
    flags |= ParseModifiers(false);
    const Token& token = Peek();
    int32_t kind = token.kind;
    if (IsIdentifier("name"))
        kind = kNameTypeToken;
    AstPtr type;
    if (kind == TokenIdentifier || kind == TokenColonColon) {
        type = ParseQualifiedName(depth + 1);
    } else if (IsBuiltinTypeKeyword(kind) || kind == KwAuto || kind == kNameTypeToken) {
        // The node is built from the peeked token, which is consumed only once the node exists.
        type = NewBuiltinTypeNode(kind, token);
        if (type)
            Next();
    } else {
        return UnexpectedToken();
    }
    if (!type)
        return nullptr;
    type->qualifiers |= flags;
    if (!ParseArraySuffix(type, depth + 1))
        return nullptr;
    type->qualifiers |= ParseModifiers(true);
    return type;
}

// T[] and T[n]; int[2][3] is an array of 2 arrays of 3 ints: later
// suffixes bind to the element first.
bool ScriptParser::ParseArraySuffix(AstPtr& node, int32_t depth)
{
    if (DepthExceeded(depth))
        return false;
    // No bracket means success with node untouched, which also ends the recursion over the
    // suffixes.
    if (PeekKind() != TokenLeftBracket)
        return true;
    const Token& bracket = Next();
    const SourceLocation where{bracket.column, bracket.line, bracket.file};
    AstPtr array;
    AstPtr size;
    if (PeekKind() == TokenRightBracket) {
        Next();
        array.reset(Create<AstTypeArrayRef>(AST_TYPE_ARRAY_REF, where));
        if (array)
            array->scope = arrayRefMembers;
    } else {
        size = ParseExpression(depth + 1);
        if (!size || !ExpectToken(TokenRightBracket, "expected `]`"))
            return false;
        array.reset(Create<AstTypeArray>(AST_TYPE_ARRAY, where));
        if (array)
            array->scope = staticArrayMembers;
    }
    if (!array)
        return false;
    array->SetFlags(NodeCodeGenerated);
    // The qualifiers are copied before the recursion, while node is still the type that stood in
    // front of this bracket.
    array->qualifiers = node->qualifiers;
    // For int[2][3] this call turns node from int into the array of 3, and that array then becomes
    // the element of the array of 2 made here. Child 0 is the element; child 1 is the size and
    // exists only for the T[n] form.
    if (!ParseArraySuffix(node, depth + 1))
        return false;
    array->AddChild(node.release());
    if (size)
        array->AddChild(size.release());
    node = std::move(array);
    return true;
}

AstPtr ScriptParser::ParseQualifiedName(int32_t depth)
{
    return ParseQualifiedNameIn(depth, false);
}

// A lone name comes back as a plain identifier node. With "::" the parts become children of one
// flat scope node, so a::b::c gives three children rather than nested pairs. inExpression is only
// passed on, to decide how strictly a '<' after a part is judged.
AstPtr ScriptParser::ParseQualifiedNameIn(int32_t depth, bool inExpression)
{
    if (DepthExceeded(depth))
        return nullptr;
    const Token& first = Next();
    const SourceLocation where{first.column, first.line, first.file};
    AstPtr part;
    if (first.kind == TokenIdentifier) {
        part = NewIdentNode(Intern(first.Text(), first.length, 0), where);
        if (!part)
            return nullptr;
        TryTemplateArgsIn(part.get(), depth + 1, inExpression);
    } else if (first.kind == TokenColonColon) {
        // A leading "::" is put back so that the loop below consumes it like any other separator.
        // The AST_NONE node takes the place of the missing left part, so ::a still has two
        // children.
        PutBack();
        part = NewNode(AST_NONE, where);
        if (!part)
            return nullptr;
        part->SetFlags(NodeResolved);
    } else {
        PutBack();
        ReportError("expected identifier or `::`");
        return nullptr;
    }
    AstPtr scopeRes;
    while (PeekKind() == TokenColonColon) {
        Next();
        const bool destructor = PeekKind() == TokenTilde;
        if (destructor)
            Next();
        const Token& token = Next();
        if (token.kind != TokenIdentifier) {
            PutBack();
            ReportError("expected identifier");
            return nullptr;
        }
        // The tilde is joined to the name, so a::~a has "~a" as its last part, in a single
        // identifier node.
        const String text = destructor ? Intern(("~" + String(token.Text(), token.length)).CStr())
                                       : Intern(token.Text(), token.length, 0);
        AstPtr next = NewIdentNode(text, SourceLocation{token.column, token.line, token.file});
        if (!next)
            return nullptr;
        if (!scopeRes) {
            scopeRes.reset(Create<AstScopeRes>(AST_OP_SCOPE_RES, where));
            if (!scopeRes)
                return nullptr;
            scopeRes->children.Reserve(2);
            scopeRes->AddChild(part.release());
        }
        // next has given up its node here, so the template arguments are attached through the
        // pointer AddChild returns.
        AstNode* added = scopeRes->AddChild(next.release());
        if (PeekKind() == TokenLess)
            TryTemplateArgsIn(added, depth + 1, inExpression);
    }
    return scopeRes ? std::move(scopeRes) : std::move(part);
}

AstPtr ScriptParser::ParseIdentifier(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    const Token& token = Next();
    if (token.kind == TokenIdentifier)
        return NewTextNode(Intern(token.Text(), token.length, 0), AST_IDENT,
                           SourceLocation{token.column, token.line, token.file});
    // While speculation_ is nonzero the failure is silent and the token stays consumed, so getting
    // back to the starting position is left to the code that began the trial.
    if (speculation_ == 0) {
        PutBack();
        ReportError("expected identifier");
    }
    return nullptr;
}

// After a name: when '<' follows, template arguments are tried; on failure
// the '<' is left to the enclosing expression as an operator.
void ScriptParser::TryTemplateArgs(AstNode* node, int32_t depth)
{
    TryTemplateArgsIn(node, depth, false);
}

namespace {

// In an expression, a name with template arguments is followed by one of
// these; before anything else (x < a, b > c) the '<' is a comparison.
bool MayFollowTemplateArgsInExpression(int32_t kind)
{
    switch (kind) {
    case TokenLeftParen:
    case TokenRightParen:
    case TokenLeftBracket:
    case TokenRightBracket:
    case TokenLeftBrace:
    case TokenRightBrace:
    case TokenColon:
    case TokenColonColon:
    case TokenSemicolon:
    case TokenComma:
    case TokenDot:
    case TokenQuestion:
    case TokenEqual:
    case TokenNotEqual:
    case TokenPipe:
    case TokenCaret:
    case TokenAmpAmp:
    case TokenPipePipe:
    case TokenAmp:
    case TokenEnd:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Returns true with the arguments attached and their tokens consumed. On false, both the token
// position and pendingClosers_ are as they were on entry; restoring only the position would leave
// a count from a ">>" that is going to be read again.
bool ScriptParser::TryTemplateArgsIn(AstNode* node, int32_t depth, bool inExpression)
{
    if (PeekKind() != TokenLess)
        return false;
    const int32_t closers = pendingClosers_;
    const int32_t firstArgument = node->ChildCount();
    const int32_t mark = BeginTrial();
    bool parsed = ParseTemplateArgs(node, depth + 1, pendingClosers_ == 0);
    // Nested arguments come through ParseType with inExpression false, so this test applies only
    // to the outermost list. In a<b<c>>(x) it sees '(' and keeps the arguments; in x < a, b > c it
    // sees the name c and drops them.
    if (parsed && inExpression && !MayFollowTemplateArgsInExpression(PeekKind())) {
        while (node->ChildCount() > firstArgument) {
            // TakeChild detaches the argument so it can be deleted, and Resize then removes the
            // slot it leaves behind.
            delete node->TakeChild(node->ChildCount() - 1);
            node->children.Resize(node->ChildCount() - 1);
        }
        node->ClearFlags(NodeHasTemplateArgs);
        parsed = false;
    }
    EndTrial();
    if (!parsed) {
        pendingClosers_ = closers;
        RewindTo(mark);
    }
    return parsed;
}

// Expects '<' as the next token and at least one type in the list. In a < 3 the literal is no
// type, so the parse fails and the caller rewinds to treat '<' as an operator.
bool ScriptParser::ParseTemplateArgs(AstNode* node, int32_t depth, bool resetClosers)
{
    if (DepthExceeded(depth))
        return false;
    Next();
    AstNode* ident = node;
    // Follows the last child down, so for a scope node a::b the arguments are attached to b.
    while (ident->ChildCount() > 0 && ident->Child(ident->ChildCount() - 1))
        ident = ident->Child(ident->ChildCount() - 1);
    if (ident->kind != AST_IDENT)
        return false;
    const int32_t firstArgument = ident->ChildCount();
    const auto dropArguments = [&] {
        while (ident->ChildCount() > firstArgument) {
            delete ident->TakeChild(ident->ChildCount() - 1);
            ident->children.Resize(ident->ChildCount() - 1);
        }
    };
    for (bool first = true;; first = false) {
        AstPtr argument = ParseType(depth + 1, 0, first && resetClosers);
        if (!argument) {
            dropArguments();
            return false;
        }
        ident->AddChild(argument.release());
        const int32_t kind = Next().kind;
        if (kind == TokenComma)
            continue;
        if (kind == TokenGreater) {
            ident->SetFlags(NodeHasTemplateArgs);
            return true;
        }
        if (kind == TokenShiftRight || kind == TokenShiftRightZero) {
            // CloseTemplateList peeks at the token and decides itself whether this level consumes
            // it, so the token just read has to go back first.
            PutBack();
            CloseTemplateList();
            ident->SetFlags(NodeHasTemplateArgs);
            return true;
        }
        dropArguments();
        PutBack();
        ReportError("unexpected token");
        return false;
    }
}
