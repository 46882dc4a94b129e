// ScriptParser: the expression grammar, fourteen levels from the comma
// operator down to postfix operators. Each level parses its operands with
// the next; a parenthesised sub-expression therefore costs fourteen levels of
// depth, so expressions nest about seventy levels deep.
#include "script/compiler/ScriptParser.h"

#include <iterator>

#include "core/text/Name.h"
#include "script/compiler/ScriptTokens.h"

namespace {

// Pairs a token with the node kind it produces; the binary, assignment and prefix tables all use
// it.
struct BinaryOperatorRow {
    int32_t token;
    uint16_t kind;
};

// The left-associative levels, loosest first; each parses its operands with
// the level below it (the last one with the unary level).
struct BinaryLevel {
    // At most four operators share a level. Unused rows are zero-filled, so loops must stop at
    // count and not read them as entries.
    BinaryOperatorRow operators[4];
    int32_t count;
};

// The index in this array is the precedence level, from 0 for `||` to 9 for `*`, `/` and `%`.
// Moving a row changes how expressions group.
constexpr BinaryLevel kBinaryLevels[] = {
    {{{TokenPipePipe, AST_OP_LOR}}, 1},
    {{{TokenAmpAmp, AST_OP_LAND}}, 1},
    {{{TokenPipe, AST_OP_OR}}, 1},
    {{{TokenCaret, AST_OP_XOR}}, 1},
    {{{TokenAmp, AST_OP_AND}}, 1},
    {{{TokenEqual, AST_OP_EQ}, {TokenNotEqual, AST_OP_NEQ}}, 2},
    {{{TokenLess, AST_OP_LT}, {TokenLessEqual, AST_OP_LEQ}, {TokenGreater, AST_OP_GT},
      {TokenGreaterEqual, AST_OP_GEQ}},
     4},
    {{{TokenShiftLeft, AST_OP_SHL}, {TokenShiftRight, AST_OP_SHR}}, 2},
    {{{TokenPlus, AST_OP_ADD}, {TokenMinus, AST_OP_SUB}}, 2},
    {{{TokenStar, AST_OP_MUL}, {TokenSlash, AST_OP_DIV}, {TokenPercent, AST_OP_MOD}}, 3},
};
// These name positions in kBinaryLevels and must be adjusted along with it; the assertion below
// checks only the number of rows.
constexpr int32_t kLogicalOrLevel = 0;
constexpr int32_t kEqualityLevel = 5;
constexpr int32_t kMultiplicativeLevel = 9;
static_assert(std::size(kBinaryLevels) == kMultiplicativeLevel + 1);

// The level and node kind of each punctuation token; level -1 for tokens
// that are no binary operator.
struct BinaryOperatorEntry {
    // -1 is lower than any real level, so the test in ParseLeftAssociative stops at such a token
    // without a special case.
    int32_t level = -1;
    uint16_t kind = AST_NONE;
};

// Covers the token kinds below the first keyword; a kind must be checked against that range before
// it is used as an index.
struct BinaryOperatorsByToken {
    BinaryOperatorEntry entries[TokenFirstKeyword];
};

// Turns kBinaryLevels around at compile time, so that the parser finds an operator by one lookup.
// `%`, the third operator of level 9, becomes entries[TokenPercent] = {9, AST_OP_MOD}.
constexpr BinaryOperatorsByToken BuildBinaryOperatorsByToken()
{
    BinaryOperatorsByToken table;
    for (int32_t level = 0; level <= kMultiplicativeLevel; ++level)
        for (int32_t i = 0; i < kBinaryLevels[level].count; ++i)
            table.entries[kBinaryLevels[level].operators[i].token] = {level, kBinaryLevels[level].operators[i].kind};
    return table;
}

constexpr BinaryOperatorsByToken kBinaryOperatorsByToken = BuildBinaryOperatorsByToken();
static_assert(kBinaryOperatorsByToken.entries[TokenPipePipe].level == kLogicalOrLevel &&
              kBinaryOperatorsByToken.entries[TokenPercent].kind == AST_OP_MOD &&
              kBinaryOperatorsByToken.entries[TokenAssign].level == -1);

// Operators handled by the loop in ParseAssignment. `?` is among them because it is recognised at
// the same precedence as the assignments, though its operands are parsed differently.
constexpr BinaryOperatorRow kAssignmentOperators[] = {
    {TokenAssign, AST_OP_ASSIGN},
    {TokenPlusAssign, AST_OP_ADD_ASSIGN},
    {TokenMinusAssign, AST_OP_SUB_ASSIGN},
    {TokenStarAssign, AST_OP_MUL_ASSIGN},
    {TokenSlashAssign, AST_OP_DIV_ASSIGN},
    {TokenPercentAssign, AST_OP_MOD_ASSIGN},
    {TokenShiftLeftAssign, AST_OP_SHL_ASSIGN},
    {TokenShiftRightAssign, AST_OP_SHR_ASSIGN},
    {TokenAmpAssign, AST_OP_AND_ASSIGN},
    {TokenPipeAssign, AST_OP_OR_ASSIGN},
    {TokenCaretAssign, AST_OP_XOR_ASSIGN},
    {TokenSwap, AST_OP_SWAP},
    {TokenQuestion, AST_OP_TERNARY},
};

// `new` and `sizeof` are chained like the sign and increment operators. `cast` is not here, as
// ParseCast must read its type first.
constexpr BinaryOperatorRow kPrefixOperators[] = {
    {TokenPlus, AST_UOP_PLUS},      {TokenMinus, AST_UOP_MINUS},        {TokenBang, AST_UOP_LNOT},
    {TokenTilde, AST_UOP_NOT},      {TokenPlusPlus, AST_UOP_PREINC},    {TokenMinusMinus, AST_UOP_PREDEC},
    {KwNew, AST_NEW},               {KwSizeof, AST_SIZEOF},
};

// Returns AST_NONE for a token that is not in the table. ParseUnary uses the result directly as a
// condition, so AST_NONE has to be zero.
template <size_t N>
uint16_t KindOf(const BinaryOperatorRow (&rows)[N], int32_t token)
{
    for (const BinaryOperatorRow& row : rows)
        if (row.token == token)
            return row.kind;
    return AST_NONE;
}

// The single-token literals that ParseUnary hands to MakeLiteral. Strings, names and null have
// branches of their own.
bool IsLiteralToken(int32_t kind)
{
    return kind == TokenInteger || kind == TokenFloat || kind == TokenUnicodeChar || kind == KwTrue || kind == KwFalse;
}

}  // namespace

// The entry for a full expression, comma operator included. Where commas separate items, as in
// call arguments or initialiser lists, ParseAssignment is called instead.
AstPtr ScriptParser::ParseExpression(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    return ParseComma(depth + 1);
}

// Groups to the left: `a, b, c` becomes `(a, b), c`, because the tree built so far is the left
// operand of each new node.
AstPtr ScriptParser::ParseComma(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr left = ParseAssignment(depth + 1);
    while (left && PeekKind() == TokenComma) {
        // Made before Next, so that the node gets the position of the comma.
        AstPtr node(Create<AstComma>(AST_OP_COMMA, Here()));
        Next();
        AstPtr right = ParseAssignment(depth + 1);
        if (!node || !right)
            return nullptr;
        node->children.Reserve(2);
        node->AddChild(left.release());
        node->AddChild(right.release());
        left = std::move(node);
    }
    return left;
}

// Right-associative: a new operator takes the last operand of the operator
// built before it, unless that one is parenthesised or no assignment.
AstPtr ScriptParser::ParseAssignment(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    // root owns the whole tree; top points at the operator built last, whose final operand the
    // next operator may take. At the start both are the first operand.
    AstPtr root = ParseLogicalOr(depth + 1);
    AstNode* top = root.get();
    while (root) {
        const uint16_t kind = KindOf(kAssignmentOperators, PeekKind());
        if (kind == AST_NONE)
            return root;
        const SourceLocation& where = Here();  // used before the next Here()
        AstPtr node(kind == AST_OP_ASSIGN    ? static_cast<AstNode*>(Create<AstAssign>(kind, where))
                    : kind == AST_OP_TERNARY ? static_cast<AstNode*>(Create<AstTernary>(kind, where))
                                             : static_cast<AstNode*>(Create<AstCompoundAssign>(kind, where)));
        Next();
        if (!node)
            return nullptr;
        AstPtr right;
        AstPtr third;
        // The middle operand is a full expression and may contain commas, since `:` ends it. The
        // third stops before an assignment operator or another `?`, which the next turn of the
        // loop handles.
        if (kind == AST_OP_TERNARY) {
            right = ParseExpression(depth + 1);
            if (!right || !ExpectToken(TokenColon, "expected `:`"))
                return nullptr;
            third = ParseLogicalOr(depth + 1);
            if (!third)
                return nullptr;
        } else {
            right = ParseLogicalOr(depth + 1);
            if (!right)
                return nullptr;
        }
        node->children.Reserve(3);
        // The tree so far becomes the left operand. This happens for the first operator and for a
        // parenthesised assignment, so `(a = b) = c` keeps its grouping.
        if (top->HasFlags(NodeParenthesised) || !top->IsAssignment()) {
            node->AddChild(root.release());
            node->AddChild(right.release());
            root = std::move(node);
            top = root.get();
        } else {
            // For `a = b = c`, top is `a = b`: b is taken out, `b = c` is built and put into the
            // slot that b left, giving `a = (b = c)`. The parent owns the node once SetChild has
            // stored it, hence the release straight after.
            const int32_t last = top->ChildCount() - 1;
            node->AddChild(top->TakeChild(last));
            node->AddChild(right.release());
            top->SetChild(last, node.get());
            top = node.release();
        }
        // In both branches top is now the new node, so the third operand lands behind the other
        // two.
        if (third)
            top->AddChild(third.release());
    }
    return root;
}

// The levels as one loop (precedence climbing): the same trees, nodes made in
// the same order and the same depth accounting as one routine per level that
// checks its depth and parses its operands with the next level, one deeper.
AstPtr ScriptParser::ParseLeftAssociative(int32_t depth, int32_t level)
{
    // Each level down to the tightest would have checked its depth in turn.
    if (DepthExceeded(depth + kMultiplicativeLevel - level))
        return nullptr;
    // The first operand is charged for the levels skipped: entering level 0 at depth 10 runs
    // ParseUnary at 10 + 9 - 0 + 1 = 20.
    AstPtr left = ParseUnary(depth + kMultiplicativeLevel - level + 1);
    while (left) {
        const int32_t token = PeekKind();
        // Kinds outside the table, keywords among them, get the default entry with level -1, which
        // ends the loop.
        const BinaryOperatorEntry entry =
            token >= 0 && token < TokenFirstKeyword ? kBinaryOperatorsByToken.entries[token] : BinaryOperatorEntry{};
        // An operator looser than this call's level is left unread for the caller. In `a * b + c`
        // parsed from level 0, `+` has level 8 and is accepted, with `a * b` as its left operand.
        if (entry.level < level)
            return left;
        const SourceLocation& where = Here();  // used before the next Here()
        // `&&` and `||` have a node class of their own, apart from the other binary operators.
        AstPtr node(entry.kind == AST_OP_LAND || entry.kind == AST_OP_LOR
                        ? static_cast<AstNode*>(Create<AstLogicalOp>(entry.kind, where))
                        : static_cast<AstNode*>(Create<AstBinaryOp>(entry.kind, where)));
        Next();
        // The operand may contain only tighter operators. In `a - b - c` the right side of the
        // first `-` is parsed at level 9, stops at the second `-` (level 8), and the result is `(a
        // - b) - c`. The depth is the one at which the routine for the operator's own level would
        // run.
        AstPtr right = ParseLeftAssociativeOperand(depth + entry.level - level, entry.level);
        if (!node || !right)
            return nullptr;
        node->children.Reserve(2);
        node->AddChild(left.release());
        node->AddChild(right.release());
        left = std::move(node);
    }
    return left;
}

// The right operand of an operator of that level, whose routine runs at depth.
AstPtr ScriptParser::ParseLeftAssociativeOperand(int32_t depth, int32_t level)
{
    // Nothing binds tighter than the last level except unary expressions, so its operands come
    // straight from ParseUnary.
    return level == kMultiplicativeLevel ? ParseUnary(depth + 1) : ParseLeftAssociative(depth + 1, level + 1);
}

// This and the wrappers below enter the same loop at a given level and leave looser operators
// unread. ParseAdditive, for example, starts at 5 + 3 = 8, so it takes `+` and `*` but stops at
// `<<`.
AstPtr ScriptParser::ParseLogicalOr(int32_t depth) { return ParseLeftAssociative(depth, kLogicalOrLevel); }
AstPtr ScriptParser::ParseLogicalAnd(int32_t depth) { return ParseLeftAssociative(depth, kLogicalOrLevel + 1); }
AstPtr ScriptParser::ParseBitOr(int32_t depth) { return ParseLeftAssociative(depth, kLogicalOrLevel + 2); }
AstPtr ScriptParser::ParseBitXor(int32_t depth) { return ParseLeftAssociative(depth, kLogicalOrLevel + 3); }
AstPtr ScriptParser::ParseBitAnd(int32_t depth) { return ParseLeftAssociative(depth, kLogicalOrLevel + 4); }
AstPtr ScriptParser::ParseEquality(int32_t depth) { return ParseLeftAssociative(depth, kEqualityLevel); }
AstPtr ScriptParser::ParseRelational(int32_t depth) { return ParseLeftAssociative(depth, kEqualityLevel + 1); }
AstPtr ScriptParser::ParseShift(int32_t depth) { return ParseLeftAssociative(depth, kEqualityLevel + 2); }
AstPtr ScriptParser::ParseAdditive(int32_t depth) { return ParseLeftAssociative(depth, kEqualityLevel + 3); }
AstPtr ScriptParser::ParseMultiplicative(int32_t depth) { return ParseLeftAssociative(depth, kMultiplicativeLevel); }

// A chain of prefix nodes, each the operand of the one before; the first is
// the result. Prefix operators bind more loosely than postfix ones.
AstPtr ScriptParser::ParseUnary(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr first;
    AstNode* innermost = nullptr;
    // Hangs a node below the innermost one and makes it the new innermost. For `-!x` the chain is
    // minus, then not, then x, and first stays at the minus. The plain pointer is saved before the
    // node is moved away.
    const auto link = [&](AstPtr node) {
        AstNode* linked = node.get();
        if (!first)
            first = std::move(node);
        else
            innermost->AddChild(node.release());
        innermost = linked;
    };
    // Prefix operators and casts keep the loop going, as an operand must follow; anything that is
    // a complete operand ends it.
    for (bool more = true; more;) {
        const Token& token = Peek();
        const int32_t kind = token.kind;
        if (const uint16_t prefix = KindOf(kPrefixOperators, kind)) {
            const SourceLocation& where = Here();
            AstPtr node(prefix == AST_UOP_PREINC || prefix == AST_UOP_PREDEC
                            ? static_cast<AstNode*>(Create<AstPreIncDec>(prefix, where))
                        : prefix == AST_NEW    ? static_cast<AstNode*>(Create<AstNew>(prefix, where))
                        : prefix == AST_SIZEOF ? static_cast<AstNode*>(Create<AstSizeof>(prefix, where))
                                               : static_cast<AstNode*>(Create<AstUnaryOp>(prefix, where)));
            Next();
            if (!node)
                return nullptr;
            link(std::move(node));
            // Only built-in type keywords are read as a type here. Any other name after `sizeof`
            // goes through ParsePrimary in the next turn, like an ordinary operand.
            if (prefix == AST_SIZEOF && IsBuiltinTypeKeyword(PeekKind()) && PeekKind() != KwVoid) {
                AstPtr type = ParseType(depth + 1, 0, true);
                if (!type)
                    return nullptr;
                link(std::move(type));
                more = false;   // the type is the whole operand: `sizeof int + 1` adds to the size
            }
        } else if (kind == KwCast) {
            // The cast comes back with just its type; the next node linked becomes its second
            // child.
            AstPtr cast = ParseCast(depth + 1);
            if (!cast)
                return nullptr;
            link(std::move(cast));
        } else if (kind == TokenLeftParen) {
            Next();
            AstPtr inner = ParseExpression(depth + 1);
            if (!inner || !ExpectToken(TokenRightParen, "expected `)`"))
                return nullptr;
            // ParseAssignment looks at this flag so as not to pull an operand out of a
            // parenthesised assignment.
            inner->SetFlags(NodeParenthesised);
            // `(x)(y)` may be a cast or a call, depending on whether x names a type, which the
            // syntax does not tell. The node keeps x as its first child, and the loop goes on to
            // link `(y)` as the second.
            if (PeekKind() == TokenLeftParen) {
                AstPtr castOrCall(Create<AstCastOrCall>(AST_CAST_OR_CALL, inner->position));
                if (!castOrCall)
                    return nullptr;
                castOrCall->AddChild(inner.release());
                link(std::move(castOrCall));
                continue;
            }
            // Handles forms such as `(a).b` or `(a)[i]`; with no postfix operator after it, the
            // inner expression comes back unchanged.
            inner = ParsePostfix(depth + 1, std::move(inner));
            if (!inner)
                return nullptr;
            link(std::move(inner));
            more = false;
        } else if (IsLiteralToken(kind)) {
            // The literal is built while token is still the current one, and only then is the
            // token consumed.
            AstPtr literal = MakeLiteral(token);
            Next();
            if (!literal)
                return nullptr;
            link(std::move(literal));
            more = false;
        } else if (kind == TokenString || kind == TokenChar) {
            AstPtr literal = ParseStringLiteral();
            // A postfix operator is looked for after a string only if it starts with a subscript,
            // as in `"abc"[0]`.
            if (literal && PeekKind() == TokenLeftBracket)
                literal = ParsePostfix(depth + 1, std::move(literal));
            if (!literal)
                return nullptr;
            link(std::move(literal));
            more = false;
        } else if (kind == KwNull) {
            AstPtr null(Create<AstConstNull>(AST_CONST_NULL, Here()));
            Next();
            if (!null)
                return nullptr;
            null->SetFlags(NodeResolved);
            link(std::move(null));
            more = false;
        } else if (kind == TokenIdentifier || kind == TokenColonColon || kind == KwThis) {
            AstPtr primary = ParsePrimary(depth + 1, false);
            if (!primary)
                return nullptr;
            link(std::move(primary));
            more = false;
        } else {
            more = false;
        }
    }
    // No prefix and no operand was found, so the current token cannot start an expression.
    if (!first)
        return UnexpectedToken();
    // Only the innermost node can lack its operand, since each earlier one received the next as a
    // child. The range test depends on the unary kinds being numbered in one run from AST_UOP_PLUS
    // to AST_UOP_POSTDEC; a finished `x++` falls in it too but has a child.
    const bool unaryWithoutOperand = innermost->kind >= AST_UOP_PLUS && innermost->kind <= AST_UOP_POSTDEC &&
                                     innermost->ChildCount() == 0;
    // A cast needs two children, the type and the operand; with only the type, nothing followed
    // it.
    const bool castWithoutOperand = innermost->kind == AST_CAST && innermost->ChildCount() < 2;
    if (unaryWithoutOperand || castWithoutOperand) {
        ReportError("expected unary op target");
        return nullptr;
    }
    return first;
}

// cast T x, cast(T)x, cast<T>x: the cast with its type; the operand follows.
AstPtr ScriptParser::ParseCast(int32_t depth)
{
    // A copy rather than a reference, because several tokens are read before the node is made.
    const SourceLocation where = Here();
    Next();
    // TokenNone stands for the bare form `cast T x`, which has no closing token to check.
    int32_t closing = TokenNone;
    if (PeekKind() == TokenLeftParen)
        closing = TokenRightParen;
    else if (PeekKind() == TokenLess)
        closing = TokenGreater;
    if (closing != TokenNone)
        Next();
    AstPtr cast(Create<AstCast>(AST_CAST, where));
    AstPtr type = ParseType(depth + 1, 0, true);
    if (!cast || !type)
        return nullptr;
    if (type->qualifiers & QualReference) {
        ReportError("cannot cast to reference type");
        return nullptr;
    }
    cast->AddChild(type.release());
    if (closing != TokenNone && !ExpectToken(closing, "expected cast close token"))
        return nullptr;
    return cast;
}

// "a" "b" is one literal "ab"; 'name' a name literal.
AstPtr ScriptParser::ParseStringLiteral()
{
    const Token& token = Next();
    // Copied before more tokens are read, so a literal joined from several pieces has the position
    // of the first.
    const SourceLocation where{token.column, token.line, token.file};
    if (token.kind == TokenChar) {
        AstPtr node(Create<AstNameLit>(AST_NAME_LIT, where));
        if (!node)
            return nullptr;
        AstNameLit* literal = static_cast<AstNameLit*>(node.get());
        literal->name = Intern(token.Text(), token.length, 0);
        // The name is turned into its index while parsing, so the node is already resolved.
        literal->value = Name::FromString(literal->name).Index();
        literal->SetFlags(NodeResolved);
        return node;
    }
    // The text is collected in a string of its own, as the following pieces are read token by
    // token.
    String text(token.Text(), token.length);
    while (PeekKind() == TokenString) {
        const Token& more = Next();
        text.Append(more.Text(), more.Text() + more.length);
    }
    AstPtr node(Create<AstStringLit>(AST_STRING_LIT, where));
    if (!node)
        return nullptr;
    static_cast<AstStringLit*>(node.get())->name = Intern(text.CStr(), text.Length(), 0);
    node->SetFlags(NodeResolved);
    return node;
}

// With noPostfix set, only the name or `this` is read and any `.`, `[` or `(` after it is left.
// ParsePostfix uses this for members, so that `a.b.c` groups as `(a.b).c`.
AstPtr ScriptParser::ParsePrimary(int32_t depth, bool noPostfix)
{
    if (DepthExceeded(depth))
        return nullptr;
    const int32_t kind = PeekKind();
    AstPtr node;
    if (kind == TokenIdentifier || kind == TokenColonColon) {
        node = ParseQualifiedNameIn(depth + 1, true);
        // A name followed by `{` is a struct literal, as in `Vec {1, 2}`: the name is child 0 and
        // the initialiser list child 1.
        if (node && PeekKind() == TokenLeftBrace) {
            AstPtr literal(Create<AstStructLiteral>(AST_STRUCT_LITERAL, node->position));
            AstPtr list = ParseInitializerList(depth + 1);
            if (!literal || !list)
                return nullptr;
            literal->AddChild(node.release());
            literal->AddChild(list.release());
            node = std::move(literal);
        }
    } else if (kind == KwThis) {
        node.reset(Create<AstThis>(AST_THIS, Here()));
        Next();
    } else {
        return UnexpectedToken();
    }
    if (!node || noPostfix)
        return node;
    // ParsePostfix would return a plain name unchanged, but calling it costs a level of depth, so
    // it is entered only when a postfix operator follows.
    const int32_t next = PeekKind();
    if (next == TokenDot || next == TokenLeftBracket || next == TokenLeftParen || next == TokenPlusPlus ||
        next == TokenMinusMinus)
        return ParsePostfix(depth + 1, std::move(node));
    return node;
}

// Takes over node and wraps it from left to right, each result becoming the first child of the
// next: `a.b[1]` is a subscript whose first child is the dot node.
AstPtr ScriptParser::ParsePostfix(int32_t depth, AstPtr node)
{
    if (DepthExceeded(depth))
        return nullptr;
    while (node) {
        const int32_t kind = PeekKind();
        const SourceLocation& where = Here();  // used before the next Here()
        if (kind == TokenDot) {
            AstPtr dot(Create<AstOpDot>(AST_OP_DOT, where));
            Next();
            // The member is read without its postfix operators, which this loop then applies to
            // the whole dot expression.
            AstPtr member = ParsePrimary(depth + 1, true);
            if (!dot || !member)
                return nullptr;
            dot->children.Reserve(2);
            dot->AddChild(node.release());
            dot->AddChild(member.release());
            node = std::move(dot);
        } else if (kind == TokenLeftBracket) {
            AstPtr subscript(Create<AstOpSubscript>(AST_OP_SUBSCRIPT, where));
            Next();
            AstPtr index = ParseExpression(depth + 1);
            if (!subscript || !index || !ExpectToken(TokenRightBracket, "expected `]`"))
                return nullptr;
            subscript->children.Reserve(2);
            subscript->AddChild(node.release());
            subscript->AddChild(index.release());
            node = std::move(subscript);
        } else if (kind == TokenLeftParen) {
            // If the call fails to parse, node becomes null, the loop ends and null is returned.
            node = ParseCall(depth + 1, std::move(node));
        } else if (kind == TokenPlusPlus || kind == TokenMinusMinus) {
            AstPtr post(Create<AstPostIncDec>(kind == TokenPlusPlus ? AST_UOP_POSTINC : AST_UOP_POSTDEC, where));
            Next();
            if (!post)
                return nullptr;
            post->AddChild(node.release());
            node = std::move(post);
        } else {
            return node;
        }
    }
    return nullptr;
}

// callee(arguments), at the '('.
AstPtr ScriptParser::ParseCall(int32_t depth, AstPtr callee)
{
    // A call takes the position of its callee, not of the `(`. The position is read before the
    // callee is released into the node as child 0; the arguments follow from child 1.
    AstPtr call(Create<AstCall>(AST_CALL, callee->position));
    Next();
    if (!call)
        return nullptr;
    call->AddChild(callee.release());
    // The empty list is settled here, so inside the loop an argument must follow. That is why
    // `f(a,)` fails: after the comma, ParseAssignment finds `)`.
    if (PeekKind() == TokenRightParen) {
        Next();
        return call;
    }
    for (;;) {
        // ParseAssignment leaves the comma alone, so it separates arguments instead of acting as
        // the comma operator.
        AstPtr argument = ParseAssignment(depth + 1);
        if (!argument)
            return nullptr;
        MakeRoomInList(call.get());
        call->AddChild(argument.release());
        const int32_t kind = Next().kind;
        if (kind == TokenRightParen)
            return call;
        if (kind != TokenComma) {
            Expect(false, "expected `)`");
            return nullptr;
        }
    }
}

// {a, b {c}}: commas between items are optional.
AstPtr ScriptParser::ParseInitializerList(int32_t depth)
{
    if (DepthExceeded(depth))
        return nullptr;
    AstPtr list(Create<AstInitializerList>(AST_INITIALIZER_LIST, Here()));
    Next();
    if (!list)
        return nullptr;
    // An unclosed list does not loop forever: at the end of the input no item can be parsed, and
    // the function returns null.
    while (PeekKind() != TokenRightBrace) {
        // Nested braces become a single item holding a list of its own, so they count as one child
        // of the outer list.
        AstPtr item = PeekKind() == TokenLeftBrace ? ParseInitializerList(depth + 1) : ParseAssignment(depth + 1);
        if (!item)
            return nullptr;
        list->AddChild(item.release());
        // `{1 2}` and `{1, 2,}` both have two items. Without a comma an item runs as far as the
        // expression grammar allows, so `{a -b}` is the single item `a - b`.
        tokens_->SkipIf(TokenComma);
    }
    Next();
    if (list->ChildCount() == 0)
        list->SetFlags(NodeResolved);
    return list;
}
