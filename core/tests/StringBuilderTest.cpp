/*
 * Drives StringBuilder through its public calls: text is appended, prepended, formatted or
 * recased, then read back through GetView or CStr and compared. Reads and writes alternate in
 * several tests because a read puts a NUL after the text, which must not count towards Length and
 * must give way to the next write. Lengths here are bytes, not characters.
 */
#include "core/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/String.h"

namespace {

// Copies exactly the view's length in bytes, so a wrong length shows as a mismatch instead of
// being hidden by a search for the NUL.
std::string Text(StringView view) { return std::string(view.text, size_t(view.length)); }

TEST(StringBuilder, AppendsEveryKindOfText)
{
    StringBuilder builder("start");
    builder.Append(" a");
    builder.Append(nullptr);
    // The length of 5 leaves out the '!', so only " view" is added.
    builder.AppendView(StringView(" view!", 5));
    builder.AppendString(String(" string"));
    builder.AppendCodePoint(' ');
    builder.AppendCodePoint(0xE9);
    // A negative value is no code point and is stored as '?', the last character of the expected
    // text.
    builder.AppendCodePoint(-3);
    EXPECT_EQ(Text(builder.GetView()), "start a view string \xC3\xA9?");
    const char* range = "[range]";
    EXPECT_EQ(Text(StringBuilder(range + 1, range + 6).GetView()), "range");
}

TEST(StringBuilder, AppendWideKeepsSurrogatesApart)
{
    StringBuilder builder;
    builder.AppendWide(u"a\u00E9\U0001F600");
    // U+1F600 arrives as the surrogates D83D and DE00. Each half is encoded alone in three bytes,
    // so the length is 1 + 2 + 3 + 3 = 9.
    EXPECT_EQ(Text(builder.GetView()), "a\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
    builder.AppendWide(nullptr);
    EXPECT_EQ(builder.Length(), 9);
}

TEST(StringBuilder, TheNulIsAddedOnceAndOverwritten)
{
    StringBuilder builder("ab");
    const StringView first = builder.GetView();
    const StringView second = builder.GetView();
    EXPECT_EQ(first.text, second.text);
    EXPECT_EQ(second.length, 2);
    EXPECT_EQ(second.text[2], '\0');
    EXPECT_EQ(builder.Length(), 2);
    builder.Append("c");
    EXPECT_STREQ(builder.CStr(), "abc");
    EXPECT_EQ(builder.Length(), 3);
    builder.DropNul();
    builder.DropNul();
    EXPECT_EQ(builder.Length(), 3);
    EXPECT_EQ(Text(builder.GetView()), "abc");
}

TEST(StringBuilder, EmptyBuilderGivesAnEmptyView)
{
    StringBuilder builder;
    const StringView view = builder.GetView();
    EXPECT_EQ(view.length, 0);
    EXPECT_STREQ(view.text, "");
    EXPECT_EQ(view.hash, 0u);
    EXPECT_STREQ(StringBuilder().CStr(), "");
}

TEST(StringBuilder, PrependEvenItsOwnText)
{
    StringBuilder builder("world");
    builder.Prepend(StringView("hello "));
    EXPECT_EQ(Text(builder.GetView()), "hello world");
    // The view points into the builder's own storage, so its bytes must still be read correctly
    // while the text moves to make room in front.
    builder.Prepend(builder.GetView());
    EXPECT_EQ(Text(builder.GetView()), "hello worldhello world");
}

TEST(StringBuilder, FormatAndCase)
{
    StringBuilder builder("x=");
    builder.AppendFormat("%d,%s", 12, "Ab");
    EXPECT_EQ(Text(builder.GetView()), "x=12,Ab");
    builder.ToUpper();
    EXPECT_EQ(Text(builder.GetView()), "X=12,AB");
    builder.ToLower();
    EXPECT_EQ(Text(builder.GetView()), "x=12,ab");
    builder.Format("[%s]", builder.CStr());   // the arguments are read before the text is replaced
    EXPECT_EQ(Text(builder.GetView()), "[x=12,ab]");

    const std::string longText(70000, 'q');
    StringBuilder cut;
    cut.AppendFormat("%s", longText.c_str());
    // One formatted piece is cut at 63999 bytes, so the last 6001 of the 70000 are dropped.
    EXPECT_EQ(cut.Length(), 63999);
}

TEST(StringBuilder, ClearKeepsStorageAndResetFreesIt)
{
    StringBuilder builder("some text");
    builder.GetView();
    builder.Clear();
    EXPECT_EQ(builder.Length(), 0);
    builder.Append("again");
    EXPECT_EQ(Text(builder.GetView()), "again");
    builder.Reset();
    EXPECT_EQ(builder.Length(), 0);
    builder.Append("fresh");
    EXPECT_EQ(Text(builder.GetView()), "fresh");
}

}  // namespace
