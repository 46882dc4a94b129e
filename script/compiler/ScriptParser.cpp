// ScriptParser: the object itself: construction and destruction, the node
// factory, interning, declaring, reporting, trials and scopes.
#include "script/compiler/ScriptParser.h"

#include <cstdarg>
#include <cstdio>

#include "core/containers/HashSet.h"
#include "core/containers/StackArray.h"
#include "core/io/Path.h"
#include "core/text/HashedName.h"

namespace {

// Text beyond 4095 bytes is cut off, since vsnprintf keeps the last byte of the buffer for the
// terminator.
String FormatParserMessage(const char* format, va_list arguments)
{
    char text[4096];
    vsnprintf(text, sizeof(text), format, arguments);
    return String(text);
}

constexpr int32_t kSymbolsPerScope = 8;

// Arguments count as variables, so a local that hides a parameter is warned about too. Null is
// accepted because Declare passes the result of a lookup straight in.
bool IsVariableDeclaration(const AstNode* node)
{
    return node && (node->kind == AST_VAR_DECL || node->kind == AST_ARG);
}

}  // namespace

ScriptParser::ScriptParser()
{
    globalScope_ = new SymbolScope(SymbolScope::Global);
    // This reference is the parser's own and is given back in the destructor; currentScope_ merely
    // points into the scope tree and holds none.
    globalScope_->AddRef();
    currentScope_ = globalScope_;
    RegisterMethodAliases();
    errorDelegate.BindFunction(&FormatCompileError);
    warningDelegate.BindFunction(&FormatCompileWarning);
}

ScriptParser::~ScriptParser()
{
    // The stream lets go of its external memory before the source buffer is freed.
    sourceStream_.SetExternal(nullptr, 0);
    sourceBuffer_.Free();
    importQueue_.Free();
    importedPaths_.Free();
    // AddMethodAlias keeps its nodes as raw pointers in this array, so they are deleted one by one
    // here.
    for (AstNode* alias : aliasNodes_)
        delete alias;
    aliasNodes_.Free();
    aliasOwner_.reset();
    for (SymbolScope* members : {valueTypeMembers, stringMembers, staticArrayMembers, arrayRefMembers,
                                 dynamicArrayMembers})
        if (members)
            members->Release();
    globalScope_->Release();
    programList_.reset();
    tokens_.reset();
    lexer_.reset();
    interned_.Free();
}

void ScriptParser::SetLexerMode(uint8_t mode)
{
    lexerMode_ = mode;
}

// The list node is created with the first program, so programList_ stays null until then, and
// ResolveSymbols and GenerateCode answer false for that state. From here on the list owns the
// program.
bool ScriptParser::AppendProgram(AstPtr program)
{
    if (!program)
        return false;
    if (!programList_) {
        programList_ = NewNode(AST_PROGRAM_LIST, SourceLocation{0, 0, String()});
        if (!programList_)
            return false;
    }
    programList_->AddChild(program.release());
    return true;
}

AstPtr ScriptParser::NewNode(uint16_t kind, const SourceLocation& where)
{
    return AstPtr(Create<AstNode>(kind, where));
}

// Leaves made here count as resolved from the start, so ReportUnresolved passes over them. The
// result is null when the node could not be created.
AstPtr ScriptParser::NewLeafNode(uint16_t kind, const SourceLocation& where)
{
    AstPtr node(Create<AstLeaf>(kind, where));
    if (node)
        node->SetFlags(NodeResolved);
    return node;
}

AstPtr ScriptParser::NewVoidTypeNode(const SourceLocation& where)
{
    AstTypeVoid* node = NewAstNode<AstTypeVoid>(where);
    if (node) {
        node->scope = valueTypeMembers;
        node->SetFlags(NodeResolved);
    }
    return AstPtr(node);
}

// Unlike the leaf and constant nodes, an identifier starts without the resolved flag: symbol
// resolution has to set it, or the name ends up in an "unresolved symbol" error.
AstPtr ScriptParser::NewIdentNode(const String& text, const SourceLocation& where)
{
    AstIdent* node = Create<AstIdent>(AST_IDENT, where);
    if (node)
        node->name = text;
    return AstPtr(node);
}

AstPtr ScriptParser::NewTextNode(const String& text, uint16_t kind, const SourceLocation& where)
{
    AstText* node = Create<AstText>(kind, where);
    if (node)
        node->name = text;
    return AstPtr(node);
}

AstPtr ScriptParser::NewIntConstNode(int32_t constant, const SourceLocation& where)
{
    AstConstInt* node = Create<AstConstInt>(AST_CONST_INT, where);
    if (node) {
        // The bits are kept and the sign is not: -1 is stored as 4294967295.
        node->value = uint32_t(constant);
        node->SetFlags(NodeResolved);
    }
    return AstPtr(node);
}

// The returned node still belongs to aliasNodes_, so a caller must not delete it or hand it to a
// tree that would.
AstNode* ScriptParser::AddMethodAlias(const char* aliasName, uint16_t aliasKind)
{
    AstIdent* node = NewAstNode<AstIdent>(aliasKind, SourceLocation{0, 0, String()}, Intern(aliasName));
    if (!node)
        return nullptr;
    node->scope = valueTypeMembers;
    aliasNodes_.Add(node);
    return node;
}

// Answers the stored String of a spelling and builds a new one only on a miss. The reference
// points into interned_ and must not outlive it.
const String& ScriptParser::Intern(const char* text, int32_t byteLength, uint32_t hash)
{
    HashedName key(text, byteLength);
    key.hash = hash;
    const int32_t found = interned_.FindIndex(key);
    if (found >= 0)
        return interned_.KeyAt(found);
    return interned_.KeyAt(interned_.Add(String(text, byteLength)));
}

const String& ScriptParser::Intern(const char* text)
{
    return Intern(text, int32_t(StringView(text).length), 0);
}

// Enters a name into the current scope, or answers false when the scope already has it as a symbol
// or a named child. The answer is the same during a trial; only the error message is held back.
bool ScriptParser::Declare(const String& symbol, AstNode* node, bool isConstructor)
{
    if (currentScope_->IsLocal() && IsVariableDeclaration(node)) {
        // The search starts at the parent because a clash within the same scope is refused below.
        // It stops at the nearest hidden variable, so one declaration gives at most one warning.
        for (const SymbolScope* s = currentScope_->parent; s; s = s->parent) {
            const AstNode* earlier = s->FindLocal(symbol, false, false);
            if (IsVariableDeclaration(earlier)) {
                ReportWarning(node->position, WarningShadowedVariable,
                              "declaration of %s shadows a previous variable at line %d in %s", symbol.CStr(),
                              earlier->position.line, Path(earlier->position.file).GetFileName().CStr());
                break;
            }
        }
    }
    const bool refused = (isConstructor && currentScope_->constructorDeclared) ||
                         currentScope_->symbols.Contains(symbol) || currentScope_->namedChildren.Contains(symbol);
    if (refused) {
        if (speculation_ == 0)
            ReportErrorAt(node->position, "illegal redefinition of `%s'", symbol.CStr());
        return false;
    }
    // A constructor only sets the flag and is not entered as a symbol. The flag is what makes a
    // second constructor in the same scope a redefinition.
    if (isConstructor) {
        currentScope_->constructorDeclared = true;
        return true;
    }
    // Growing one entry at a time would reallocate both arrays of the table
    // again and again; a scope with one declaration mostly gets several.
    if (currentScope_->symbols.IsEmpty())
        currentScope_->symbols.Reserve(kSymbolsPerScope);
    // The table does not own the node. If the parse that made it fails and the tree is dropped,
    // ForgetFailedDeclarations has to take the entry out again.
    currentScope_->symbols.FindOrAdd(symbol).Value() = node;
    return true;
}

// Refreshed in place: the file mostly stays the same string, so no count
// changes hands.
const SourceLocation& ScriptParser::Here()
{
    if (!tokens_) {
        here_.column = 0;
        here_.line = 0;
        here_.file = sourceName_;
        return here_;
    }
    const Token& token = tokens_->Peek();
    here_.column = token.column;
    here_.line = token.line;
    here_.file = token.file;
    return here_;
}

void ScriptParser::ReportAt(const SourceLocation& position, const String& message)
{
    errorDelegate.Invoke(message, position);
}

// Reports even during a trial; a caller that may run in one has to test speculation_ first, as
// Declare does.
void ScriptParser::ReportErrorAt(const SourceLocation& position, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatParserMessage(format, arguments);
    va_end(arguments);
    ReportAt(position, message);
}

// The result is false in every case, so a parse step can report and fail in one return statement.
// During a trial nothing is reported, because the failure may only mean that another reading has
// to be tried.
bool ScriptParser::ReportError(const char* format, ...)
{
    if (speculation_ > 0)
        return false;
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatParserMessage(format, arguments);
    va_end(arguments);
    ReportAt(Here(), message);
    return false;
}

bool ScriptParser::Expect(bool condition, const char* message)
{
    if (condition)
        return true;
    if (speculation_ > 0)
        return false;
    // The caller has just consumed the offending token. Putting it back makes Here() name its
    // position instead of that of the token after it. A trial skips this step, as its tokens can
    // be rewound to the mark.
    PutBack();
    // The message goes in as an argument, so a percent sign in it is not read as a format.
    return ReportError("%s", message);
}

void ScriptParser::ReportWarning(const SourceLocation& position, int32_t number, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const String message = FormatParserMessage(format, arguments);
    va_end(arguments);
    warningDelegate.Invoke(message, position, number);
}

// In script mode 1 the lexer gives a '#' as an error token without a message.
bool ScriptParser::IsHash(const Token& token) const
{
    return token.kind == TokenHash || (token.kind == TokenError && token.message == nullptr);
}

bool ScriptParser::IsIdentifier(const char* text)
{
    const Token& token = Peek();
    return token.kind == TokenIdentifier && StringView(token.Text(), token.length) == StringView(text);
}

// The token is consumed when it matches. On a mismatch Expect puts it back, except during a trial,
// where it stays consumed.
bool ScriptParser::ExpectToken(int32_t kind, const char* message)
{
    return Expect(Next().kind == kind, message);
}

// Prefers the lexer's own message when the token carries one. The token is only peeked at, and the
// null result lets a parse step return this call directly.
AstPtr ScriptParser::UnexpectedToken()
{
    const Token& token = Peek();
    if (token.kind == TokenError && token.message)
        ReportError("%s", token.message);
    else
        ReportError("unexpected token");
    return nullptr;
}

// The deepest level accepted is kMaxDepth - 1. The report bypasses the trial check, so it appears
// even when ordinary errors are held back. An abandoned parse stops here without a second message.
bool ScriptParser::DepthLimitReached(int32_t depth)
{
    if (abandoned_)
        return true;
    if (depth < kMaxDepth)
        return false;
    ReportAt(Here(), "maximum recursion depth reached");
    return true;
}

// Trials nest through the counter, so each call needs its own EndTrial. Holding the history keeps
// the tokens read from now on available to RewindTo, which takes the returned index as its mark.
int32_t ScriptParser::BeginTrial()
{
    ++speculation_;
    tokens_->HoldHistory();
    return tokens_->TokenIndex();
}

void ScriptParser::EndTrial()
{
    --speculation_;
    tokens_->ReleaseHistory();
}

bool ScriptParser::RewindTo(int32_t mark)
{
    // With the mark at 10 and the stream at 14, four tokens are rewound; at or before the mark
    // there is nothing to do.
    const int32_t steps = tokens_->TokenIndex() - mark;
    if (steps <= 0 || tokens_->Rewind(steps))
        return true;
    if (!abandoned_)
        ReportAt(Here(), "statement too long to parse: out of memory for its tokens");
    // While this is set, DepthLimitReached answers true, which makes the nested parse steps that
    // ask it give up instead of reading on from a wrong position. It also keeps the message above
    // from being repeated.
    abandoned_ = true;
    return false;
}

SymbolScope* ScriptParser::OpenScope(int32_t kind)
{
    SymbolScope* scope = currentScope_->AddChild(new SymbolScope(kind));
    currentScope_ = scope;
    return scope;
}

// An existing child of that name is reused with the symbols it already holds, and its kind and
// owner are overwritten by the latest opening. A new child is a placeholder only until the
// assignments below.
SymbolScope* ScriptParser::OpenNamedScope(int32_t kind, const String& scopeName, AstNode* owner)
{
    SymbolScope* scope = currentScope_->FindNamedChild(scopeName);
    if (!scope)
        scope = currentScope_->AddNamedChild(scopeName, new SymbolScope(SymbolScope::Placeholder));
    scope->kind = kind;
    scope->name = scopeName;
    scope->owner = owner;
    currentScope_ = scope;
    return scope;
}

bool ScriptParser::InScopeKind(int32_t first, int32_t second) const
{
    for (const SymbolScope* s = currentScope_; s; s = s->parent)
        if (s->kind == first || s->kind == second)
            return true;
    return false;
}

// The nearest arguments scope decides, even if its argsOwner is null; outside such a scope the
// result is null.
AstNode* ScriptParser::EnclosingReturnType() const
{
    for (const SymbolScope* s = currentScope_; s; s = s->parent)
        if (s->kind == SymbolScope::Arguments)
            return s->argsOwner;
    return nullptr;
}

namespace {

template <typename Map>
void RemoveValuesNotIn(Map& map, const HashSet<AstNode*>& live)
{
    // Going backwards, a removal can only move entries that were already checked, so none is
    // skipped.
    for (int32_t i = map.Count() - 1; i >= 0; --i)
        if (!live.Contains(map.EntryAt(i).value))
            map.RemoveAt(i);
}

template <typename T>
void RemoveItemsNotIn(Array<T*>& items, const HashSet<AstNode*>& live)
{
    for (int32_t i = items.count - 1; i >= 0; --i)
        if (!live.Contains(static_cast<AstNode*>(items[i])))
            items.RemoveAt(i);
}

}  // namespace

// Clears scope entries whose nodes no longer hang in a program tree. It first collects the nodes
// still reachable, then sweeps the scopes against that set. Scope entries are only compared as
// addresses and not followed, since their nodes may already be deleted.
void ScriptParser::ForgetFailedDeclarations()
{
    HashSet<AstNode*> live;
    StackArray<const AstNode*, 64> pending;
    if (programList_)
        pending.Add(programList_.get());
    // This program is not in the list yet; without it, its declarations would be swept out as
    // dead.
    if (pendingProgram_)
        pending.Add(pendingProgram_);
    // An explicit stack replaces recursion, so a long operator chain, one level per operator,
    // cannot exhaust the machine stack.
    while (!pending.IsEmpty()) {
        const AstNode* node = pending.Last();
        pending.Resize(pending.count - 1);
        live.Add(const_cast<AstNode*>(node));
        for (int32_t i = 0; i < node->ChildCount(); ++i)
            if (node->Child(i))
                pending.Add(node->Child(i));
    }
    StackArray<SymbolScope*, 64> scopes;
    scopes.Add(globalScope_);
    while (!scopes.IsEmpty()) {
        SymbolScope* scope = scopes.Last();
        scopes.Resize(scopes.count - 1);
        RemoveValuesNotIn(scope->symbols, live);
        RemoveValuesNotIn(scope->labels, live);
        RemoveItemsNotIn(scope->operators, live);
        RemoveItemsNotIn(scope->deferred, live);
        // The scope itself stays in the tree; only its links to dropped nodes are cut.
        if (scope->owner && !live.Contains(scope->owner))
            scope->owner = nullptr;
        if (scope->argsOwner && !live.Contains(scope->argsOwner))
            scope->argsOwner = nullptr;
        // Both lists are needed: OpenScope files its scopes under children, OpenNamedScope under
        // namedChildren.
        for (SymbolScope* child : scope->children)
            scopes.Add(child);
        for (auto& entry : scope->namedChildren)
            scopes.Add(entry.value);
    }
}
