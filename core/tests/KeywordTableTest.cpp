/*
 * Checks KeywordTable against the four keyword lists and a few hand-picked texts. Each listed text
 * must be found with its id, while near misses give -1. The id ranges of the script, definition
 * and object lists follow one another without overlap, and the command list reuses 74 from the
 * script range.
 */
#include "core/lex/KeywordTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <span>
#include <string>

namespace {

struct TableCase {
    std::span<const Keyword> table;
    int32_t shortest;
    int32_t firstId, lastId;  // every id lies in [firstId, lastId]
};

TEST(KeywordTable, EveryEntryIsFoundWithItsId)
{
    const TableCase cases[] = {
        {kScriptKeywords, 2, 65, 144},
        {kDefinitionKeywords, 2, 145, 171},
        {kObjKeywords, 1, 172, 182},
        {kCommandKeywords, 2, 74, 74},
    };
    for (const TableCase& c : cases) {
        const KeywordTable table(c.table);
        EXPECT_EQ(table.Count(), int32_t(c.table.size()));
        EXPECT_EQ(table.ShortestLength(), c.shortest);
        for (const Keyword& keyword : c.table) {
            EXPECT_EQ(table.Find(keyword.text, int32_t(std::strlen(keyword.text))), keyword.id) << keyword.text;
            EXPECT_GE(keyword.id, c.firstId);
            EXPECT_LE(keyword.id, c.lastId);
            const std::string longer = std::string(keyword.text) + "_";
            EXPECT_EQ(table.Find(longer.data(), int32_t(longer.size())), -1) << longer;
            // A proper prefix of a keyword is no keyword unless it is one itself.
            const std::string shorter(keyword.text, std::strlen(keyword.text) - 1);
            // Dropping the last byte may leave another keyword of the same table, so such prefixes
            // are skipped. A one-byte keyword leaves the empty text, which must not be found.
            bool isKeyword = false;
            for (const Keyword& other : c.table)
                isKeyword |= shorter == other.text;
            if (!isKeyword) {
                EXPECT_EQ(table.Find(shorter.data(), int32_t(shorter.size())), -1) << shorter;
            }
        }
    }
}

TEST(KeywordTable, ScriptIdsLeaveTheDocumentedGaps)
{
    std::set<int32_t> ids;
    for (const Keyword& keyword : kScriptKeywords)
        ids.insert(keyword.id);
    EXPECT_EQ(ids.size(), 70u);  // null and nullptr share 106
    // These eleven ids are unused. With the 70 used ones they fill 64 to 144 exactly: 70 + 11 =
    // 81.
    for (int32_t id : {64, 73, 76, 77, 82, 86, 100, 105, 124, 125, 126})
        EXPECT_EQ(ids.count(id), 0u) << id;
    EXPECT_EQ(*ids.begin(), 65);
    EXPECT_EQ(*ids.rbegin(), 144);
    EXPECT_EQ(ids.size() + 11, size_t(144 - 64 + 1));
}

TEST(KeywordTable, LookUpsMatchBytesExactly)
{
    const KeywordTable script(kScriptKeywords);
    const struct {
        const char* text;
        int32_t id;
    } cases[] = {
        {"null", 106}, {"nullptr", 106}, {"True", -1}, {"IF", -1}, {"i", -1}, {"", -1},
        {"__format", 127}, {"__form", -1}, {"statebreak", 144}, {"state", 141}, {"zzz", -1}, {"\xFF", -1},
        // The first and last texts of a first byte's run, and their neighbours.
        {"__assert", 129}, {"__set_entry", 130}, {"_zz", -1}, {"auto", 122}, {"au", -1}, {"while", 83},
        {"weak", 110}, {"whilf", -1}, {"\x7F" "if", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script.Find(c.text, int32_t(std::strlen(c.text))), c.id) << c.text;
    // The length, not a NUL, ends the text.
    EXPECT_EQ(script.Find("ifx", 2), 74);

    const KeywordTable none;
    // With no entries there is no shortest text, and the largest int32_t value stands in for it.
    EXPECT_EQ(none.ShortestLength(), INT32_MAX);
    EXPECT_EQ(none.Find("if", 2), -1);
}

}  // namespace
