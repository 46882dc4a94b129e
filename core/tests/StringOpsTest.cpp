/*
 * Pins down the behaviour of String, mostly by running tables of inputs through a method and
 * comparing the resulting text, the returned count or position, and sometimes the capacity.
 * Strings share their text when copied, so many tests keep a second holder: equal CStr pointers
 * show that nothing was copied, and unchanged text in the second holder shows that a change was
 * made on a separate copy. Lengths and positions are in bytes, except in the calls that deal in
 * characters. The quoted text tests pass their data through a MemoryStream, where the read
 * position matters as well.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/text/String.h"

namespace {

// Copies by Length and not up to the NUL, so embedded NULs and a wrong length both show in a
// comparison.
std::string Text(const String& s) { return std::string(s.CStr(), size_t(s.Length())); }

// Converts the whole list so that one EXPECT_EQ checks the number of pieces, their order and their
// text together.
std::vector<std::string> Texts(const Array<String>& strings)
{
    std::vector<std::string> texts;
    for (const String& s : strings)
        texts.push_back(Text(s));
    return texts;
}

using TextList = std::vector<std::string>;

// The results are exact values, not just signs: -1, 0 or 1 between texts, and -2 against a null
// pointer. The '[' row also shows that folding goes to lower case, because 0x5B is above 'A'
// (0x41) but below 'a' (0x61).
TEST(StringOps, Compare)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t compare;
        int32_t compareNoCase;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"ABC", "abd", -1, -1},
        {"abc", "ab", 1, 1},
        {"ab", "abc", -1, -1},
        {"ABC", "abc", -1, 0},
        {"", "", 0, 0},
        {"", "a", -1, -1},
        {"\xE9", "z", 1, 1},       // bytes compare unsigned
        {"[", "A", 1, -1},         // only A-Z fold: '[' sorts between the cases
        {"abc", nullptr, -2, -2},
    };
    for (const Case& c : cases) {
        const String a(c.a);
        EXPECT_EQ(a.Compare(c.b), c.compare) << c.a << " vs " << (c.b ? c.b : "null");
        EXPECT_EQ(a.CompareNoCase(c.b), c.compareNoCase) << c.a << " vs " << (c.b ? c.b : "null");
        // The -2 result belongs to a null pointer, so that row is checked through the pointer
        // overloads only.
        if (c.b) {
            EXPECT_EQ(a.Compare(String(c.b)), c.compare) << c.a;
            EXPECT_EQ(a.CompareNoCase(String(c.b)), c.compareNoCase) << c.a;
        }
    }
    const char* text = "abcdef";
    EXPECT_EQ(String("abc").Compare(text, text + 3), 0);
    // The end pointer is exclusive: text + 2 leaves "ab", a shorter prefix, so "abc" compares
    // greater.
    EXPECT_EQ(String("abc").Compare(text, text + 2), 1);
}

TEST(StringOps, EqualityAndOrder)
{
    const String abc("abc");
    const String shared = abc;
    EXPECT_TRUE(abc == shared);
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    // The view ends after three bytes, so the 'd' behind it must not take part in the comparison.
    EXPECT_TRUE(abc == StringView("abcd", 3));
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(abc != String("ab"));
    EXPECT_FALSE(abc == static_cast<const char*>(nullptr));
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(String() == String(""));
    // The string holds three bytes with a NUL in the middle. Stopping at that NUL would make it
    // equal to "a", so the length has to count.
    EXPECT_FALSE(String("a\0b", 3) == "a");

    EXPECT_TRUE(abc < "abd");
    EXPECT_TRUE(abc <= "abc");
    EXPECT_TRUE(abc > String("ab"));
    EXPECT_TRUE(abc >= shared);
    // A null text counts as greater than every string.
    const char* null = nullptr;
    EXPECT_TRUE(abc < null);
    EXPECT_TRUE(abc <= null);
    EXPECT_FALSE(abc > null);
    EXPECT_FALSE(abc >= null);
}

// The pattern must cover the whole text and case matters. '?' takes exactly one character, while
// '*' takes any run, including an empty one or one that contains '/'. In "*ab" against "aab" the
// first 'a' looks like a match but is followed by another 'a', so the matcher must go back and let
// '*' take one character more.
TEST(StringOps, WildcardMatch)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*.script", "Plugins/common.script", true},
        {"*.script", "Plugins/common.scripts", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a**", "a", true},
        {"?", "", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"*ab", "aab", true},
        {"*a*a", "bab", false},
        {"A?C", "abc", false},
        {"Plugins/*/x", "Plugins/a/b/x", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.text).Matches(c.pattern), c.matches) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(String(c.text).Matches(String(c.pattern)), c.matches) << c.pattern << " ~ " << c.text;
    }
}

// The offsets in "hello world" are: 'l' at 2, 3 and 9, 'o' at 4 and 7, 'd' at 10, with a length of
// 11. The start position is itself searched, so "l" from 3 gives 3, and a start equal to the
// length finds nothing. An empty or null needle gives -1, not the start position.
TEST(StringOps, Find)
{
    const String hello("hello world");
    struct Case {
        const char* needle;
        int32_t start;
        int32_t expected;
    };
    const Case cases[] = {
        {"l", 0, 2},       {"l", 3, 3},  {"l", 4, 9},        {"lo", 0, 3},     {"", 0, -1},
        {nullptr, 0, -1},  {"d", 11, -1}, {"d", 10, 10},    {"world!", 0, -1}, {"hello world", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hello.Find(c.needle, c.start), c.expected) << (c.needle ? c.needle : "null") << " from " << c.start;
        if (c.needle) {
            EXPECT_EQ(hello.Find(String(c.needle), c.start), c.expected) << c.needle;
        }
    }
    EXPECT_EQ(hello.Find('o'), 4);
    EXPECT_EQ(hello.Find('o', 5), 7);
    EXPECT_EQ(String().Find("a"), -1);
    // The code point is searched in its encoded form C3 A9, and the result is the byte offset of
    // its first byte.
    EXPECT_EQ(String("caf\xC3\xA9!").Find(0xE9), 3);

    EXPECT_EQ(hello.FindAnyOf(" ,"), 5);
    // The earliest position in the text wins, not the order of the set: 'w' at 6 comes before 'd'
    // at 10.
    EXPECT_EQ(hello.FindAnyOf("dw", 0), 6);
    EXPECT_EQ(hello.FindAnyOf("xyz"), -1);
    EXPECT_EQ(hello.FindAnyOf(""), -1);
    const char* set = "wd";
    EXPECT_EQ(hello.FindAnyOf(set, set + 1, 0), 6);
    EXPECT_EQ(hello.FindAnyOf("o", 11), -1);

    EXPECT_EQ(hello.FindLast('l'), 9);
    EXPECT_EQ(hello.FindLast('z'), -1);
    EXPECT_EQ(String("\xC3\xA9").FindLast(0xE9), -1);
    EXPECT_EQ(hello.FindLastBefore(String("l"), 4), 2);     // 3 + 1 is not below 4
    EXPECT_EQ(hello.FindLastBefore(String("l"), 5), 3);
    EXPECT_EQ(hello.FindLastBefore(String("o"), 100), 7);
    // The match at 0 ends at 0 + 1 = 1, which is not below the limit of 1, so even the first
    // character is refused.
    EXPECT_EQ(hello.FindLastBefore(String("h"), 1), -1);
    EXPECT_EQ(hello.FindLastBefore(String(), 5), -1);
}

TEST(StringOps, StartsWithAndEndsWith)
{
    const String s("prefix.suffix");
    EXPECT_TRUE(s.StartsWith("pre"));
    EXPECT_TRUE(s.StartsWith('p'));
    // The count limits the prefix to "pre", so the differing "fab" is not compared.
    EXPECT_TRUE(s.StartsWith("prefab", 3));
    EXPECT_TRUE(s.StartsWith(String("prefix.suffix")));
    // An empty prefix or suffix does not match, unlike std::string's starts_with, which accepts
    // it. Callers that pass a possibly empty text depend on this answer.
    EXPECT_FALSE(s.StartsWith(""));
    EXPECT_FALSE(s.StartsWith(String()));
    EXPECT_FALSE(s.StartsWith(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(s.StartsWith("prefix.suffix!"));
    EXPECT_TRUE(s.EndsWith("fix"));
    EXPECT_TRUE(s.EndsWith('x'));
    const char* text = ".suffix and more";
    EXPECT_TRUE(s.EndsWith(text, text + 7));
    const char* range = "prefab";
    EXPECT_TRUE(s.StartsWith(range, range + 3));
    // Five characters give "prefa", which differs from "prefi" only in the last one.
    EXPECT_FALSE(s.StartsWith(range, range + 5));
    EXPECT_FALSE(s.StartsWith(range, range));              // an empty range
    EXPECT_FALSE(s.StartsWith(range + 3, range));          // an end before the start is empty too
    EXPECT_TRUE(s.StartsWith("prefix", static_cast<const char*>(nullptr)));  // no end: up to the NUL
    EXPECT_FALSE(s.EndsWith(""));
    EXPECT_FALSE(s.EndsWith("pre"));
    EXPECT_FALSE(String().StartsWith("a"));
    EXPECT_FALSE(String().EndsWith(""));
}

// Out of range arguments are brought into range: a negative position becomes 0 with the count
// unchanged, so {-3, 2} removes "ab", and a count of 100 stops at the end. A count of -1 removes
// everything from the position on. A position at or past the end removes nothing. The return value
// is the new length.
TEST(StringOps, Erase)
{
    struct Case {
        int32_t position;
        int32_t count;
        const char* expected;
    };
    const Case cases[] = {
        {0, -1, ""}, {10, 2, "abcdef"}, {6, 1, "abcdef"}, {-3, 2, "cdef"}, {2, 100, "ab"}, {2, 2, "abef"}, {1, 0, "abcdef"},
    };
    for (const Case& c : cases) {
        String s("abcdef");
        EXPECT_EQ(s.Erase(c.position, c.count), int32_t(std::strlen(c.expected)));
        EXPECT_EQ(Text(s), c.expected) << c.position << ", " << c.count;
        EXPECT_EQ(s.Capacity(), 6);   // the block is kept, even when emptied
    }
    const String original("abc");
    String copy = original;
    // The copy starts out sharing its text with the original, so erasing must first give it text
    // of its own.
    copy.Erase(0, 1);
    EXPECT_EQ(Text(original), "abc");
    EXPECT_EQ(Text(copy), "bc");
}

// A position past the end means the end, so 99 in "abc" appends. The return value is the new
// length in bytes, also when nothing was inserted.
TEST(StringOps, Insert)
{
    struct Case {
        const char* start;
        const char* inserted;
        int32_t position;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", "XY", 1, "aXYbc"},
        {"abc", "XY", 0, "XYabc"},
        {"abc", "XY", 3, "abcXY"},
        {"abc", "XY", 99, "abcXY"},
        {"abc", "", 1, "abc"},
        {"", "XY", 5, "XY"},
    };
    for (const Case& c : cases) {
        String s(c.start);
        EXPECT_EQ(s.Insert(c.inserted, c.position), int32_t(std::strlen(c.expected)));
        EXPECT_EQ(Text(s), c.expected);
        String t(c.start);
        t.Insert(String(c.inserted), c.position);
        EXPECT_EQ(Text(t), c.expected);
    }
    String s("abc");
    // The code point takes two bytes, C3 A9, so the length goes from 3 to 5.
    EXPECT_EQ(s.Insert(0xE9, 1), 5);
    // The literal is in two parts because 'b' and 'c' are hex digits and would otherwise be read
    // as part of the \xA9 escape.
    EXPECT_EQ(Text(s), "a\xC3\xA9" "bc");
    EXPECT_EQ(s.Insert(static_cast<const char*>(nullptr), 0), 5);
}

// The same code point can give different bytes depending on the start. After "a", 0x1F600 becomes
// the four bytes F0 9F 98 80. On the empty string its low 16 bits, 0xF600, become the three bytes
// EF 98 80.
TEST(StringOps, AppendingCharactersAndText)
{
    struct Case {
        const char* start;
        int32_t c;
        std::string expected;
    };
    const Case cases[] = {
        {"a", 0x20AC, "a\xE2\x82\xAC"},
        {"a", 0x1F600, "a\xF0\x9F\x98\x80"},
        {"a", -1, "a?"},
        {"", 0x20AC, "\xE2\x82\xAC"},
        {"", 0x1F600, "\xEF\x98\x80"},   // on the empty string only the low 16 bits count
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        String s(c.start);
        s += c.c;
        EXPECT_EQ(Text(s), c.expected) << c.start << " + " << c.c;
        // The + operator must agree with += for each row, including the rows that start from an
        // empty string.
        EXPECT_EQ(Text(String(c.start) + c.c), c.expected) << c.start << " + " << c.c;
    }

    String s;
    s += static_cast<const char*>(nullptr);
    s += "";
    // Adding null or empty text to an empty string must leave it without a counted block, which a
    // RefCount of 0 shows.
    EXPECT_EQ(s.RefCount(), 0);
    const String other("other");
    s += other;
    EXPECT_EQ(s.CStr(), other.CStr());   // appending to the empty string shares
    // s still points at other's text here, so the append reads from the same text it extends and
    // must build the result in a separate block.
    s += other;
    EXPECT_EQ(Text(s), "otherother");
    const char* range = "0123";
    s.Append(range + 1, range + 3);
    EXPECT_EQ(Text(s), "otherother12");
}

TEST(StringOps, ConcatenationSharesAnEmptySidesPartner)
{
    const String a("left");
    // Comparing pointers, not text, is what proves that no copy was made when one side is empty.
    EXPECT_EQ((a + "").CStr(), a.CStr());
    EXPECT_EQ((a + String()).CStr(), a.CStr());
    EXPECT_EQ((String() + a).CStr(), a.CStr());
    EXPECT_EQ(("" + a).CStr(), a.CStr());
    const String joined = a + String("right");
    EXPECT_EQ(Text(joined), "leftright");
    // The capacity is exactly 4 + 5, so a concatenation carries no spare room.
    EXPECT_EQ(joined.Capacity(), 9);
    EXPECT_EQ(Text("<" + a + ">"), "<left>");
    EXPECT_EQ(Text(a + '!'), "left!");
    EXPECT_EQ(Text(u"\u00E9" + a), "\xC3\xA9left");
    EXPECT_EQ(Text(char16_t(0x20AC) + a), "\xE2\x82\xAC" "left");
}

TEST(StringOps, RemoveAllAndReplaceAll)
{
    String s("hello world");
    // The result counts the removed characters: the 'l' at 2, 3 and 9.
    EXPECT_EQ(s.RemoveAll('l'), 3);
    EXPECT_EQ(Text(s), "heo word");
    EXPECT_EQ(s.RemoveAll(0xE9), 0);

    // An empty replacement deletes the matches, but a null one changes nothing. A null or empty
    // search text never matches.
    struct Case {
        const char* start;
        const char* from;
        const char* to;
        int32_t replaced;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", 3, "aaaaaa"},      // inserted text is never searched
        {"abcabc", "bc", "", 2, "aa"},
        {"abcabc", "abc", "x", 2, "xx"},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", nullptr, "y", 0, "abc"},
        {"abc", "b", nullptr, 0, "abc"},
        {"", "a", "b", 0, ""},
    };
    for (const Case& c : cases) {
        String t(c.start);
        // The second holder serves two checks: its text must survive a replacement in t, and its
        // pointer tells whether t was left alone when nothing matched.
        const String shared = t;
        EXPECT_EQ(t.ReplaceAll(c.from, c.to), c.replaced) << c.start;
        EXPECT_EQ(Text(t), c.expected) << c.start;
        EXPECT_EQ(Text(shared), c.start);
        if (c.replaced == 0) {
            EXPECT_EQ(t.CStr(), shared.CStr());   // no hit keeps the shared text
        }
    }
    String path("a\\b\\c");
    EXPECT_EQ(path.ReplaceAll('\\', '/'), 2);
    EXPECT_EQ(Text(path), "a/b/c");
    EXPECT_EQ(path.ReplaceAll(String("/"), String("::")), 2);
    EXPECT_EQ(Text(path), "a::b::c");
}

// Space, tab, line feed, carriage return, vertical tab and backspace are stripped. This set
// differs from isspace, which takes the form feed and not the backspace. A text made up of spaces
// alone becomes empty from either side.
TEST(StringOps, Trim)
{
    struct Case {
        std::string text;
        std::string both;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {" \t\fx\r\n", "\fx", "\fx\r\n", " \t\fx"},   // the form feed is not whitespace
        {"\b\v x \v\b", "x", "x \v\b", "\b\v x"},
        {"   ", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        // Trimming works in place, so each of the three calls needs a string of its own.
        String both(c.text.c_str()), left(c.text.c_str()), right(c.text.c_str());
        both.Trim();
        left.TrimLeft();
        right.TrimRight();
        EXPECT_EQ(Text(both), c.both);
        EXPECT_EQ(Text(left), c.left);
        EXPECT_EQ(Text(right), c.right);
    }
}

TEST(StringOps, CaseChanges)
{
    // The characters '@', '[', '`' and '{' sit directly beside the letter ranges in ASCII, so a
    // range check that is off by one would change them. The bytes C3 89 are a capital E-acute and
    // must stay as they are in ToLower, because only ASCII letters change.
    const String original("Hello, World \xC3\x89 az@[`{");
    String upper = original;
    upper.ToUpper();
    EXPECT_EQ(Text(upper), "HELLO, WORLD \xC3\x89 AZ@[`{");
    String lower = original;
    lower.ToLower();
    EXPECT_EQ(Text(lower), "hello, world \xC3\x89 az@[`{");
    EXPECT_EQ(Text(original), "Hello, World \xC3\x89 az@[`{");

    String already("UPPER");
    const String shared = already;
    already.ToUpper();
    EXPECT_EQ(already.CStr(), shared.CStr());   // nothing to change: still shared

    String word("word");
    word.CapitalizeFirst();
    EXPECT_EQ(Text(word), "Word");
    String digit("1st");
    // A first character that is not a letter is left alone, and the search does not move on to the
    // 's'.
    digit.CapitalizeFirst();
    EXPECT_EQ(Text(digit), "1st");
}

// Characters change places while the bytes inside each one keep their order: "a", C3 A9, "z"
// becomes "z", C3 A9, "a". A stray continuation byte such as 0x80 moves as a character of its own.
TEST(StringOps, ReverseKeepsCharactersWhole)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", "cba"},
        {"a\xC3\xA9z", "z\xC3\xA9" "a"},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80\xE2\x82\xAC"},
        {"\x80" "a", "a\x80"},
        {"x", "x"},
    };
    for (const Case& c : cases) {
        String s(c.text.c_str());
        const String shared = s;
        s.Reverse();
        EXPECT_EQ(Text(s), c.expected);
        EXPECT_EQ(Text(shared), c.text);
    }
}

// Counts beyond the end are cut to what is there, and a zero or negative count gives an empty
// string. Mid without a count runs to the end, and a start equal to the length is allowed and
// gives an empty piece.
TEST(StringOps, Pieces)
{
    const String s("abcdef");
    struct Case {
        String piece;
        const char* expected;
    };
    const Case cases[] = {
        {s.Left(2), "ab"},    {s.Left(0), ""},       {s.Left(-1), ""},     {s.Left(10), "abcdef"},
        {s.Right(2), "ef"},   {s.Right(0), ""},      {s.Right(10), "abcdef"},
        {s.Mid(2, 3), "cde"}, {s.Mid(2), "cdef"},    {s.Mid(4, 10), "ef"}, {s.Mid(6, 1), ""},
        {s.Mid(0), "abcdef"}, {String().Left(3), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.piece), c.expected);
    // The piece has room for its own two bytes only, not for the six of the source.
    EXPECT_EQ(s.Left(2).Capacity(), 2);
}

// The position is both input and output: each call returns the token that starts there and moves
// the position past the separator. In "a,b;;c" it goes 0, 2, 4, 5 and then -1, which means that
// the last token has been handed out. The two semicolons enclose an empty token at 4, which is
// returned and not skipped.
TEST(StringOps, TokenizeWalksThePosition)
{
    const String s("a,b;;c");
    int32_t position = 0;
    std::vector<std::string> tokens;
    std::vector<int32_t> positions;
    while (position >= 0) {
        tokens.push_back(Text(s.Tokenize(",;", position)));
        positions.push_back(position);
    }
    EXPECT_EQ(tokens, (TextList{"a", "b", "", "c"}));
    EXPECT_EQ(positions, (std::vector<int32_t>{2, 4, 5, -1}));

    int32_t at = 0;
    EXPECT_TRUE(String().Tokenize(',', at).IsEmpty());
    EXPECT_EQ(at, -1);
    at = 0;
    String().Tokenize(",", at);
    EXPECT_EQ(at, -1);
    at = 0;
    String().Tokenize(String(","), at);
    EXPECT_EQ(at, 0);
    // Position 3 is the length of "abc", so nothing is left to read, yet the call still counts as
    // the last token.
    at = 3;
    EXPECT_EQ(Text(String("abc").Tokenize(',', at)), "");   // at the end: one empty token
    EXPECT_EQ(at, -1);
}

// Each character of the separator text separates on its own. With empty pieces kept, a separator
// at either end adds an empty piece there, so "a,,b," gives four pieces. An empty text gives no
// pieces at all, even then. An empty separator set returns the whole text as one piece.
TEST(StringOps, Split)
{
    struct Case {
        const char* text;
        const char* separators;
        TextList kept;
        TextList dropped;
    };
    const Case cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}, {"a", "b"}},
        {"a,", ",", {"a", ""}, {"a"}},
        {",a", ",", {"", "a"}, {"a"}},
        {"", ",", {}, {}},
        {"abc", ",", {"abc"}, {"abc"}},
        {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
        {"abc", "", {"abc"}, {"abc"}},
    };
    for (const Case& c : cases) {
        const String s(c.text);
        EXPECT_EQ(Texts(s.Split(c.separators, true)), c.kept) << c.text;
        EXPECT_EQ(Texts(s.Split(c.separators, false)), c.dropped) << c.text;
        EXPECT_EQ(Texts(s.Split(String(c.separators), true)), c.kept) << c.text;
    }
    // Without a second argument the empty pieces are dropped, so the double slash leaves no gap in
    // the list.
    EXPECT_EQ(Texts(String("x/y//z").Split('/')), (TextList{"x", "y", "z"}));
    EXPECT_EQ(Texts(String("x/y").Split(static_cast<const char*>(nullptr))), (TextList{"x/y"}));
}

// Quotes, the backslash and six control characters get a short escape. Other bytes below 0x20 and
// bytes from 0x80 up become \x and two lower-case hex digits, so a two-byte character turns into
// two escapes. The byte 0x7F passes through unchanged.
TEST(StringOps, Escape)
{
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"a\"b\x01", "a\\\"b\\x01"},
        {"\a\b\t\n\v\r", "\\a\\b\\t\\n\\v\\r"},
        {"'\\", "\\'\\\\"},
        {"\f", "\\x0c"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1f\x7f", "\\x1f\x7f"},
        {"\xC3\xA9", "\\xc3\\xa9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The size is passed explicitly because one row has a NUL in the middle, which would
        // otherwise end the text early.
        const String s(c.text.data(), int32_t(c.text.size()));
        const String escaped = s.Escape();
        EXPECT_EQ(Text(escaped), c.escaped) << c.escaped;
        // The capacity matches the escaped size exactly: the four bytes a, quote, b, 0x01 need 1 +
        // 2 + 1 + 4 = 8.
        EXPECT_EQ(escaped.Capacity(), int32_t(c.escaped.size()));
    }
    const String plain("abc");
    // Text with nothing to escape is returned as the same shared text, not as a copy.
    EXPECT_EQ(plain.Escape().CStr(), plain.CStr());
}

TEST(StringOps, QuotedTextRoundTrip)
{
    MemoryStream out;
    ASSERT_TRUE(String("say \"hi\"\n").WriteQuoted(out));
    EXPECT_EQ(Text(out.ToString()), "\"say \\\"hi\\\"\\n\"");
    // This puts a second, empty quoted text right behind the first, so the second read succeeds
    // only if the first one stopped just after its closing quote.
    ASSERT_TRUE(String().WriteQuoted(out));

    // Writing leaves the stream at its end, so it must go back to the start before the reads.
    out.Rewind();
    String read;
    ASSERT_TRUE(read.ReadQuoted(out));
    EXPECT_EQ(Text(read), "say \\\"hi\\\"\\n");   // escapes are kept as written
    ASSERT_TRUE(read.ReadQuoted(out));
    EXPECT_TRUE(read.IsEmpty());
}

// A failed read must leave the target as it was, which is why each string starts as "old" and the
// failing rows expect "old" again. The text must begin with a quote and reach a closing one. A
// quote after a backslash does not close it, and a backslash at the end of the input is a failure.
TEST(StringOps, ReadQuoted)
{
    struct Case {
        std::string input;
        bool ok;
        std::string expected;
    };
    const Case cases[] = {
        {"\"abc\" tail", true, "abc"},
        {"\"\xE9\"", true, "\xC3\xA9"},     // each byte is taken as a code point
        {"\"a\\\"b\"", true, "a\\\"b"},
        {"abc\"", false, "old"},
        {"\"unterminated", false, "old"},
        {"\"ends in a backslash\\", false, "old"},
        {"", false, "old"},
    };
    for (const Case& c : cases) {
        MemoryStream in = MemoryStream::FromBuffer(c.input.data(), int32_t(c.input.size()));
        String s("old");
        EXPECT_EQ(s.ReadQuoted(in), c.ok) << c.input;
        EXPECT_EQ(Text(s), c.expected) << c.input;
    }
}

// Leading whitespace is skipped, then one sign may stand directly before the digits, and reading
// stops at the first other character. Values out of range stop at the nearest limit instead of
// wrapping: 2147483648, one above INT32_MAX, gives INT32_MAX. Text without digits gives 0.
TEST(StringOps, ToInt)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+5", 5},
        {"\t\n12", 12},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"99999999999999999999", INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).ToInt(), c.value) << c.text;
}

TEST(StringOps, Format)
{
    String s("old");
    s.Format("%d-%s-%lld-%zu", 5, "x", static_cast<long long>(1) << 40, size_t(7));
    EXPECT_EQ(Text(s), "5-x-1099511627776-7");
    // The formatted text gets a block of exactly its own length, so the size is not rounded up.
    EXPECT_EQ(s.Capacity(), s.Length());
    s.Format("%s", "");
    // An empty result must let go of the old text and leave the plain empty string, not an empty
    // block.
    EXPECT_EQ(s.RefCount(), 0);
    EXPECT_EQ(Text(String::FromFormat("%05.1f|%x", 2.5, 255u)), "002.5|ff");
    EXPECT_TRUE(String::FromFormat("%s", "").IsEmpty());

    const std::string longText(70000, 'w');
    const String cut = String::FromFormat("%s", longText.c_str());
    // The formatted length is limited to 63999 bytes. The check on the text below shows that the
    // start is kept and the last 6001 bytes are dropped.
    EXPECT_EQ(cut.Length(), 63999);
    EXPECT_EQ(Text(cut), longText.substr(0, 63999));
}

// The index counts characters and the offset counts bytes. Both are 1 at the second character
// because the 'a' before it takes one byte, while the width of 2 tells how far the next step moves
// the offset.
TEST(StringOps, CharacterIteration)
{
    const String s("a\xC3\xA9");
    struct Step {
        int32_t codepoint;
        int32_t index;
        int32_t offset;
        int32_t width;
    };
    std::vector<Step> steps;
    for (StringCharIterator it = s.begin(); !it.IsEnd(); it.Next())
        steps.push_back({it.codepoint, it.index, it.offset, it.width});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].codepoint, 'a');
    EXPECT_EQ(steps[0].width, 1);
    EXPECT_EQ(steps[1].codepoint, 0xE9);
    EXPECT_EQ(steps[1].index, 1);
    EXPECT_EQ(steps[1].offset, 1);
    EXPECT_EQ(steps[1].width, 2);
    EXPECT_EQ(s.CharCount(), 2);
    EXPECT_TRUE(s.HasMultiByteChars());
    EXPECT_FALSE(String("abc").HasMultiByteChars());
    EXPECT_TRUE(String().begin().IsEnd());

    std::vector<int32_t> codepoints;
    // A stray continuation byte and a lead byte cut off by the end each give one '?', and the 'x'
    // between them must not be swallowed.
    for (int32_t c : String("\x80x\xC3"))   // invalid sequences read as '?'
        codepoints.push_back(c);
    EXPECT_EQ(codepoints, (std::vector<int32_t>{'?', 'x', '?'}));
}

TEST(StringOps, CharacterPositions)
{
    const String s("a\xC3\xA9z\x80");   // a, e-acute, z, one invalid byte
    EXPECT_EQ(s.CharCount(), 4);
    struct Case {
        int32_t n;
        int32_t byteOffset;
    };
    // The characters start at bytes 0, 1, 3 and 4. A character number at or past the count of 4
    // gives the byte length, 5.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{4, 5}, Case{9, 5}})
        EXPECT_EQ(s.ByteOffsetOfChar(c.n), c.byteOffset) << c.n;
    // The index equals the number of characters that start before the byte. Byte 2 lies inside the
    // e-acute, whose start at 1 is already counted, so it gives 2, the same as byte 3.
    const int32_t charIndexOfByte[] = {0, 1, 2, 2, 3, 4, 4};
    for (int32_t b = 0; b < 7; ++b)
        EXPECT_EQ(s.CharIndexOfByte(b), charIndexOfByte[b]) << b;
    // A size of 0 goes with a code point of -1. Both mark an offset where no valid character
    // starts: inside the e-acute, at the invalid byte and at the end of the text.
    const int32_t sizes[] = {1, 2, 0, 1, 0, 0};
    const int32_t codepoints[] = {'a', 0xE9, -1, 'z', -1, -1};
    for (int32_t b = 0; b < 6; ++b) {
        EXPECT_EQ(s.CharSizeAt(b), sizes[b]) << b;
        EXPECT_EQ(s.CodePointAt(b), codepoints[b]) << b;
    }
    EXPECT_EQ(String().ByteOffsetOfChar(3), 0);
    EXPECT_EQ(String().CharIndexOfByte(3), 0);
    EXPECT_EQ(String("\xC3\x41").CharSizeAt(0), 2);   // the decoder consumed the breaking byte
}

// Each change follows a CharCount call, so a count left over from before would be noticed: 2
// instead of 3 after the append, and 3 instead of 2 after the erase, which removes one whole
// two-byte character.
TEST(StringOps, CharCountIsCachedUntilAChange)
{
    String s("\xC3\xA9\xC3\xA9");
    EXPECT_EQ(s.CharCount(), 2);
    s += "x";
    EXPECT_EQ(s.CharCount(), 3);
    s.Erase(0, 2);
    EXPECT_EQ(s.CharCount(), 2);
}

}  // namespace
