/*
 * Ties the lexer's keyword ids to the parser's qualifier bits entirely at compile time.
 * kModifierKeywords is the list to edit; it is spread into a table indexed by token kind, which
 * ModifierBits reads after a range check. The enum repeats numbers that belong to the lexer's
 * table, so the static_asserts at the end compare a sample of them and stop the build on a
 * mismatch.
 */
#pragma once
// The keyword token kinds of the script language (the lexer's script table,
// core/lex/KeywordTable.h) and the modifier keywords with the qualifier bits
// they set. Punctuation kinds are core's TokenKind.
#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/lex/KeywordTable.h"
#include "core/lex/Token.h"
#include "script/compiler/CompilerBits.h"

// Each value has to equal the id of its word in kScriptKeywords. Order matters too:
// IsBuiltinTypeKeyword relies on KwVoid to KwDouble being one unbroken run, 87 to 99.
enum ScriptKeyword : int32_t {
    KwBreak = 65, KwCase = 66, KwDefault = 67, KwContinue = 68, KwClass = 69, KwDo = 70, KwElse = 71,
    KwFor = 72, KwIf = 74, KwGoto = 75, KwOperator = 78, KwReturn = 79, KwStruct = 80, KwSwitch = 81,
    KwWhile = 83, KwEnum = 84, KwThis = 85, KwVoid = 87, KwBool = 88, KwByte = 89, KwSByte = 90,
    KwShort = 91, KwUShort = 92, KwChar = 93, KwInt = 94, KwUInt = 95, KwLong = 96, KwULong = 97,
    KwFloat = 98, KwDouble = 99, KwString = 101, KwTrue = 102, KwFalse = 103, KwNew = 104, KwNull = 106,
    KwConst = 107, KwConstexpr = 108, KwRaw = 109, KwWeak = 110, KwNamespace = 111, KwNative = 112,
    KwStatic = 113, KwTransient = 114, KwFinal = 115, KwPublic = 116, KwProtected = 117, KwPrivate = 118,
    KwOverride = 119, KwCast = 120, KwSizeof = 121, KwAuto = 122, KwImport = 123, KwFormat = 127,
    KwIntrinsic = 128, KwAssert = 129, KwSetEntry = 130, KwInline = 131, KwDefer = 132, KwNoCopy = 133,
    KwNoInit = 134, KwTypedef = 135, KwUsing = 136, KwNoBreak = 137, KwEditable = 138, KwPlaceable = 139,
    KwLatent = 140, KwState = 141, KwIgnores = 142, KwEndClass = 143, KwStateBreak = 144,
};

struct ModifierKeyword {
    int32_t kind;
    uint64_t bits;
};

inline constexpr ModifierKeyword kModifierKeywords[] = {
    {KwConst, QualConst},         {KwStatic, QualStatic},         {KwNative, QualNative},
    {KwWeak, QualWeak},           {KwFinal, QualFinal},           {KwPublic, QualPublic},
    {KwProtected, QualProtected}, {KwPrivate, QualPrivate},       {KwConstexpr, kQualConstexpr},
    {KwRaw, QualRaw},             {KwOverride, QualOverride},     {KwTransient, QualTransient},
    {KwFormat, QualFormat},       {KwInline, QualInline},         {KwNoCopy, QualNoCopy},
    {KwIntrinsic, QualIntrinsic}, {KwNoInit, QualNoInit},         {KwAssert, QualAssert},
    {KwSetEntry, QualSetEntry},   {KwEditable, QualEditable},     {KwPlaceable, QualPlaceable},
    {KwLatent, QualLatent},       {KwState, QualState},           {KwStateBreak, QualStateBreak},
};

// The modifiers' bits by token kind: every token of a declaration is asked.
struct ModifierBitsByKind {
    // The highest keyword above is 144, so the table has room to spare. Entries start at zero,
    // which is what makes a non-modifier yield no bits.
    static constexpr int32_t kKinds = 256;
    uint64_t bits[kKinds] = {};
};

// Each modifier's kind is its index, so bits[107] holds QualConst. A kind listed twice would keep
// only its later entry.
constexpr ModifierBitsByKind BuildModifierBitsByKind()
{
    ModifierBitsByKind table;
    for (const ModifierKeyword& modifier : kModifierKeywords)
        table.bits[modifier.kind] = modifier.bits;
    return table;
}

inline constexpr ModifierBitsByKind kModifierBitsByKind = BuildModifierBitsByKind();

// The qualifier bits of a modifier keyword; 0 for any other token.
constexpr uint64_t ModifierBits(int32_t kind)
{
    // The range test comes first, so a negative kind or one of 256 and above never indexes the
    // table.
    return kind >= 0 && kind < ModifierBitsByKind::kKinds ? kModifierBitsByKind.bits[kind] : 0;
}

// bool .. double, then string: the keywords of the builtin value types.
constexpr bool IsBuiltinTypeKeyword(int32_t kind)
{
    // void is accepted too, being the start of the range. auto is not, so ParseBaseType tests for
    // it separately.
    return (kind >= KwVoid && kind <= KwDouble) || kind == KwString;
}

namespace ScriptTokensCheck {

// Returns -1 for a word the table lacks. No enumerator has that value, so a removed or renamed
// keyword fails the comparison.
constexpr int32_t KeywordId(std::string_view text)
{
    for (const Keyword& keyword : kScriptKeywords)
        if (text == keyword.text)
            return keyword.id;
    return -1;
}

// Only these eleven words are compared. They are spread over the numbering, so an insertion that
// shifts later ids shows up in the samples behind it.
constexpr bool MatchesLexerTable()
{
    return KeywordId("break") == KwBreak && KeywordId("operator") == KwOperator && KeywordId("void") == KwVoid &&
           KeywordId("string") == KwString && KeywordId("nullptr") == KwNull && KeywordId("import") == KwImport &&
           KeywordId("__format") == KwFormat && KeywordId("statebreak") == KwStateBreak &&
           KeywordId("endclass") == KwEndClass && KeywordId("this") == KwThis && KeywordId("auto") == KwAuto;
}

}  // namespace ScriptTokensCheck

static_assert(ScriptTokensCheck::MatchesLexerTable());
// Adding or removing a modifier means changing this count as well.
static_assert(std::size(kModifierKeywords) == 24);
static_assert(ModifierBits(KwConst) == QualConst && ModifierBits(KwStateBreak) == QualStateBreak && ModifierBits(-2) == 0 &&
              ModifierBits(TokenIdentifier) == 0);
