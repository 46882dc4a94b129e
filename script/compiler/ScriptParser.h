#pragma once
// ScriptParser: the recursive-descent parser that turns script sources into
// the syntax tree (script/compiler/AstNode.h), and the compile driver's
// parsing half. One parser belongs to a script engine: the engine binds its
// delegates, parses the prelude and every script file (each with the files
// it imports) into one program list, hands that list to the compile passes
// and drops the parser after the build.
//
// Errors: every parse error is reported once, where it is found, at the
// current token through errorDelegate ("Error: %s at line %d near col %d in
// file %s" by default); the failing routine deletes what it built and
// returns null, and the failure travels up to the program parser, which
// returns null for the source. Warnings go through warningDelegate.
//
// Trial parses: a routine that must look ahead raises the speculation depth,
// remembers the token count and rewinds on failure. While the depth is above
// 0 no error is reported (warnings are, and so are "maximum recursion depth
// reached", "illegal break" and "illegal continue"), and the token stream
// keeps every token read since the outermost trial began, so a rewind to a
// trial's start always succeeds. A rewind that still fails (the history
// could not grow) ends the whole parse with an error.
//
// Recursion: every routine takes a depth, passes depth + 1 down and refuses
// to go on at 1024 with "maximum recursion depth reached".
//
// Scopes: the parser builds the tree of SymbolScopes while it reads; every
// node records the scope that was current when it was made.
//
// One thread at a time.
#include <cstdint>
#include <memory>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashSet.h"
#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/lex/Token.h"
#include "core/lex/TokenStream.h"
#include "core/text/String.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"

class ScriptCompiler;
class Stream;
class StringBuilder;

class ScriptParser {
public:
    static constexpr int32_t kMaxDepth = 1024;
    static constexpr int32_t kTokenRingSize = 128;
    static constexpr int32_t kNameTypeToken = 100;        // the identifier "name" read as a type keyword

    ScriptParser();
    ~ScriptParser();
    ScriptParser(const ScriptParser&) = delete;
    ScriptParser& operator=(const ScriptParser&) = delete;

    // Compile driver.
    // The source and every source it imports (imports go straight into the
    // program list, before the program that imports them); the main
    // program's node, or null when the source or an import fails. The
    // parser's scopes refer to the nodes of the programs it parsed: append
    // the result (AppendProgram) before parsing more, or drop the parser.
    AstPtr ParseFile(Stream& source, const String& unitName, double* readSeconds);
    AstPtr ParseUnit(Stream& source, const String& unitName, double* readSeconds);  // then releases the text
    void SetLexerMode(uint8_t mode);                      // Lexer::ModeScript or ModeScriptDouble
    // Instantiates templates (unless quiet) and resolves every name of the
    // program list: parallel steps while they progress, then sweeps over the
    // pending nodes, deepest first. Unless quiet, each unresolved leaf is
    // reported ("unresolved symbol [%s]", with "in `%s'" inside a template
    // instance). The resolve hook receives the number of passes.
    bool ResolveSymbols(bool quiet);
    // The compile passes over the program list, then the finishing steps.
    bool GenerateCode(ScriptCompiler& compiler);
    bool InstantiateTemplates(ResolveContext& context);
    // The instance name of a use: template name, '<', argument type texts
    // joined by ',', '>'; dependent is set when an argument names a
    // parameter of the template the use stands in.
    bool TemplateTypeText(ResolveContext& context, const String& templateName, StringBuilder& out, AstNode* use,
                          bool& dependent);
    bool AppendProgram(AstPtr program);                   // false for null
    AstNode* ProgramList() const { return programList_.get(); }
    SymbolScope* GlobalScope() const { return globalScope_; }
    SymbolScope* CurrentScope() const { return currentScope_; }

    // Reporting. ReportError is silent while speculating.
    bool ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Expect(bool condition, const char* message);     // steps back one token, then reports
    void ReportWarning(const SourceLocation& position, int32_t number, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Interning and declaring.
    // The parser's one copy of the text; the reference holds until the next
    // Intern (copy it to keep it). hash 0: not yet computed.
    const String& Intern(const char* text, int32_t byteLength, uint32_t hash);
    const String& Intern(const char* text);
    // Enters a declaration into the current scope: warns when a local
    // shadows a variable, refuses a redefinition.
    bool Declare(const String& symbol, AstNode* node, bool isConstructor);
    AstNode* AddMethodAlias(const char* aliasName, uint16_t aliasKind);

    // Sources and top-level declarations.
    bool OpenSource(Stream& source, const String& sourceName, double* readSeconds);
    AstPtr ParseProgram(int32_t depth, const String& sourceName);
    bool ParseDirective(int32_t line);                    // after the '#'
    uint64_t ParseModifiers(bool allowReference);
    AstPtr ParseDeclaration(uint64_t flags, int32_t depth);
    AstPtr ParseTypedef(int32_t depth);
    AstPtr ParseUsing(int32_t depth);

    // Types and names.
    AstPtr ParseType(int32_t depth, uint64_t flags, bool resetClosers);
    AstPtr ParseBaseType(int32_t depth, uint64_t flags);
    bool ParseArraySuffix(AstPtr& node, int32_t depth);
    AstPtr ParseQualifiedName(int32_t depth);
    AstPtr ParseIdentifier(int32_t depth);                // a declared name
    bool ParseTemplateArgs(AstNode* node, int32_t depth, bool resetClosers);
    void TryTemplateArgs(AstNode* node, int32_t depth);

    // Literals, builtin type nodes, member aliases.
    AstPtr MakeLiteral(const Token& token);
    AstPtr NewBuiltinTypeNode(int32_t tokenKind, const Token& token);
    void RegisterMethodAliases();

    // Expressions, loosest level first.
    AstPtr ParseExpression(int32_t depth);
    AstPtr ParseComma(int32_t depth);
    AstPtr ParseAssignment(int32_t depth);
    AstPtr ParseLogicalOr(int32_t depth);
    AstPtr ParseLogicalAnd(int32_t depth);
    AstPtr ParseBitOr(int32_t depth);
    AstPtr ParseBitXor(int32_t depth);
    AstPtr ParseBitAnd(int32_t depth);
    AstPtr ParseEquality(int32_t depth);
    AstPtr ParseRelational(int32_t depth);
    AstPtr ParseShift(int32_t depth);
    AstPtr ParseAdditive(int32_t depth);
    AstPtr ParseMultiplicative(int32_t depth);
    AstPtr ParseUnary(int32_t depth);
    AstPtr ParsePrimary(int32_t depth, bool noPostfix);
    AstPtr ParsePostfix(int32_t depth, AstPtr node);
    AstPtr ParseInitializerList(int32_t depth);

    // Functions and variables. The AstPtr& arguments are taken over.
    AstPtr ParseDeclarator(AstPtr& type, int32_t depth);
    AstPtr ParseFunction(AstPtr& type, AstPtr& name, int32_t depth);
    AstPtr ParseArgumentList(int32_t depth);
    AstPtr ParseVarDeclList(AstPtr& type, AstPtr& name, int32_t depth, bool isCondition, bool requireInit);

    // Statements. functionNode: the body scope's owner.
    AstPtr ParseBlock(int32_t depth, bool isFunctionBody, bool continueHere, uint64_t stateFlags,
                      AstNode* functionNode = nullptr);
    AstPtr ParseStatement(int32_t depth);
    AstPtr ParseStatementInParent(int32_t depth);
    AstPtr ParseDeclOrExpr(int32_t depth, bool isCondition, bool requireInit);
    AstPtr ParseSwitchBody(int32_t depth);

    // Classes, structs, enums.
    AstPtr ParseClassBody(AstPtr& node, int32_t depth);
    AstPtr ParseClassName(int32_t depth);
    AstPtr ParseEnum(AstPtr& node, int32_t depth);

    // Node factory: a node of the class of its kind from that class's pool,
    // at a position, recording the current scope; null when the pool is empty.
    AstPtr NewNode(uint16_t kind, const SourceLocation& where);
    AstPtr NewLeafNode(uint16_t kind, const SourceLocation& where);             // resolved
    AstPtr NewVoidTypeNode(const SourceLocation& where);                         // resolved
    AstPtr NewIdentNode(const String& text, const SourceLocation& where);       // a name in use
    AstPtr NewTextNode(const String& text, uint16_t kind, const SourceLocation& where);
    AstPtr NewIntConstNode(int32_t constant, const SourceLocation& where);      // resolved

    CompileErrorDelegate errorDelegate;
    CompileWarningDelegate warningDelegate;
    Delegate<void(const String&)> sourceBeginHook;        // at the start of every program source
    Delegate<void(int32_t)> resolveHook;                  // with the number of resolution passes

    // The member aliases of the builtin types (Struct scopes, owned).
    SymbolScope* valueTypeMembers = nullptr;
    SymbolScope* stringMembers = nullptr;                 // string and auto
    SymbolScope* staticArrayMembers = nullptr;
    SymbolScope* arrayRefMembers = nullptr;
    SymbolScope* dynamicArrayMembers = nullptr;

private:
    struct TokenStreamFree {
        void operator()(TokenStream* stream) const { TokenStream::Free(stream); }
    };
    struct NamespaceEntry {
        AstNode* container;
        SymbolScope* scope;
        int32_t count;                                    // entries one '}' closes
    };
    // Restores the current scope on every exit of a routine that opened one.
    class ScopeGuard {
    public:
        explicit ScopeGuard(ScriptParser& parser) : parser_(parser), saved_(parser.currentScope_) {}
        ~ScopeGuard() { parser_.currentScope_ = saved_; }
        ScopeGuard(const ScopeGuard&) = delete;
        ScopeGuard& operator=(const ScopeGuard&) = delete;

    private:
        ScriptParser& parser_;
        SymbolScope* saved_;
    };

    template <typename T>
    T* Create(uint16_t kind, const SourceLocation& where);

    // Tokens.
    const Token& Peek() { return tokens_->Peek(); }
    int32_t PeekKind() { return tokens_->Peek().kind; }
    const Token& Next() { return tokens_->Next(); }
    void PutBack() { tokens_->Rewind(1); }
    // The current token's position; valid until the next call.
    const SourceLocation& Here();
    bool IsHash(const Token& token) const;
    bool IsIdentifier(const char* text);                  // the current token is that identifier
    bool ExpectToken(int32_t kind, const char* message);  // consumes one token
    AstPtr UnexpectedToken();                             // reports, returns null
    // Reports; also true once the parse is abandoned.
    bool DepthExceeded(int32_t depth) { return (abandoned_ || depth >= kMaxDepth) && DepthLimitReached(depth); }
    bool DepthLimitReached(int32_t depth);

    // Trials.
    int32_t BeginTrial();                                 // the token count to rewind to
    void EndTrial();
    bool RewindTo(int32_t mark);

    // Scopes.
    SymbolScope* OpenScope(int32_t kind);                 // under the current scope, made current
    SymbolScope* OpenNamedScope(int32_t kind, const String& scopeName, AstNode* owner);

    void ReportAt(const SourceLocation& position, const String& message);
    void ReportErrorAt(const SourceLocation& position, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // A program that failed leaves no declaration behind in the scopes:
    // later sources would otherwise find nodes that no longer exist. Every
    // entry whose node is not in the program list (or pendingProgram_) goes.
    void ForgetFailedDeclarations();
    void ReportUnresolved(AstNode* root);

    // A list whose third child arrives mostly grows much longer: room for
    // several at once instead of a new buffer at each growth step.
    static void MakeRoomInList(AstNode* list)
    {
        if (list->ChildCount() == 2 && list->children.IsInline())
            list->children.Reserve(kListSlots);
    }
    static constexpr int32_t kListSlots = 8;

    // Pieces of the routines above.
    AstPtr ParseQualifiedNameIn(int32_t depth, bool inExpression);
    bool TryTemplateArgsIn(AstNode* node, int32_t depth, bool inExpression);
    bool ParseNamespace(Array<NamespaceEntry>& stack, AstNode*& container);
    bool ParseImport(AstNode* container, const String& sourceName);
    bool CloseTemplateList();
    AstPtr ParseContainerType(int32_t depth, uint64_t flags);
    AstPtr ParseFunctionType(AstPtr returnType, int32_t depth);
    AstPtr ParseLeftAssociative(int32_t depth, int32_t level);
    AstPtr ParseLeftAssociativeOperand(int32_t depth, int32_t level);
    AstPtr ParseCast(int32_t depth);
    AstPtr ParseStringLiteral();
    AstPtr ParseCall(int32_t depth, AstPtr callee);
    AstPtr ParseArgument(int32_t depth);
    AstPtr ParseOperatorName();
    bool ParseVarDecl(AstNode* list, AstPtr& name, bool first, int32_t depth, bool isCondition, bool requireInit,
                      bool& cStyle);
    bool ParseBlockItem(int32_t depth, AstNode* block);   // appends what it parsed
    AstPtr ParseLabel();
    AstPtr ParsePrintf(int32_t depth);
    AstPtr ParseBreak(bool isContinue);
    AstPtr ParseDo(int32_t depth);
    AstPtr ParseFor(int32_t depth);
    AstPtr ParseIf(int32_t depth);
    AstPtr ParseWhile(int32_t depth);
    AstPtr ParseSwitch(int32_t depth);
    AstPtr ParseReturn(int32_t depth);
    AstPtr ParseGoto();
    bool ParseNoBreak(AstNode* loop, int32_t depth);
    AstPtr CloseLoop(AstPtr wrapper, AstPtr loop, int32_t depth);  // [nobreak N], loop into its wrapper
    bool SkipOpenParen();                                          // true when a `(` was taken
    AstPtr ParseCondition(int32_t depth);
    bool ParseClassBase(AstTypeStruct* node, bool isClass, int32_t depth);
    bool DeclareTemplateParams(AstTypeStruct* node);
    bool ParseClassMembers(AstTypeStruct* node, bool isClass, int32_t depth, bool& needsConstructor,
                           bool& hasConstructor);
    bool CheckMember(AstTypeStruct* node, AstNode* member, bool isClass, bool& needsConstructor,
                     bool& hasConstructor);
    bool ParseDefaultInit(AstTypeStruct* node, int32_t depth);
    void ParseIgnores(AstTypeClass* node);
    bool AddImplicitConstructor(AstTypeStruct* node, const String& className);
    AstPtr MakeImplicitStateEnd(const SourceLocation& where);
    AstPtr MakeReturnAssignment(AstPtr value, const SourceLocation& where);
    AstNode* EnclosingReturnType() const;
    bool InScopeKind(int32_t first, int32_t second) const;  // some enclosing scope has one of the kinds

    HashSet<String> interned_;
    std::unique_ptr<TokenStream, TokenStreamFree> tokens_;
    std::unique_ptr<Lexer> lexer_;
    AstPtr programList_;
    const AstNode* pendingProgram_ = nullptr;             // the main program while its imports are parsed
    SymbolScope* globalScope_ = nullptr;                  // one reference held
    SymbolScope* currentScope_ = nullptr;
    AstPtr aliasOwner_;
    Array<AstNode*> aliasNodes_;                          // owned
    int32_t speculation_ = 0;
    int32_t pendingClosers_ = 0;                          // '>' of a ">>" or ">>>" still to close lists
    int32_t initExitCounter_ = 0;                         // numbers the __init and __exit functions
    HashSet<String> importedPaths_;
    Array<String> importQueue_;                           // taken from the end
    Array<uint8_t> sourceBuffer_;                         // the current source, NUL-terminated
    MemoryStream sourceStream_;                           // over sourceBuffer_
    String sourceName_;
    SourceLocation here_;                                 // Here()'s answer
    uint8_t lexerMode_ = Lexer::ModeScript;
    int32_t openClassCount_ = 0;                          // `class Name;` bodies not yet closed
    bool abandoned_ = false;                              // a rewind failed: nothing more is parsed
};

template <typename T>
T* ScriptParser::Create(uint16_t kind, const SourceLocation& where)
{
    T* node = NewAstNode<T>(kind, where);
    if (node)
        node->scope = currentScope_;
    return node;
}
