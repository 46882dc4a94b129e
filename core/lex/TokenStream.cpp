#include "core/lex/TokenStream.h"

#include "core/lex/Lexer.h"
#include "core/memory/Pool.h"

namespace {

constexpr uint32_t kTokenStreamsPerBlock = 16;
constexpr uint32_t kTokenStreamAlignment = 4;
static_assert(alignof(TokenStream) <= kTokenStreamAlignment);

constinit TypedPoolShards<TokenStream> gTokenStreamPools("TokenStream", kTokenStreamsPerBlock, kTokenStreamAlignment);

}  // namespace

TokenStream* TokenStream::Allocate(Lexer& lexer, int32_t ringSize)
{
    TokenStream* stream = gTokenStreamPools.New(lexer, ringSize);
    if (stream && stream->RingSize() == 0) {
        gTokenStreamPools.Delete(stream);
        return nullptr;
    }
    return stream;
}

void TokenStream::Free(TokenStream* stream)
{
    gTokenStreamPools.Delete(stream);
}

TokenStream::TokenStream(Lexer& lexer, int32_t ringSize) : lexer_(&lexer)
{
    const int32_t size = ringSize < 2 ? 2 : ringSize;
    RingEntry* chunk = new RingEntry[size];
    if (chunk && chunks_.Add(chunk) >= 0 && ring_.Resize(size)) {
        for (int32_t i = 0; i < size; ++i)
            ring_[i] = chunk + i;
    } else {
        ring_.Free();
    }
    lexer.SetNoLookAhead(true);
}

TokenStream::~TokenStream()
{
    for (RingEntry* chunk : chunks_)
        delete[] chunk;
}

bool TokenStream::Advance()
{
    if (cursor_ == fill_)
        return false;
    cursor_ = Step(cursor_, 1);
    ++tokenIndex_;
    return true;
}

bool TokenStream::Rewind(int32_t n)
{
    if (n < 0 || n > RewindableCount())
        return false;
    cursor_ = Step(cursor_, -n);
    tokenIndex_ -= n;
    return true;
}

bool TokenStream::SkipIf(int32_t kind)
{
    if (Peek().kind == kind)
        Advance();
    return true;
}

SourceLocation TokenStream::GetLocation()
{
    const Token& token = Peek();
    return SourceLocation{token.column, token.line, token.file};
}

// Lines are renumbered relative to the line where reading of the first token
// ahead began, so a token spanning lines (a raw string) shifts the ones after
// it and the lexer by its full height. Line numbers wrap as 32-bit ints (a
// line directive may set any number).
void TokenStream::SetLocation(const SourceLocation& location)
{
    const uint32_t base = uint32_t(cursor_ != fill_ ? ring_[cursor_]->startLine : lexer_->Location().line);
    const auto moved = [&](int32_t line) { return int32_t(uint32_t(location.line) + (uint32_t(line) - base)); };
    for (int32_t i = cursor_; i != fill_; i = Step(i, 1)) {
        Token& token = ring_[i]->token;
        token.line = moved(token.line);
        if (!location.file.IsEmpty())
            token.file = location.file;
    }
    SourceLocation lexerLocation = location;
    lexerLocation.line = moved(lexer_->Location().line);
    lexer_->SetLocation(lexerLocation);
}

void TokenStream::Append(const Token& token)
{
    appended_.Add(token);
}

void TokenStream::RemoveLastAppended()
{
    if (appended_.IsEmpty())
        return;
    appended_.Resize(appended_.count - 1);
    // A token already served stays in the ring; the next appended one is served next.
    if (appendedUsed_ > appended_.count)
        appendedUsed_ = appended_.count;
}

bool TokenStream::Reset()
{
    if (!lexer_->Rewind())
        return false;
    cursor_ = 0;
    fill_ = 0;
    filled_ = 0;
    tokenIndex_ = 0;
    appendedUsed_ = 0;
    appended_.Clear();
    return true;
}

int32_t TokenStream::AheadCount() const
{
    return Step(fill_, -cursor_);
}

int32_t TokenStream::RewindableCount() const
{
    const int32_t history = filled_ < ring_.count - 1 ? filled_ : ring_.count - 1;
    return history - AheadCount();
}

void TokenStream::HoldHistory()
{
    if (holdDepth_++ == 0)
        holdStart_ = tokenIndex_;
}

void TokenStream::ReleaseHistory()
{
    if (holdDepth_ > 0)
        --holdDepth_;
}

// Called with nothing ahead (cursor_ == fill_). The chunk comes from the
// heap; when it cannot be had the ring stays as it was and the oldest held
// token is given up, which the next Rewind reports.
bool TokenStream::GrowRing()
{
    const int32_t added = ring_.count;
    RingEntry* chunk = new RingEntry[added];
    if (!chunk)
        return false;
    if (chunks_.Add(chunk) < 0 || !ring_.Reserve(ring_.count + added)) {
        if (chunks_.count > 0 && chunks_.Last() == chunk)
            chunks_.Resize(chunks_.count - 1);
        delete[] chunk;
        return false;
    }
    const int32_t oldCount = ring_.count;
    ring_.Resize(oldCount + added);
    for (int32_t i = oldCount - 1; i >= fill_; --i)
        ring_[i + added] = ring_[i];
    for (int32_t i = 0; i < added; ++i)
        ring_[fill_ + i] = chunk + i;
    return true;
}

void TokenStream::ReadIntoRing()
{
    // The history plus the new token must fit in ring size - 1 entries.
    if (holdDepth_ > 0 && tokenIndex_ - holdStart_ + 1 > ring_.count - 1)
        GrowRing();
    RingEntry& entry = *ring_[fill_];
    const SourceLocation& start = lexer_->Location();
    entry.startColumn = start.column;
    entry.startLine = start.line;
    entry.startFile = start.file;
    lexer_->Next(entry.token);
    if (entry.token.kind == TokenEnd && appendedUsed_ < appended_.count) {
        const int32_t column = entry.token.column;
        const int32_t line = entry.token.line;
        const String file = entry.token.file;
        entry.token = appended_[appendedUsed_++];
        entry.token.column = column;
        entry.token.line = line;
        entry.token.file = file;
    }
    // The entries never filled always follow fill_, so this counts them all.
    if (filled_ < ring_.count)
        ++filled_;
    fill_ = Step(fill_, 1);
}

int32_t TokenStream::Step(int32_t index, int32_t delta) const
{
    // No step is longer than the ring, so one wrap is enough.
    const int32_t size = ring_.count;
    const int32_t moved = index + delta;
    if (moved >= size)
        return moved - size;
    return moved < 0 ? moved + size : moved;
}
