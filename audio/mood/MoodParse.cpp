/*
 * Turns a mood's text into a list of chunks and a start mask. ParseText copies the stream into
 * memory under a size limit, then a MoodParser walks the tokens: statements at the top, items
 * inside a chunk's braces, and number lists below both. The parser writes straight into the
 * MoodFile's chunks_ and startMask_ through references, so a failure midway leaves what was
 * already read in place, and the caller must take false to mean there is no mood to play.
 */
#include <cstring>

#include "audio/mood/MoodFile.h"
#include "core/io/MemoryStream.h"
#include "core/lex/Lexer.h"
#include "core/system/Log.h"

namespace {

// Statement and item words, and the one keyword of the command mode, are all
// plain words in a mood.
bool IsMoodWord(const Token& token) { return token.kind == TokenIdentifier || token.kind >= TokenFirstKeyword; }

// Compares the exact spelling, case included. Callers test IsMoodWord first, because a quoted
// string with the same text would compare equal too.
bool IsMoodText(const Token& token, const char* word) { return strcmp(token.Text(), word) == 0; }

class MoodParser {
public:
    MoodParser(Stream& text, const String& sourceName, Array<MoodChunk>& chunks, uint64_t& startMask)
        : lexer_(Lexer::ModeCommand), sourceName_(sourceName), chunks_(chunks), startMask_(startMask)
    {
        lexer_.Open(text, sourceName);
    }

    bool ParseStatements()
    {
        for (;;) {
            Token token;
            const int32_t kind = lexer_.Next(token);
            if (kind == TokenEnd)
                return true;
            if (kind == TokenError)
                return false;
            if (!IsMoodWord(token))
                return Fail("expected identitifier at line %d in file %s", token);
            if (IsMoodText(token, "chunk")) {
                if (!ParseChunk())
                    return false;
            } else if (IsMoodText(token, "start")) {
                if (!ParseIndexList(startMask_))
                    return false;
            } else {
                return Fail("unexpected token at line %d in file %s", token);
            }
        }
    }

private:
    // Runs after the word "chunk" has been consumed. A chunk's position in the array is the index
    // that masks and draws refer to, so the order of chunks in the text matters.
    bool ParseChunk()
    {
        Token token;
        int32_t kind = lexer_.Next(token);
        if (kind == TokenError)
            return false;
        if (kind != TokenLeftBrace)
            return Fail("expected `{' at line %d in file %s", token);
        // Added before its items are read, because ParseItem fills in chunks_.Last().
        chunks_.Add(MoodChunk{});
        for (;;) {
            kind = lexer_.Next(token);
            if (kind == TokenError)
                return false;
            if (kind == TokenRightBrace)
                return true;
            if (!IsMoodWord(token))
                return Fail("unexpected token at line %d in file %s", token);
            if (!ParseItem(token))
                return false;
        }
    }

    bool ParseItem(const Token& word)
    {
        if (IsMoodText(word, "file")) {
            Token name;
            const int32_t kind = lexer_.Next(name);
            if (kind == TokenError)
                return false;
            if (kind != TokenString)
                return Fail("expected string at line %d in file %s", name);
            chunks_.Last().file = String(name.Text());
            return true;
        }
        // A mask item replaces the followers whole, while exclude only clears bits, so their order
        // counts: mask 0, 2 gives binary 101 and a following exclude 2 leaves 001, but an exclude
        // placed before the mask is lost.
        if (IsMoodText(word, "mask")) {
            uint64_t followers = 0;
            if (!ParseIndexList(followers))
                return false;
            chunks_.Last().followers = followers;
            return true;
        }
        if (IsMoodText(word, "exclude")) {
            uint64_t excluded = 0;
            if (!ParseIndexList(excluded))
                return false;
            chunks_.Last().followers &= ~excluded;
            return true;
        }
        return Fail("unexpected token at line %d in file %s", word);
    }

    // Replaces mask with the bits of the list.
    bool ParseIndexList(uint64_t& mask)
    {
        // Gathered locally, so a list that fails leaves the caller's mask untouched.
        uint64_t bits = 0;
        for (;;) {
            Token number;
            const int32_t kind = lexer_.Next(number);
            if (kind == TokenError)
                return false;
            if (kind != TokenInteger)
                return Fail("expected number at line %d in file %s", number);
            // An index above kMaxChunkIndex is accepted but sets no bit, which bounds the shift.
            // The list 1, 3 gives 2 | 8 = 10.
            if (number.value <= uint64_t(MoodFile::kMaxChunkIndex))
                bits |= uint64_t(1) << number.value;
            // Only peeked at: a comma is then consumed by ClearPeek, while any other token, such
            // as the closing brace, stays for the next call of Next.
            Token next;
            const int32_t following = lexer_.Scan(next);
            if (following == TokenError)
                return false;
            if (following != TokenComma)
                break;
            lexer_.ClearPeek();
        }
        mask = bits;
        return true;
    }

    // The format must take the line as %d first and the source name as %s second.
    bool Fail(const char* format, const Token& token)
    {
        LogLine::Printf(format, token.line, sourceName_.CStr());
        return false;
    }

    Lexer lexer_;
    const String& sourceName_;
    Array<MoodChunk>& chunks_;
    uint64_t& startMask_;
};

}  // namespace

bool MoodFile::ParseText(Stream& text, const String& sourceName)
{
    // A stream that tells its length is refused before reading; any other
    // stops being read at the limit.
    if (text.BytesLeft() > kMaxTextBytes)
        return false;
    MemoryStream copy;
    uint8_t piece[4096];
    for (;;) {
        int32_t got = 0;
        if (!text.Read(piece, int32_t(sizeof piece), got))
            return false;
        if (got == 0)
            break;
        if (copy.GetSize() + got > kMaxTextBytes || !copy.WriteAll(piece, got))
            return false;
    }
    // Writing leaves the position at the end of the copy; the lexer has to start at its beginning.
    if (!copy.Rewind())
        return false;
    MoodParser parser(copy, sourceName, chunks_, startMask_);
    return parser.ParseStatements();
}
