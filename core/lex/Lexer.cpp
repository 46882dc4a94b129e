#include "core/lex/Lexer.h"

#include "core/containers/StackArray.h"
#include "core/lex/NumberParse.h"
#include "core/io/Stream.h"

namespace {

constexpr bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsIdentifierByte(int32_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
int32_t LowerLetter(int32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Letters, digits and '_' by byte value.
struct LexerNameBytes {
    bool is[256] = {};
};

constexpr LexerNameBytes BuildLexerNameBytes()
{
    LexerNameBytes bytes;
    for (int32_t c = 0; c < 256; ++c)
        bytes.is[c] = IsIdentifierByte(c);
    return bytes;
}

constexpr LexerNameBytes kLexerNameBytes = BuildLexerNameBytes();

// The punctuation grouped by first byte, so that matching only looks at the
// texts that can match.
struct PunctuationIndex {
    uint8_t start[128] = {};                          // of the byte's group in entries
    uint8_t count[128] = {};
    bool single[128] = {};                            // the byte alone is the only text
    uint8_t entries[std::size(kPunctuation)] = {};    // indices into kPunctuation
    uint8_t aloneKind[128] = {};                      // the kind of the byte alone
    char seconds[128][8] = {};                        // the second bytes of the group's longer texts
};

constexpr PunctuationIndex BuildPunctuationIndex()
{
    PunctuationIndex index;
    uint8_t n = 0;
    for (int32_t c = 0; c < 128; ++c) {
        index.start[c] = n;
        for (size_t i = 0; i < std::size(kPunctuation); ++i) {
            if (kPunctuation[i].text[0] == c) {
                index.entries[n++] = uint8_t(i);
                ++index.count[c];
            }
        }
        index.single[c] = index.count[c] == 1 && kPunctuation[index.entries[n - 1]].text[1] == '\0';
        int32_t seconds = 0;
        for (int32_t i = index.start[c]; i < n; ++i) {
            const char* text = kPunctuation[index.entries[i]].text;
            if (text[1] == '\0') {
                index.aloneKind[c] = uint8_t(kPunctuation[index.entries[i]].kind);
                continue;
            }
            bool known = false;
            for (int32_t j = 0; j < seconds; ++j)
                known |= index.seconds[c][j] == text[1];
            if (!known)
                index.seconds[c][seconds++] = text[1];
        }
    }
    return index;
}

constexpr PunctuationIndex kPunctuationIndex = BuildPunctuationIndex();

bool IsSecondPunctuationByte(int32_t first, uint8_t second)
{
    for (const char* s = kPunctuationIndex.seconds[first]; *s; ++s)
        if (uint8_t(*s) == second)
            return true;
    return false;
}

// A match is never empty: each group holds its first byte alone.
constexpr bool EveryFirstByteIsPunctuation()
{
    for (const Punctuation& p : kPunctuation) {
        bool alone = false;
        for (const Punctuation& q : kPunctuation)
            alone |= q.text[0] == p.text[0] && q.text[1] == '\0';
        if (!alone)
            return false;
    }
    return true;
}

static_assert(EveryFirstByteIsPunctuation());
// One row per mode, and the row of every other number last.
static_assert(std::size(kLexerModes) == Lexer::ModeCount + 1);

}  // namespace

Lexer::Lexer(int32_t mode)
    : mode_(mode),
      rules_(&kLexerModes[mode >= 0 && mode < int32_t(std::size(kLexerModes)) ? mode : std::size(kLexerModes) - 1]),
      table_(rules_->keywords),
      keywords_(table_)
{
}

void Lexer::Open(Stream& stream, const String& sourceName)
{
    stream_ = &stream;
    windowStart_ = cursor_ = windowEnd_ = nullptr;
    location_ = SourceLocation{1, 1, sourceName};
    lineStartCount_ = stream.GetReadCount();
    pushedBack_ = 0;
    peek_ = Token();
    message_ = nullptr;
}

bool Lexer::Rewind()
{
    if (!stream_)
        return false;
    // Bytes pushed back would be read again first after the stream's rewind,
    // which does not drop them (an archive entry's stream cannot seek). A
    // failed rewind gets them back, so that it changes nothing.
    StackArray<int32_t, 8> taken;
    for (int32_t i = 0; i < pushedBack_; ++i)
        taken.Add(stream_->ReadByte());
    if (!stream_->Rewind()) {
        for (int32_t i = taken.count - 1; i >= 0; --i)
            stream_->UngetByte(taken[i]);
        return false;
    }
    pushedBack_ = 0;
    location_.column = 1;
    location_.line = 1;
    lineStartCount_ = stream_->GetReadCount();
    peek_ = Token();
    return true;
}

int32_t Lexer::Scan(Token& out)
{
    if (peek_.kind != TokenNone) {
        out = peek_;
        return out.kind;
    }
    ScanToken(out);
    if (!noLookAhead_)
        peek_ = out;
    return out.kind;
}

int32_t Lexer::TakePeeked(Token& out)
{
    out = peek_;
    ClearPeek();
    return out.kind;
}

void Lexer::ClearPeek()
{
    peek_.kind = TokenNone;
    peek_.ClearText();
}

int32_t Lexer::ReadLine(Token& out, uint32_t flags)
{
    ResetToken(out);
    out.line = location_.line;
    out.column = Column();
    if (!stream_)
        return out.kind = TokenEnd;
    OpenWindow();
    const int32_t kind = ReadRestOfLine(out, flags);
    CloseWindow();
    return kind;
}

int32_t Lexer::ReadRestOfLine(Token& out, uint32_t flags)
{
    const bool hashEndsLine = rules_->hash == HashRule::LineComment && !(flags & LineKeepHash);
    for (;;) {
        const int32_t c = Read();
        if (c <= 0 || c == '\n' || c == '\r' || (c == '#' && hashEndsLine)) {
            Unget(c);
            break;
        }
        if (c == ' ' || c == '\t' || c == '\v') {
            if (!(flags & LineDropBlanks))
                out.AppendText(char(c));
            continue;
        }
        if (c < 32)
            return Error(out, kInvalidCharacter);
        out.AppendText(char(c));
    }
    return out.kind = TokenIdentifier;
}

void Lexer::SetLocation(const SourceLocation& location)
{
    if (!location.file.IsEmpty())
        location_.file = location.file;
    if (peek_.kind == TokenNone) {
        location_.line = location.line;
        return;
    }
    location_.line = location.line + (location_.line - peek_.line);
    peek_.line = location.line;
    peek_.file = location_.file;
}

int32_t Lexer::Column() const
{
    return stream_ ? ReadCount() - lineStartCount_ + 1 : 1;
}

int32_t Lexer::ScanToken(Token& out)
{
    ResetToken(out);
    if (!stream_)
        return out.kind = TokenEnd;
    OpenWindow();
    const int32_t kind = ScanNext(out);
    CloseWindow();
    return kind;
}

int32_t Lexer::ScanNext(Token& out)
{
    for (;;) {
        // Blanks in the window are passed over at once.
        while (cursor_ != windowEnd_ && (*cursor_ == ' ' || *cursor_ == '\t' || *cursor_ == '\v'))
            ++cursor_;
        out.line = location_.line;
        out.column = Column();
        const int32_t c = Read();
        switch (c) {
        case ' ':
        case '\t':
        case '\v':
            continue;
        case '\n':
        case '\r':
            TakeLineEnd(c);
            continue;
        case '"':
        case '\'':
            return ScanQuoted(out, c);
        case '/':
            if (rules_->comments) {
                const int32_t next = Read();
                if (next == '/') {
                    SkipLineComment(true);
                    continue;
                }
                if (next == '*') {
                    SkipBlockComment();
                    continue;
                }
                Unget(next);
            }
            return ScanPunctuation(out, c);
        case '#':
            if (rules_->hash == HashRule::LineComment) {
                SkipLineComment(false);
                continue;
            }
            if (rules_->hash == HashRule::Error)
                return Error(out, nullptr);
            return ScanPunctuation(out, c);
        case '.': {
            const int32_t next = Read();
            Unget(next);
            if (!IsDigit(next))
                return ScanPunctuation(out, c);
            Unget(c);
            return ScanNumber(out);
        }
        default:
            if (c <= 0) {
                Unget(c);
                return out.kind = TokenEnd;
            }
            if (IsDigit(c)) {
                Unget(c);
                return ScanNumber(out);
            }
            if (IsLetter(c) || c == '_')
                return ScanIdentifier(out, c);
            return ScanPunctuation(out, c);
        }
    }
}

int32_t Lexer::ScanIdentifier(Token& out, int32_t first)
{
    if (first == 'u') {
        const int32_t next = Read();
        if (next == '\'')
            return ScanUnicodeChar(out);
        Unget(next);
    }
    if (cursor_ != windowStart_ && cursor_[-1] == first) {
        // The whole run in the window at once; at the window's end reading goes on below.
        const uint8_t* end = cursor_;
        while (end != windowEnd_ && kLexerNameBytes.is[*end])
            ++end;
        out.SetText(reinterpret_cast<const char*>(cursor_ - 1), int32_t(end - cursor_) + 1);
        cursor_ = end;
        if (end != windowEnd_)
            return out.kind = KeywordOrIdentifier(out);
    } else {
        out.AppendText(char(first));
    }
    for (;;) {
        const int32_t c = Read();
        if (!IsIdentifierByte(c)) {
            Unget(c);
            break;
        }
        out.AppendText(char(c));
    }
    return out.kind = KeywordOrIdentifier(out);
}

int32_t Lexer::KeywordOrIdentifier(const Token& name) const
{
    const int32_t id = keywords_.Find(name.Text(), name.length);
    return id >= 0 ? id : TokenIdentifier;
}

// The lexer's byte reads for the number parser, so that the bytes it gives
// back are counted too.
class Lexer::LexerStream final : public Stream {
public:
    explicit LexerStream(Lexer& lexer) : lexer_(lexer) {}
    int32_t ReadByte() override { return lexer_.Read(); }
    void UngetByte(int32_t byte) override { lexer_.Unget(byte); }

private:
    Lexer& lexer_;
};

int32_t Lexer::ScanNumber(Token& out)
{
    bool isFloat = false;
    const char* error = nullptr;
    LexerStream counted(*this);
    out.value = ReadNumberLiteral(counted, isFloat, &error);
    if (error)
        return Error(out, error);
    out.kind = isFloat ? TokenFloat : TokenInteger;
    if (rules_->numberSuffixes)
        out.numberType = isFloat ? ReadFloatSuffix() : ReadIntegerSuffix();
    return out.kind;
}

// u, l, ul or lu in either case; a repeated letter is left for the next token.
int32_t Lexer::ReadIntegerSuffix()
{
    const int32_t c = Read();
    const int32_t first = LowerLetter(c);
    if (first != 'u' && first != 'l') {
        Unget(c);
        return NumberPlain;
    }
    const int32_t d = Read();
    const int32_t second = LowerLetter(d);
    if (second != first && (second == 'u' || second == 'l'))
        return NumberUnsignedLong;
    Unget(d);
    return first == 'u' ? NumberUnsigned : NumberLong;
}

// f, d or lf in either case; anything else leaves the mode's default.
int32_t Lexer::ReadFloatSuffix()
{
    const int32_t c = Read();
    switch (LowerLetter(c)) {
    case 'f':
        return NumberFloat;
    case 'd':
        return NumberDouble;
    case 'l': {
        const int32_t d = Read();
        if (LowerLetter(d) == 'f')
            return NumberDouble;
        Unget(d);
        break;
    }
    default:
        break;
    }
    Unget(c);
    return rules_->floatType;
}

// Reads on while some punctuation text continues the bytes read so far, then
// gives back what lies beyond the longest full match: "<-y" is '<' then '-'.
int32_t Lexer::ScanPunctuation(Token& out, int32_t first)
{
    if (first >= 128 || kPunctuationIndex.count[first] == 0)
        return Error(out, kInvalidCharacter);
    if (kPunctuationIndex.single[first])
        return out.kind = kPunctuation[kPunctuationIndex.entries[kPunctuationIndex.start[first]]].kind;
    // A byte in the window that continues no text of the group: the first byte alone.
    if (cursor_ != windowEnd_ && cursor_ != windowStart_ && cursor_[-1] == first && *cursor_ != 0 &&
        !IsSecondPunctuationByte(first, *cursor_))
        return out.kind = kPunctuationIndex.aloneKind[first];
    const uint8_t* group = kPunctuationIndex.entries + kPunctuationIndex.start[first];
    const int32_t groupSize = kPunctuationIndex.count[first];
    char text[kLongestPunctuation];
    text[0] = char(first);
    int32_t read = 1;
    int32_t matchLength = 0;
    int32_t matchKind = TokenError;
    for (;;) {
        bool longerExists = false;
        for (int32_t i = 0; i < groupSize; ++i) {
            const char* candidate = kPunctuation[group[i]].text;
            int32_t same = 1;  // the first byte picked the group
            while (same < read && candidate[same] == text[same])
                ++same;
            if (same < read)
                continue;
            if (candidate[read] == '\0') {
                matchLength = read;
                matchKind = kPunctuation[group[i]].kind;
            } else {
                longerExists = true;
            }
        }
        if (!longerExists || read == kLongestPunctuation)
            break;
        const int32_t c = Read();
        if (c <= 0) {
            Unget(c);
            break;
        }
        text[read++] = char(c);
    }
    for (int32_t i = read - 1; i >= matchLength; --i)
        Unget(uint8_t(text[i]));
    return out.kind = matchKind;
}

void Lexer::SkipLineComment(bool backslashContinues)
{
    for (;;) {
        const int32_t c = Read();
        if (c <= 0 || c == '\n' || c == '\r') {
            Unget(c);
            return;
        }
        if (c == '\\' && backslashContinues) {
            const int32_t next = Read();
            if (next == '\n' || next == '\r')
                TakeLineEnd(next);
            else
                Unget(next);
        }
    }
}

// No nesting; the input end closes the comment silently.
void Lexer::SkipBlockComment()
{
    for (;;) {
        const int32_t c = Read();
        if (c <= 0) {
            Unget(c);
            return;
        }
        if (c == '*') {
            const int32_t next = Read();
            if (next == '/')
                return;
            Unget(next);
        } else if (c == '\n' || c == '\r') {
            TakeLineEnd(c);
        }
    }
}

void Lexer::TakeLineEnd(int32_t c)
{
    if (c == '\r') {
        const int32_t next = Read();
        if (next != '\n')
            Unget(next);
    }
    // Wraps instead of overflowing: a line directive may set any 32-bit number.
    location_.line = int32_t(uint32_t(location_.line) + 1u);
    lineStartCount_ = ReadCount();
}

void Lexer::ResetToken(Token& out) const
{
    out.kind = TokenNone;
    out.ClearText();
    out.message = nullptr;
    out.value = 0;
    out.numberType = NumberPlain;
    out.file = location_.file;
}

int32_t Lexer::Error(Token& out, const char* message)
{
    out.kind = TokenError;
    out.message = message;
    message_ = message;
    return TokenError;
}

int32_t Lexer::ReadCount() const
{
    return stream_->GetReadCount() + int32_t(cursor_ - windowStart_);
}

void Lexer::OpenWindow()
{
    const uint8_t* bytes = nullptr;
    const int32_t n = stream_->PeekBytes(bytes);
    windowStart_ = cursor_ = bytes;
    windowEnd_ = n > 0 ? bytes + n : bytes;
}

void Lexer::CloseWindow()
{
    if (cursor_ != windowStart_)
        stream_->SkipPeekedBytes(int32_t(cursor_ - windowStart_));
    windowStart_ = cursor_ = windowEnd_ = nullptr;
}

int32_t Lexer::ReadFromStream()
{
    CloseWindow();
    // A pushed-back byte, when there is one, is what the stream gives first.
    if (pushedBack_ > 0)
        --pushedBack_;
    return stream_->ReadByte();
}

void Lexer::Unget(int32_t c)
{
    if (c < 0)
        return;
    // Inside the window a byte given back is a step back over it.
    if (cursor_ != windowStart_ && cursor_[-1] == c) {
        --cursor_;
        return;
    }
    CloseWindow();
    // The stream takes back only so many bytes; its read count shows whether it did.
    const int32_t before = stream_->GetReadCount();
    stream_->UngetByte(c);
    if (stream_->GetReadCount() != before)
        ++pushedBack_;
}
