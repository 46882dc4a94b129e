#pragma once
// MaterialDefinitionReader: the tokens of one material definition file and
// the argument forms of its grammar (the rules themselves are MaterialCache's,
// MaterialDefinition*.cpp).
//
// Tokens come from the core lexer in definition mode: "//" and "/* */"
// comments, '#' an error token. Words the lexer classifies as keywords
// ("image", "nofilter", ...) count as identifiers, and words compare byte for
// byte with their token text, so "Material" is no "material".
//
// Argument forms:
//   NUMBER  an optional '+' or '-' token, then an integer token (its unsigned
//           64-bit value) or a decimal token, rounded once to float
//   NAME    an identifier, keyword, string or character token: its text
//   STRING  a double-quoted string token
//   INT     an integer token
//
// Failures name the offending token: "<what> at line %d in file %s", the file
// being the name the lexer reads under.
#include <cstdint>

#include "core/lex/Lexer.h"
#include "core/lex/Token.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "core/text/StringView.h"

class Stream;

class MaterialDefinitionReader {
public:
    MaterialDefinitionReader(Stream& stream, const String& path);   // the stream is not owned
    MaterialDefinitionReader(const MaterialDefinitionReader&) = delete;
    MaterialDefinitionReader& operator=(const MaterialDefinitionReader&) = delete;

    const String& SourceName() const { return path_; }   // the path the file is read under
    const Token& Current() const { return token_; }

    int32_t Next() { return lexer_.Next(token_); }   // the next token's kind, consumed
    int32_t Peek() { return lexer_.Scan(token_); }   // the next token's kind, still to be read
    void TakePeeked() { lexer_.ClearPeek(); }        // the peeked token becomes the current one
    bool IsWord() const { return token_.IsIdentifierLike(); }
    bool Is(const HashedName& word) const { return IsWord() && Text() == word; }
    StringView Text() const { return StringView(token_.Text(), token_.length); }

    // Logs "<what> at line %d in file %s" for the current token; false.
    bool Fail(const char* what) const;
    bool Fail(const String& what) const { return Fail(what.CStr()); }
    // The next token is of that kind, else Fail(what).
    bool Expect(int32_t kind, const char* what);

    // Argument forms; each reads the next token (two for a signed number).
    bool ReadNumber(float& value);                   // else "Expected number"
    // A NUMBER when one follows: false, logging nothing and leaving the token
    // unread, at anything else (a sign read before it stays read).
    bool ReadOptionalNumber(float& value);
    bool ReadName(String& text);                     // NAME; false without a message
    bool ReadQuoted(String& text);                   // STRING; false without a message
    bool ReadInteger(uint64_t& value);               // INT; false without a message

private:
    float NumberValue() const;                       // of the current integer or decimal token

    Lexer lexer_{Lexer::ModeDefinition};
    Token token_;
    String path_;
};
