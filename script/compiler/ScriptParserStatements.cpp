// ScriptParser: blocks and statements. Each compound statement opens a scope
// of its own and is wrapped in a block node, so that its declarations (loop
// and condition variables) end with it.
#include "script/compiler/ScriptParser.h"

#include "script/compiler/ScriptTokens.h"

namespace {

// ParseStatement has a case for each of these kinds. A kind added here without one there would be
// read as an expression.
bool IsStatementKeyword(int32_t kind)
{
    switch (kind) {
    case TokenLeftBrace:
    case KwBreak:
    case KwContinue:
    case KwDo:
    case KwFor:
    case KwIf:
    case KwGoto:
    case KwReturn:
    case KwSwitch:
    case KwWhile:
        return true;
    default:
        return false;
    }
}

}  // namespace

// With continueHere set there is no opening brace to consume, and the block runs to the closing
// brace of the one around it; ParseDeclOrExpr uses this for a declaration after statements.
// Nonzero stateFlags put a deferred end_state call at the front.
AstPtr ScriptParser::ParseBlock(int32_t depth, bool isFunctionBody, bool continueHere, uint64_t stateFlags,
                                AstNode* functionNode)
{
    if (DepthExceeded(depth))
        return nullptr;
    // Puts the previous scope back on every return, including the failing ones.
    ScopeGuard restore(*this);
    SymbolScope* scope = OpenScope(isFunctionBody ? SymbolScope::Function : SymbolScope::Block);
    scope->owner = functionNode;
    const SourceLocation where = Here();
    if (!continueHere)
        Next();
    AstPtr block(isFunctionBody ? static_cast<AstNode*>(Create<AstFuncBody>(AST_FUNC_BODY, where))
                                : static_cast<AstNode*>(Create<AstBlock>(AST_BLOCK, where)));
    if (!block)
        return nullptr;
    if (stateFlags) {
        AstPtr stateEnd = MakeImplicitStateEnd(where);
        if (!stateEnd)
            return nullptr;
        // The scope's deferred list holds a plain pointer while the tree owns the node, so the
        // pointer must be taken before release().
        scope->deferred.Add(stateEnd.get());
        block->AddChild(stateEnd.release());
    }
    while (PeekKind() != TokenRightBrace) {
        MakeRoomInList(block.get());
        if (!ParseBlockItem(depth + 1, block.get()))
            return nullptr;
    }
    // The position of the closing brace has to be taken before the brace is consumed. The cast is
    // applied to function bodies as well, so AstFuncBody must remain an AstBlock.
    static_cast<AstBlock*>(block.get())->endPosition = Here();
    Next();
    return block;
}

// defer end_state(): the first item of a state function's body.
AstPtr ScriptParser::MakeImplicitStateEnd(const SourceLocation& where)
{
    // All four nodes are created before any are linked, so if one is missing the smart pointers
    // free the others. The result has the shape that a written `defer end_state();` would get,
    // apart from the qualifier on the expression.
    AstPtr defer(Create<AstDefer>(AST_DEFER, where));
    AstPtr expression(Create<AstExpr>(AST_EXPR, where));
    AstPtr call(Create<AstCall>(AST_CALL, where));
    AstPtr callee = NewIdentNode(Intern("end_state"), where);
    if (!defer || !expression || !call || !callee)
        return nullptr;
    expression->qualifiers |= QualImplicitStateEnd;
    call->AddChild(callee.release());
    expression->AddChild(call.release());
    defer->AddChild(expression.release());
    return defer;
}

// Parses one item and adds it to the block. An item that leaves no node, such as a lone semicolon
// or a directive, also counts as success; false means an error.
bool ScriptParser::ParseBlockItem(int32_t depth, AstNode* block)
{
    const Token& token = Peek();
    const int32_t kind = token.kind;
    // A label needs two tokens to recognise. The identifier is read to look at what follows and
    // then put back, so ParseLabel or the expression parser starts at the name again.
    if (kind == TokenIdentifier) {
        Next();
        const bool isLabel = PeekKind() == TokenColon;
        PutBack();
        if (isLabel) {
            AstPtr label = ParseLabel();
            return label && block->AddChild(label.release());
        }
    }
    if (kind == TokenSemicolon) {
        Next();
        return true;
    }
    if (IsHash(token)) {
        const int32_t line = Next().line;
        return ParseDirective(line);
    }
    if (IsStatementKeyword(kind)) {
        // From now on, a declaration in this scope opens a nested block; see ParseDeclOrExpr.
        currentScope_->statementSeen = true;
        AstPtr statement = ParseStatement(depth);
        return statement && block->AddChild(statement.release());
    }
    // defer does not set statementSeen, so a declaration after it still belongs to the same block.
    // The node is owned by the tree and also listed in the scope, in source order.
    if (kind == KwDefer) {
        AstPtr defer(Create<AstDefer>(AST_DEFER, Here()));
        Next();
        AstPtr statement = ParseStatement(depth);
        if (!defer || !statement)
            return false;
        defer->AddChild(statement.release());
        currentScope_->deferred.Add(defer.get());
        return block->AddChild(defer.release());
    }
    // A leading string is a printf call, which ParseStatement returns as a bare AST_CALL; the code
    // below wraps it like any other expression.
    AstPtr item = kind == TokenString ? ParseStatement(depth) : ParseDeclOrExpr(depth, false, false);
    if (!item)
        return false;
    // A declaration list, or the nested block opened for one, is added as it is. Anything else is
    // an expression and gets its AST_EXPR wrapper here. A semicolon still standing after it is
    // skipped as the next item.
    if (item->kind != AST_VAR_DECL_LIST && item->kind != AST_BLOCK) {
        AstPtr expression(Create<AstExpr>(AST_EXPR, item->position));
        if (!expression)
            return false;
        expression->AddChild(item.release());
        item = std::move(expression);
        currentScope_->statementSeen = true;
    }
    return block->AddChild(item.release());
}

// name: registered in the block's label map.
AstPtr ScriptParser::ParseLabel()
{
    // ParseBlockItem has already seen the identifier and the colon, so neither is checked again.
    const Token& token = Next();
    const SourceLocation where{token.column, token.line, token.file};
    const String name = Intern(token.Text(), token.length, 0);
    Next();
    // The message is held back during a trial, but the result is null either way. Only this
    // scope's labels are compared, so a nested block may use the same name.
    if (currentScope_->labels.Contains(name)) {
        if (speculation_ == 0)
            ReportErrorAt(where, "illegal redefinition of `%s'", name.CStr());
        return nullptr;
    }
    AstPtr label(Create<AstLabel>(AST_LABEL, where));
    if (!label)
        return nullptr;
    static_cast<AstLabel*>(label.get())->name = name;
    label->SetFlags(NodeResolved);
    // The map points to the node without owning it.
    currentScope_->labels.FindOrAdd(name).Value() = label.get();
    return label;
}

// A declaration or an expression, told apart by trial. A declaration that
// follows statements opens a block of its own to the end of the enclosing one.
AstPtr ScriptParser::ParseDeclOrExpr(int32_t depth, bool isCondition, bool requireInit)
{
    if (DepthExceeded(depth))
        return nullptr;
    // Up to three readings start from this mark: as a declaration, as an expression, and, if both
    // fail, as a declaration once more outside the trial so that its errors are reported. Each
    // path after BeginTrial must call EndTrial exactly once, even when rewinding fails.
    const int32_t mark = BeginTrial();
    AstPtr type = ParseType(depth + 1, 0, true);
    AstPtr name = type ? ParseIdentifier(depth + 1) : nullptr;
    if (type && name) {
        // In `f(); int x = 1; g();` the declaration follows a statement, so x and g() go into a
        // nested block. The parser rewinds to `int` and reads it again there, in a new scope that
        // has seen no statement and so takes the declaration directly.
        if (currentScope_->statementSeen) {
            // The trial ends before the nested block is parsed, because errors in that block are
            // real ones and must be reported.
            EndTrial();
            type.reset();
            name.reset();
            if (!RewindTo(mark))
                return nullptr;
            AstPtr block = ParseBlock(depth + 1, false, true, 0);
            // The nested block has consumed the closing brace that also ends the enclosing block.
            // It is put back so that the loop in the outer ParseBlock stops as well.
            if (block)
                PutBack();
            return block;
        }
        const int32_t symbolsBefore = currentScope_->symbols.Count();
        AstPtr list = ParseVarDeclList(type, name, depth + 1, isCondition, requireInit);
        if (list) {
            EndTrial();
            return list;
        }
        // Removes the names that the failed declaration entered, newest first. Otherwise they
        // would stay in the scope without their nodes, and the second reading of the declaration
        // would meet its own names.
        while (currentScope_->symbols.Count() > symbolsBefore)
            currentScope_->symbols.RemoveAt(currentScope_->symbols.Count() - 1);
    }
    type.reset();
    name.reset();
    if (!RewindTo(mark)) {
        EndTrial();
        return nullptr;
    }
    // Still part of the trial. If the parse was abandoned, there is no third attempt.
    AstPtr expression = ParseExpression(depth + 1);
    EndTrial();
    if (expression || abandoned_)
        return expression;
    // Neither: the errors are those of reading a declaration.
    if (!RewindTo(mark))
        return nullptr;
    // The same steps as in the trial, now run for their messages. Should they succeed after all,
    // the declaration is used.
    type = ParseType(depth + 1, 0, true);
    name = type ? ParseIdentifier(depth + 1) : nullptr;
    if (!type || !name)
        return nullptr;
    return ParseVarDeclList(type, name, depth + 1, isCondition, requireInit);
}

// Declarations are not tried here; they are read through ParseDeclOrExpr by blocks, conditions and
// the first part of a for. The semicolon after an expression is optional.
AstPtr ScriptParser::ParseStatement(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    switch (PeekKind()) {
    case TokenString:
        return ParsePrintf(depth);
    case TokenSemicolon: {
        // An empty statement needs a node of its own, since null means failure to the callers.
        AstPtr empty = NewLeafNode(AST_EMPTY, Here());
        Next();
        return empty;
    }
    case TokenLeftBrace:
        return ParseBlock(depth + 1, false, false, 0);
    case KwBreak:
        return ParseBreak(false);
    case KwContinue:
        return ParseBreak(true);
    case KwDo:
        return ParseDo(depth);
    case KwFor:
        return ParseFor(depth);
    case KwIf:
        return ParseIf(depth);
    case KwGoto:
        return ParseGoto();
    case KwReturn:
        return ParseReturn(depth);
    case KwSwitch:
        return ParseSwitch(depth);
    case KwWhile:
        return ParseWhile(depth);
    default:
        break;
    }
    AstPtr expression = ParseExpression(depth + 1);
    if (!expression)
        return nullptr;
    tokens_->SkipIf(TokenSemicolon);
    AstPtr statement(Create<AstExpr>(AST_EXPR, expression->position));
    if (!statement)
        return nullptr;
    statement->AddChild(expression.release());
    return statement;
}

// Used for nobreak, whose statement runs outside the loop. Stepping out to the parent scope makes
// a break in it refer to an outer loop or switch, and keeps the loop's own variables out of its
// scope.
AstPtr ScriptParser::ParseStatementInParent(int32_t depth)
{
    ScopeGuard restore(*this);
    if (currentScope_->parent)
        currentScope_ = currentScope_->parent;
    return ParseStatement(depth);
}

// "format", a, b; is a call of the global printf.
AstPtr ScriptParser::ParsePrintf(int32_t depth)
{
    // The string is not consumed first, because it is itself the first argument. Arguments are
    // read with ParseAssignment so that a comma separates them.
    const SourceLocation where = Here();
    AstPtr call(Create<AstCall>(AST_CALL, where));
    AstPtr callee = NewIdentNode(Intern("printf"), where);
    if (!call || !callee)
        return nullptr;
    call->AddChild(callee.release());
    do {
        AstPtr argument = ParseAssignment(depth + 1);
        if (!argument)
            return nullptr;
        call->AddChild(argument.release());
    } while (PeekKind() == TokenComma && (Next(), true));
    tokens_->SkipIf(TokenSemicolon);
    return call;
}

// break and continue need an enclosing loop (break: or switch); the message
// is given even while speculating.
AstPtr ScriptParser::ParseBreak(bool isContinue)
{
    const SourceLocation where = Here();
    const bool enclosed = isContinue ? InScopeKind(SymbolScope::Loop, SymbolScope::Loop)
                                     : InScopeKind(SymbolScope::Loop, SymbolScope::Switch);
    if (!enclosed) {
        ReportAt(where, isContinue ? "illegal continue" : "illegal break");
        return nullptr;
    }
    // The casts give both branches of the conditional a common pointer type.
    AstPtr node(isContinue ? static_cast<AstNode*>(Create<AstContinue>(AST_CONTINUE, where))
                           : static_cast<AstNode*>(Create<AstBreak>(AST_BREAK, where)));
    Next();
    if (!node)
        return nullptr;
    node->SetFlags(NodeResolved);
    tokens_->SkipIf(TokenSemicolon);
    return node;
}

// Returns true when there is no nobreak, so false always means an error. The statement is appended
// as the loop's last child, after its fixed parts: third for do and while, fifth for for. Callers
// must therefore add those parts first.
bool ScriptParser::ParseNoBreak(AstNode* loop, int32_t depth)
{
    if (PeekKind() != KwNoBreak)
        return true;
    Next();
    AstPtr statement = ParseStatementInParent(depth + 1);
    return statement && loop->AddChild(statement.release());
}

// The last step of the three loop forms. It has to run while the loop's scope is still current, as
// ParseStatementInParent steps out from there.
AstPtr ScriptParser::CloseLoop(AstPtr wrapper, AstPtr loop, int32_t depth)
{
    if (!ParseNoBreak(loop.get(), depth))
        return nullptr;
    wrapper->AddChild(loop.release());
    return wrapper;
}

// The result tells the caller whether it must ask for the closing parenthesis.
bool ScriptParser::SkipOpenParen()
{
    if (PeekKind() != TokenLeftParen)
        return false;
    Next();
    return true;
}

// do S while (C); [nobreak N]
AstPtr ScriptParser::ParseDo(int32_t depth)
{
    ScopeGuard restore(*this);
    OpenScope(SymbolScope::Loop);
    const SourceLocation where = Here();
    AstPtr wrapper(Create<AstBlock>(AST_BLOCK, where));
    AstPtr loop(Create<AstDo>(AST_DO, where));
    Next();
    if (!wrapper || !loop)
        return nullptr;
    AstPtr body = ParseStatement(depth + 1);
    if (!body || !ExpectToken(KwWhile, "expected `while'"))
        return nullptr;
    // Parentheses around this condition are read as part of the expression, so SkipOpenParen is
    // not needed here.
    AstPtr condition = ParseExpression(depth + 1);
    if (!condition)
        return nullptr;
    tokens_->SkipIf(TokenSemicolon);
    // The body comes first and the condition second, in source order; ParseWhile stores them the
    // other way round.
    loop->AddChild(body.release());
    loop->AddChild(condition.release());
    return CloseLoop(std::move(wrapper), std::move(loop), depth);
}

// for ([I]; [C]; [X]) S [nobreak N]; the parentheses are optional.
AstPtr ScriptParser::ParseFor(int32_t depth)
{
    ScopeGuard restore(*this);
    OpenScope(SymbolScope::Loop);
    const SourceLocation where = Here();
    AstPtr wrapper(Create<AstBlock>(AST_BLOCK, where));
    AstPtr loop(Create<AstFor>(AST_FOR, where));
    Next();
    if (!wrapper || !loop)
        return nullptr;
    const bool parenthesised = SkipOpenParen();
    // A missing part becomes an AST_EMPTY node, so the four children keep fixed places: init,
    // condition, step, body. The loop scope is already open, so a variable declared here belongs
    // to the loop.
    AstPtr init = PeekKind() == TokenSemicolon ? NewLeafNode(AST_EMPTY, Here()) : ParseDeclOrExpr(depth + 1, false, true);
    if (!init || !ExpectToken(TokenSemicolon, "expected `;`"))
        return nullptr;
    AstPtr condition = PeekKind() == TokenSemicolon ? NewLeafNode(AST_EMPTY, Here()) : ParseExpression(depth + 1);
    if (!condition || !ExpectToken(TokenSemicolon, "expected `;`"))
        return nullptr;
    AstPtr step;
    const int32_t next = PeekKind();
    // These tokens mean that there is no step: `)` closes the header, and `{` begins the body of a
    // loop without parentheses. `(` is treated in the same way, so a step can't begin with a
    // parenthesis.
    if (next == TokenLeftBrace || next == TokenLeftParen || next == TokenRightParen) {
        step = NewLeafNode(AST_EMPTY, Here());
    } else {
        AstPtr expression = ParseExpression(depth + 1);
        if (!expression)
            return nullptr;
        // Wrapped in AST_EXPR like an expression statement, since its value is not used.
        step.reset(Create<AstExpr>(AST_EXPR, expression->position));
        if (step)
            step->AddChild(expression.release());
    }
    if (!step || (parenthesised && !ExpectToken(TokenRightParen, "expected `)`")))
        return nullptr;
    AstPtr body = ParseStatement(depth + 1);
    if (!body)
        return nullptr;
    // Room for the four fixed children; a nobreak statement would be a fifth.
    loop->children.Reserve(4);
    loop->AddChild(init.release());
    loop->AddChild(condition.release());
    loop->AddChild(step.release());
    loop->AddChild(body.release());
    return CloseLoop(std::move(wrapper), std::move(loop), depth);
}

// The condition of if, while and switch: a declaration or an expression.
AstPtr ScriptParser::ParseCondition(int32_t depth)
{
    // A variable declared in a condition must have an initializer. Each caller has just opened its
    // own scope, so no statement has been seen there and the declaration is not moved into a
    // nested block.
    return ParseDeclOrExpr(depth + 1, true, true);
}

// if ([declaration;] C) S1 [else S2]
AstPtr ScriptParser::ParseIf(int32_t depth)
{
    ScopeGuard restore(*this);
    // A variable declared in the condition lives in this scope, so both branches see it and it
    // ends with the if.
    OpenScope(SymbolScope::Block);
    const SourceLocation where = Here();
    AstPtr wrapper(Create<AstBlock>(AST_BLOCK, where));
    AstPtr node(Create<AstIf>(AST_IF, where));
    Next();
    if (!wrapper || !node)
        return nullptr;
    const bool parenthesised = SkipOpenParen();
    AstPtr condition = ParseCondition(depth);
    if (!condition)
        return nullptr;
    // In `if (int n = f(); n > 0)` the declaration goes into the wrapper ahead of the if node, and
    // the condition is read after the semicolon. Only a declaration may come first; after a plain
    // expression a semicolon is not accepted.
    if (condition->kind == AST_VAR_DECL_LIST && PeekKind() == TokenSemicolon) {
        Next();
        wrapper->AddChild(condition.release());
        condition = ParseExpression(depth + 1);
        if (!condition)
            return nullptr;
    }
    if (parenthesised && !ExpectToken(TokenRightParen, "expected `)`"))
        return nullptr;
    AstPtr then = ParseStatement(depth + 1);
    if (!then)
        return nullptr;
    node->AddChild(condition.release());
    node->AddChild(then.release());
    // An else goes to the nearest if, because an if nested in the first branch has already looked
    // for it before returning. The node has two children without an else and three with one.
    if (PeekKind() == KwElse) {
        Next();
        AstPtr otherwise = ParseStatement(depth + 1);
        if (!otherwise)
            return nullptr;
        node->AddChild(otherwise.release());
    }
    wrapper->AddChild(node.release());
    return wrapper;
}

// while (C) S [nobreak N]
AstPtr ScriptParser::ParseWhile(int32_t depth)
{
    ScopeGuard restore(*this);
    // The scope is opened before the condition, so a variable declared there belongs to the loop
    // and is visible in the body.
    OpenScope(SymbolScope::Loop);
    const SourceLocation where = Here();
    AstPtr wrapper(Create<AstBlock>(AST_BLOCK, where));
    AstPtr loop(Create<AstWhile>(AST_WHILE, where));
    Next();
    if (!wrapper || !loop)
        return nullptr;
    const bool parenthesised = SkipOpenParen();
    AstPtr condition = ParseCondition(depth);
    if (!condition || (parenthesised && !ExpectToken(TokenRightParen, "expected `)`")))
        return nullptr;
    AstPtr body = ParseStatement(depth + 1);
    if (!body)
        return nullptr;
    loop->AddChild(condition.release());
    loop->AddChild(body.release());
    return CloseLoop(std::move(wrapper), std::move(loop), depth);
}

// switch (V) { case E: ... default: ... }
AstPtr ScriptParser::ParseSwitch(int32_t depth)
{
    ScopeGuard restore(*this);
    // A switch scope satisfies break but not continue, so a continue inside a switch needs a loop
    // around it.
    OpenScope(SymbolScope::Switch);
    const SourceLocation where = Here();
    AstPtr wrapper(Create<AstBlock>(AST_BLOCK, where));
    AstPtr node(Create<AstSwitch>(AST_SWITCH, where));
    Next();
    if (!wrapper || !node)
        return nullptr;
    const bool parenthesised = SkipOpenParen();
    AstPtr value = ParseCondition(depth);
    // The parentheses may be left out, as in the other statements, but the braces are required.
    if (!value || (parenthesised && !ExpectToken(TokenRightParen, "expected `)`")) ||
        !ExpectToken(TokenLeftBrace, "expected `{`"))
        return nullptr;
    AstPtr body = ParseSwitchBody(depth + 1);
    if (!body)
        return nullptr;
    node->AddChild(value.release());
    node->AddChild(body.release());
    wrapper->AddChild(node.release());
    return wrapper;
}

// Builds one child for each case or default label, in source order. A case holds its value first
// and then its statements; a default holds only statements. So `case 1: case 2: f();` gives a
// first case with nothing but its value, and f() goes to the second.
AstPtr ScriptParser::ParseSwitchBody(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr body(Create<AstPlainNode>(AST_SWITCH_BODY, Here()));
    if (!body)
        return nullptr;
    // Both point to nodes owned by the body. Statements are added to the label read last.
    AstNode* current = nullptr;
    AstNode* defaultCase = nullptr;
    while (PeekKind() != TokenRightBrace) {
        const int32_t kind = PeekKind();
        const SourceLocation where = Here();
        if (kind == KwCase) {
            AstPtr node(Create<AstPlainNode>(AST_CASE, where));
            Next();
            AstPtr value = node ? ParseExpression(depth + 1) : nullptr;
            if (!value || !ExpectToken(TokenColon, "expected `:`"))
                return nullptr;
            node->AddChild(value.release());
            current = body->AddChild(node.release());
        } else if (kind == KwDefault) {
            // Remembering the default node serves to refuse a second one, and to find it again
            // after the loop.
            if (defaultCase) {
                ReportError("default case already specified");
                return nullptr;
            }
            AstPtr node(Create<AstPlainNode>(AST_CASE_DEFAULT, where));
            Next();
            if (!node || !ExpectToken(TokenColon, "expected `:`"))
                return nullptr;
            current = defaultCase = body->AddChild(node.release());
        } else if (!current) {
            // A statement ahead of the first label has no node to belong to.
            ReportError("no case specified");
            return nullptr;
        } else {
            // Statements are read with ParseStatement, not ParseBlockItem, so declarations, defer
            // and labels need a block of their own under a case.
            AstPtr statement = ParseStatement(depth + 1);
            if (!statement)
                return nullptr;
            current->AddChild(statement.release());
        }
    }
    // An empty default has no child left to resolve, so it is marked as done here.
    if (defaultCase && defaultCase->ChildCount() == 0)
        defaultCase->SetFlags(NodeResolved);
    // A switch needs at least one label; a default alone is enough.
    if (body->ChildCount() == 0) {
        ReportError("empty switch body");
        return nullptr;
    }
    Next();
    return body;
}

AstPtr ScriptParser::ParseGoto()
{
    // Only the name is stored, without looking for the label, so a goto may jump to a label that
    // comes later.
    Next();
    const Token& token = Next();
    if (token.kind != TokenIdentifier) {
        PutBack();
        ReportError("identifier expected");
        return nullptr;
    }
    AstPtr node(Create<AstGoto>(AST_GOTO, SourceLocation{token.column, token.line, token.file}));
    if (!node)
        return nullptr;
    static_cast<AstGoto*>(node.get())->name = Intern(token.Text(), token.length, 0);
    tokens_->SkipIf(TokenSemicolon);
    return node;
}

// return E; assigns E to the function's hidden result; a returned struct
// literal is built in place instead.
AstPtr ScriptParser::ParseReturn(int32_t depth)
{
    // The node gets no child for a plain return, the literal itself for a struct literal, and an
    // assignment expression for any other value.
    AstPtr node(Create<AstReturn>(AST_RETURN, Here()));
    Next();
    if (!node)
        return nullptr;
    // Only a semicolon marks a return without a value; with anything else an expression is
    // expected. After a value the semicolon is optional.
    if (PeekKind() == TokenSemicolon) {
        Next();
        node->SetFlags(NodeResolved);
        return node;
    }
    AstPtr value = ParseExpression(depth + 1);
    if (!value)
        return nullptr;
    if (value->kind == AST_STRUCT_LITERAL) {
        value->SetFlags(NodeBuiltInPlace);
        // The literal is given the type of the enclosing function's result, because no assignment
        // is made that could supply it.
        value->target = EnclosingReturnType();
        node->AddChild(value.release());
    } else {
        AstPtr assignment = MakeReturnAssignment(std::move(value), node->position);
        if (!assignment)
            return nullptr;
        node->AddChild(assignment.release());
    }
    tokens_->SkipIf(TokenSemicolon);
    return node;
}

// AST_EXPR(AST_OP_ASSIGN(result slot, value)).
AstPtr ScriptParser::MakeReturnAssignment(AstPtr value, const SourceLocation& where)
{
    // The slot is recognised by QualReturnTarget and not by a name. It is marked resolved at once,
    // with its type taken from the enclosing function, so that it is not looked up as an
    // identifier.
    AstPtr slot = NewIdentNode(String(), where);
    AstPtr assign(Create<AstAssign>(AST_OP_ASSIGN, where));
    AstPtr expression(Create<AstExpr>(AST_EXPR, where));
    if (!slot || !assign || !expression)
        return nullptr;
    slot->SetFlags(NodeResolved);
    slot->qualifiers |= QualLocal | QualReturnTarget;
    slot->target = EnclosingReturnType();
    assign->qualifiers |= QualReturnTarget;
    // The order of the operands matters: the slot is the left side and the value the right.
    assign->AddChild(slot.release());
    assign->AddChild(value.release());
    expression->AddChild(assign.release());
    return expression;
}
