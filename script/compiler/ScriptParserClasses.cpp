// ScriptParser: class, struct and enum bodies.
//
// Two body forms: braces, or `class Name : Base;` running to `endclass` or
// to the end of the source. The second queues a synthetic '}' behind the
// source (closing the class at the end) and counts the open class;
// `endclass` uncounts it and removes that token again.
#include "script/compiler/ScriptParser.h"

#include "script/compiler/ScriptTokens.h"

namespace {

// Gives the name stored in a text-carrying node and an empty string for null or any other kind, so
// callers can compare names without testing the kind first. The kind test also guards the cast,
// since name exists only on AstText. The static empty string keeps the returned reference valid
// after the call.
const String& TextOf(const AstNode* node)
{
    static const String kEmpty;
    return node && (node->kind == AST_IDENT || node->kind == AST_NONE || node->kind == AST_OP_SCOPE_RES)
               ? static_cast<const AstText*>(node)->name
               : kEmpty;
}

}  // namespace

// Fills in a node the caller has already made for a class or struct. The steps run in a fixed
// order: alignment, modifiers, name, base, body opening, own scope, template parameters, members,
// implicit constructor. On success the node moves into the result; on failure it stays with the
// caller, partly filled.
AstPtr ScriptParser::ParseClassBody(AstPtr& node, int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    ScopeGuard restore(*this);
    AstTypeStruct* aggregate = static_cast<AstTypeStruct*>(node.get());
    const bool isClass = node->kind == AST_CLASS;
    if (IsIdentifier("alignas")) {
        Next();
        AstPtr alignment = ParseExpression(depth + 1);
        if (!alignment)
            return nullptr;
        aggregate->alignExpression = alignment.release();
    }
    node->qualifiers |= ParseModifiers(false);
    AstPtr name = ParseClassName(depth + 1);
    if (!name)
        return nullptr;
    name->SetFlags(NodeResolved);
    // ParseClassName hangs template parameters on the name node, so a child there means `Name<T>`
    // and not a plain `Name`.
    if (name->ChildCount() > 0)
        node->qualifiers |= QualTemplateDefinition;
    const String className = TextOf(name.get());
    // The name becomes child 0 and the base becomes child 1, before any typedef or member.
    // CheckMember and DeclareTemplateParams rely on the name being at 0.
    node->AddChild(name.release());
    // The base is parsed while the enclosing scope is still current. Its nodes therefore record
    // that scope and not the scope of the class being defined.
    if (!ParseClassBase(aggregate, isClass, depth))
        return nullptr;
    if (PeekKind() == TokenSemicolon) {
        Next();
        tokens_->Append(Token(TokenRightBrace));
        // Only classes are counted, so a `struct Name;` body gets the closing token but does not
        // by itself allow an `endclass`.
        if (isClass)
            ++openClassCount_;
    } else if (!ExpectToken(TokenLeftBrace, "expected `{`")) {
        return nullptr;
    }
    // The name must be free both as a symbol and as a named child scope of the enclosing scope.
    // This has to run before OpenNamedScope, which makes the new scope current.
    if (currentScope_->symbols.Contains(className) || currentScope_->namedChildren.Contains(className)) {
        // The error points at the class node, not at the current token, which is already past the
        // body opener. During a trial the routine fails without a message.
        if (speculation_ == 0)
            ReportErrorAt(node->position, "illegal redefinition of `%s'", className.CStr());
        return nullptr;
    }
    // From here on the node's scope is the class's own one, replacing the enclosing scope recorded
    // at creation. Parameters and members declared below land in it.
    node->scope = OpenNamedScope(isClass ? SymbolScope::Class : SymbolScope::Struct, className, node.get());
    if (!DeclareTemplateParams(aggregate))
        return nullptr;
    bool needsConstructor = false;
    bool hasConstructor = false;
    if (!ParseClassMembers(aggregate, isClass, depth, needsConstructor, hasConstructor))
        return nullptr;
    // Runs while the class scope is still current, because the constructor's scopes are opened
    // beneath it.
    if (needsConstructor && !hasConstructor && !AddImplicitConstructor(aggregate, className))
        return nullptr;
    return std::move(node);
}

// : Base; a class without one derives from ::object (a state class from
// its enclosing class), a struct or an __intrinsic class from nothing.
bool ScriptParser::ParseClassBase(AstTypeStruct* node, bool isClass, int32_t depth)
{
    // Copied, because the reference from Here() holds only until its next call.
    const SourceLocation where = Here();
    AstPtr base;
    if (PeekKind() == TokenColon) {
        base = NewNode(AST_BASE, where);
        Next();
        const uint64_t flags = ParseModifiers(false);
        AstPtr baseName = ParseQualifiedName(depth + 1);
        if (!base || !baseName)
            return false;
        baseName->qualifiers |= flags;
        base->AddChild(baseName.release());
    } else if (!isClass || (node->qualifiers & QualIntrinsic)) {
        base = NewNode(AST_BASE_NONE, where);
        if (base)
            base->SetFlags(NodeResolved);
    } else {
        // From the global scope: ::object, or for a state class the whole
        // path of its enclosing class (::N::A).
        StackArray<String, 8> pathNames;
        // This is the default path. A state class with no class around it keeps it too, since the
        // search below then finds nothing to replace it with.
        pathNames.Add(Intern("object"));
        if (node->qualifiers & QualState)
            for (const SymbolScope* s = currentScope_; s; s = s->parent)
                if (s->kind == SymbolScope::Class) {
                    pathNames.Clear();
                    // Collects names from the inside out and skips unnamed scopes such as the
                    // global one. For a state class inside A in namespace N the list becomes A, N.
                    for (const SymbolScope* outer = s; outer; outer = outer->parent)
                        if (!outer->name.IsEmpty())
                            pathNames.Add(outer->name);
                    break;
                }
        base = NewNode(AST_BASE, where);
        AstPtr path(Create<AstScopeRes>(AST_OP_SCOPE_RES, where));
        // The nameless first child stands for the global scope, the part before the leading `::`.
        AstPtr global = NewNode(AST_NONE, where);
        if (!base || !path || !global)
            return false;
        global->SetFlags(NodeResolved);
        path->AddChild(global.release());
        // Walks backwards because the list is innermost first: A, N is appended as N, then A,
        // giving ::N::A.
        for (int32_t i = pathNames.count - 1; i >= 0; --i) {
            AstPtr part = NewIdentNode(pathNames[i], where);
            if (!part)
                return false;
            path->AddChild(part.release());
        }
        base->AddChild(path.release());
    }
    if (!base)
        return false;
    base->SetFlags(NodeCodeGenerated);
    node->AddChild(base.release());
    return true;
}

// One typedef per template parameter, standing for the argument.
bool ScriptParser::DeclareTemplateParams(AstTypeStruct* node)
{
    // A name without parameters has no children, so a plain class passes through with nothing
    // added.
    AstNode* name = node->Child(0);
    for (int32_t i = 0; i < name->ChildCount(); ++i) {
        const AstNode* param = name->Child(i);
        const String& paramName = TextOf(param);
        AstPtr typedefNode(Create<AstTypedef>(AST_TYPEDEF, param->position));
        // Void fills the type slot of the typedef, as no argument is known while the definition is
        // parsed.
        AstPtr voidType = NewVoidTypeNode(param->position);
        AstPtr declared = NewTextNode(paramName, AST_IDENT, param->position);
        if (!typedefNode || !voidType || !declared)
            return false;
        declared->SetFlags(NodeResolved);
        typedefNode->SetFlags(NodeCodeGenerated);
        typedefNode->AddChild(voidType.release());
        typedefNode->AddChild(declared.release());
        // The class node owns the typedef from here on; the raw pointer serves both the parameter
        // table and the scope entry.
        AstNode* added = node->AddChild(typedefNode.release());
        node->templateParams.Add(AstTypeStruct::TemplateParam{paramName, added});
        if (!Declare(paramName, added, false))
            return false;
    }
    return true;
}

// Reads members until the `}` or `endclass` that ends the body, and consumes that token. The two
// flags are only ever raised here, so the caller must clear them first; afterwards they tell it
// whether to add a constructor.
bool ScriptParser::ParseClassMembers(AstTypeStruct* node, bool isClass, int32_t depth, bool& needsConstructor,
                                     bool& hasConstructor)
{
    for (;;) {
        const Token& token = Peek();
        const int32_t kind = token.kind;
        if (IsHash(token)) {
            const int32_t line = Next().line;
            if (!ParseDirective(line))
                return false;
        } else if (kind == KwEndClass) {
            Next();
            if (openClassCount_ <= 0) {
                // Steps back so that the error is reported at `endclass` itself.
                PutBack();
                return ReportError("no class open");
            }
            --openClassCount_;
            // The synthetic `}` must go, or it would still be waiting at the end of the source
            // with no class left to close. With two open classes two such tokens are queued, and
            // each `endclass` takes one away.
            tokens_->RemoveLastAppended();
            tokens_->SkipIf(TokenSemicolon);
            return true;
        } else if (kind == KwIgnores && isClass) {
            ParseIgnores(static_cast<AstTypeClass*>(node));
        } else if (kind == TokenSemicolon) {
            Next();
        } else if (kind == TokenRightBrace) {
            Next();
            return true;
        } else if (kind == KwDefault) {
            if (!ParseDefaultInit(node, depth))
                return false;
            // Default values are applied at construction, so a class with a `default` line needs a
            // constructor even when no member has an initial value.
            needsConstructor = true;
        } else if (kind == KwTypedef || kind == KwUsing) {
            AstPtr alias = kind == KwTypedef ? ParseTypedef(depth + 1) : ParseUsing(depth + 1);
            if (!alias)
                return false;
            node->AddChild(alias.release());
        } else {
            const uint64_t flags = ParseModifiers(false);
            AstPtr member = ParseDeclaration(flags, depth + 1);
            // The member is checked while this routine still owns it, so a rejected one is deleted
            // and never reaches the class.
            if (!member || !CheckMember(node, member.get(), isClass, needsConstructor, hasConstructor))
                return false;
            MakeRoomInList(node);
            node->AddChild(member.release());
        }
    }
}

// The constructor, destructor and virtual-method rules of a member.
bool ScriptParser::CheckMember(AstTypeStruct* node, AstNode* member, bool isClass, bool& needsConstructor,
                               bool& hasConstructor)
{
    const String& className = TextOf(node->Child(0));
    if (member->kind == AST_VAR_DECL_LIST) {
        AstNode* type = member->Child(0);
        // Variables declared in a class body are members, so the local mark is taken off their
        // shared type.
        type->qualifiers &= ~uint64_t(QualLocal);
        // Child 0 of the list is the type and the rest are variables, where a second child is the
        // initial value. `int a = 1;` therefore asks for a constructor, while `static int a = 1;`
        // and a constant do not.
        const bool instanceData = (type->qualifiers & (QualConstant | QualStatic)) == 0;
        for (int32_t i = 1; i < member->ChildCount(); ++i)
            if (member->Child(i)->ChildCount() > 1 && instanceData)
                needsConstructor = true;
        return true;
    }
    if (member->kind != AST_FUNC)
        return true;
    const String& name = TextOf(member->Child(1));
    // A function named like its class is a constructor even without the modifier. The name check
    // below thus catches only functions marked as constructors under another name.
    if (name == className)
        member->qualifiers |= QualConstructor;
    const bool isConstructor = (member->qualifiers & QualConstructor) != 0;
    const bool isDestructor = (member->qualifiers & QualDestructor) != 0;
    if (isConstructor || isDestructor) {
        const char* problem = nullptr;
        if (member->Child(0)->kind != AST_TYPE_VOID)
            problem = "invalid ctor/dtor return type";
        else if (isConstructor && name != className)
            problem = "invalid constructor name";
        else if (isDestructor && name != "~" + className)
            problem = "invalid destructor name";
        if (problem) {
            // Steps back so the error lands on the last token of the member and not on whatever
            // follows it.
            PutBack();
            return ReportError("%s", problem);
        }
        if (isConstructor)
            hasConstructor = true;
    }
    if (!(member->qualifiers & QualStatic)) {
        member->qualifiers |= QualMethod;
        // Class methods are virtual unless final, but a destructor is virtual even when final.
        // Struct methods get no virtual mark here.
        if (isClass && (!(member->qualifiers & QualFinal) || isDestructor))
            member->qualifiers |= QualVirtual;
    }
    return true;
}

// default a = 1, b.c = 2;
bool ScriptParser::ParseDefaultInit(AstTypeStruct* node, int32_t depth)
{
    AstPtr init(Create<AstPlainNode>(AST_DEFAULT_INIT, Here()));
    Next();
    if (!init)
        return false;
    init->SetFlags(NodeCodeGenerated);
    do {
        AstPtr name = ParseQualifiedName(depth + 1);
        if (!name)
            return false;
        if (PeekKind() != TokenAssign)
            return ReportError("expected default assignment");
        Next();
        // Parsed at assignment level, below the comma operator, because a comma here separates
        // entries.
        AstPtr value = ParseAssignment(depth + 1);
        if (!value)
            return false;
        // Names and values alternate as children: `a = 1, b.c = 2` yields a, 1, b.c, 2.
        init->AddChild(name.release());
        init->AddChild(value.release());
    } while (PeekKind() == TokenComma && (Next(), true));
    tokens_->SkipIf(TokenSemicolon);
    // Attached only once the whole list has parsed; an error before this drops all of its entries.
    node->AddChild(init.release());
    return true;
}

// ignores a, b, c;
void ScriptParser::ParseIgnores(AstTypeClass* node)
{
    Next();
    // Commas are optional, and the list simply ends at the first token that is not an identifier.
    // That token is left for the member loop.
    while (PeekKind() == TokenIdentifier) {
        const Token& token = Next();
        node->ignoredNames.Add(Intern(token.Text(), token.length, 0));
        tokens_->SkipIf(TokenComma);
    }
    tokens_->SkipIf(TokenSemicolon);
}

// A class whose members have initial values and that has no constructor of
// its own gets one: void Name() {} with flags constructor and method.
bool ScriptParser::AddImplicitConstructor(AstTypeStruct* node, const String& className)
{
    ScopeGuard restore(*this);
    const SourceLocation& where = node->position;
    SymbolScope* arguments = OpenScope(SymbolScope::Arguments);
    AstPtr function(Create<AstFunc>(AST_FUNC, where));
    AstPtr voidType = NewVoidTypeNode(where);
    AstPtr name = NewTextNode(className, AST_IDENT, where);
    AstPtr params = NewNode(AST_ARG_LIST, where);
    if (!function || !voidType || !name || !params)
        return false;
    voidType->scope = arguments;
    arguments->argsOwner = voidType.get();
    // Opened before the body node is made, since a node records the scope current at its creation.
    // The arguments scope lies between this scope and the class scope.
    SymbolScope* bodyScope = OpenScope(SymbolScope::Function);
    bodyScope->owner = function.get();
    AstPtr body(Create<AstFuncBody>(AST_FUNC_BODY, where));
    if (!body)
        return false;
    name->SetFlags(NodeResolved);
    name->target = function.get();
    params->SetFlags(NodeResolved);
    // This function does not pass through CheckMember, so its qualifiers are set by hand, without
    // virtual.
    function->qualifiers = QualConstructor | QualMethod;
    // The order return type, name, parameters, body is fixed: CheckMember reads child 0 as the
    // type and child 1 as the name.
    function->AddChild(voidType.release());
    function->AddChild(name.release());
    function->AddChild(params.release());
    function->AddChild(body.release());
    node->AddChild(function.release());
    return true;
}

// Name or Name<T, U>: the parameter names hang on the name node.
AstPtr ScriptParser::ParseClassName(int32_t depth)
{
    AstPtr name = ParseIdentifier(depth + 1);
    if (!name || PeekKind() != TokenLess)
        return name;
    Next();
    for (;;) {
        AstPtr param = ParseIdentifier(depth + 1);
        if (!param)
            return nullptr;
        const String& paramName = TextOf(param.get());
        for (int32_t i = 0; i < name->ChildCount(); ++i)
            if (TextOf(name->Child(i)) == paramName) {
                // Steps back so the error points at the repeated name.
                PutBack();
                ReportError("template argument names must be unique");
                return nullptr;
            }
        param->SetFlags(NodeResolved | NodeCodeGenerated);
        name->AddChild(param.release());
        const int32_t kind = Next().kind;
        if (kind == TokenGreater)
            return name;
        if (kind != TokenComma) {
            PutBack();
            ReportError("unexpected token");
            return nullptr;
        }
    }
}

// enum [class] [Name] { A, B = 5, C }: C is B + 1.
AstPtr ScriptParser::ParseEnum(AstPtr& node, int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    ScopeGuard restore(*this);
    if (PeekKind() == KwClass || PeekKind() == KwStruct) {
        Next();
        node->qualifiers |= QualScopedEnum;
    }
    const bool scoped = (node->qualifiers & QualScopedEnum) != 0;
    // The name is optional, so it is read as a trial: for `enum { A }` the failed identifier must
    // not be reported. The trial ends before Declare, whose errors should be heard.
    const int32_t mark = BeginTrial();
    AstPtr name = ParseIdentifier(depth + 1);
    EndTrial();
    if (name) {
        // Declared before any scope of the enum's own is opened, so the name belongs to the
        // enclosing scope.
        if (!Declare(TextOf(name.get()), node.get(), false))
            return nullptr;
    } else {
        if (!RewindTo(mark))
            return nullptr;
        if (scoped) {
            ReportError("enum class must have a name");
            return nullptr;
        }
        // An empty node takes the name's place, so child 0 is the name slot in unnamed enums too
        // and the items start at child 1.
        name = NewLeafNode(AST_EMPTY, node->position);
        if (!name)
            return nullptr;
    }
    // Items of a scoped enum are declared in this scope. Without it, as in a plain enum, they go
    // straight into the enclosing scope and can clash with names there.
    if (scoped)
        OpenNamedScope(SymbolScope::Placeholder, TextOf(name.get()), nullptr);
    name->SetFlags(NodeResolved);
    node->AddChild(name.release());
    if (!ExpectToken(TokenLeftBrace, "expected `{`"))
        return nullptr;
    int32_t counter = 0;
    bool implicitNumbering = true;
    String previous;
    for (;;) {
        const Token& token = Peek();
        if (IsHash(token)) {
            const int32_t line = Next().line;
            if (!ParseDirective(line))
                return nullptr;
            continue;
        }
        if (token.kind == TokenRightBrace) {
            Next();
            break;
        }
        if (token.kind != TokenIdentifier) {
            ReportError("expected identifier");
            return nullptr;
        }
        // Position and name are copied now because the token is consumed below. An interned
        // reference would not outlast the next Intern either, which parsing the value may call.
        const SourceLocation where{token.column, token.line, token.file};
        const String itemName = Intern(token.Text(), token.length, 0);
        AstPtr item(Create<AstEnumItem>(AST_ENUM_ITEM, where));
        if (!item)
            return nullptr;
        static_cast<AstEnumItem*>(item.get())->name = itemName;
        item->SetFlags(NodeCodeGenerated);
        // Done before the item's token is consumed, so a redefinition is reported at the item's
        // name.
        if (!Declare(itemName, item.get(), false))
            return nullptr;
        Next();
        AstPtr value;
        if (PeekKind() == TokenAssign) {
            Next();
            value = ParseAssignment(depth + 1);
            // One explicit value ends direct numbering for the rest of the enum, since its result
            // is not known while parsing.
            implicitNumbering = false;
        } else if (implicitNumbering) {
            value = NewIntConstNode(counter, where);
            // In `A, B = 5, C` only A comes here: it gets 0, is already resolved, and moves the
            // counter to 1.
            item->value = uint32_t(counter);
            item->SetFlags(NodeResolved);
            ++counter;
        } else {
            // C in that example becomes the expression `B + 1`, left for name resolution to work
            // out. An earlier item must exist, because only an explicit value switches this branch
            // on.
            AstPtr sum(Create<AstBinaryOp>(AST_OP_ADD, where));
            AstPtr left = NewIdentNode(previous, where);
            AstPtr one = NewIntConstNode(1, where);
            if (sum && left && one) {
                sum->AddChild(left.release());
                sum->AddChild(one.release());
                value = std::move(sum);
            }
        }
        if (!value)
            return nullptr;
        item->AddChild(value.release());
        node->value = uint32_t(counter);
        // The closing brace is only looked at here and consumed at the top of the loop, which also
        // lets a comma stand after the last item.
        const int32_t next = PeekKind();
        if (next == TokenComma)
            Next();
        else if (next != TokenRightBrace)
            return UnexpectedToken();
        node->AddChild(item.release());
        previous = itemName;
    }
    return std::move(node);
}
