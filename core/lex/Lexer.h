#pragma once
// Lexer: the one tokenizer of every text format of the engine. It turns a
// byte Stream into Tokens (core/lex/Token.h): numbers, names, keywords, quoted
// literals and the punctuation of a C-like language.
//
// The mode, fixed at construction, picks the keyword table and a few lexical
// rules (the table in core/lex/LexerModes.h).
//
// Errors never stop the lexer: they come back as TokenError tokens whose
// message (also kept as Message()) is "invalid character", "invalid character
// literal", "newline in string constant" or one of ReadNumberLiteral's
// (core/lex/NumberParse.h), and the next call goes on after the offending bytes.
// Callers report them with the token's line and file.
//
// Lines and columns count from 1. The column is the stream's read count
// relative to the start of the line, so bytes the lexer pushes back to the
// stream do not move it. A NUL byte ends the input for good.
//
// A lexer belongs to one reader on one thread.
#include <cstdint>
#include <span>

#include "core/lex/KeywordTable.h"
#include "core/lex/LexerModes.h"
#include "core/text/String.h"
#include "core/lex/Token.h"

class Stream;

class Lexer {
public:
    // The row of kLexerModes each mode selects. The constructor takes any
    // int32_t: a number outside these modes gets the rules of the last row.
    enum Mode : int32_t {
        ModeScript = 0,                               // script compiler, float literals default to float
        ModeScriptDouble = 1,                         // script compiler, float literals default to double
        ModeText = 2,                                 // no keywords; quoted text may span lines
        ModeDefinition = 3,                           // definition files, GUI skins, user.cfg, reflection text
        ModeObj = 4,                                  // Wavefront OBJ and MTL
        ModeCommand = 5,                              // debugger commands, console line editor, mood files
        ModeCount = 6,
    };

    // ReadLine flags.
    static constexpr uint32_t LineKeepHash = 1;       // '#' does not end the line in mode 4
    static constexpr uint32_t LineDropBlanks = 2;     // tab, vertical tab and space are left out

    static constexpr const char* kInvalidCharacter = "invalid character";
    static constexpr const char* kInvalidCharacterLiteral = "invalid character literal";
    static constexpr const char* kNewlineInString = "newline in string constant";

    explicit Lexer(int32_t mode);
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    void Open(Stream& stream, const String& sourceName);  // not owned; line and column 1
    bool Rewind();                                    // false when the stream cannot rewind
    int32_t Scan(Token& out);                         // the next token, held for the next call unless no look-ahead
    // The next token, consumed.
    int32_t Next(Token& out) { return peek_.kind == TokenNone ? ScanToken(out) : TakePeeked(out); }
    void ClearPeek();                                 // drops the held token
    int32_t ReadLine(Token& out, uint32_t flags);     // rest of the line as one identifier token, or an error
    // Continues from the given line (and file, when not empty); a held token
    // moves to that line with its file, the lexer keeping its distance to it.
    void SetLocation(const SourceLocation& location);
    void SetNoLookAhead(bool on) { noLookAhead_ = on; }

    int32_t Mode() const { return mode_; }
    std::span<const Keyword> Keywords() const { return table_; }  // the mode's table in stored order
    const char* Message() const { return message_; }  // of the last error token
    const SourceLocation& Location() const { return location_; }  // column is always 1
    int32_t Column() const;                           // of the next byte to read

private:
    int32_t ScanToken(Token& out);
    int32_t TakePeeked(Token& out);                   // Next with a token held
    int32_t ScanNext(Token& out);                     // ScanToken within the window
    int32_t ReadRestOfLine(Token& out, uint32_t flags);
    int32_t ScanIdentifier(Token& out, int32_t first);
    int32_t KeywordOrIdentifier(const Token& name) const;
    int32_t ScanNumber(Token& out);
    int32_t ReadIntegerSuffix();
    int32_t ReadFloatSuffix();
    int32_t ScanPunctuation(Token& out, int32_t first);
    int32_t ScanQuoted(Token& out, int32_t quote);
    int32_t ScanRawString(Token& out);
    int32_t ScanUnicodeChar(Token& out);
    bool ReadEscape(Token& out);                      // after a backslash; false at the input end
    void SkipLineComment(bool backslashContinues);
    void SkipBlockComment();
    void TakeLineEnd(int32_t c);                      // c is CR or LF; a CR LF pair is one line end
    void ResetToken(Token& out) const;
    int32_t Error(Token& out, const char* message);
    class LexerStream;

    // Reading. During a public call the lexer reads the stream's bytes in
    // place where the stream offers them (a window), and hands the stream
    // what it took before the call returns, so that between calls the stream
    // is exactly where byte-by-byte reading would have left it.
    void OpenWindow();
    void CloseWindow();                               // the bytes taken go to the stream
    int32_t Read()
    {
        return cursor_ != windowEnd_ ? *cursor_++ : ReadFromStream();
    }
    int32_t ReadFromStream();                         // the window is used up, or there is none
    void Unget(int32_t c);                            // ends (negative) are ignored
    int32_t ReadCount() const;                        // the stream's, with the window's bytes taken

    const char* message_ = nullptr;
    SourceLocation location_;
    Stream* stream_ = nullptr;
    const uint8_t* windowStart_ = nullptr;            // the stream's read position when the window opened
    const uint8_t* cursor_ = nullptr;                 // the next byte to read
    const uint8_t* windowEnd_ = nullptr;
    Token peek_;                                      // TokenNone when no token is held
    int32_t mode_;
    const LexerModeRules* rules_;
    std::span<const Keyword> table_;
    KeywordTable keywords_;
    int32_t lineStartCount_ = 0;                      // the stream's read count at column 1
    int32_t pushedBack_ = 0;                          // bytes given back to the stream, not read again yet
    bool noLookAhead_ = false;
};
