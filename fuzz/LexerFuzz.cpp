// Fuzz target: the Lexer in every mode and a TokenStream over it, on
// arbitrary bytes. The first byte picks the mode and how tokens are taken
// (Next, Scan, ReadLine); the rest is the text.
//
// Besides the sanitizers' checks it traps when a token breaks what callers
// rely on: every token but the end consumes input, texts are NUL-terminated
// at their length, locations count from 1, and a rewound or reset
// TokenStream serves the same tokens again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/lex/TokenStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckToken(const Token& token, int32_t previousLine)
{
    FuzzCheck(token.kind >= TokenError && token.kind != TokenNone);
    FuzzCheck(token.length >= 0 && token.Text()[token.length] == '\0');
    FuzzCheck(token.line >= previousLine && token.column >= 1);
    FuzzCheck(token.kind != TokenError || token.message != nullptr || token.length == 0);
}

void LexDirectly(int32_t mode, uint8_t how, const uint8_t* text, size_t size)
{
    MemoryStream stream = MemoryStream::FromBuffer(text, int32_t(size));
    Lexer lexer(mode);
    lexer.Open(stream, "fuzz");
    Token token;
    Token peeked;
    int32_t line = 1;
    // Each token but the end takes at least one byte.
    for (size_t n = 0; n <= size + 1; ++n) {
        int32_t kind;
        switch ((how + n) % 4) {
        case 0:
            kind = lexer.Scan(peeked);
            FuzzCheck(lexer.Next(token) == kind && token.length == peeked.length &&
                      std::memcmp(token.Text(), peeked.Text(), size_t(token.length)) == 0);
            break;
        case 1:
            kind = lexer.ReadLine(token, how & 3);
            FuzzCheck(kind == TokenIdentifier || kind == TokenError);
            if (kind == TokenIdentifier && token.length == 0)
                kind = lexer.Next(token);  // at a line end: step over it
            break;
        default:
            kind = lexer.Next(token);
            break;
        }
        CheckToken(token, line);
        line = token.line;
        if (kind == TokenEnd) {
            FuzzCheck(lexer.Next(token) == TokenEnd);
            return;
        }
    }
    FuzzCheck(false);
}

void ReadThroughTokenStream(int32_t mode, const uint8_t* text, size_t size)
{
    MemoryStream stream = MemoryStream::FromBuffer(text, int32_t(size));
    Lexer lexer(mode);
    lexer.Open(stream, "fuzz");
    TokenStream tokens(lexer, 16);
    Token extra(TokenSemicolon);
    tokens.Append(extra);
    int32_t kinds[8];
    int32_t first[64];
    size_t firstCount = 0;
    for (size_t n = 0; n <= size + 2; ++n) {
        const int32_t ahead = n % 8;
        kinds[ahead] = tokens.Next().kind;
        if (firstCount < 64)
            first[firstCount++] = kinds[ahead];
        if (ahead == 7) {
            FuzzCheck(tokens.Rewind(8));
            for (int32_t k : kinds)
                FuzzCheck(tokens.Next().kind == k);
        }
        if (kinds[ahead] == TokenEnd) {
            // Starting over gives the same tokens, whatever the lexer had pushed
            // back (the reset drops the appended token: it is added again).
            FuzzCheck(tokens.Reset());
            tokens.Append(extra);
            for (size_t i = 0; i < firstCount; ++i)
                FuzzCheck(tokens.Next().kind == first[i]);
            return;
        }
    }
    FuzzCheck(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const uint8_t how = data[0];
    const int32_t mode = (how >> 2) % 7;  // 6 stands for any unknown mode
    LexDirectly(mode, how, data + 1, size - 1);
    ReadThroughTokenStream(mode, data + 1, size - 1);
    return 0;
}
