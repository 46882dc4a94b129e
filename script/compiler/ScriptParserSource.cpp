// ScriptParser: the compile driver's parsing (a source with its imports),
// opening a source, and the program structure: top-level items, namespaces,
// imports, directives, modifiers, typedef and using.
#include "script/compiler/ScriptParser.h"

#include "core/io/Path.h"
#include "core/io/VfsFile.h"
#include "core/system/Stopwatch.h"
#include "script/compiler/ScriptTokens.h"

namespace {

// The largest signed 32-bit number, given to ReadAll as its limit so that the whole source is
// read.
constexpr int32_t kReadWholeStream = 0x7fffffff;
constexpr uint32_t kOpenForReading = 1;
constexpr uint32_t kShareAll = 7;

// ParseDeclaration also accepts a leading `::` or `~`, but at the top level these reach it only
// after a modifier.
bool StartsTopLevelDeclaration(int32_t kind)
{
    return kind == TokenIdentifier || kind == KwClass || kind == KwStruct || kind == KwEnum ||
           IsBuiltinTypeKeyword(kind) || kind == KwAuto;
}

}  // namespace

// Parses the unit and then its imports, and merges them all into one program. A failure in any of
// them gives null for the whole. The token stream and buffer of the last source stay open
// afterwards; ParseUnit is the variant that releases them.
AstPtr ScriptParser::ParseFile(Stream& source, const String& unitName, double* readSeconds)
{
    if (!OpenSource(source, unitName, readSeconds))
        return nullptr;
    // The unit's own path is entered before parsing starts, so an import that leads back to it is
    // not queued. It passes through Path to get the same form as the paths ParseImport compares
    // with it.
    importedPaths_.Add(Intern(Path(unitName).CStr()));
    AstPtr program = ParseProgram(0, unitName);
    if (!program)
        return nullptr;
    // Last queued first; imports queued meanwhile join the same queue.
    pendingProgram_ = program.get();
    // If the unit imports a and then b, b is parsed first. If b imports c, then c is parsed before
    // a.
    while (!importQueue_.IsEmpty()) {
        // The path is copied out and its entry removed before parsing, because ParseProgram may
        // add further entries to the queue.
        const String path = importQueue_.Last();
        importQueue_.Resize(importQueue_.count - 1);
        // Whether the file could be opened is not tested here; OpenSource checks it and reports.
        VfsFile file(path, kOpenForReading, kShareAll);
        AstPtr imported = OpenSource(file, path, readSeconds) ? ParseProgram(0, path) : nullptr;
        file.Close();
        // One failed import discards everything parsed so far. pendingProgram_ is cleared first
        // because it is a plain pointer to the program destroyed on the next line.
        if (!imported || !AppendProgram(std::move(imported))) {
            pendingProgram_ = nullptr;
            program.reset();
            ForgetFailedDeclarations();
            return nullptr;
        }
    }
    pendingProgram_ = nullptr;
    return program;
}

AstPtr ScriptParser::ParseUnit(Stream& source, const String& unitName, double* readSeconds)
{
    AstPtr program = ParseFile(source, unitName, readSeconds);
    // Torn down from the user to the used, on success and failure alike: the tokens read through
    // the lexer, the lexer reads the stream, and the stream looks into the buffer. Freeing the
    // buffer first would leave the stream pointing at released memory.
    tokens_.reset();
    sourceStream_.SetExternal(nullptr, 0);
    sourceBuffer_.Free();
    return program;
}

// Reads the whole source into memory and sets up a new lexer and token stream over it. Each false
// return has been reported. The caller's stream is not needed once this returns, as the lexer
// works on the copy in sourceBuffer_.
bool ScriptParser::OpenSource(Stream& source, const String& sourceName, double* readSeconds)
{
    PreciseStopwatch watch;
    watch.Start();
    if (!tokens_)
        sourceName_ = sourceName;                         // where reports go before any token exists
    if (!(source.GetCaps() & Stream::CapOpen)) {
        ReportAt(Here(), String::FromFormat("Stream not open: %s", sourceName.CStr()));
        return false;
    }
    // The token stream reads through the lexer: both go together.
    tokens_.reset();
    lexer_ = std::make_unique<Lexer>(lexerMode_);
    sourceName_ = sourceName;
    sourceBuffer_.Clear();
    if (!source.ReadAll(sourceBuffer_, 1, kReadWholeStream)) {
        ReportAt(Here(), String::FromFormat("Couldn't read %s", sourceName.CStr()));
        return false;
    }
    // The buffer gets a terminating zero that the stream does not count: a source of 10 bytes
    // makes 11 items, and the stream is given 10.
    sourceBuffer_.Add(0);
    // The time covers opening checks and reading, not lexing or parsing.
    const uint64_t microseconds = watch.Stop();
    // Added to and not assigned, so the caller gets the total over the unit and its imports and
    // has to set the variable to zero beforehand.
    if (readSeconds)
        *readSeconds += double(microseconds) / 1000000.0;
    sourceStream_.SetExternal(sourceBuffer_.items, sourceBuffer_.count - 1);
    sourceStream_.Rewind();
    lexer_->Open(sourceStream_, sourceName);
    tokens_.reset(TokenStream::Allocate(*lexer_, kTokenRingSize));
    if (!tokens_) {
        ReportAt(Here(), String::FromFormat("Lex open failed: %s", sourceName.CStr()));
        return false;
    }
    return true;
}

// Parses one source into an AST_PROGRAM node. The only successful exit is the end of the source
// with no namespace open; any break out of the loop leads to the common failure path at the end.
AstPtr ScriptParser::ParseProgram(int32_t depth, const String& sourceName)
{
    // ParseFile calls this for one source after another, so whatever the previous source left in
    // these fields must be reset.
    openClassCount_ = 0;
    abandoned_ = false;
    sourceBeginHook.Invoke(sourceName);
    currentScope_ = globalScope_;
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr program(Create<AstProgram>(AST_PROGRAM, Here()));
    if (!program)
        return nullptr;
    // Receives the finished items: the program itself, or the innermost open namespace.
    AstNode* container = program.get();
    Array<NamespaceEntry> stack;
    for (;;) {
        const Token& token = Peek();
        const int32_t kind = token.kind;
        AstPtr item;
        if (kind == TokenEnd) {
            if (stack.IsEmpty())
                return program;
            ReportError("expected `}` to close namespace");
            break;
        } else if (StartsTopLevelDeclaration(kind)) {
            item = ParseDeclaration(0, depth + 1);
        } else if (ModifierBits(kind) != 0 && kind != KwSetEntry) {
            // KwSetEntry has modifier bits too, but it can't begin a top-level item and ends up as
            // an unexpected token.
            const uint64_t flags = ParseModifiers(false);
            item = ParseDeclaration(flags, depth + 1);
        } else if (kind == TokenSemicolon) {
            Next();
            continue;
        } else if (kind == TokenRightBrace) {
            if (stack.IsEmpty()) {
                UnexpectedToken();
                break;
            }
            Next();
            NamespaceEntry last = stack.Last();
            // One brace closes all the names of its namespace statement. `namespace a::b::c {`
            // pushed three entries, the top one with count 3, so three are popped. The last one
            // popped is that of a, which holds the container and scope from before the statement.
            for (int32_t n = stack.Last().count; n > 0 && !stack.IsEmpty(); --n) {
                last = stack.Last();
                stack.Resize(stack.count - 1);
            }
            container = last.container;
            currentScope_ = last.scope;
            continue;
        } else if (IsHash(token)) {
            // The line of the `#` is passed on so that the directive's words can be required to
            // stand on it.
            const int32_t line = Next().line;
            if (!ParseDirective(line))
                break;
            continue;
        } else if (kind == KwNamespace) {
            if (!ParseNamespace(stack, container))
                break;
            continue;
        } else if (kind == KwImport) {
            if (!ParseImport(container, sourceName))
                break;
            continue;
        } else if (kind == KwTypedef) {
            item = ParseTypedef(depth + 1);
        } else if (kind == KwUsing) {
            item = ParseUsing(depth + 1);
        } else if (kind == KwEndClass) {
            // A stray endclass says what is wrong rather than "unexpected token".
            ReportError("no class open");
            break;
        } else {
            UnexpectedToken();
            break;
        }
        if (!item)
            break;
        MakeRoomInList(container);
        container->AddChild(item.release());
    }
    // The error may have struck inside a namespace, so the scope is set back to the global one
    // before the tree is destroyed.
    currentScope_ = globalScope_;
    program.reset();
    ForgetFailedDeclarations();
    return nullptr;
}

// namespace a::b::c { ... }, or `namespace a;` to the end of the source.
bool ScriptParser::ParseNamespace(Array<NamespaceEntry>& stack, AstNode*& container)
{
    // Each name adds one level: container and currentScope_ both move inward, and the caller's
    // container ends at the innermost namespace.
    Next();
    int32_t names = 0;
    do {
        const Token& token = Next();
        if (token.kind != TokenIdentifier) {
            PutBack();
            ReportError("expected identifier");
            return false;
        }
        const String name = Intern(token.Text(), token.length, 0);
        AstNamespace* node = Create<AstNamespace>(AST_NAMESPACE, SourceLocation{token.column, token.line, token.file});
        if (!node)
            return false;
        node->name = name;
        // Any symbol of this name in the current scope is a conflict, whatever it stands for. The
        // node is not in the tree yet, so it must be deleted by hand here.
        if (currentScope_->symbols.Contains(name)) {
            ReportErrorAt(node->position, "illegal redefinition of `%s'", name.CStr());
            delete node;
            return false;
        }
        // From here on the tree owns the node, and a later failure must not delete it.
        container->AddChild(node);
        // The entry saves the container and scope as they were before this name, so it has to be
        // made before both are changed.
        stack.Add(NamespaceEntry{container, currentScope_, 1});
        node->scope = OpenNamedScope(SymbolScope::Namespace, name, node);
        container = node;
        ++names;
    } while (PeekKind() == TokenColonColon && (Next(), true));
    // Only the top entry gets the full count, since that is the one read at the closing brace. The
    // loop has run at least once, so the stack is not empty.
    stack.Last().count = names;
    if (PeekKind() == TokenSemicolon) {
        Next();
        // The form without braces supplies its own closing brace, so ParseProgram closes the
        // namespace in the usual way and finds no open one at the end.
        tokens_->Append(Token(TokenRightBrace));
        return true;
    }
    return ExpectToken(TokenLeftBrace, "expected `{`");
}

// import "path": relative to the folder of the importing source; queued once.
bool ScriptParser::ParseImport(AstNode* container, const String& sourceName)
{
    // Nothing is opened here. The import gets a node in the tree, and its path waits in the queue
    // until ParseFile has finished the current source.
    Next();
    const Token& token = Next();
    if (token.kind != TokenString && token.kind != TokenChar) {
        PutBack();
        ReportError("expected string or name literal");
        return false;
    }
    // The `..` cancels the file name of the importing source: from game/main, the import lib/a
    // gives game/lib/a.
    Path path(sourceName);
    path.Append(String(".."));
    path.Append(String(token.Text(), token.length));
    const String interned = Intern(path.CStr());
    const SourceLocation where{token.column, token.line, token.file};
    AstImport* node = Create<AstImport>(AST_IMPORT, where);
    AstNode* none = Create<AstNode>(AST_NONE, SourceLocation{1, 1, interned});
    if (!node || !none) {
        delete node;
        delete none;
        return false;
    }
    node->name = interned;
    node->SetFlags(NodeResolved);
    none->SetFlags(NodeResolved);
    node->AddChild(none);
    container->AddChild(node);
    // The path is marked when it is queued, not when it is parsed, so two sources that import it
    // in the meantime still queue it once. A repeated import still has its own node.
    if (!importedPaths_.Contains(interned)) {
        importedPaths_.Add(interned);
        importQueue_.Add(interned);
    }
    return true;
}

// #line N ["file"]: the next line is line N (of that file).
bool ScriptParser::ParseDirective(int32_t line)
{
    // The line comparison keeps a lone `#` from taking the first word of the next line as its
    // directive.
    const Token& word = Next();
    if (word.kind != TokenIdentifier || word.line != line) {
        PutBack();
        return ReportError("directive must start with an identifier");
    }
    if (StringView(word.Text(), word.length) != StringView("line")) {
        const String text(word.Text(), word.length);
        PutBack();
        return ReportError("unknown directive: `%s'", text.CStr());
    }
    const Token& number = Next();
    if (number.kind != TokenInteger || number.line != line) {
        PutBack();
        return ReportError("line number expected");
    }
    // Line numbers wrap like 32-bit ints: "#line 2147483648" is no fault.
    const int32_t lineBefore = int32_t(uint32_t(number.value) - 1u);
    String file;
    const Token& name = Peek();
    // A string on the next line belongs to the program and is left unread.
    if (name.kind == TokenString && name.line == line) {
        file = String(name.Text(), name.length);
        Next();
    }
    tokens_->SetLocation(SourceLocation{0, lineBefore, file});
    return true;
}

// Modifiers may come in any order, and a repeated one changes nothing because the bits are
// combined with |.
uint64_t ScriptParser::ParseModifiers(bool allowReference)
{
    uint64_t flags = 0;
    for (;;) {
        const int32_t kind = PeekKind();
        if (const uint64_t bits = ModifierBits(kind)) {
            flags |= bits;
            Next();
            continue;
        }
        // A `&` ends the list. It is consumed in any case, but counts only if the caller allows
        // references.
        if (kind == TokenAmp) {
            Next();
            if (allowReference)
                flags |= QualReference;
        }
        return flags;
    }
}

// Handles two forms: a type followed by a declarator, or a class, struct or enum with its body.
// The kind is copied at the start because it is still needed after further tokens have been read.
AstPtr ScriptParser::ParseDeclaration(uint64_t flags, int32_t depth)
{
    const Token& token = Peek();
    const int32_t kind = token.kind;
    const SourceLocation where{token.column, token.line, token.file};
    if (kind == TokenIdentifier || kind == TokenColonColon || kind == TokenTilde || IsBuiltinTypeKeyword(kind) ||
        kind == KwAuto) {
        // A name with `~` has no type written before it, so it gets a void one. The `~` itself is
        // left for ParseDeclarator.
        AstPtr type = kind == TokenTilde ? NewVoidTypeNode(where) : ParseType(depth + 1, flags, true);
        if (!type)
            return nullptr;
        type->qualifiers |= flags;
        // const before a function pointer or delegate type is also put on the type's first child;
        // the other modifiers stay on the type alone.
        if ((type->kind == AST_TYPE_FUNC_PTR || type->kind == AST_TYPE_DELEGATE) && type->ChildCount() > 0 &&
            type->Child(0))
            type->Child(0)->qualifiers |= flags & QualConst;
        return ParseDeclarator(type, depth + 1);
    }
    AstPtr node;
    if (kind == KwClass)
        node.reset(Create<AstTypeClass>(AST_CLASS, where));
    else if (kind == KwStruct)
        node.reset(Create<AstTypeStruct>(AST_STRUCT, where));
    else if (kind == KwEnum)
        node.reset(Create<AstEnum>(AST_ENUM, where));
    else
        return UnexpectedToken();
    if (!node)
        return nullptr;
    node->qualifiers |= flags;
    Next();
    if (kind == KwEnum)
        return ParseEnum(node, depth + 1);
    AstPtr parsed = ParseClassBody(node, depth + 1);
    // Only class sets this flag; a struct parsed by the same ParseClassBody does not get it.
    if (parsed && kind == KwClass)
        parsed->qualifiers |= QualNeedsConstruction;
    return parsed;
}

// typedef Type Name [;]
AstPtr ScriptParser::ParseTypedef(int32_t depth)
{
    AstPtr node(Create<AstTypedef>(AST_TYPEDEF, Here()));
    if (!node)
        return nullptr;
    Next();
    AstPtr type = ParseType(depth + 1, 0, true);
    if (!type)
        return nullptr;
    AstPtr name = ParseIdentifier(depth + 1);
    if (!name)
        return nullptr;
    name->SetFlags(NodeResolved);
    tokens_->SkipIf(TokenSemicolon);
    // Declaring comes after everything else that can fail, so a declared name is not left pointing
    // to a node that a later error return destroys.
    if (!Declare(static_cast<AstText*>(name.get())->name, node.get(), false))
        return nullptr;
    node->AddChild(type.release());
    node->AddChild(name.release());
    node->SetFlags(NodeCodeGenerated);
    return node;
}

// using Name = Type [;]
AstPtr ScriptParser::ParseUsing(int32_t depth)
{
    // Builds the same node as ParseTypedef, so both spellings look alike once parsed.
    AstPtr node(Create<AstTypedef>(AST_TYPEDEF, Here()));
    if (!node)
        return nullptr;
    Next();
    AstPtr name = ParseIdentifier(depth + 1);
    if (!name || !ExpectToken(TokenAssign, "expected `='"))
        return nullptr;
    AstPtr type = ParseType(depth + 1, 0, true);
    if (!type)
        return nullptr;
    name->SetFlags(NodeResolved);
    tokens_->SkipIf(TokenSemicolon);
    if (!Declare(static_cast<AstText*>(name.get())->name, node.get(), false))
        return nullptr;
    // The children go in as type, then name, although the source has them the other way round.
    node->AddChild(type.release());
    node->AddChild(name.release());
    node->SetFlags(NodeCodeGenerated);
    return node;
}
