/*
 * Feeds short texts to the lexer through memory streams and compares the tokens that come out with
 * expected values. LexAll does the reading for the table-driven tests: it opens a lexer in a given
 * mode, copies tokens out until the end token, and Kinds reduces them to their kinds. Tests of
 * look-ahead, rewinding, line reading and locations drive a Lexer by hand, since there the order
 * of calls matters. Streams derived from MemoryStream change how bytes are offered or whether a
 * rewind works, so the lexer's ways of reading can be held against one another.
 */
#include "core/lex/Lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/text/StrLen.h"

using namespace std::literals;

namespace {

// A token's fields copied out. LexAll hands the same Token to each Next call, so text and message
// are copied into strings that stay valid after the following call.
struct Lexed {
    int32_t kind;
    std::string text;
    uint64_t value;
    int32_t numberType;
    int32_t line;
    int32_t column;
    std::string message;
};

// Every token up to the end of the input (bounded, so a lexer that never
// ends fails the test instead of hanging it).
std::vector<Lexed> LexAll(int32_t mode, std::string_view text)
{
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(mode);
    lexer.Open(stream, "test.script");
    std::vector<Lexed> tokens;
    Token token;
    // At most size + 2 calls are made: one token for each byte, the end token, and one to spare.
    // The end token itself is not stored, so expected lists leave it out.
    for (size_t i = 0; i <= text.size() + 1 && lexer.Next(token) != TokenEnd; ++i) {
        EXPECT_STREQ(token.file.CStr(), "test.script");
        // The text is taken by length, not up to a terminator, so a zero byte decoded from an
        // escape stays in it. A null message is stored as an empty string, because a std::string
        // cannot be built from a null pointer.
        tokens.push_back({token.kind, std::string(token.Text(), size_t(token.length)), token.value, token.numberType,
                          token.line, token.column, token.message ? token.message : ""});
    }
    return tokens;
}

std::vector<int32_t> Kinds(int32_t mode, std::string_view text)
{
    std::vector<int32_t> kinds;
    for (const Lexed& token : LexAll(mode, text))
        kinds.push_back(token.kind);
    return kinds;
}

// A float token carries the bit pattern of its double in the integer field. Copying the bytes
// recovers the number; a cast would convert the integer's value instead.
double AsDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The kinds are written as plain numbers, so the table also pins the numbering of the token
// enumeration. 4 is an identifier and -2 an error.
struct KindCase {
    int32_t mode;
    std::string_view text;
    std::vector<int32_t> kinds;
};

TEST(Lexer, TokenKinds)
{
    // The longest operator wins: four dots after a name give 10 for the first three and 7 for the
    // last. Where no longer operator exists the text splits, so "x<-y" gives 57 and then 24.
    // Keywords depend on the mode: "if" is 74 in mode 5 but a plain identifier in mode 2. Outside
    // quotes each byte above 0x7F is an error of its own, and a zero byte ends the input, so
    // "a\0b" yields one token; its sv suffix keeps the bytes after the zero in the view.
    const KindCase cases[] = {
        {0, "a>>>=b", {4, 40, 4}},
        {0, "x<-y", {4, 57, 24, 4}},
        {0, "a<->b", {4, 62, 4}},
        {0, "a<=>b<=c<<=d<<e", {4, 61, 4, 58, 4, 36, 4, 35, 4}},
        {0, "a->*b->c--d-=e", {4, 28, 4, 27, 4, 26, 4, 25, 4}},
        {0, "a.b..c...d.*e....", {4, 7, 4, 8, 4, 10, 4, 9, 4, 10, 7}},
        {0, "a===b!==c!=d==e=f!g", {4, 55, 4, 56, 4, 54, 4, 53, 4, 52, 4, 49, 4}},
        {0, "a>>b>>=c>=d>e", {4, 37, 4, 38, 4, 60, 4, 59, 4}},
        {0, "{}[](),;:::?~", {14, 15, 16, 17, 18, 19, 20, 13, 12, 11, 51, 50}},
        {0, "&&&=&|||=|^^=", {43, 42, 41, 46, 45, 44, 47, 48}},
        {0, "++ += + ** *= % %= / /=", {23, 22, 21, 29, 29, 30, 33, 34, 31, 32}},
        {0, "a // comment\nb /* x\n y */ c", {4, 4, 4}},
        {0, "a // continued \\\n still comment\nb", {4, 4}},
        {0, "a /* never closed", {4}},
        {0, "a /* 2*3 ** x */ b", {4, 4}},          // stars that do not close it
        {0, "a /***/ b /* c **/ d", {4, 4, 4}},
        {0, "a // x \\ y\nb", {4, 4}},              // a backslash away from the line end
        {0, "a // x \\\\\nb\nc", {4, 4}},           // the second of two backslashes continues
        {0, "a */", {4, 29, 31}},
        {0, "#x", {63, 4}},
        {1, "#x", {-2, 4}},
        {3, "#x", {-2, 4}},
        {4, "f 1//2", {176, 2, 31, 31, 2}},
        {4, "# a comment\nv 1 2 # another\nvn", {172, 2, 2, 173}},
        {4, "a/*b*/", {4, 31, 29, 4, 29, 31}},
        {0, "nullptr null True true false", {106, 106, 4, 102, 103}},
        {0, "uint u int8 __set_entry statebreak _x", {95, 4, 4, 130, 144, 4}},
        {1, "while endclass", {83, 143}},
        {2, "if while", {4, 4}},
        {3, "true yes no false True icon", {157, 157, 158, 158, 4, 170}},
        {4, "v vn vt vp f o g s off mtllib usemtl vx", {172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 4}},
        {5, "if else", {74, 4}},
        {99, "if # x", {4, -2, 4}},
        {0, "a $ @ ` \\ b", {4, -2, -2, -2, -2, 4}},
        {0, "\x0c\x80\xC3\xA9", {-2, -2, -2, -2}},
        {0, "a\0b"sv, {4}},
        {0, "", {}},
        {0, "  \t\v\r\n", {}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(Kinds(c.mode, c.text), c.kinds) << "mode " << c.mode;
    }
}

TEST(Lexer, EveryPunctuationAloneAndFollowedByAName)
{
    // Walks the lexer's own table, so a new operator is covered without a new case. The added "x"
    // shows that a byte read to look for a longer operator is not lost: it must come back as an
    // identifier.
    for (const Punctuation& p : kPunctuation) {
        const std::string text = p.text;
        EXPECT_EQ(Kinds(0, text), std::vector<int32_t>{p.kind}) << text;
        EXPECT_EQ(Kinds(0, text + "x"), (std::vector<int32_t>{p.kind, 4})) << text;
    }
}

TEST(Lexer, ErrorsCarryTheirMessageAndScanningGoesOn)
{
    const std::vector<Lexed> tokens = LexAll(0, "a $ \"x\ny");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].kind, TokenError);
    EXPECT_EQ(tokens[1].message, "invalid character");
    EXPECT_EQ(tokens[2].kind, TokenError);
    EXPECT_EQ(tokens[2].message, "newline in string constant");
    EXPECT_EQ(tokens[3].text, "y");
    EXPECT_EQ(tokens[3].line, 2);

    // In mode 1 a lone '#' is an error without words. LexAll has already turned a null message
    // into an empty one, so this check does not tell the two apart.
    const std::vector<Lexed> hash = LexAll(1, "#");
    ASSERT_EQ(hash.size(), 1u);
    EXPECT_EQ(hash[0].kind, TokenError);
    EXPECT_EQ(hash[0].message, "");

    // The number is above 18446744073709551615, the largest value 64 bits hold, so it cannot be
    // stored and the token becomes an error.
    const std::string_view text = "98765432109876543210 x";
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    EXPECT_EQ(lexer.Next(token), TokenError);
    EXPECT_STREQ(token.message, "integer overflow");
    EXPECT_STREQ(lexer.Message(), "integer overflow");
    EXPECT_EQ(lexer.Next(token), TokenIdentifier);
    // The lexer keeps its last message after a good token. To learn whether the current token
    // failed, look at its kind, not at Message().
    EXPECT_STREQ(lexer.Message(), "integer overflow");
}

// One number at the start of a text. Of integer and real, only the one that matches kind is
// compared. In numberType the suffix u gives 1, l gives 2 and both together 3, in either order;
// real numbers have 4 or 8, and modes 2 and 3 leave it 0.
struct NumberCase {
    int32_t mode;
    std::string_view text;
    int32_t kind;
    uint64_t integer;  // kind 2
    double real;       // kind 3
    int32_t numberType;
    std::vector<int32_t> after;  // kinds of the tokens that follow
};

TEST(Lexer, Numbers)
{
    // A suffix is taken only as far as it is valid, and the rest starts a new token: "10uu" is 10
    // with type 1, then the identifier "u". Likewise "0x" without digits is 0 followed by "x". A
    // leading zero means octal, so "017" is 1*8 + 7 = 15. A minus sign is a token of its own, and
    // "1..2" reads as "1." followed by ".2". Without a suffix a real number has type 4 in mode 0
    // but 8 in mode 1.
    const NumberCase cases[] = {
        {0, "1.5", 3, 0, 1.5, 4, {}},
        {1, "1.5", 3, 0, 1.5, 8, {}},
        {0, "1.5lf", 3, 0, 1.5, 8, {}},
        {1, "1.5lf", 3, 0, 1.5, 8, {}},
        {1, "1.5f", 3, 0, 1.5, 4, {}},
        {0, "1.5D", 3, 0, 1.5, 8, {}},
        {0, "2.LF", 3, 0, 2.0, 8, {}},
        {1, "1.5lx", 3, 0, 1.5, 8, {4}},
        {0, "1.5u", 3, 0, 1.5, 4, {4}},
        {0, "10ul", 2, 10, 0, 3, {}},
        {0, "10LU", 2, 10, 0, 3, {}},
        {0, "10uL", 2, 10, 0, 3, {}},
        {0, "10u", 2, 10, 0, 1, {}},
        {1, "10l", 2, 10, 0, 2, {}},
        {0, "10uu", 2, 10, 0, 1, {4}},
        {0, "10ll", 2, 10, 0, 2, {4}},
        {0, "10f", 2, 10, 0, 0, {4}},
        {0, "0x1Fu", 2, 31, 0, 1, {}},
        {0, "0b101", 2, 5, 0, 0, {}},
        {0, "017", 2, 15, 0, 0, {}},
        {0, "1'000'000", 2, 1000000, 0, 0, {}},
        {0, ".5", 3, 0, 0.5, 4, {}},
        {0, "2e3", 3, 0, 2000.0, 4, {}},
        {0, "0x", 2, 0, 0, 0, {4}},
        {2, "1.5", 3, 0, 1.5, 0, {}},
        {3, "10u", 2, 10, 0, 0, {4}},
        {3, "1.5f", 3, 0, 1.5, 0, {4}},
        {4, "-1.25", 24, 0, 0, 0, {3}},
        {0, "1..2", 3, 0, 1.0, 4, {3}},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::vector<Lexed> tokens = LexAll(c.mode, c.text);
        // The count must match before the tokens are indexed below; a mismatch ends the test here
        // instead of reading past the vector.
        ASSERT_EQ(tokens.size(), c.after.size() + 1);
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_EQ(tokens[0].numberType, c.numberType);
        EXPECT_EQ(tokens[0].text, "");
        if (c.kind == TokenInteger) {
            EXPECT_EQ(tokens[0].value, c.integer);
        } else if (c.kind == TokenFloat) {
            // Exact comparison is sound because the expected values, such as 1.5 and 2000, have
            // exact binary forms.
            EXPECT_EQ(AsDouble(tokens[0].value), c.real);
        }
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(tokens[i + 1].kind, c.after[i]);
    }
}

// Only the first token of the text is described. The value is compared for kind 1 alone, where it
// is the code point.
struct LiteralCase {
    int32_t mode;
    std::string_view text;
    int32_t kind;
    std::string_view decoded;
    uint64_t value;  // kind 1
    std::string_view message;
};

TEST(Lexer, QuotedLiterals)
{
    const LiteralCase cases[] = {
        {0, "\"abc\"", 5, "abc", 0, ""},
        {0, "'abc'", 6, "abc", 0, ""},
        {0, "\"it's\"", 5, "it's", 0, ""},
        {0, "\"\"", 5, "", 0, ""},
        {0, "\"\\uzz\"", 5, "\\zz", 0, ""},
        {0, "\"\\u\"", 5, "\\", 0, ""},
        {0, "\"\\u0000x\"", 5, "\\x", 0, ""},
        {0, "\"\\u00e9\\u20AC1\"", 5, "\xC3\xA9\xE2\x82\xAC" "1", 0, ""},
        {0, "\"\\U0001F600\"", 5, "\xF0\x9F\x98\x80", 0, ""},
        {0, "\"\\x4\"", 5, "\x04", 0, ""},
        {0, "\"\\x41B\"", 5, "AB", 0, ""},
        {0, "\"\\xzz\"", 5, "xzz", 0, ""},
        {0, "\"\\101\"", 5, "A", 0, ""},
        {0, "\"\\1010\"", 5, "A0", 0, ""},
        {0, "\"\\0\"", 5, "\0"sv, 0, ""},
        {0, "\"\\18\"", 5, "\x01" "8", 0, ""},
        {0, "\"\\a\\b\\n\\r\\t\\v\\\\\\\"\\'\\?\\q\"", 5, "\a\b\n\r\t\v\\\"'?q", 0, ""},
        {0, "\"line \\\r\njoined\"", 5, "line joined", 0, ""},
        {0, "\"never closed", 5, "never closed", 0, ""},
        {0, "\"ab\ncd\"", -2, "ab", 0, "newline in string constant"},
        {1, "'ab\rcd'", -2, "ab", 0, "newline in string constant"},
        {2, "\"ab\r\ncd\"", 5, "ab\ncd", 0, ""},
        {2, "'a\n\rb'", 6, "a\n\nb", 0, ""},
        {0, "\"\"\"raw \\n \"quoted\" \"\"\r\nnext\"\"\"", 5, "raw \\n \"quoted\" \"\"\nnext", 0, ""},
        {0, "\"\"\"open \"\"", 5, "open \"\"", 0, ""},
        {0, "u'\xC3\xA9'", 1, "\xC3\xA9", 233, ""},
        {0, "u'a'", 1, "a", 97, ""},
        {0, "u'\\u20AC'", 1, "\xE2\x82\xAC", 0x20AC, ""},
        {0, "u'ab'", -2, "ab", 0, "invalid character literal"},
        {0, "u'\\x80'", -2, "\x80", 0, "invalid character literal"},
        {0, "u'\xC3'", -2, "\xC3", 0, "invalid character literal"},
        {0, "u''", -2, "", 0, "invalid character literal"},
        {0, "u'a\n'", -2, "a", 0, "newline in string constant"},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::vector<Lexed> tokens = LexAll(c.mode, c.text);
        // More tokens may follow: after a string broken by a newline, the rest of the text is
        // scanned as ordinary input.
        ASSERT_GE(tokens.size(), 1u);
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_EQ(tokens[0].text, c.decoded);
        EXPECT_EQ(tokens[0].message, c.message);
        if (c.kind == TokenUnicodeChar) {
            EXPECT_EQ(tokens[0].value, c.value);
        }
    }
}

TEST(Lexer, TwoEmptyQuotesAreAnEmptyStringBeforeTheNextToken)
{
    // Two quotes may be the start of a triple quote, so the lexer has to see the byte after them.
    // When that byte is not a quote it must still be read as part of the next token, here "x".
    const std::vector<Lexed> tokens = LexAll(0, "\"\"x '' \"\"");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].kind, TokenString);
    EXPECT_EQ(tokens[1].kind, TokenIdentifier);
    EXPECT_EQ(tokens[2].kind, TokenChar);
    EXPECT_EQ(tokens[3].kind, TokenString);
}

// The expected line and column of each token's first byte, both counted from 1.
struct PositionCase {
    int32_t mode;
    std::string_view text;
    std::vector<std::pair<int32_t, int32_t>> lineColumns;
};

TEST(Lexer, LinesAndColumns)
{
    // Columns count bytes: a tab is one column and a two-byte character is two, so in the u'...'
    // case "x" stands at column 7. "\r\n" and a lone "\r" each end one line, while "\n\r" ends
    // two. Suffixes count as well: "1.5f" fills columns 1 to 4, which puts the plus at 5. Line
    // breaks inside comments and strings move the line on too.
    const PositionCase cases[] = {
        {0, "a\r\nb", {{1, 1}, {2, 1}}},
        {0, "a\n\rb", {{1, 1}, {3, 1}}},
        {0, "a\rb\nc", {{1, 1}, {2, 1}, {3, 1}}},
        {0, "  ab\tcd\n x", {{1, 3}, {1, 6}, {2, 2}}},
        {0, "12 + x<-y", {{1, 1}, {1, 4}, {1, 6}, {1, 7}, {1, 8}, {1, 9}}},
        {0, "1.5f+0x1u .5", {{1, 1}, {1, 5}, {1, 6}, {1, 11}}},
        {0, "/* a\r\n b */ c // d\n e", {{2, 7}, {3, 2}}},
        {0, "x // a \\\r\n b\n y", {{1, 1}, {3, 2}}},
        {0, "\"a\\\nb\" c", {{1, 1}, {2, 4}}},
        {2, "'a\nb' c", {{1, 1}, {2, 4}}},
        {0, "\"\"\"a\n\nb\"\"\" c", {{1, 1}, {3, 6}}},
        {0, "u'\xC3\xA9' x", {{1, 1}, {1, 7}}},
        {4, "# c\n  v", {{2, 3}}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::vector<std::pair<int32_t, int32_t>> lineColumns;
        for (const Lexed& token : LexAll(c.mode, c.text))
            lineColumns.push_back({token.line, token.column});
        EXPECT_EQ(lineColumns, c.lineColumns);
    }
}

TEST(Lexer, KeywordsCarryTheirText)
{
    // The underscore makes the second word a different name; a keyword is matched as a whole word,
    // not found at its end.
    const std::vector<Lexed> tokens = LexAll(0, "while _while");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].kind, 83);
    EXPECT_EQ(tokens[0].text, "while");
    EXPECT_EQ(tokens[1].text, "_while");
    EXPECT_EQ(LexAll(0, "+=")[0].text, "");
}

TEST(Lexer, LongTextGrowsBeyondTheInlineBufferAndCopiesOwnIt)
{
    const std::string name(300, 'n');
    MemoryStream stream = MemoryStream::FromBuffer(name.data(), int32_t(name.size()));
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    ASSERT_EQ(lexer.Next(token), TokenIdentifier);
    EXPECT_EQ(token.length, 300);
    // Built without a length, so this also needs the long text to end with a terminator.
    EXPECT_EQ(std::string(token.Text()), name);
    // The copy must have storage of its own. If the two shared one buffer, clearing the original
    // would change or free the text the copy points to.
    const Token copy = token;
    token.ClearText();
    EXPECT_EQ(copy.length, 300);
    EXPECT_NE(copy.Text(), token.Text());
    EXPECT_EQ(std::string(copy.Text()), name);
}

TEST(Lexer, ScanHoldsTheTokenForNext)
{
    const std::string_view text = "a b c";
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    // Scan reads a token and holds it, so a second Scan gives the same one and the following Next
    // hands it out before reading on.
    EXPECT_EQ(lexer.Scan(token), TokenIdentifier);
    EXPECT_STREQ(token.Text(), "a");
    EXPECT_EQ(lexer.Scan(token), TokenIdentifier);
    EXPECT_STREQ(token.Text(), "a");
    lexer.Next(token);
    EXPECT_STREQ(token.Text(), "a");
    lexer.Scan(token);
    // Dropping the held token does not move the stream back. "b" has already been read, so it is
    // gone and Next continues with "c".
    lexer.ClearPeek();
    lexer.Next(token);
    EXPECT_STREQ(token.Text(), "c");  // b was held and dropped
    EXPECT_EQ(lexer.Next(token), TokenEnd);
    // The end is stable: asking again gives the end token again.
    EXPECT_EQ(lexer.Next(token), TokenEnd);
}

TEST(Lexer, WithoutLookAheadScanConsumes)
{
    const std::string_view text = "a b";
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(0);
    lexer.Open(stream, "");
    // With look-ahead off Scan holds nothing, so the Next after it reads a new token rather than
    // repeating "a".
    lexer.SetNoLookAhead(true);
    Token token;
    lexer.Scan(token);
    EXPECT_STREQ(token.Text(), "a");
    lexer.Next(token);
    EXPECT_STREQ(token.Text(), "b");
}

// One ReadLine call on a fresh lexer. nextKind is read with Next afterwards and shows where the
// line stopped.
struct ReadLineCase {
    int32_t mode;
    uint32_t flags;
    std::string_view text;
    int32_t kind;
    std::string_view line;
    int32_t nextKind;  // the token after it
};

TEST(Lexer, ReadLine)
{
    // In mode 4 a '#' cuts the line, with the blanks before it kept, unless LineKeepHash is given;
    // mode 0 keeps the '#' without a flag. LineDropBlanks removes spaces, tabs and vertical tabs
    // inside the line as well. A control byte ends the line with an error and is consumed, so the
    // next token is the "b" after it. Empty input still gives an empty line of kind 4, and only
    // the following Next reports the end.
    const ReadLineCase cases[] = {
        {4, 0, " usemtl  red # c\nv", 4, " usemtl  red ", 172},
        {4, Lexer::LineKeepHash, "a # b\r\nv", 4, "a # b", 172},
        {4, Lexer::LineDropBlanks, "a b\t\vc\nv", 4, "abc", 172},
        {0, 0, "a # b\nx", 4, "a # b", 4},
        {0, 0, "caf\xC3\xA9", 4, "caf\xC3\xA9", TokenEnd},
        {0, 0, "a\x01" "b", -2, "a", 4},
        {0, 0, "", 4, "", TokenEnd},
    };
    for (const ReadLineCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        MemoryStream stream = MemoryStream::FromBuffer(c.text.data(), int32_t(c.text.size()));
        Lexer lexer(c.mode);
        lexer.Open(stream, "");
        Token token;
        EXPECT_EQ(lexer.ReadLine(token, c.flags), c.kind);
        EXPECT_EQ(std::string(token.Text(), size_t(token.length)), c.line);
        EXPECT_EQ(token.line, 1);
        EXPECT_EQ(token.column, 1);
        EXPECT_EQ(lexer.Next(token), c.nextKind);
    }
}

TEST(Lexer, RewindStartsOverWithoutBytesPushedBackBefore)
{
    const std::string_view text = "ab+cd\nef";
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    lexer.Next(token);  // "ab", with '+' pushed back
    ASSERT_TRUE(lexer.Rewind());
    // The first pass follows a rewind made with '+' pushed back, the second a rewind from the end
    // of the input. A leftover '+' would show up in front of "ab".
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> texts;
        while (lexer.Next(token) != TokenEnd)
            texts.push_back(std::to_string(token.line) + ":" + std::to_string(token.column) + token.Text());
        EXPECT_EQ(texts, (std::vector<std::string>{"1:1ab", "1:3", "1:4cd", "2:1ef"}));
        ASSERT_TRUE(lexer.Rewind());
    }
    lexer.Scan(token);
    ASSERT_TRUE(lexer.Rewind());  // drops the held token too
    lexer.Next(token);
    // The second token is the plus only if the first Next read "ab" afresh; with the "ab" from
    // Scan still held, this call would give "ab" again.
    lexer.Next(token);
    EXPECT_EQ(token.kind, TokenPlus);

    // Without a stream a rewind fails, and Next reports the end instead of reading.
    Lexer unopened(0);
    EXPECT_FALSE(unopened.Rewind());
    EXPECT_EQ(unopened.Next(token), TokenEnd);
}

// Rewinds but cannot seek, as an archive entry's stream.
class RewindOnly : public MemoryStream {
public:
    // Only the reported capabilities leave out seeking; the inherited Rewind still works.
    uint32_t GetCaps() const override { return CapOpen | CapRead; }
};

TEST(Lexer, RewindOnAStreamThatCannotSeekDropsBytesPushedBack)
{
    const std::string_view text = "ab+cd 12.5e";
    RewindOnly stream;
    ASSERT_TRUE(stream.WriteAll(text.data(), int32_t(text.size())));
    // Writing leaves the position after the last byte, so the stream goes back to its start before
    // the lexer reads it.
    ASSERT_TRUE(stream.Rewind());
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    // The rewind is tried after "ab", "+", "cd" and "12.5" in turn, as each stop can leave
    // different bytes pushed back.
    for (int taken = 1; taken <= 4; ++taken) {
        SCOPED_TRACE(taken);
        // Stop after each token: "ab" leaves '+' pushed back, the number what
        // followed its digits.
        for (int i = 0; i < taken; ++i)
            lexer.Next(token);
        ASSERT_TRUE(lexer.Rewind());
        std::vector<std::string> texts;
        while (lexer.Next(token) != TokenEnd)
            texts.push_back(std::to_string(token.column) + ":" + std::to_string(token.kind) + token.Text());
        // Each entry is column, kind and text. The "e" has no exponent digits after it, so it is
        // given back to the input: 12.5 fills columns 7 to 10 and "e" is an identifier at 11.
        EXPECT_EQ(texts, (std::vector<std::string>{"1:4ab", "3:21", "4:4cd", "7:3", "11:4e"}));
        ASSERT_TRUE(lexer.Rewind());
    }
}

// Reads byte by byte and cannot rewind: what the lexer pushed back lives in
// the stream's own unget buffer.
class CannotRewind : public MemoryStream {
public:
    int32_t PeekBytes(const uint8_t*& bytes) override
    {
        bytes = nullptr;
        return 0;
    }
    // Refusing each seek is what makes the lexer's Rewind fail in the test below.
    bool Seek(int64_t, int32_t) override { return false; }
};

// A failed rewind changes nothing: the bytes pushed back are still read next.
TEST(Lexer, FailedRewindKeepsBytesPushedBack)
{
    const std::string_view text = "ab+cd 1.5e";
    CannotRewind stream;
    ASSERT_TRUE(stream.WriteAll(text.data(), int32_t(text.size())));
    // The qualified name calls the base class directly, since this class's own Seek refuses and
    // the data would stay behind the read position.
    ASSERT_TRUE(stream.MemoryStream::Seek(0, Stream::FromStart));
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    std::vector<std::string> texts;
    while (lexer.Next(token) != TokenEnd) {
        texts.push_back(std::to_string(token.column) + ":" + std::to_string(token.kind) + token.Text());
        // Tried after each token, so it also happens while '+' or the "e" after the number is
        // waiting to be read again. Losing one of them would change the list below.
        EXPECT_FALSE(lexer.Rewind());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1:4ab", "3:21", "4:4cd", "7:3", "10:4e"}));
}

// A stream that gives its bytes one ReadByte at a time only, and one that
// offers them in place a few at a time.
class ByteByByte : public MemoryStream {
public:
    int32_t PeekBytes(const uint8_t*& bytes) override
    {
        bytes = nullptr;
        return 0;
    }
};

class ShortWindows : public MemoryStream {
public:
    int32_t PeekBytes(const uint8_t*& bytes) override
    {
        // The base sets the pointer and only the count is lowered, so longer tokens, escapes and
        // operators run across the end of a window. Counts below three pass unchanged.
        const int32_t n = MemoryStream::PeekBytes(bytes);
        return n < 3 ? n : 3;
    }
};

// Every token with its position, the lexer's column after it and the
// stream's read count, for each way of reading; a ReadLine now and then.
std::vector<std::string> Trace(Stream& stream, int32_t mode, size_t bound)
{
    Lexer lexer(mode);
    lexer.Open(stream, "t");
    std::vector<std::string> trace;
    Token token;
    for (size_t i = 0; i <= bound; ++i) {
        // Each fifth step reads a line instead of a token. The flags follow from the index: steps
        // 4, 9, 14 and 19 give 0, 1, 2 and 3, so a long enough text meets each combination of the
        // two lowest bits.
        const int32_t kind = i % 5 == 4 ? lexer.ReadLine(token, uint32_t(i) & 3) : lexer.Next(token);
        // The lexer's column and the stream's read count are part of the entry, so a way of
        // reading that finds the same tokens but takes a different number of bytes still differs.
        trace.push_back(std::to_string(token.line) + ":" + std::to_string(token.column) + " " + std::to_string(kind) +
                        " [" + std::string(token.Text(), size_t(token.length)) + "] " + std::to_string(token.value) +
                        " " + std::to_string(lexer.Column()) + " " + std::to_string(stream.GetReadCount()));
        if (kind == TokenEnd)
            break;
    }
    return trace;
}

TEST(Lexer, ReadingInPlaceGivesWhatByteReadsGive)
{
    // The texts put suffixes, escapes, line continuations and unfinished literals where a
    // look-ahead can meet the end of a window or of the input. The last one is given a length
    // because it holds a real zero byte.
    const std::string_view texts[] = {
        "class A { int x = 0x1Fu + 'c'; } // tail\\\r\nnext",
        "a.b..c .5e3f 1e+ 12'3 u'\\xC3\\xA9' \"x\\u00e9\\\ny\" \"\"\"r\"\"\" <<=>>>=",
        "ident_at_the_end",
        "1.5lf<-y/*open",
        "x\\0y$z\n#line 3\n\"unterminated\n'",
        std::string_view("a\0b", 3),
    };
    for (const std::string_view text : texts) {
        for (int32_t mode = 0; mode < Lexer::ModeCount; ++mode) {
            SCOPED_TRACE(std::string(text) + " mode " + std::to_string(mode));
            MemoryStream inPlace = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
            ByteByByte byBytes;
            ShortWindows inPieces;
            for (MemoryStream* stream : {static_cast<MemoryStream*>(&byBytes), static_cast<MemoryStream*>(&inPieces)}) {
                ASSERT_TRUE(stream->WriteAll(text.data(), int32_t(text.size())));
                ASSERT_TRUE(stream->Rewind());
            }
            // Byte-by-byte reading is the reference, and the other two traces must equal it entry
            // for entry.
            const std::vector<std::string> expected = Trace(byBytes, mode, text.size() + 1);
            EXPECT_EQ(Trace(inPlace, mode, text.size() + 1), expected);
            EXPECT_EQ(Trace(inPieces, mode, text.size() + 1), expected);
        }
    }
}

TEST(Lexer, BytesGivenBackBeforeOpenAreReadFirst)
{
    MemoryStream stream = MemoryStream::FromBuffer("b c", 3);
    // Bytes given back are read last in, first out, so the blank goes first and the stream then
    // reads as "a b c". The columns count those bytes too, which puts "b" at 3.
    stream.UngetByte(' ');
    stream.UngetByte('a');
    Lexer lexer(0);
    lexer.Open(stream, "");
    Token token;
    std::vector<std::string> texts;
    while (lexer.Next(token) != TokenEnd)
        texts.push_back(std::string(token.Text()) + "@" + std::to_string(token.column));
    EXPECT_EQ(texts, (std::vector<std::string>{"a@1", "b@3", "c@5"}));
}

TEST(Lexer, SetLocation)
{
    const std::string_view text = "a\nb\n\"\"\"x\ny\"\"\" c";
    MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
    Lexer lexer(0);
    lexer.Open(stream, "first");
    Token token;
    lexer.Next(token);
    lexer.SetLocation({1, 100, ""});
    lexer.Next(token);
    EXPECT_EQ(token.line, 101);
    EXPECT_STREQ(token.file.CStr(), "first");
    // A held token that spans two lines moves to the given line, and the
    // lexer stays one line below it.
    lexer.Scan(token);
    EXPECT_EQ(token.line, 102);
    lexer.SetLocation({1, 10, "second"});
    lexer.Next(token);
    EXPECT_EQ(token.line, 10);
    EXPECT_STREQ(token.file.CStr(), "second");
    lexer.Next(token);
    EXPECT_EQ(token.line, 11);
    EXPECT_STREQ(token.file.CStr(), "second");
}

TEST(Lexer, ModeTablesAndUnknownModes)
{
    EXPECT_EQ(Lexer(0).Keywords().size(), 71u);
    // Compares addresses: the lexer refers to the shared table rather than to a copy of it.
    EXPECT_EQ(Lexer(1).Keywords().data(), kScriptKeywords);
    EXPECT_TRUE(Lexer(2).Keywords().empty());
    EXPECT_EQ(Lexer(3).Keywords().size(), 28u);
    EXPECT_EQ(Lexer(4).Keywords().size(), 11u);
    EXPECT_EQ(Lexer(5).Keywords().size(), 1u);
    EXPECT_TRUE(Lexer(6).Keywords().empty());
    // A mode outside the known range, negative ones included, gives an empty keyword list.
    EXPECT_TRUE(Lexer(-1).Keywords().empty());
}

// The last two fields are the kind left by each conversion when it starts from the original kind.
struct TokenClassCase {
    int32_t kind;
    bool keyword, identifierLike, nameLike;
    int32_t afterKeywordToIdentifier, afterToIdentifier;
};

TEST(Token, Classes)
{
    // KeywordToIdentifier changes keywords alone, so a string stays 5. ToIdentifier also turns
    // strings and quoted chars into identifiers, but leaves numbers, operators, errors and u'...'
    // characters as they are.
    const TokenClassCase cases[] = {
        {TokenIdentifier, false, true, true, 4, 4},
        {TokenString, false, false, true, 5, 4},
        {TokenChar, false, false, true, 6, 4},
        {TokenUnicodeChar, false, false, false, 1, 1},
        {TokenInteger, false, false, false, 2, 2},
        {TokenHash, false, false, false, 63, 63},
        {TokenFirstKeyword, true, true, true, 4, 4},
        {182, true, true, true, 4, 4},
        {TokenError, false, false, false, -2, -2},
    };
    for (const TokenClassCase& c : cases) {
        SCOPED_TRACE(c.kind);
        Token token(c.kind);
        EXPECT_EQ(token.IsKeyword(), c.keyword);
        EXPECT_EQ(token.IsIdentifierLike(), c.identifierLike);
        EXPECT_EQ(token.IsNameLike(), c.nameLike);
        token.KeywordToIdentifier();
        EXPECT_EQ(token.kind, c.afterKeywordToIdentifier);
        // The conversion above may have changed the kind, so it is set back before the second one
        // is tried.
        token.kind = c.kind;
        token.ToIdentifier();
        EXPECT_EQ(token.kind, c.afterToIdentifier);
    }
    const Token empty;
    EXPECT_EQ(empty.kind, TokenNone);
    EXPECT_EQ(empty.line, 0);
    EXPECT_EQ(empty.column, 0);
    EXPECT_STREQ(empty.Text(), "");
}

TEST(StrLen, NullAndText)
{
    // The cast chooses the character type, which a bare nullptr would leave open. Null counts as
    // length 0.
    EXPECT_EQ(StrLen(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(StrLen(""), 0);
    // Lengths are in code units: the accented letter is two bytes in a char string, which makes 5,
    // and one unit in a char16_t string, which makes 4.
    EXPECT_EQ(StrLen("caf\xC3\xA9"), 5);
    EXPECT_EQ(StrLen(static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_EQ(StrLen(u"caf\u00e9"), 4);
}

}  // namespace
