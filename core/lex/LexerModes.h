#pragma once
// The lexical rules of each Lexer mode, and the punctuation every mode shares.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/lex/KeywordTable.h"
#include "core/lex/Token.h"

enum class HashRule : uint8_t {
    Token,                                            // '#' is TokenHash
    LineComment,                                      // '#' starts a comment to the line end
    Error,                                            // '#' is an error token without a message
};

struct LexerModeRules {
    std::span<const Keyword> keywords;
    HashRule hash;
    bool comments;                                    // "//" and "/* */"; otherwise '/' is punctuation
    bool numberSuffixes;                              // u, l, ul after integers; f, d, lf after floats
    int32_t floatType;                                // numberType of an unsuffixed floating literal
    bool lineEndInQuotes;                             // kept as '\n' instead of an error
};

// Indexed by Lexer::Mode; numbers outside the modes use the last row.
inline constexpr LexerModeRules kLexerModes[] = {
    //  keywords              '#'                     comments  suffixes  float type     line end in quotes
    {kScriptKeywords,       HashRule::Token,        true,     true,     NumberFloat,   false},  // 0 script
    {kScriptKeywords,       HashRule::Error,        true,     true,     NumberDouble,  false},  // 1 script, double
    {{},                    HashRule::Error,        true,     false,    NumberPlain,   true},   // 2 text
    {kDefinitionKeywords,   HashRule::Error,        true,     false,    NumberPlain,   false},  // 3 definition files
    {kObjKeywords,          HashRule::LineComment,  false,    false,    NumberPlain,   false},  // 4 OBJ and MTL
    {kCommandKeywords,      HashRule::Error,        true,     false,    NumberPlain,   false},  // 5 commands
    {{},                    HashRule::Error,        true,     false,    NumberPlain,   false},  // any other mode
};

struct Punctuation {
    const char* text;
    int32_t kind;
};

// Matched greedily by the longest text; '#' only where HashRule::Token says.
inline constexpr Punctuation kPunctuation[] = {
    {".", TokenDot}, {"..", TokenDotDot}, {".*", TokenDotStar}, {"...", TokenEllipsis},
    {":", TokenColon}, {"::", TokenColonColon}, {";", TokenSemicolon},
    {"{", TokenLeftBrace}, {"}", TokenRightBrace}, {"[", TokenLeftBracket}, {"]", TokenRightBracket},
    {"(", TokenLeftParen}, {")", TokenRightParen}, {",", TokenComma},
    {"+", TokenPlus}, {"+=", TokenPlusAssign}, {"++", TokenPlusPlus},
    {"-", TokenMinus}, {"-=", TokenMinusAssign}, {"--", TokenMinusMinus}, {"->", TokenArrow}, {"->*", TokenArrowStar},
    {"*", TokenStar}, {"*=", TokenStarAssign}, {"/", TokenSlash}, {"/=", TokenSlashAssign},
    {"%", TokenPercent}, {"%=", TokenPercentAssign},
    {"<<", TokenShiftLeft}, {"<<=", TokenShiftLeftAssign}, {">>", TokenShiftRight}, {">>=", TokenShiftRightAssign},
    {">>>", TokenShiftRightZero}, {">>>=", TokenShiftRightZeroAssign},
    {"&", TokenAmp}, {"&=", TokenAmpAssign}, {"&&", TokenAmpAmp},
    {"|", TokenPipe}, {"|=", TokenPipeAssign}, {"||", TokenPipePipe},
    {"^", TokenCaret}, {"^=", TokenCaretAssign}, {"!", TokenBang}, {"~", TokenTilde}, {"?", TokenQuestion},
    {"=", TokenAssign}, {"==", TokenEqual}, {"!=", TokenNotEqual}, {"===", TokenIdentical}, {"!==", TokenNotIdentical},
    {"<", TokenLess}, {"<=", TokenLessEqual}, {">", TokenGreater}, {">=", TokenGreaterEqual},
    {"<=>", TokenCompare}, {"<->", TokenSwap}, {"#", TokenHash},
};

inline constexpr int32_t kLongestPunctuation = 4;

namespace LexerModesCheck {

// Every kind from '.' to '#' once, in kind order, no text longer than the matcher reads.
constexpr bool IsPunctuationComplete()
{
    for (size_t i = 0; i < std::size(kPunctuation); ++i)
        if (kPunctuation[i].kind != TokenDot + int32_t(i) ||
            std::string_view(kPunctuation[i].text).size() > size_t(kLongestPunctuation))
            return false;
    return kPunctuation[std::size(kPunctuation) - 1].kind == TokenHash;
}

}  // namespace LexerModesCheck

static_assert(LexerModesCheck::IsPunctuationComplete());
