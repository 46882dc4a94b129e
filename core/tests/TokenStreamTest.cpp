/*
 * Tests TokenStream, which serves a Lexer's tokens one by one and keeps recent ones in a ring, so
 * that a reader can look ahead and step back without scanning again. Source supplies a lexer over
 * generated or literal text, and the numbered names make a token's text tell its position. The
 * cases cover the limits of Rewind, appended tokens, renumbered locations, Reset and held
 * histories that let the ring grow. The last test takes random steps and compares each one with a
 * simple model of position and tokens read.
 */
#include "core/lex/TokenStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/zip/ZipArchive.h"
#include "core/tests/ZipTestSupport.h"

namespace {

// A lexer over its own copy of the text.
struct Source {
    std::string text;
    MemoryStream stream;
    Lexer lexer{0};

    explicit Source(std::string_view source) : text(source)
    {
        stream.SetExternal(text.data(), int32_t(text.size()));
        lexer.Open(stream, "source.script");
    }
};

// "t0 t1 t2 ...", one name per token.
std::string Names(int count)
{
    // Names(3) gives "t0 t1 t2 ", so up to t9 a token and its space take three columns, which the
    // column check on rereading relies on.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "t" + std::to_string(i) + " ";
    return text;
}

std::string Name(int i) { return "t" + std::to_string(i); }

// One slot of the ring is not available for going back: after 200 tokens a ring of 128 allows 127
// steps, to t73. The refused Rewind(128) must leave the index at 200, and after the full rewind
// the 127 tokens count as ahead instead of rewindable.
TEST(TokenStream, RewindReachesBackRingSizeMinusOne)
{
    Source source(Names(250));
    TokenStream tokens(source.lexer, 128);
    for (int i = 0; i < 200; ++i)
        ASSERT_STREQ(tokens.Next().Text(), Name(i).c_str());
    EXPECT_EQ(tokens.TokenIndex(), 200);
    EXPECT_EQ(tokens.AheadCount(), 0);
    EXPECT_EQ(tokens.RewindableCount(), 127);
    EXPECT_FALSE(tokens.Rewind(128));
    EXPECT_EQ(tokens.TokenIndex(), 200);
    EXPECT_TRUE(tokens.Rewind(127));
    EXPECT_EQ(tokens.TokenIndex(), 73);
    EXPECT_STREQ(tokens.Peek().Text(), "t73");
    EXPECT_EQ(tokens.AheadCount(), 127);
    EXPECT_EQ(tokens.RewindableCount(), 0);
    EXPECT_FALSE(tokens.Rewind(1));
}

// Tokens ahead take room from the history: 130 consumed and one peeked leave 128 - 1 - 1 = 126.
// With 5 consumed the start of the source is the limit, so the count is 5 despite the peek.
TEST(TokenStream, RewindLimitCountsTheTokensAhead)
{
    const struct {
        int consumed;
        bool peek;
        int rewindable;
    } cases[] = {
        {0, false, 0}, {0, true, 0}, {1, false, 1}, {5, true, 5}, {127, false, 127}, {130, false, 127}, {130, true, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.consumed);
        Source source(Names(300));
        TokenStream tokens(source.lexer, 128);
        for (int i = 0; i < c.consumed; ++i)
            tokens.Next();
        if (c.peek)
            tokens.Peek();
        EXPECT_EQ(tokens.RewindableCount(), c.rewindable);
        EXPECT_FALSE(tokens.Rewind(c.rewindable + 1));
        EXPECT_TRUE(tokens.Rewind(c.rewindable));
        EXPECT_STREQ(tokens.Peek().Text(), Name(c.consumed - c.rewindable).c_str());
    }
}

TEST(TokenStream, RereadingAfterRewindDoesNotScanAgain)
{
    Source source(Names(20));
    TokenStream tokens(source.lexer, 8);
    for (int i = 0; i < 6; ++i)
        tokens.Next();
    // The stream's read count stands witness: it must not change while the five tokens come from
    // the ring, and must grow when t6 is scanned.
    const int32_t readCount = source.stream.GetReadCount();
    ASSERT_TRUE(tokens.Rewind(5));
    for (int i = 1; i < 6; ++i) {
        const Token& token = tokens.Next();
        EXPECT_STREQ(token.Text(), Name(i).c_str());
        EXPECT_EQ(token.column, 1 + 3 * i);
    }
    EXPECT_EQ(source.stream.GetReadCount(), readCount);
    EXPECT_FALSE(tokens.Advance());
    EXPECT_STREQ(tokens.Next().Text(), "t6");
    EXPECT_GT(source.stream.GetReadCount(), readCount);
}

TEST(TokenStream, AppendedTokensFollowTheSourceAtItsEnd)
{
    Source source("a b\n c  ");
    TokenStream tokens(source.lexer, 16);
    Token first(TokenIdentifier);
    first.SetText("x", 1);
    first.line = 50;
    tokens.Append(first);
    Token second(TokenSemicolon);
    tokens.Append(second);
    Token dropped(TokenComma);
    tokens.Append(dropped);
    tokens.RemoveLastAppended();

    const char* texts[] = {"a", "b", "c"};
    for (const char* text : texts)
        EXPECT_STREQ(tokens.Next().Text(), text);
    const Token& fourth = tokens.Next();
    EXPECT_EQ(fourth.kind, TokenIdentifier);
    EXPECT_STREQ(fourth.Text(), "x");
    EXPECT_EQ(fourth.line, 2);
    EXPECT_EQ(fourth.column, 5);
    EXPECT_STREQ(fourth.file.CStr(), "source.script");
    const Token& fifth = tokens.Next();
    EXPECT_EQ(fifth.kind, TokenSemicolon);
    EXPECT_EQ(fifth.line, 2);
    EXPECT_EQ(tokens.Next().kind, TokenEnd);
    EXPECT_EQ(tokens.Next().kind, TokenEnd);
    EXPECT_EQ(tokens.TokenIndex(), 7);
}

TEST(TokenStream, RemovingAServedTokenLetsTheNextAppendedOneBeServed)
{
    Source source("a");
    TokenStream tokens(source.lexer, 4);
    tokens.Append(Token(TokenComma));
    tokens.Next();
    EXPECT_EQ(tokens.Next().kind, TokenComma);
    // Takes back a comma that was already served; the colon appended in its place must still be
    // served before the end.
    tokens.RemoveLastAppended();
    tokens.Append(Token(TokenColon));
    EXPECT_EQ(tokens.Next().kind, TokenColon);
    EXPECT_EQ(tokens.Next().kind, TokenEnd);
}

// The result is true for both kinds, so it does not tell whether a token was skipped; the index
// does, staying at 0 for the comma and going to 1 for the parenthesis.
TEST(TokenStream, SkipIf)
{
    Source source("( x");
    TokenStream tokens(source.lexer, 4);
    EXPECT_TRUE(tokens.SkipIf(TokenComma));
    EXPECT_EQ(tokens.TokenIndex(), 0);
    EXPECT_EQ(tokens.Peek().kind, TokenLeftParen);
    EXPECT_TRUE(tokens.SkipIf(TokenLeftParen));
    EXPECT_EQ(tokens.TokenIndex(), 1);
    EXPECT_STREQ(tokens.Peek().Text(), "x");
}

TEST(TokenStream, GetLocationPeeks)
{
    Source source("a\n  bb");
    TokenStream tokens(source.lexer, 4);
    tokens.Next();
    const SourceLocation location = tokens.GetLocation();
    EXPECT_EQ(location.line, 2);
    EXPECT_EQ(location.column, 3);
    EXPECT_STREQ(location.file.CStr(), "source.script");
    EXPECT_EQ(tokens.AheadCount(), 1);
    EXPECT_EQ(tokens.TokenIndex(), 1);
}

TEST(TokenStream, SetLocationRenumbersTheTokensAheadAndTheLexer)
{
    Source source("a\nb\n\nc \"\"\"x\ny\"\"\"\nd\ne");
    TokenStream tokens(source.lexer, 8);
    tokens.Next();                 // a, line 1
    tokens.Next();                 // b, line 2
    tokens.Next();                 // c, line 4
    tokens.Next();                 // the raw string, lines 4 to 5
    tokens.Next();                 // d, line 6
    ASSERT_TRUE(tokens.Rewind(4)); // b, c, the string and d are ahead
    // Reading b began on line 1, which becomes line 20; the lines below keep
    // their distances, the raw string's height included.
    tokens.SetLocation({1, 20, "other.script"});
    const int32_t lines[] = {21, 23, 23, 25, 26};  // b, c, the string, d, then e from the lexer
    for (int32_t line : lines) {
        const Token& token = tokens.Next();
        EXPECT_EQ(token.line, line) << token.Text();
        EXPECT_STREQ(token.file.CStr(), "other.script");
    }

    Source plain("a\nb");
    TokenStream nothingAhead(plain.lexer, 4);
    nothingAhead.Next();
    nothingAhead.SetLocation({1, 7, ""});
    const Token& b = nothingAhead.Next();
    EXPECT_EQ(b.line, 8);
    EXPECT_STREQ(b.file.CStr(), "source.script");
}

TEST(TokenStream, ResetStartsTheSourceOver)
{
    Source source("a b c");
    TokenStream tokens(source.lexer, 4);
    tokens.Append(Token(TokenComma));
    tokens.Next();
    tokens.Next();
    ASSERT_TRUE(tokens.Reset());
    EXPECT_EQ(tokens.TokenIndex(), 0);
    EXPECT_EQ(tokens.RewindableCount(), 0);
    EXPECT_STREQ(tokens.Next().Text(), "a");
    EXPECT_STREQ(tokens.Next().Text(), "b");
    EXPECT_STREQ(tokens.Next().Text(), "c");
    EXPECT_EQ(tokens.Next().kind, TokenEnd);  // the appended token went with the reset
}

TEST(TokenStream, ErrorTokensAreServedLikeOthers)
{
    Source source("a $ b");
    TokenStream tokens(source.lexer, 4);
    tokens.Next();
    const Token& error = tokens.Next();
    EXPECT_EQ(error.kind, TokenError);
    EXPECT_STREQ(error.message, "invalid character");
    EXPECT_STREQ(tokens.Next().Text(), "b");
}

// A size of 0 is raised to 2, the least that leaves one step back under the size minus one rule.
TEST(TokenStream, TinyRingsStillStepBackOne)
{
    Source source("a b c");
    TokenStream tokens(source.lexer, 0);
    EXPECT_EQ(tokens.RingSize(), 2);
    tokens.Next();
    tokens.Next();
    EXPECT_TRUE(tokens.Rewind(1));
    EXPECT_STREQ(tokens.Next().Text(), "b");
    EXPECT_STREQ(tokens.Next().Text(), "c");
}

// Kind, line and text are joined so that one comparison covers all three. The end token is
// included and stops the loop, so the result may hold fewer than count entries. Copies are needed
// because the ring reuses its entries.
std::vector<std::string> Texts(TokenStream& tokens, int count)
{
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        const Token& token = tokens.Next();
        texts.push_back(std::to_string(token.kind) + ":" + std::to_string(token.line) + ":" + token.Text());
        if (token.kind == TokenEnd)
            break;
    }
    return texts;
}

// An entry with traditional encryption, read through the lexer: starting
// over restarts the decryption keys with the data, so the same plain text
// comes again, from the start and from the middle of the entry.
TEST(TokenStream, ResetOnAnEncryptedArchiveEntryRepeatsItsPlainText)
{
    REQUIRE_ZIP_FIXTURES();
    const std::string bytes = ZipTest::ReadFile(*fixtures / "encrypted.zip");
    MemoryStream source = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(source));
    ZipKeys secret;
    for (char c : std::string("secret"))
        secret.Update(uint8_t(c));
    for (const char* name : {"secret.txt", "deflated-secret.txt"}) {
        SCOPED_TRACE(name);
        Ref<Stream> entry = archive.OpenEntryCloned(String(name), &secret);
        ASSERT_TRUE(entry);
        // The plain text tokenized from memory, for reference.
        bool ok = false;
        const std::string plain = ZipTest::ReadRest(*entry, ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(entry->Rewind());
        Source reference(plain);
        TokenStream expected(reference.lexer, 128);
        const std::vector<std::string> first = Texts(expected, 3000);
        // The slices below take the first 40 entries, so a short list would make their iterators
        // invalid.
        ASSERT_GT(first.size(), 50u);

        Lexer lexer(0);
        lexer.Open(*entry, String("source.script"));
        TokenStream tokens(lexer, 128);
        EXPECT_EQ(Texts(tokens, 3000), first);
        ASSERT_TRUE(tokens.Reset());
        EXPECT_EQ(Texts(tokens, 40), std::vector<std::string>(first.begin(), first.begin() + 40));
        // From token 40 back to 10, well inside the 127 steps of this ring; the next 30 must equal
        // entries 10 to 39.
        ASSERT_TRUE(tokens.Rewind(30));
        EXPECT_EQ(Texts(tokens, 30), std::vector<std::string>(first.begin() + 10, first.begin() + 40));
        ASSERT_TRUE(tokens.Reset());
        EXPECT_EQ(Texts(tokens, 3000), first);
    }
}

TEST(TokenStream, AllocatedFromItsPool)
{
    Source source("a b");
    TokenStream* tokens = TokenStream::Allocate(source.lexer, 128);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->RingSize(), 128);
    EXPECT_STREQ(tokens->Next().Text(), "a");
    EXPECT_STREQ(tokens->Next().Text(), "b");
    TokenStream::Free(tokens);
    TokenStream::Free(nullptr);
}

}  // namespace

// Without a hold a ring of 8 could go back 7 tokens; held at 20, it must grow to reach back 500,
// from 520 to 20.
TEST(TokenStream, HeldHistoryGrowsTheRingSoEveryRewindSucceeds)
{
    Source source(Names(1000));
    TokenStream tokens(source.lexer, 8);
    for (int i = 0; i < 20; ++i)
        tokens.Next();
    tokens.HoldHistory();
    const Token& first = tokens.Peek();
    tokens.HoldHistory();                             // nested: the outer start counts
    for (int i = 20; i < 520; ++i)
        ASSERT_STREQ(tokens.Next().Text(), ("t" + std::to_string(i)).c_str());
    // Ends the inner hold only; the outer one, begun at token 20, must still keep everything since
    // then.
    tokens.ReleaseHistory();
    EXPECT_GE(tokens.RewindableCount(), 500);
    EXPECT_STREQ(first.Text(), "t20");                // entries never move
    ASSERT_TRUE(tokens.Rewind(500));
    for (int i = 20; i < 600; ++i)
        ASSERT_STREQ(tokens.Next().Text(), ("t" + std::to_string(i)).c_str());
    tokens.ReleaseHistory();
    EXPECT_EQ(tokens.HoldDepth(), 0);
}

TEST(TokenStream, WithoutHoldTheRingKeepsItsSize)
{
    Source source(Names(300));
    TokenStream tokens(source.lexer, 16);
    for (int i = 0; i < 200; ++i)
        tokens.Next();
    EXPECT_EQ(tokens.RingSize(), 16);
    EXPECT_FALSE(tokens.Rewind(16));
    EXPECT_TRUE(tokens.Rewind(15));
}

// Random steps over rings of every small size, with held histories, against
// the plain list of the source's tokens: every token served is the one at
// the model's position, every rewind within the held history or within what
// RewindableCount reports succeeds, and none ever passes the start.
TEST(TokenStream, RandomStepsServeTheSourceInOrder)
{
    // A fixed seed makes a failing run repeat itself, and the letters in steps show the way to the
    // failure.
    std::mt19937 random(77);
    for (int run = 0; run < 400; ++run) {
        const int count = int(random() % 60);
        Source source(Names(count));
        const int ringSize = int(random() % 7);
        TokenStream tokens(source.lexer, ringSize);
        auto nameAt = [&](int i) { return i < count ? "t" + std::to_string(i) : std::string(); };
        int position = 0;                            // tokens consumed
        int read = 0;                                // tokens read from the lexer
        std::vector<int> holds;                      // position at each hold
        std::string steps;
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE("ring " + std::to_string(ringSize) + " steps " + steps);
            switch (random() % 7) {
            case 0:
            case 1:
                steps += 'N';
                ASSERT_EQ(tokens.Next().Text(), nameAt(position));
                // The read count is a high mark: after a rewind, tokens come from the ring, and
                // position has to pass the mark before it grows again.
                read = std::max(read, ++position);
                break;
            case 2:
                steps += 'P';
                ASSERT_EQ(tokens.Peek().Text(), nameAt(position));
                read = std::max(read, position + 1);
                break;
            case 3: {
                const int n = int(random() % 8);
                // The outermost hold decides how far back is promised: at position 12 with holds
                // at 5 and 9, up to 7 steps must succeed.
                const bool held = !holds.empty() && n <= position - holds.front();
                const bool allowed = n <= tokens.RewindableCount() || held;
                const bool rewound = tokens.Rewind(n);
                steps += "R" + std::to_string(n) + (rewound ? "+" : "-");
                // Checked one way only: an allowed rewind must succeed, while one beyond the
                // promise may go either way.
                ASSERT_TRUE(rewound || !allowed);
                ASSERT_LE(rewound ? n : 0, position);
                position -= rewound ? n : 0;
                break;
            }
            case 4:
                steps += 'A';
                ASSERT_EQ(tokens.Advance(), position < read);
                position += position < read ? 1 : 0;
                break;
            case 5:
                steps += 'H';
                tokens.HoldHistory();
                holds.push_back(position);
                break;
            default:
                // Releasing only when a hold is open keeps ReleaseHistory from being called more
                // often than HoldHistory; the newest position goes first, as with nested holds.
                if (!holds.empty()) {
                    steps += 'U';
                    tokens.ReleaseHistory();
                    holds.pop_back();
                }
                break;
            }
            ASSERT_EQ(tokens.TokenIndex(), position);
        }
    }
}
