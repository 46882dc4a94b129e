// The binary FBX reader over byte strings from the in-test writer: header,
// node records, every property form, and the ways a file can fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxTestSupport.h"

namespace FbxTest {
namespace {

// Gives five nodes with the same values, one per level: -1 stores the arrays raw, while 0, 1, 6
// and 9 go through zlib, with 0 wrapping the bytes uncompressed. The tree read back must be the
// same for each.
std::vector<Node> FbxEveryArrayForm()
{
    std::vector<Node> top;
    // The smallest int32 is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const std::vector<int32_t> ints = {7, -8, 2147483647, -2147483647 - 1, 0, 12345};
    const std::vector<int64_t> longs = {1, -1, int64_t(1) << 40, INT64_MIN, 99};
    const std::vector<float> floats = {0.5f, -2.25f, 1e30f, 3.0f};
    const std::vector<double> doubles = {1.0 / 3.0, -1e300, 0.0, 42.0};
    // The 3 checks that bool arrays keep their stored bytes: turning it into 1 would change the
    // checksum in the dump.
    const std::vector<uint8_t> bools = {0, 1, 1, 0, 3};
    for (int level : {-1, 0, 1, 6, 9})
        top.push_back(Node("Arrays", {Bools(bools, level), Int32s(ints, level), Int64s(longs, level),
                                      Floats(floats, level), Doubles(doubles, level)}));
    return top;
}

// The shared valid tree: the failure tests damage its encoded bytes, so a failure there comes from
// the damage and not from the content.
std::vector<Node> FbxSampleTree()
{
    Node deep("Deep", {}, {Node("Deeper", {Int32(1)}, {Node("Deepest", {Text("x")})}), Node("Sibling", {Int16(-2)})});
    Node empty("Empty");
    Node emptyWithList("EmptyWithNullList");
    // Forces a nested list holding nothing but its 13-byte null record, whereas "Empty" ends right
    // after its name. Both must read as a node without children.
    emptyWithList.nested = true;
    // Strings with zero bytes inside need an explicit length, or the literal would stop at the
    // first one: 4 + 2 + 5 = 11 for the name. 255 is the longest name the one-byte length field
    // can hold.
    return {Node("Scalars", {Bool(1), Int16(-2), Int32(-123456), Int64(int64_t(1) << 40), Float(0.5f), Double(0.25)}),
            Node("Texts", {Text(std::string("Cube\0\x01Model", 11)), Text(""), Blob('R', std::string("\0\xFF", 2))}),
            empty, emptyWithList, deep, Node("", {Int32(1)}), Node(std::string(255, 'N'), {Int32(2)}),
            Node("Last", {Int32s({1, 2, 3}, 6)})};
}

// Data past the inline bytes is sized once, exactly.
int32_t FbxOversizedData(const FbxNode& node)
{
    int32_t oversized = 0;
    // Inline data is left out because its capacity is fixed by the inline storage and says nothing
    // about how it was sized.
    for (const FbxProperty& p : node.properties)
        oversized += !p.data.IsInline() && p.data.capacity != p.data.count;
    for (int32_t i = 0; i < node.children.Count(); ++i)
        oversized += FbxOversizedData(*node.children[i]);
    return oversized;
}

// options shapes the bytes around the records only, so the expected dump depends on top alone.
struct FbxTreeCase {
    const char* what;
    std::vector<Node> top;
    FileOptions options;
};

// Every row loads and gives the tree its description gives.
TEST(FbxTreeRead, FilesGiveTheTreesTheyDescribe)
{
    // The first 20 bytes and the version are read but must not decide anything. The writer uses
    // 32-bit record fields for each version here, so 7500 has to parse like 7400.
    FileOptions anyHeader;
    anyHeader.first20 = std::string("\xFF\0ABCDEFGHIJKLMNOPQ\x1A", 20);
    anyHeader.version = 7500;
    FileOptions zeroVersion;
    zeroVersion.version = 0;
    FileOptions hugeVersion;
    hugeVersion.version = 0xFFFFFFFFu;
    FileOptions junk;
    // The record end offsets count these 5 bytes too, so the reader must compare them with
    // positions in the whole stream, not with the distance from where it began.
    junk.prefix = "junk!";
    FileOptions footer;
    footer.footer = std::string(160, '\xF8');
    const FbxTreeCase cases[] = {
        {"sample", FbxSampleTree(), {}},
        {"any first 20 bytes, version 7500", FbxSampleTree(), anyHeader},
        {"version 0", FbxSampleTree(), zeroVersion},
        {"version 0xFFFFFFFF", FbxSampleTree(), hugeVersion},
        {"after 5 junk bytes", FbxSampleTree(), junk},
        {"bytes after the null record", FbxSampleTree(), footer},
        {"every array form", FbxEveryArrayForm(), {}},
        {"no records", {}, {}},
        {"a node without properties or children, then another",
         {Node("Empty"), Node("Next", {Text("after")})}, {}},
        {"names of 0 and 255 bytes", {Node(""), Node(std::string(255, '\xFF'), {Bool(0)})}, {}},
    };
    for (const FbxTreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept in a local because UnsizedStream below holds only a reference to it.
        const std::string bytes = EncodeFile(c.top, c.options);
        FbxReader reader;
        // Asserted, not expected, since the lines below dereference the root.
        ASSERT_TRUE(ReadTreeFrom(reader, bytes, int64_t(c.options.prefix.size())));
        EXPECT_EQ(Dump(*reader.root), Describe(c.top));
        EXPECT_EQ(FbxOversizedData(*reader.root), 0);
        EXPECT_EQ(reader.version, c.options.version);
        // The root is made by the reader and matches no record in the file, hence no name and no
        // parent.
        EXPECT_TRUE(reader.root->name.IsEmpty());
        EXPECT_EQ(reader.root->parent, nullptr);
        // A stream that cannot tell its position counts from 0: only files from the start.
        if (c.options.prefix.empty()) {
            UnsizedStream unsized(bytes);
            FbxReader unsizedReader;
            ASSERT_TRUE(unsizedReader.ReadTree(unsized));
            EXPECT_EQ(Dump(*unsizedReader.root), Describe(c.top));
        }
    }
}

TEST(FbxTreeRead, PropertiesKeepTheirStoredForm)
{
    const std::vector<Node> top = FbxSampleTree();
    FbxReader reader;
    // The encoded bytes and the stream are gone once this statement ends, so the checks below also
    // rely on the tree holding its own data.
    ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile(top)));
    const FbxNode* scalars = reader.root->FindChild("Scalars", false);
    ASSERT_NE(scalars, nullptr);
    ASSERT_EQ(scalars->properties.count, 6);
    for (const FbxProperty& p : scalars->properties) {
        EXPECT_TRUE(p.data.IsInline());
        // -1 marks a single value; an array without elements has 0 instead, as
        // EmptyArraysKeepTheirLength shows.
        EXPECT_EQ(p.arrayLength, -1);
    }

    const FbxNode* texts = reader.root->FindChild("Texts", false);
    ASSERT_NE(texts, nullptr);
    const FbxProperty& named = texts->properties[0];
    EXPECT_EQ(named.kind, FbxPropertyKind::String);
    // For strings the element size is the payload's byte count, including the zero byte and what
    // follows it, although ToString(0) stops at that zero.
    EXPECT_EQ(named.elementSize, 11u);
    EXPECT_EQ(named.ToString(0), String("Cube"));
    EXPECT_EQ(named.ToString(1), String(""));
    const FbxProperty& empty = texts->properties[1];
    EXPECT_EQ(empty.data.count, 0);
    EXPECT_EQ(empty.elementSize, 0u);
    EXPECT_EQ(empty.ToString(0), String(""));
    EXPECT_EQ(texts->properties[2].kind, FbxPropertyKind::Raw);
    EXPECT_EQ(texts->properties[2].ToString(0), String(""));

    // Top-level records hang under the root, chained in file order.
    const FbxNode* first = reader.root->children[0];
    EXPECT_EQ(first->parent, reader.root.get());
    int32_t count = 0;
    // Walks the sibling links and the child array in step, so a link that skips or reorders a node
    // fails at that index. The final count of 8 catches a chain that ends early.
    for (const FbxNode* n = first; n; n = n->nextSibling) {
        EXPECT_EQ(n, reader.root->children[count]);
        ++count;
    }
    EXPECT_EQ(count, int32_t(top.size()));
}

TEST(FbxTreeRead, EmptyArraysKeepTheirLength)
{
    // Encoding 1 with compressed length 0 succeeds, empty, keeping its claimed length.
    const std::vector<Node> top = {Node("A", {Encoded(ArrayHeader('d', 5, 1, 0)), Encoded(ArrayHeader('i', 0, 0, 0)),
                                              Encoded(ArrayHeader('l', 0, 1, 0))})};
    FbxReader reader;
    ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile(top)));
    const FbxNode* a = reader.root->children[0];
    ASSERT_EQ(a->properties.count, 3);
    // The first array claims 5 doubles but carries no bytes. arrayLength repeats the claim, while
    // ElementCount() gives 0, so ElementCount() is the bound for loops over the data.
    const int32_t lengths[] = {5, 0, 0};
    // The element size follows from the type code even when there is no element.
    const uint32_t sizes[] = {8, 4, 8};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a->properties[i].arrayLength, lengths[i]);
        EXPECT_EQ(a->properties[i].elementSize, sizes[i]);
        EXPECT_EQ(a->properties[i].data.count, 0);
        EXPECT_EQ(a->properties[i].ElementCount(), 0);
    }
}

struct FbxFailCase {
    const char* what;
    std::string bytes;
};

// mark must point to at least three bytes. The length is passed explicitly because the marks
// contain zero bytes.
std::string FbxWithMark(const char* mark)
{
    FileOptions options;
    options.mark = std::string(mark, 3);
    return EncodeFile(FbxSampleTree(), options);
}

std::string FbxWithWrongAdler()
{
    Property good = Doubles({1.0, 2.0, 3.0}, 6);
    // The compressed payload is the last part of the encoding, so back() is inside the trailer.
    // Flipping one bit keeps the length, so the record's offsets stay right and only the checksum
    // is wrong.
    good.encoded.back() ^= 1;                   // the Adler-32 trailer's last byte
    return EncodeFile({Node("A", {good})});
}

// A nested list cut just before its null record.
std::string FbxWithoutNestedNullRecord()
{
    const std::string whole = EncodeFile({Node("Parent", {Int32(1)}, {Node("Child", {Int32(2)})})});
    // The file ends with two null records, the nested one and the top-level one. The whole is 100
    // bytes, so the cut falls at 74: Child is complete, but Parent still claims to end at 87.
    const size_t nestedNull = whole.size() - 2 * kNullRecord.size();
    return whole.substr(0, nestedNull);
}

TEST(FbxTreeRead, BadFilesFail)
{
    // Each row breaks one thing and keeps the rest consistent; the encoding 2 array, for one,
    // really carries the 4 bytes it claims. The top-level cut keeps 27 header bytes, 13 record
    // bytes, a 1-byte name and a 5-byte property, 46 in all.
    const FbxFailCase cases[] = {
        {"bytes 20-22 00 1A 01", FbxWithMark("\0\x1A\x01")},
        {"bytes 20-22 01 1A 00", FbxWithMark("\x01\x1A\0")},
        {"bytes 20-22 00 1B 00", FbxWithMark("\0\x1B\0")},
        {"shorter than its header", std::string("Kaydara FBX Binary  \0\x1A", 22)},
        {"no null record at the top level", EncodeFile({Node("A", {Int32(1)})}).substr(0, 27 + 13 + 1 + 5)},
        {"a nested list cut before its null record", FbxWithoutNestedNullRecord()},
        {"array encoding 2", EncodeFile({Node("A", {Encoded(ArrayHeader('i', 1, 2, 4) + Bytes(int32_t(7)))})})},
        {"type code 'x'", EncodeFile({Node("A", {Encoded("x" + Bytes(int32_t(7)))})})},
        {"a zlib block with a wrong Adler-32", FbxWithWrongAdler()},
    };
    for (const FbxFailCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each row, so no tree from an earlier row is left in it.
        FbxReader reader;
        EXPECT_FALSE(ReadTreeFrom(reader, c.bytes));
    }
}

// A bad mark fails before anything is read: the root read before stays.
TEST(FbxTreeRead, BadMarkKeepsThePreviousTree)
{
    FbxReader reader;
    ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile(FbxSampleTree())));
    const FbxNode* before = reader.root.get();
    const std::string bad = FbxWithMark("\0\x1B\0");
    // Built here instead of through ReadTreeFrom so that the position can be checked after the
    // failure.
    MemoryStream stream = MemoryStream::FromBuffer(bad.data(), int32_t(bad.size()));
    EXPECT_FALSE(reader.ReadTree(stream));
    EXPECT_EQ(reader.root.get(), before);
    // 20 leading bytes plus the 3-byte mark; reading the version as well would give 27.
    EXPECT_EQ(stream.Tell(), 23);               // the version was not read
}

TEST(FbxTreeRead, EveryCutBeforeTheTopLevelNullRecordFails)
{
    const std::vector<Node> top = FbxSampleTree();
    const std::string whole = EncodeFile(top);
    const size_t nullRecord = whole.size() - kNullRecord.size();
    // The bound is the file size minus one, so cuts inside the final null record are tried too,
    // and every proper prefix has to fail.
    for (size_t cut = 0; cut <= nullRecord + kNullRecord.size() - 1; ++cut) {
        FbxReader reader;
        ASSERT_FALSE(ReadTreeFrom(reader, whole.substr(0, cut))) << "cut at " << cut;
    }
    FbxReader reader;
    // The uncut bytes must load, which shows that the failures above came from the cuts.
    ASSERT_TRUE(ReadTreeFrom(reader, whole));
    EXPECT_EQ(Dump(*reader.root), Describe(top));
}

// A child that fails is dropped before its parent fails; a top-level record
// is attached before it is read, so it stays with the children it read.
TEST(FbxTreeRead, FailingThirdChildLeavesTheFirstTwoAttached)
{
    Node parent("Parent", {Int32(1)}, {Node("One", {Int32(1)}), Node("Two", {Int32(2)}), Node("Three", {Int32(3)})});
    // A type code the reader does not know, placed after a good property, so the child fails
    // partway through. The writer counts it in the sizes and offsets, which therefore stay
    // consistent.
    parent.children[2].properties.push_back(Encoded("x"));
    FbxReader reader;
    EXPECT_FALSE(ReadTreeFrom(reader, EncodeFile({Node("First", {Int32(0)}), parent})));
    // "First" and the failed "Parent" are both there, in file order.
    ASSERT_EQ(reader.root->children.Count(), 2);
    const FbxNode* first = reader.root->children[0];
    const FbxNode* kept = reader.root->children[1];
    EXPECT_EQ(first->nextSibling, kept);
    EXPECT_EQ(kept->nextSibling, nullptr);
    EXPECT_EQ(kept->parent, reader.root.get());
    EXPECT_EQ(kept->name, String("Parent"));
    ASSERT_EQ(kept->children.Count(), 2);
    EXPECT_EQ(kept->children[0]->name, String("One"));
    EXPECT_EQ(kept->children[1]->name, String("Two"));
    EXPECT_EQ(kept->children[0]->parent, kept);
    EXPECT_EQ(kept->children[1]->parent, kept);
    EXPECT_EQ(kept->children[0]->nextSibling, kept->children[1]);
    // The link to the dropped third child must not remain, or it would point to a freed node.
    EXPECT_EQ(kept->children[1]->nextSibling, nullptr);

    // The next read replaces the whole tree.
    ASSERT_TRUE(ReadTreeFrom(reader, EncodeFile({Node("Fresh")})));
    ASSERT_EQ(reader.root->children.Count(), 1);
    EXPECT_EQ(reader.root->children[0]->name, String("Fresh"));
}

}  // namespace
}  // namespace FbxTest
