#pragma once
// TokenStream: look-ahead and bounded backtracking over a Lexer for the
// script parser. Tokens are read once into a ring and can then be peeked,
// consumed and stepped back over while they are still in the ring.
//
// Ring invariant: the entries from cursor (included) to fill (excluded),
// going round, are read but not consumed ("ahead"); cursor == fill means
// nothing is ahead. The cursor never moves back onto fill in a full ring, so
// at most min(filled, ring size - 1) minus the entries ahead can be stepped
// back over.
//
// Tokens the parser appends are served, one per read, once the source ends,
// with the location of its end; after them every read gives end tokens.
//
// Token references handed out stay valid until the ring reuses their entry,
// that is for at least ring size - 1 further reads; entries never move.
//
// Held history: between HoldHistory and the matching ReleaseHistory (they
// nest) every token consumed since the outermost hold began stays
// rewindable: the ring grows instead of reusing an entry still needed. A
// parser's trial parse holds the history so that it can always step back to
// where the trial began.
//
// One parser on one thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"
#include "core/lex/Token.h"

class Lexer;

class TokenStream {
public:
    // From the "TokenStream" pools; null when the heap fails.
    static TokenStream* Allocate(Lexer& lexer, int32_t ringSize);
    static void Free(TokenStream* stream);            // null ignored

    // The lexer (not owned) is switched to no look-ahead. Rings smaller than
    // 2 are made 2: one entry always separates the newest from the oldest.
    TokenStream(Lexer& lexer, int32_t ringSize);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;
    ~TokenStream();

    // The current token; nothing consumed.
    const Token& Peek()
    {
        if (cursor_ == fill_)
            ReadIntoRing();
        return ring_[cursor_]->token;
    }
    // The current token, consumed.
    const Token& Next()
    {
        const Token& token = Peek();
        cursor_ = cursor_ + 1 == ring_.count ? 0 : cursor_ + 1;
        ++tokenIndex_;
        return token;
    }
    bool Advance();                                   // consumes the current token; false when none is ahead
    bool Rewind(int32_t n);                           // n tokens back; false, nothing moved, past the history
    bool SkipIf(int32_t kind);                        // consumes the current token when of that kind; always true
    SourceLocation GetLocation();                     // of the current token
    // Renumbers the tokens ahead from line (and file, when not empty), each
    // keeping its distance in lines to the ones before it; the lexer goes on
    // from there.
    void SetLocation(const SourceLocation& location);
    void Append(const Token& token);                  // served after the source ends
    void RemoveLastAppended();
    bool Reset();                                     // back to the start of the source; false when the lexer cannot rewind
    void HoldHistory();
    void ReleaseHistory();

    int32_t TokenIndex() const { return tokenIndex_; }  // tokens consumed
    int32_t RingSize() const { return ring_.count; }
    int32_t HoldDepth() const { return holdDepth_; }
    int32_t AheadCount() const;                       // tokens read but not consumed
    int32_t RewindableCount() const;                  // tokens Rewind can step back over

private:
    struct RingEntry {
        Token token;
        int32_t startColumn = 0;                      // the lexer's location when reading began,
        int32_t startLine = 0;                        //   before blanks and comments were skipped
        String startFile;
    };

    void ReadIntoRing();
    bool GrowRing();                                  // doubles the ring, new entries at fill_
    int32_t Step(int32_t index, int32_t delta) const;  // ring index moved by delta, wrapping

    Lexer* lexer_;
    Array<RingEntry*> ring_;                          // entries live in chunks_
    Array<RingEntry*> chunks_;                        // owned arrays of entries
    int32_t cursor_ = 0;                              // ring index of the current token
    int32_t fill_ = 0;                                // ring index the next read goes to
    int32_t filled_ = 0;                              // entries ever filled, at most the ring size
    int32_t tokenIndex_ = 0;
    Array<Token> appended_;
    int32_t appendedUsed_ = 0;
    int32_t holdDepth_ = 0;
    int32_t holdStart_ = 0;                           // token index where the outermost hold began
};
