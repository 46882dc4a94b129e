// Property conversions and the node searches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/resources/import/FbxNode.h"
#include "engine/resources/tests/FbxTestSupport.h"

namespace FbxTest {
namespace {

// Small nodes are built in memory and their properties converted, counted and searched. The first
// test pins single-element conversions to literal values; the bulk and text-comparison tests then
// take those single conversions as their reference, so a failure in the first should be looked at
// before theirs. The remaining tests cover element counts, ids and the three searches, two of
// which share the tree from FbxSearchTree. Nodes are held by owning pointers that must outlive the
// property references and child pointers taken from them.
constexpr double kFbxNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFbxInfinity = std::numeric_limits<float>::infinity();
const char* const kFbxAnyText = nullptr;           // a row that does not check the text

// One row: a property, the element index to ask for, and the result expected from each of the four
// conversions of that element.
struct FbxConversionCase {
    const char* what;
    Property property;
    int32_t element;
    int32_t int32;
    int64_t int64;
    float real;                                  // NaN: expects NaN
    const char* text;
};

// NaN is unequal to itself, so a plain equality check would reject a correct NaN. All other values
// must match exactly, with no tolerance.
bool FbxSameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(FbxConversion, EveryKindConvertsEachWay)
{
    // The rows fix these rules. A Bool takes its lowest bit: 3 gives 1, 2 gives 0. Int64 to int32
    // keeps the low 32 bits: 2^32 + 5 gives 5. Reals are cut toward zero, -2.5 to -2, and NaN or a
    // value out of range gives the target type's minimum. Text is not parsed, so "12" gives 0. An
    // index outside the elements gives 0 and empty text. Floats print six decimals, doubles nine.
    const FbxConversionCase cases[] = {
        {"Bool byte 3", Bool(3), 0, 1, 1, 1.0f, "1"},
        {"Bool byte 2", Bool(2), 0, 0, 0, 0.0f, "0"},
        {"Int16 -2", Int16(-2), 0, -2, -2, -2.0f, "-2"},
        {"Int32 -123456", Int32(-123456), 0, -123456, -123456, -123456.0f, "-123456"},
        {"Int64 2^32 + 5", Int64(4294967301LL), 0, 5, 4294967301LL, 4294967296.0f, "4294967301"},
        {"Int64 minimum", Int64(INT64_MIN), 0, 0, INT64_MIN, -9223372036854775808.0f, "-9223372036854775808"},
        {"Float -2.5", Float(-2.5f), 0, -2, -2, -2.5f, "-2.500000"},
        {"Float 3e9", Float(3e9f), 0, INT32_MIN, 3000000000LL, 3e9f, "3000000000.000000"},
        {"Double 1/3", Double(1.0 / 3.0), 0, 0, 0, float(1.0 / 3.0), "0.333333333"},
        {"Double -0.7", Double(-0.7), 0, 0, 0, -0.7f, "-0.700000000"},
        {"Double -2147483648.5", Double(-2147483648.5), 0, INT32_MIN, -2147483648LL, -2147483648.0f, kFbxAnyText},
        {"Double 2^31", Double(2147483648.0), 0, INT32_MIN, 2147483648LL, 2147483648.0f, kFbxAnyText},
        {"Double NaN", Double(kFbxNaN), 0, INT32_MIN, INT64_MIN, float(kFbxNaN), kFbxAnyText},
        {"Double 1e300", Double(1e300), 0, INT32_MIN, INT64_MIN, kFbxInfinity, kFbxAnyText},
        {"Double -1e300", Double(-1e300), 0, INT32_MIN, INT64_MIN, -kFbxInfinity, kFbxAnyText},
        {"String", Text("12"), 0, 0, 0, 0.0f, "12"},
        {"String element 1", Text("12"), 1, 0, 0, 0.0f, ""},
        {"Raw", Blob('R', "\x01\x02\x03\x04"), 0, 0, 0, 0.0f, ""},
        {"'i' [7, -8] element 1", Int32s({7, -8}), 1, -8, -8, -8.0f, "-8"},
        {"'i' [7, -8] element 2", Int32s({7, -8}), 2, 0, 0, 0.0f, ""},
        {"'i' element -1", Int32s({7, -8}), -1, 0, 0, 0.0f, ""},
        {"'l' element 1", Int64s({1, -(int64_t(1) << 33) - 3}), 1, -3, -(int64_t(1) << 33) - 3, -8589934592.0f,
         "-8589934595"},
        {"'f' element 1", Floats({0.0f, 7.75f}), 1, 7, 7, 7.75f, "7.750000"},
        {"'d' element 1", Doubles({0.0, -7.75}), 1, -7, -7, -7.75f, "-7.750000000"},
        {"'b' element 1", Bools({0, 5}), 1, 1, 1, 1.0f, "1"},
    };
    for (const FbxConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto node = MakeNode("N", {c.property});
        const FbxProperty& p = node->properties[0];
        EXPECT_EQ(p.ToInt32(c.element), c.int32);
        EXPECT_EQ(p.ToInt64(c.element), c.int64);
        EXPECT_PRED2(FbxSameFloat, p.ToFloat(c.element), c.real);
        // A null text marks a row whose printed form is left open.
        if (c.text) {
            EXPECT_STREQ(p.ToString(c.element).CStr(), c.text);
        }
    }
}

// The bulk conversions give what the single ones give, 0 past the stored elements.
TEST(FbxConversion, BulkConversionsMatchSingleOnes)
{
    // Four doubles are stored but nine are claimed, so the bulk calls must stop reading after the
    // fourth. NaN and 3e12 bring the out-of-range rules into the array path as well.
    Property claimsMore = Doubles({1.5, -2.5, kFbxNaN, 3e12});
    claimsMore.arrayLength = 9;
    const Property properties[] = {Bool(3),   Int16(-2),          Int32(-7),    Int64(4294967301LL),
                                   Float(-2.5f), Double(1e300),   Text("12"),   Blob('R', "abcd"),
                                   Bools({0, 1, 5}), Int32s({7, -8, 9}), Int64s({-(int64_t(1) << 40), 3}),
                                   Floats({0.5f, -1e10f}), claimsMore, Int32s({})};
    for (const Property& property : properties) {
        const auto node = MakeNode("N", {property});
        const FbxProperty& p = node->properties[0];
        // Two slots more than there are elements, so that the zero filling is tested too; for the
        // empty array these two are the whole test.
        const int32_t n = p.ElementCount() + 2;
        // The filler 99 is no expected result here, so a slot the conversion failed to write shows
        // up as a mismatch.
        std::vector<int32_t> int32s(size_t(n), 99);
        std::vector<int64_t> int64s(size_t(n), 99);
        std::vector<float> floats(size_t(n), 99.0f);
        p.ToInt32s(int32s.data(), n);
        p.ToInt64s(int64s.data(), n);
        p.ToFloats(floats.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            const bool stored = i < p.ElementCount();
            EXPECT_EQ(int32s[size_t(i)], stored ? p.ToInt32(i) : 0) << i;
            EXPECT_EQ(int64s[size_t(i)], stored ? p.ToInt64(i) : 0) << i;
            EXPECT_PRED2(FbxSameFloat, floats[size_t(i)], stored ? p.ToFloat(i) : 0.0f) << i;
        }
    }
}

// A String's text is cut at its first NUL; the comparison without a String
// agrees with ToString(0) for every kind.
TEST(FbxConversion, TextEqualsMatchesToString)
{
    // The explicit length 11 keeps the bytes behind the NUL: 4 for "Cube", the NUL, the 0x01 and 5
    // for "Model". Built from the bare literal, the string would end at "Cube".
    const Property properties[] = {Text(std::string("Cube\0\x01Model", 11)), Text(""), Text("abc"),
                                   Int32(5), Double(0.5), Blob('R', "abc"), Int32s({3})};
    const char* texts[] = {"Cube", "", "abc", "5", "0.500000000", "Cube\x01Model", "3"};
    for (const Property& property : properties) {
        const auto node = MakeNode("N", {property});
        const FbxProperty& p = node->properties[0];
        // Every property meets every text, so wrong matches are caught as well as missed ones.
        for (const char* text : texts)
            EXPECT_EQ(p.TextEquals(text), p.ToString(0) == text) << text;
    }
    // These two checks do not lean on ToString. The stored text counts as "Cube" only, so even a
    // view of the very same 11 bytes must not match.
    const auto named = MakeNode("N", {properties[0]});
    EXPECT_TRUE(named->properties[0].TextEquals("Cube"));
    EXPECT_FALSE(named->properties[0].TextEquals(StringView("Cube\0\x01Model", 11)));
}

// The count is the smaller of what arrayLength claims and what the data holds: 10 claimed with 3
// stored gives 3, and 2 claimed with 3 stored gives 2.
TEST(FbxConversion, ElementCountWalksOnlyStoredElements)
{
    struct FbxCountCase {
        Property property;
        int32_t count;
    };
    Property claimsMore = Int32s({1, 2, 3});
    claimsMore.arrayLength = 10;
    Property claimsLess = Int32s({1, 2, 3});
    claimsLess.arrayLength = 2;
    // A double needs 8 bytes. With 4 left there is no complete value, so the count is 0 and not 1.
    Property shortScalar = Double(1.0);
    shortScalar.data.resize(4);
    const FbxCountCase cases[] = {{Int32(1), 1}, {Int32s({}), 0}, {Int32s({1, 2, 3}), 3}, {claimsMore, 3},
                               {claimsLess, 2}, {shortScalar, 0}, {Text("abc"), 1}, {Blob('R', ""), 1}};
    for (const FbxCountCase& c : cases) {
        const auto node = MakeNode("N", {c.property});
        EXPECT_EQ(node->properties[0].ElementCount(), c.count);
    }
}

// Only a scalar Int64 in first place is an id. An Int32 is not widened, text is not parsed, and a
// node without properties gives -1 as well.
TEST(FbxConversion, GetIdIsAnInt64FirstProperty)
{
    EXPECT_EQ(MakeNode("Model", {Int64(42), Text("x")})->GetId(), 42);
    EXPECT_EQ(MakeNode("Model", {Int32(42)})->GetId(), -1);
    EXPECT_EQ(MakeNode("Model", {})->GetId(), -1);
    EXPECT_EQ(MakeNode("Model", {Text("42")})->GetId(), -1);
    EXPECT_EQ(MakeNode("Model", {Int64s({42})})->GetId(), -1);   // 'l', not 'L'
}

// Top
//   A
//     Target (grandchild)     a "P" Name #1 below it
//   Target (direct child)
//   P Name #2
std::unique_ptr<FbxNode> FbxSearchTree()
{
    // The values 1 and 2 tell the deep nodes from the shallow ones of the same name.
    auto grandchild = MakeNode("Target", {Int32(1)}, {});
    auto deepProperty = MakeNode("P", {Text("Name"), Text(""), Text(""), Text(""), Int32(1)});
    auto group = MakeNode("A", {}, Children({&grandchild, &deepProperty}));
    auto direct = MakeNode("Target", {Int32(2)});
    auto shallowProperty = MakeNode("P", {Text("Name"), Text(""), Text(""), Text(""), Int32(2)});
    // The group comes first on purpose: a depth-first search reaches the deep nodes before the
    // direct ones, so the result shows which order a search uses.
    return MakeNode("Top", {}, Children({&group, &direct, &shallowProperty}));
}

// The flag decides only whether the search goes below the direct children. The node itself is
// tested first in either case, which is why "Top" finds itself.
TEST(FbxConversion, FindChildTestsTheNodeThenDirectChildrenThenDeeper)
{
    const auto top = FbxSearchTree();
    const FbxNode* group = top->children[0];
    const FbxNode* grandchild = group->children[0];
    const FbxNode* direct = top->children[1];
    EXPECT_EQ(top->FindChild("Top", false), top.get());
    EXPECT_EQ(top->FindChild("Target", false), direct);
    EXPECT_EQ(top->FindChild("Target", true), direct);   // not the grandchild under the earlier A
    EXPECT_EQ(group->FindChild("Target", false), grandchild);
    EXPECT_EQ(top->FindChild("Missing", true), nullptr);

    // A chain of three levels with the name only at the bottom: without the flag the search ends
    // at "Middle" and finds nothing.
    auto deep = MakeNode("Deep", {});
    auto middle = MakeNode("Middle", {}, Children({&deep}));
    const auto outer = MakeNode("Outer", {}, Children({&middle}));
    EXPECT_EQ(outer->FindChild("Deep", false), nullptr);
    EXPECT_EQ(outer->FindChild("Deep", true), outer->children[0]->children[0]);
    EXPECT_EQ(outer->FindChild("deep", true), nullptr);  // exact bytes
}

// Unlike FindChild, this search finishes each subtree before the next sibling, so the record below
// "A" wins over the later direct one.
TEST(FbxConversion, FindPropertyReturnsTheFirstMatchDepthFirst)
{
    const auto top = FbxSearchTree();
    const FbxNode* deepProperty = top->children[0]->children[1];
    const FbxNode* shallowProperty = top->children[2];
    EXPECT_EQ(top->FindProperty("Name", true), deepProperty);
    // Without the flag only the node itself is tested. "Top" is no "P" record, and its direct
    // child of that name is not looked at; the next check asks that child directly and finds it.
    EXPECT_EQ(top->FindProperty("Name", false), nullptr);
    EXPECT_EQ(shallowProperty->FindProperty("Name", false), shallowProperty);
    EXPECT_EQ(top->FindProperty("name", true), nullptr);

    // A "P" without properties never matches, not even the empty name.
    auto bare = MakeNode("P", {});
    // The length 18 covers the 15 characters of the name, the NUL and two bytes more. The name has
    // to match by its part before the NUL.
    auto cut = MakeNode("P", {Text(std::string("Lcl Translation\0\x01x", 18)), Text(""), Text(""), Text("A"),
                              Double(1.0), Double(2.0), Double(3.0)});
    const auto properties = MakeNode("Properties70", {}, Children({&bare, &cut}));
    EXPECT_EQ(properties->FindProperty("", true), nullptr);
    EXPECT_EQ(properties->FindProperty("Lcl Translation", true), properties->children[1]);
}

// A record holds its name, three texts and then the values, so x, y and z are properties 4, 5 and
// 6 counted from 0, and seven properties are the least that will do.
TEST(FbxConversion, FindVec3TakesPropertiesFourToSixOfALongEnoughRecord)
{
    // Six properties end at index 5, so z is missing. The whole fallback is expected then, not a
    // mix such as (1, 2, 7).
    auto six = MakeNode("P", {Text("Six"), Text(""), Text(""), Text("A"), Double(1.0), Double(2.0)});
    // Three different kinds in one record: each component is converted from its own kind.
    auto seven = MakeNode("P", {Text("Seven"), Text(""), Text(""), Text("A"), Double(1.5), Float(-2.0f), Int32(3)});
    const auto properties = MakeNode("Properties70", {}, Children({&six, &seven}));
    // The fallback shares no value with the records, so each component shows where it came from.
    const Geom::Vec3 fallback(9.0f, 8.0f, 7.0f);
    const Geom::Vec3 fromSix = properties->FindVec3("Six", fallback);
    EXPECT_EQ(fromSix.x, 9.0f);
    EXPECT_EQ(fromSix.y, 8.0f);
    EXPECT_EQ(fromSix.z, 7.0f);
    const Geom::Vec3 fromSeven = properties->FindVec3("Seven", fallback);
    EXPECT_EQ(fromSeven.x, 1.5f);
    EXPECT_EQ(fromSeven.y, -2.0f);
    EXPECT_EQ(fromSeven.z, 3.0f);
    // A name that is not found gives the fallback, the same as a record that is too short.
    const Geom::Vec3 missing = properties->FindVec3("Missing", fallback);
    EXPECT_EQ(missing.x, 9.0f);
}

}  // namespace
}  // namespace FbxTest
