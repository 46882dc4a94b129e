// Fuzz target: the Lexer in every mode and a TokenStream over it, on
// arbitrary bytes. The first byte picks the mode and how tokens are taken
// (Next, Scan, ReadLine); the rest is the text.
//
// Besides the sanitizers' checks it traps when a token breaks what callers
// rely on: every token but the end consumes input, texts are NUL-terminated
// at their length, locations count from 1, a rewound or reset TokenStream
// serves the same tokens again, and reading a stream in place, a few bytes
// at a time or through a small buffer, gives what reading it byte by byte
// gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/lex/Lexer.h"
#include "core/io/BufferedStream.h"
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

// A stream that offers no bytes in place, and one that offers a varying few.
class ByteByByteStream : public MemoryStream {
public:
    int32_t PeekBytes(const uint8_t*& bytes) override
    {
        bytes = nullptr;
        return 0;
    }
};

class ShortWindowStream : public MemoryStream {
public:
    int32_t PeekBytes(const uint8_t*& bytes) override
    {
        const int32_t n = MemoryStream::PeekBytes(bytes);
        const int32_t limit = int32_t(++calls_ % 9);
        return n < limit ? n : limit;
    }

private:
    uint32_t calls_ = 0;
};

bool SameToken(const Token& a, const Token& b)
{
    return a.kind == b.kind && a.line == b.line && a.column == b.column && a.length == b.length &&
           std::memcmp(a.Text(), b.Text(), size_t(a.length)) == 0 && a.value == b.value &&
           a.numberType == b.numberType && a.message == b.message;
}

// The same calls on a lexer over each stream; the first one reads byte by byte.
void CompareReadings(int32_t mode, uint8_t how, const uint8_t* text, size_t size)
{
    ByteByByteStream byBytes;
    ShortWindowStream inPieces;
    for (MemoryStream* stream : {static_cast<MemoryStream*>(&byBytes), static_cast<MemoryStream*>(&inPieces)}) {
        FuzzCheck(size == 0 || stream->WriteAll(text, int32_t(size)));
        FuzzCheck(stream->Rewind());
    }
    MemoryStream inPlace = MemoryStream::FromBuffer(text, int32_t(size));
    // A buffered file, refilled every few bytes.
    MemoryStream file = MemoryStream::FromBuffer(text, int32_t(size));
    BufferedStream buffered(&file, 1 + (how >> 5));
    Stream* streams[] = {&byBytes, &inPieces, &inPlace, &buffered};
    constexpr int kStreams = int(std::size(streams));
    Lexer lexers[] = {Lexer(mode), Lexer(mode), Lexer(mode), Lexer(mode)};
    static_assert(std::size(lexers) == kStreams);
    for (int i = 0; i < kStreams; ++i)
        lexers[i].Open(*streams[i], "fuzz");
    Token want;
    Token got;
    // A line read at a line end takes no byte; the token after it does.
    for (size_t n = 0; n <= 2 * size + 1; ++n) {
        const bool line = (how + n) % 5 == 4;
        const int32_t kind = line ? lexers[0].ReadLine(want, how & 3) : lexers[0].Next(want);
        for (int i = 1; i < kStreams; ++i) {
            FuzzCheck((line ? lexers[i].ReadLine(got, how & 3) : lexers[i].Next(got)) == kind && SameToken(got, want));
            FuzzCheck(lexers[i].Column() == lexers[0].Column() &&
                      streams[i]->GetReadCount() == byBytes.GetReadCount());
        }
        if (kind == TokenEnd)
            return;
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
    CompareReadings(mode, how, data + 1, size - 1);
    ReadThroughTokenStream(mode, data + 1, size - 1);
    return 0;
}
