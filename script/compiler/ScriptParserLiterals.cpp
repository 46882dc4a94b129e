// ScriptParser: literal constants, builtin type nodes, and the member
// aliases of strings and arrays (length on a string, push on an array) that
// stand for the runtime's intrinsic natives.
#include "script/compiler/ScriptParser.h"

#include <cstring>
#include <iterator>

#include "script/compiler/ScriptTokens.h"

namespace {

// Which builtin member scopes an alias is entered in.
enum AliasScopes : uint8_t {
    // Each value is a single bit, because a row combines its scopes with | and
    // RegisterMethodAliases tests them one bit at a time.
    AliasDynamic = 1,                       // array<T>
    AliasRef = 2,                           // T[], array_view<T>
    AliasStatic = 4,                        // T[n]
    AliasString = 8,                        // string, auto
};

// Each row becomes one alias node, shared by all of the row's names in all of its scopes.
struct MemberAliasRow {
    // Three spellings at most. A shorter initializer leaves the other entries null, and
    // registration skips those.
    const char* names[3];                   // the member names, unused ones null
    const char* target;                     // the intrinsic native, or the property's text
    bool property;
    uint16_t flags;                         // call bits read by the call code generation
    // Read only when property is true; the native call rows leave it 0.
    int32_t offset;                         // property: byte offset of the value, -1 from the type
    uint8_t scopes;
};

// A name may stand in several rows as long as their scopes differ: length is __strlen on a string,
// the value at offset 4 on array<T>, and the type's own size on T[n]. If two rows gave the same
// name to the same scope, the later one would replace the earlier without a message.
constexpr MemberAliasRow kMemberAliases[] = {
    {{"length"}, "__strlen", false, 0, 0, AliasString},
    {{"trim"}, "__str_trim", false, 0, 0, AliasString},
    {{"insert"}, "__str_insert", false, 0, 0, AliasString},
    {{"find"}, "__str_find", false, 0, 0, AliasString},
    {{"starts_with"}, "__str_starts_with", false, 0, 0, AliasString},
    {{"ends_with"}, "__str_ends_with", false, 0, 0, AliasString},
    {{"replace"}, "__str_replace", false, 0, 0, AliasString},
    {{"erase"}, "__str_erase", false, 0, 0, AliasString},
    {{"split"}, "__str_split", false, 0, 0, AliasString},
    {{"toupper"}, "__str_toupper", false, 0, 0, AliasString},
    {{"tolower"}, "__str_tolower", false, 0, 0, AliasString},
    {{"scan_int"}, "__strscan_int", false, 0, 0, AliasString},
    {{"scan_float"}, "__strscan_float", false, 0, 0, AliasString},
    {{"scan_double"}, "__strscan_double", false, 0, 0, AliasString},
    {{"scan_string"}, "__strscan_string", false, 0, 0, AliasString},
    {{"slice"}, "__str_slice", false, 0, 0, AliasString},

    {{"size", "length"}, "size", true, 0, 4, AliasDynamic | AliasRef},
    {{"size", "length"}, "size", true, 0, -1, AliasStatic},
    {{"capacity"}, "capacity", true, 0, 8, AliasDynamic},
    {{"reverse"}, "__da_reverse", false, 0x80, 0, AliasDynamic | AliasRef},
    {{"resize"}, "__da_resize", false, 0x80, 0, AliasDynamic},
    {{"reserve"}, "__da_reserve", false, 0x80, 0, AliasDynamic},
    {{"clear"}, "__da_clear", false, 0x80, 0, AliasDynamic},
    {{"reset"}, "__da_reset", false, 0x80, 0, AliasDynamic},
    {{"pop"}, "__da_pop", false, 0x80, 0, AliasDynamic},
    {{"shrink"}, "__da_shrink", false, 0x80, 0, AliasDynamic},
    {{"erase"}, "__da_erase", false, 0x80, 0, AliasDynamic},
    {{"erase_unordered"}, "__da_erase_unordered", false, 0x80, 0, AliasDynamic},
    {{"pred"}, "__da_pred", false, 0x80, 0, AliasDynamic},
    {{"succ"}, "__da_succ", false, 0x80, 0, AliasDynamic},
    {{"begin"}, "__da_begin", false, 0x80, 0, AliasDynamic},
    {{"push", "add", "push_back"}, "__da_push", false, 0x280, 0, AliasDynamic},
    {{"push_unique", "add_unique", "push_back_unique"}, "__da_push_unique", false, 0x280, 0, AliasDynamic},
    {{"insert"}, "__da_insert", false, 0x480, 0, AliasDynamic},
    {{"find", "indexof", "index_of"}, "__da_find", false, 0x280, 0, AliasDynamic | AliasRef},
    {{"sort"}, "__da_sort", false, 0x80, 0, AliasDynamic | AliasRef},
    {{"lower_bound", "lowerbound"}, "__da_lower_bound", false, 0x280, 0, AliasDynamic | AliasRef},
    {{"upper_bound", "upperbound"}, "__da_upper_bound", false, 0x280, 0, AliasDynamic | AliasRef},
    {{"find_sorted"}, "__da_find_sorted", false, 0x280, 0, AliasDynamic | AliasRef},
    {{"insert_sorted"}, "__da_insert_sorted", false, 0x280, 0, AliasDynamic},
    {{"insert_sorted_unique"}, "__da_insert_sorted_unique", false, 0x280, 0, AliasDynamic},
    {{"push_heap", "pushheap"}, "__da_push_heap", false, 0x280, 0, AliasDynamic},
    {{"pop_heap", "popheap"}, "__da_pop_heap", false, 0x880, 0, AliasDynamic},
    {{"slice"}, "__da_slice", false, 0x1100, 0, AliasDynamic | AliasRef},
};

// Indexed by token kind minus KwVoid, so the entries must follow the order of the keyword tokens
// from KwVoid to KwDouble.
constexpr uint16_t kTypeKeywordKinds[] = {
    AST_TYPE_VOID, AST_TYPE_BOOL, AST_TYPE_BYTE, AST_TYPE_SBYTE, AST_TYPE_SHORT, AST_TYPE_USHORT,
    AST_TYPE_CHAR, AST_TYPE_INT, AST_TYPE_UINT, AST_TYPE_LONG, AST_TYPE_ULONG, AST_TYPE_FLOAT, AST_TYPE_DOUBLE,
};
// This checks the number of entries only. Two swapped entries would still compile and give the
// wrong type, so the order has to be kept by hand.
static_assert(std::size(kTypeKeywordKinds) == KwDouble - KwVoid + 1);

// One more than the largest int, 2147483647. An unsuffixed 2147483648 therefore still becomes an
// int constant, with the bits of -2147483648, while 2147483649 becomes a long.
constexpr uint64_t kIntMaximumPlain = 0x80000000;
// 4294967295 with an unsigned suffix is still a uint constant; 4294967296 becomes a ulong.
constexpr uint64_t kUIntMaximum = 0xffffffff;

// AstKeywordType takes its kind as a template argument, but the parser knows the kind only at run
// time. Each instantiation is an ordinary function whose address fits in the table below.
template <uint16_t Kind>
AstNode* NewKeywordTypeNode(const SourceLocation& where)
{
    return NewAstNode<AstKeywordType<Kind>>(where);
}

// One factory per keyword kind, indexed from AST_TYPE_VOID.
using KeywordTypeFactory = AstNode* (*)(const SourceLocation&);
// The order must be that of the AST_TYPE_ constants. AST_TYPE_AUTO has no entry;
// NewBuiltinTypeNode deals with it before it uses the table.
constexpr KeywordTypeFactory kKeywordTypeFactories[] = {
    &NewKeywordTypeNode<AST_TYPE_VOID>,   &NewKeywordTypeNode<AST_TYPE_BOOL>,  &NewKeywordTypeNode<AST_TYPE_BYTE>,
    &NewKeywordTypeNode<AST_TYPE_SBYTE>,  &NewKeywordTypeNode<AST_TYPE_SHORT>, &NewKeywordTypeNode<AST_TYPE_USHORT>,
    &NewKeywordTypeNode<AST_TYPE_CHAR>,   &NewKeywordTypeNode<AST_TYPE_INT>,   &NewKeywordTypeNode<AST_TYPE_UINT>,
    &NewKeywordTypeNode<AST_TYPE_LONG>,   &NewKeywordTypeNode<AST_TYPE_ULONG>, &NewKeywordTypeNode<AST_TYPE_FLOAT>,
    &NewKeywordTypeNode<AST_TYPE_DOUBLE>, &NewKeywordTypeNode<AST_TYPE_NAME>,  &NewKeywordTypeNode<AST_TYPE_STRING>,
};
// The subtraction counts on the kinds from AST_TYPE_VOID to AST_TYPE_STRING being consecutive. A
// new kind between them needs a factory at the same place.
static_assert(std::size(kKeywordTypeFactories) == AST_TYPE_STRING - AST_TYPE_VOID + 1);

}  // namespace

// Stores the constant as raw bits in the node's value, whatever its type. The result is null,
// without a report from here, both for a token kind that has no case below and when the node can't
// be created.
AstPtr ScriptParser::MakeLiteral(const Token& token)
{
    const SourceLocation where{token.column, token.line, token.file};
    AstPtr node;
    switch (token.kind) {
    case KwTrue:
    case KwFalse:
        node.reset(Create<AstConstBool>(AST_CONST_BOOL, where));
        if (node)
            node->value = token.kind == KwTrue ? 1 : 0;
        break;
    case TokenFloat:
        if (token.numberType == NumberDouble) {
            // A double's value is taken over unconverted; only a float has to be narrowed first.
            node.reset(Create<AstConstDouble>(AST_CONST_DOUBLE, where));
            if (node)
                node->value = token.value;
        } else {
            node.reset(Create<AstConstFloat>(AST_CONST_FLOAT, where));
            // The number is rounded to single precision before its bits are taken, so 1.0 is
            // stored as 0x3f800000 with the upper half of the value zero. The copy through memcpy
            // reads the bits without breaking the aliasing rules.
            const float single = float(token.Double());
            uint32_t bits;
            std::memcpy(&bits, &single, sizeof(bits));
            if (node)
                node->value = bits;
        }
        break;
    case TokenUnicodeChar:
        // Too large a character constant only gets a warning. The low 32 bits are kept, so
        // 0x100000041 goes on as 0x41.
        if (token.value >> 32)
            ReportWarning(where, WarningConstantOverflow, "integer constant overflow");
        node.reset(Create<AstConstChar>(AST_CONST_CHAR, where));
        if (node)
            node->value = uint32_t(token.value);
        break;
    case TokenInteger: {
        const uint64_t v = token.value;
        // The mask leaves just the unsigned and long parts of the number type, so other bits in it
        // can't disturb the comparisons below.
        const int32_t suffix = token.numberType & NumberUnsignedLong;
        // The tests run from the narrowest type to the widest and their order matters: an unsigned
        // number too large for uint fails the second test and is caught by the third.
        if (suffix == NumberPlain && v <= kIntMaximumPlain) {
            node.reset(Create<AstConstInt>(AST_CONST_INT, where));
            if (node)
                node->value = uint32_t(v);
        } else if (suffix == NumberUnsigned && v <= kUIntMaximum) {
            node.reset(Create<AstConstUInt>(AST_CONST_UINT, where));
            if (node)
                node->value = v;
        } else if (suffix & NumberUnsigned) {
            node.reset(Create<AstConstULong>(AST_CONST_ULONG, where));
            if (node)
                node->value = v;
        } else {
            // Left over are the numbers with only a long suffix and the unsuffixed ones too large
            // for int, such as 3000000000.
            node.reset(Create<AstConstLong>(AST_CONST_LONG, where));
            if (node)
                node->value = v;
        }
        break;
    }
    default:
        return nullptr;
    }
    if (node)
        node->SetFlags(NodeResolved);
    return node;
}

// The token supplies only the location; the type is chosen by tokenKind alone, so the two need not
// agree. A kind that names no builtin type gives null without a report. RegisterMethodAliases must
// have run before, since the nodes take their member scopes from it.
AstPtr ScriptParser::NewBuiltinTypeNode(int32_t tokenKind, const Token& token)
{
    const SourceLocation where{token.column, token.line, token.file};
    uint16_t kind;
    if (tokenKind >= KwVoid && tokenKind <= KwDouble)
        kind = kTypeKeywordKinds[tokenKind - KwVoid];
    else if (tokenKind == kNameTypeToken)
        kind = AST_TYPE_NAME;
    else if (tokenKind == KwString)
        kind = AST_TYPE_STRING;
    else if (tokenKind == KwAuto)
        kind = AST_TYPE_AUTO;
    else
        return nullptr;
    // An auto node is not marked resolved, unlike the other builtin types, because its type is
    // still to be found. Until then it offers the string members.
    if (kind == AST_TYPE_AUTO) {
        AstTypeAuto* node = NewAstNode<AstTypeAuto>(where);
        if (node)
            node->scope = stringMembers;
        return AstPtr(node);
    }
    AstPtr node(kKeywordTypeFactories[kind - AST_TYPE_VOID](where));
    if (node) {
        // No alias row is entered in valueTypeMembers, so a member such as length is found on a
        // string but not on an int.
        node->scope = kind == AST_TYPE_STRING ? stringMembers : valueTypeMembers;
        node->SetFlags(NodeResolved);
    }
    return node;
}

void ScriptParser::RegisterMethodAliases()
{
    // The addresses of the fields are listed, not their values, so that the loop can store a new
    // scope in each one. The AddRef takes the parser's own reference.
    SymbolScope** scopes[] = {&valueTypeMembers, &stringMembers, &staticArrayMembers, &arrayRefMembers,
                              &dynamicArrayMembers};
    for (SymbolScope** scope : scopes) {
        *scope = new SymbolScope(SymbolScope::Struct);
        (*scope)->AddRef();
    }
    aliasOwner_.reset(NewAstNode<AstText>(AST_NPROP, SourceLocation{0, 0, String()}, String()));
    if (aliasOwner_)
        aliasOwner_->scope = valueTypeMembers;
    // This table copies the scope pointers, so it has to come after the loop that creates them.
    const struct {
        uint8_t bit;
        SymbolScope* scope;
    } targets[] = {
        {AliasDynamic, dynamicArrayMembers},
        {AliasRef, arrayRefMembers},
        {AliasStatic, staticArrayMembers},
        {AliasString, stringMembers},
    };
    for (const MemberAliasRow& row : kMemberAliases) {
        AstNode* alias = AddMethodAlias(row.target, row.property ? AST_NPROP : AST_NPROP_METHOD);
        // A row whose node can't be made is left out, and the remaining rows are still registered.
        if (!alias)
            continue;
        alias->SetFlags(row.flags);
        // For a property, codePosition carries the value's offset: 8 for the capacity of array<T>,
        // or -1 for the size of T[n].
        if (row.property)
            alias->codePosition = row.offset;
        for (const auto& target : targets) {
            // The row for size and length with AliasDynamic | AliasRef makes four entries here,
            // two names in two scopes, all pointing to one node.
            if (!(row.scopes & target.bit))
                continue;
            for (const char* member : row.names)
                if (member)
                    target.scope->symbols.FindOrAdd(Intern(member)).Value() = alias;
        }
    }
}
