/*
 * Checks how text becomes a numbered name and back, and how the table behind it hands out indices.
 * The fixture tests go through Name and need the global NameTable, while the NameTable tests each
 * make a table of their own, so their counts and indices do not depend on names added elsewhere. A
 * text is split into a base and a trailing number, the pair gets an index, and GetString, GetParts
 * and Hash work back from that index.
 */
#include "core/text/Name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/text/NameTable.h"

namespace {

// The Name entry points need the global table; it is made here when the core
// has not made it.
class NameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Remembers whether a table was already there, so TearDown destroys only one that the
        // fixture made and leaves a table in use by others alone.
        ownsTable_ = NameTable::Global() == nullptr;
        if (ownsTable_)
            NameTable::Create();
        ASSERT_NE(NameTable::Global(), nullptr);
    }
    void TearDown() override
    {
        if (ownsTable_)
            NameTable::Destroy();
    }

private:
    bool ownsTable_ = false;
};

// A text with the split expected for it; number -1 means the text has no trailing number.
struct NameSplitCase {
    const char* text;
    const char* base;
    int32_t number;
};

// The split must allow the exact text to be rebuilt. Leading zeros therefore stay in the base:
// "Foo007" gives "Foo00" and 7, since "Foo" and 7 would print as "Foo7". At most nine digits go
// into the number, so it fits int32_t: "A1234567890" keeps the 1 in the base and takes 234567890.
const NameSplitCase kSplitCases[] = {
    {"Brush12", "Brush", 12},
    {"Foo007", "Foo00", 7},
    {"Foo00", "Foo0", 0},
    {"Foo0", "Foo", 0},
    {"123", "", 123},
    {"A1234567890", "A1", 234567890},
    {"123456789012", "123", 456789012},
    {"Foo_", "Foo_", -1},
    {"Brush", "Brush", -1},
    {"x999999999", "x", 999999999},
    {"0", "", 0},
    {"000", "00", 0},
};

TEST_F(NameTest, SplitsTrailingNumbersAndGivesTheTextBack)
{
    for (const NameSplitCase& c : kSplitCases) {
        Name name(c.text);
        String base;
        // -2 is neither a number nor the -1 for none, so a GetParts that leaves it unset is
        // caught.
        int32_t number = -2;
        name.GetParts(base, number);
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(name.ToString(), c.text);
        EXPECT_EQ(Name::FromString(String(c.text)), name) << c.text;
    }
}

TEST_F(NameTest, NumberedNamesShareTheirBaseText)
{
    Name a("Brush12");
    Name b("Brush13");
    EXPECT_NE(a, b);
    String baseA, baseB;
    int32_t numberA, numberB;
    a.GetParts(baseA, numberA);
    b.GetParts(baseB, numberB);
    // Compares pointers, not characters: both bases have to refer to the same storage.
    EXPECT_EQ(baseA.CStr(), baseB.CStr());  // one block
    EXPECT_NE(Name("Brush"), Name("Brush0"));
}

TEST_F(NameTest, SameTextSameIndexAndNewTextNextIndex)
{
    NameTable& table = *NameTable::Global();
    Name first("SameTextSameIndex");
    EXPECT_EQ(Name("SameTextSameIndex"), first);
    // Taken after the first name is in, so the count is the index the next new text receives.
    int32_t count = table.Count();
    Name fresh("SameTextSameIndexFresh");
    EXPECT_EQ(fresh.Index(), uint32_t(count));
    EXPECT_EQ(table.Count(), count + 1);
}

TEST_F(NameTest, EmptyTextIsTheNoneName)
{
    EXPECT_EQ(Name("").Index(), 0u);
    EXPECT_EQ(Name(nullptr).Index(), 0u);
    EXPECT_EQ(Name::FromString(String()).Index(), 0u);
    EXPECT_TRUE(Name().IsNone());
    EXPECT_EQ(Name().ToString(), "");
    EXPECT_EQ(Name().Hash(), 0u);
}

TEST_F(NameTest, HashCombinesBaseHashAndNumberHash)
{
    for (const NameSplitCase& c : kSplitCases) {
        uint32_t expected = HashCombine(String(c.base).Hash(), HashInt(uint32_t(c.number)));
        EXPECT_EQ(Name(c.text).Hash(), expected) << c.text;
    }
    // Number -1 enters as all bits set.
    EXPECT_EQ(Name("Foo_").Hash(), HashCombine(String("Foo_").Hash(), HashInt(0xffffffffu)));
}

TEST_F(NameTest, TablesKeyedByNameHashTheIndex)
{
    Name name("Keyed42");
    EXPECT_EQ(Hasher<Name>::Hash(name), HashInt(name.Index()));
}

TEST_F(NameTest, WriteTextAppendsTheNul)
{
    Array<char> out;
    Name("Brush12").WriteText(out);
    ASSERT_EQ(out.count, 8);
    EXPECT_STREQ(out.items, "Brush12");
    Name().WriteText(out);
    // The second call replaces the array's contents: the count is 1, not 9. An empty name still
    // yields its NUL.
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out[0], 0);
}

TEST(NameTable, TextCacheEmptiesAfter8193Names)
{
    NameTable table;
    char text[32];
    for (int i = 1; i <= NameTable::kTextCacheLimit + 1; ++i) {
        std::snprintf(text, sizeof(text), "cached_%d", i);
        uint32_t index = table.FindOrAddText(text);
        ASSERT_EQ(table.GetString(index), text);
        // The count grows by one per new text until the limit; reading one more empties the cache,
        // so it drops to 0 and not to 1.
        ASSERT_EQ(table.CachedTextCount(), i <= NameTable::kTextCacheLimit ? i : 0) << i;
    }
    for (int i : {1, 4096, NameTable::kTextCacheLimit + 1}) {
        std::snprintf(text, sizeof(text), "cached_%d", i);
        EXPECT_EQ(table.GetString(table.FindOrAddText(text)), text);
    }
    // The cache was empty before the loop, so these three reads account for all it holds.
    EXPECT_EQ(table.CachedTextCount(), 3);
}

TEST(NameTable, ClearStartsIndicesAtZeroWithoutStaleTexts)
{
    // FreeStorage empties the table as Clear does, and the table grows again from nothing.
    for (const bool freeStorage : {false, true}) {
        SCOPED_TRACE(freeStorage);
        NameTable table;
        uint32_t old = table.FindOrAddText("before");
        // Reading the text puts it into the cache, so a stale copy would show up after the table
        // is emptied.
        EXPECT_EQ(table.GetString(old), "before");
        // Index 2 for the second text shows that a new table already has one entry. An emptied
        // table has none, so below even index 0 goes to an ordinary text.
        EXPECT_EQ(table.FindOrAddText("before12"), 2u);
        if (freeStorage)
            table.FreeStorage();
        else
            table.Clear();
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(table.CachedTextCount(), 0);
        EXPECT_EQ(table.FindOrAddText("after0"), 0u);
        EXPECT_EQ(table.FindOrAddText("after1"), 1u);
        EXPECT_EQ(table.FindOrAddText("before12"), 2u);
        EXPECT_EQ(table.FindOrAddText("after0"), 0u);
        EXPECT_EQ(table.GetString(0), "after0");
        EXPECT_EQ(table.GetString(1), "after1");
        EXPECT_EQ(table.GetString(2), "before12");
        EXPECT_EQ(table.Hash(1), HashCombine(String("after").Hash(), HashInt(1u)));
        String base;
        int32_t number = 0;
        table.GetParts(2, base, number);
        EXPECT_EQ(base, "before");
        EXPECT_EQ(number, 12);
    }
}

TEST(NameTable, InternStringSharesTheTablesBlock)
{
    NameTable table;
    String a("interned7");
    String b("interned7");
    // InternString changes the string passed in: afterwards it points at the table's block for
    // that text.
    table.InternString(a);
    table.InternString(b);
    EXPECT_EQ(a.CStr(), b.CStr());
    EXPECT_EQ(a, "interned7");
}

TEST(NameTable, ConcurrentThreadsAgreeOnIndices)
{
    NameTable table;
    constexpr int kThreads = 4;
    constexpr int kNames = 300;
    // All rows are allocated before the threads start, and each thread writes only its own, so the
    // results need no lock.
    std::vector<std::vector<uint32_t>> seen(kThreads, std::vector<uint32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kNames; ++k) {
                // With 300 names, thread 0 starts at 0 and thread 1 at 299, so threads add and
                // look up the same names in different orders.
                int n = t % 2 ? kNames - 1 - k : k;  // half the threads walk backwards
                std::string text = "thread_name_" + std::to_string(n);
                seen[size_t(t)][size_t(n)] = table.FindOrAddText(text.c_str());
                table.Hash(seen[size_t(t)][size_t(n)]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The extra one is the entry a new table starts with; each name must have been added once
    // although four threads asked for it.
    EXPECT_EQ(table.Count(), kNames + 1);
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[size_t(t)], seen[0]);
    for (int n = 0; n < kNames; ++n)
        EXPECT_EQ(table.GetString(seen[0][size_t(n)]), ("thread_name_" + std::to_string(n)).c_str());
}

}  // namespace
