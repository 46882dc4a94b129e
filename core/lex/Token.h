#pragma once
// Token: one lexical unit of the engine's tokenizer (core/lex/Lexer.h), and the
// source location record that tokens, the lexer and TokenStream share.
//
// Kinds: negative ones are no token or an error, 1 to 6 literals and names,
// 7 to 63 punctuation, 64 and up the ids of the active keyword table
// (core/lex/KeywordTable.h). Literal and keyword tokens carry their text;
// punctuation and numbers carry none.
//
// The text lives in the token's own buffer, NUL-terminated, inline up to 255
// bytes; a string literal may hold NUL bytes inside its length. Copies own
// their text.
#include <cstdint>

#include "core/containers/StackArray.h"
#include "core/text/String.h"

// Line and column count from 1; a tab counts one column.
struct SourceLocation {
    int32_t column = 1;
    int32_t line = 1;
    String file;
};

enum TokenKind : int32_t {
    TokenError = -2,                  // message says why (null for a stray '#')
    TokenNone = -1,                   // no token: the empty look-ahead
    TokenEnd = 0,                     // input exhausted, or a NUL byte
    TokenUnicodeChar = 1,             // u'c': value = the code point
    TokenInteger = 2,                 // value; numberType
    TokenFloat = 3,                   // value holds a double's bits; numberType
    TokenIdentifier = 4,
    TokenString = 5,                  // "...": the decoded text
    TokenChar = 6,                    // '...': the decoded text, of any length

    TokenDot = 7,                     // .
    TokenDotDot = 8,                  // ..
    TokenDotStar = 9,                 // .*
    TokenEllipsis = 10,               // ...
    TokenColon = 11,                  // :
    TokenColonColon = 12,             // ::
    TokenSemicolon = 13,              // ;
    TokenLeftBrace = 14,              // {
    TokenRightBrace = 15,             // }
    TokenLeftBracket = 16,            // [
    TokenRightBracket = 17,           // ]
    TokenLeftParen = 18,              // (
    TokenRightParen = 19,             // )
    TokenComma = 20,                  // ,
    TokenPlus = 21,                   // +
    TokenPlusAssign = 22,             // +=
    TokenPlusPlus = 23,               // ++
    TokenMinus = 24,                  // -
    TokenMinusAssign = 25,            // -=
    TokenMinusMinus = 26,             // --
    TokenArrow = 27,                  // ->
    TokenArrowStar = 28,              // ->*
    TokenStar = 29,                   // *
    TokenStarAssign = 30,             // *=
    TokenSlash = 31,                  // /
    TokenSlashAssign = 32,            // /=
    TokenPercent = 33,                // %
    TokenPercentAssign = 34,          // %=
    TokenShiftLeft = 35,              // <<
    TokenShiftLeftAssign = 36,        // <<=
    TokenShiftRight = 37,             // >>
    TokenShiftRightAssign = 38,       // >>=
    TokenShiftRightZero = 39,         // >>>
    TokenShiftRightZeroAssign = 40,   // >>>=
    TokenAmp = 41,                    // &
    TokenAmpAssign = 42,              // &=
    TokenAmpAmp = 43,                 // &&
    TokenPipe = 44,                   // |
    TokenPipeAssign = 45,             // |=
    TokenPipePipe = 46,               // ||
    TokenCaret = 47,                  // ^
    TokenCaretAssign = 48,            // ^=
    TokenBang = 49,                   // !
    TokenTilde = 50,                  // ~
    TokenQuestion = 51,               // ?
    TokenAssign = 52,                 // =
    TokenEqual = 53,                  // ==
    TokenNotEqual = 54,               // !=
    TokenIdentical = 55,              // ===
    TokenNotIdentical = 56,           // !==
    TokenLess = 57,                   // <
    TokenLessEqual = 58,              // <=
    TokenGreater = 59,                // >
    TokenGreaterEqual = 60,           // >=
    TokenCompare = 61,                // <=>
    TokenSwap = 62,                   // <->
    TokenHash = 63,                   // #

    TokenFirstKeyword = 64,
};

// Suffix class of a number token (modes with number suffixes only).
enum NumberType : int32_t {
    NumberPlain = 0,
    NumberUnsigned = 1,               // u
    NumberLong = 2,                   // l
    NumberUnsignedLong = 3,           // ul, lu
    NumberFloat = 4,                  // f, or unsuffixed where floats are the default
    NumberDouble = 8,                 // d, lf, or unsuffixed where doubles are the default
};

struct Token {
    int32_t column = 0;
    int32_t line = 0;
    String file;
    int32_t kind = TokenNone;
    int32_t length = 0;               // text bytes, without the terminating NUL
    const char* message = nullptr;    // static text; set on some TokenError tokens
    uint64_t value = 0;               // kinds 1 and 2; a double's bits for kind 3
    int32_t numberType = NumberPlain;
    StackArray<char, 256> buffer;     // the text and its NUL, or empty

    Token() = default;
    explicit Token(int32_t kind) : kind(kind) {}

    const char* Text() const { return buffer.IsEmpty() ? "" : buffer.items; }
    double Double() const;            // the value of a floating-point token
    void ClearText()
    {
        buffer.Clear();
        length = 0;
    }
    void AppendText(char c);
    void SetText(const char* text, int32_t byteCount)
    {
        // A name fits the buffer it has: copied in place.
        if (byteCount > 0 && byteCount < buffer.SlotCount()) {
            for (int32_t i = 0; i < byteCount; ++i)
                buffer.items[i] = text[i];
            buffer.items[byteCount] = '\0';
            buffer.count = byteCount + 1;
            length = byteCount;
            return;
        }
        SetTextGrowing(text, byteCount);
    }

    void KeywordToIdentifier();       // keyword -> identifier
    void ToIdentifier();              // keyword, string or character literal -> identifier
    bool IsKeyword() const { return kind >= TokenFirstKeyword; }
    bool IsIdentifierLike() const { return kind == TokenIdentifier || IsKeyword(); }
    bool IsNameLike() const;          // identifier, keyword, string or character literal

private:
    void SetTextGrowing(const char* text, int32_t byteCount);
};
