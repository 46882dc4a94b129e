// Reading OBJ texts: one table of tiny files, each read with LF and with CRLF
// line ends, with the result, every log line and what the records hold.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/resources/tests/ObjReaderTestSupport.h"

namespace ObjTest {

// One row of the table, filled by position in braces, so the field order is part of every row. The
// scale comes last with a default of 1, so a row that leaves it out is read unscaled.
struct ObjReadCase {
    const char* name;
    std::string text;                                  // LF line ends
    bool parsed;
    std::vector<std::string> log;                      // every line, in order
    // An ASSERT in here returns from the lambda alone, so the rows after a failed one still run.
    std::function<void(const ObjReader&)> check;       // on the records, may be empty
    Geom::Vec3 scale = {1.0f, 1.0f, 1.0f};
};

std::vector<ObjReadCase> ObjReadCases()
{
    // A std::string, so that each row can append its own lines with +. The vertices are not on one
    // line, so a face over them is not dropped as collinear.
    const std::string tri = kTriangleVertices;
    return {
        {"quad cut into a fan", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", true, {},
         [](const ObjReader& r) {
             // Counts are asserted before indexing, so a short array ends the check instead of
             // being read past its end.
             ASSERT_EQ(r.polygons.count, 1);
             // Records count from 0 while the text counts from 1, and -1 marks a slot the face did
             // not give.
             EXPECT_EQ(Corners(r.polygons[0]),
                       (std::vector<CornerView>{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1}}));
             // Each fan triangle starts at the first corner, so four corners give two triangles:
             // (0, 1, 2) and (0, 2, 3).
             ASSERT_EQ(r.triangles.count, 2);
             EXPECT_EQ(TriangleV(r.triangles[0]), (std::array<int32_t, 3>{0, 1, 2}));
             EXPECT_EQ(TriangleV(r.triangles[1]), (std::array<int32_t, 3>{0, 2, 3}));
             ASSERT_EQ(r.texcoords.count, 1);  // the one appended (0, 0)
             EXPECT_EQ(Values(r.texcoords[0]), (std::array<float, 2>{0.0f, 0.0f}));
             // Only the triangles are pointed at the appended texcoord, at index 0; the polygon's
             // corners above keep -1.
             for (const ObjReader::FaceRecord& t : r.triangles)
                 EXPECT_EQ(TriangleVt(t), (std::array<int32_t, 3>{0, 0, 0}));
             // Faces before any o or g line belong to group 0, which counts as a group.
             EXPECT_EQ(r.groupCount, 1);
         }},
        {"negative indices count back", tri + "f -1 -2 -3\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 1);
             // A negative index is added to the number of vertices: with three, -1 gives 3 - 1 = 2
             // and -3 gives 0.
             EXPECT_EQ(Corners(r.polygons[0]), (std::vector<CornerView>{{2, -1, -1}, {1, -1, -1}, {0, -1, -1}}));
             ASSERT_EQ(r.triangles.count, 1);
             EXPECT_EQ(TriangleV(r.triangles[0]), (std::array<int32_t, 3>{2, 1, 0}));
         }},
        {"two slashes set the normal", tri + "vn 0 0 1\nf 1//1 2//1 3//1\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 1);
             // The empty slot between the slashes leaves vt at -1, while vn 1 becomes 0.
             EXPECT_EQ(Corners(r.polygons[0]), (std::vector<CornerView>{{0, -1, 0}, {1, -1, 0}, {2, -1, 0}}));
             EXPECT_TRUE(r.normalsComplete);
             ASSERT_EQ(r.normals.count, 1);
             EXPECT_EQ(TriangleVn(r.triangles[0]), (std::array<int32_t, 3>{0, 0, 0}));
         }},
        {"all three slots, negative ones too", tri + "vt 0 0\nvt 1 0\nvn 0 0 1\nf 1/1/1 2/-1/-1 3/2/1\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 1);
             // Each slot counts back in its own array: in 2/-1/-1, two texcoords give 2 - 1 = 1
             // and one normal gives 1 - 1 = 0.
             EXPECT_EQ(Corners(r.polygons[0]), (std::vector<CornerView>{{0, 0, 0}, {1, 1, 0}, {2, 1, 0}}));
         }},
        {"a fourth index slot", tri + "vt 0 0\nvn 0 0 1\nf 1/1/1/1 2/1/1 3/1/1\n", false,
         {"Obj parse error at line 6 (near column 9 in file input_file)"}, {}},
        {"index 0 fails silently", tri + "f 0 1 2\n", false, {}, {}},
        {"vertex index past the array", tri + "f 1 2 4\n", false, {"Invalid vertex index found"}, {}},
        {"uv index past the array", tri + "vt 0 0\nf 1/1 2/2 3/1\n", false, {"Invalid uv index found"}, {}},
        {"normal index past the array", tri + "vn 0 0 1\nf 1//1 2//2 3//1\n", false, {"Invalid vnorm index found"}, {}},
        {"negative index before the array", tri + "f -4 1 2\n", false, {"Invalid vertex index found"}, {}},
        {"negative uv index before the array", tri + "vt 0 0\nf 1/-2 2/1 3/1\n", false, {"Invalid uv index found"}, {}},
        {"2^32 + 1 is no vertex 0", tri + "f 4294967297 2 3\n", false, {"Invalid vertex index found"}, {}},
        {"2^32 is no index 0", tri + "f 4294967296 2 3\n", false, {"Invalid vertex index found"}, {}},
        {"2^64 - 1 counted back", tri + "f -18446744073709551615 2 3\n", false, {"Invalid vertex index found"}, {}},
        {"2^63 counted forward", tri + "f 9223372036854775808 2 3\n", false, {"Invalid vertex index found"}, {}},
        {"repeated corner", tri + "f 1 2 2 3\n", true,
         {"Skipping same face vertex", "ObjParse: skipping collinear triangle"},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 1);
             // The polygon drops the second 2, yet the fan still runs over all four corners. That
             // gives (0, 1, 1), the source of the collinear line in the log, and then (0, 1, 2),
             // which stays.
             EXPECT_EQ(Corners(r.polygons[0]), (std::vector<CornerView>{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}}));
             ASSERT_EQ(r.triangles.count, 1);
             EXPECT_EQ(TriangleV(r.triangles[0]), (std::array<int32_t, 3>{0, 1, 2}));  // (0, 1, 1) skipped
         }},
        // The last fan triangle ends on its first corner: no line through
        // a corner and itself, so no collinear verdict, and it stays.
        {"a face closed on its first corner", tri + "f 1 2 3 1\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 1);
             // The first corner coming back at the end is kept, unlike a corner repeated directly
             // after itself.
             EXPECT_EQ(Corners(r.polygons[0]),
                       (std::vector<CornerView>{{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {0, -1, -1}}));
             ASSERT_EQ(r.triangles.count, 2);
             EXPECT_EQ(TriangleV(r.triangles[0]), (std::array<int32_t, 3>{0, 1, 2}));
             EXPECT_EQ(TriangleV(r.triangles[1]), (std::array<int32_t, 3>{0, 2, 0}));
         }},
        {"group ids", tri + "f 1 2 3\no A\ng B\nf 1 2 3\nf 1 2 3\ng C\nf 1 2 3\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 4);
             std::vector<int32_t> ids;
             for (const ObjReader::PolygonRecord& p : r.polygons)
                 ids.push_back(p.groupId);
             // o A and g B have no face between them and together advance the id once, from 0 to
             // 1. The next two faces share that id, and g C moves it to 2.
             EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 1, 2}));
             EXPECT_EQ(r.groupCount, 3);
             EXPECT_STREQ(r.polygons[3].groupName.CStr(), "C");
             // A new group leaves the object name as it was.
             EXPECT_STREQ(r.polygons[3].objectName.CStr(), "A");
         }},
        {"blanks left out of a name", tri + "usemtl Old Stone\nf 1 2 3\n", true, {},
         [](const ObjReader& r) {
             EXPECT_STREQ(r.materialName.CStr(), "OldStone");
             ASSERT_EQ(r.triangles.count, 1);
             // The key is the material name here because the fixture parses with key mode 0 unless
             // told otherwise.
             EXPECT_STREQ(r.triangles[0].key.CStr(), "OldStone");
             EXPECT_STREQ(r.polygons[0].key.CStr(), "OldStone");
         }},
        {"'#' kept in a name", tri + "usemtl wood  #dark\nf 1 2 3\n", true, {},
         [](const ObjReader& r) { EXPECT_STREQ(r.materialName.CStr(), "wood#dark"); }},
        {"a control character ends a name", tri + "usemtl ab\x01" "cd\nf 1 2 3\n", true, {},
         [](const ObjReader& r) {
             // The literal is split after \x01 because a hex escape takes every hex digit that
             // follows, and c and d are hex digits too. The leftover cd is dropped without an
             // error, and the face after it is still read.
             EXPECT_STREQ(r.materialName.CStr(), "ab");
             EXPECT_EQ(r.polygons.count, 1);
         }},
        {"an empty name after a named one", tri + "g wall\nf 1 2 3\ng\nf 1 2 3\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.polygons.count, 2);
             EXPECT_STREQ(r.polygons[0].groupName.CStr(), "wall");
             // A bare g clears the name; the earlier polygon keeps its own.
             EXPECT_TRUE(r.polygons[1].groupName.IsEmpty());
         }},
        {"texcoord stored as (u, 1 - v)", "vt 0.25 0.75\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.texcoords.count, 1);
             // v is flipped, 1 - 0.75 = 0.25. These values are exact in binary, so comparing with
             // == is sound.
             EXPECT_EQ(Values(r.texcoords[0]), (std::array<float, 2>{0.25f, 0.25f}));
         }},
        {"values past the third dropped", "v 1 2 3 4 0.5 0.5\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.positions.count, 1);
             EXPECT_EQ(Values(r.positions[0]), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
         }},
        {"signs and decimals", "v -1.5 +2 -0\nvn 1e2 -2.5e-1 7\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.positions.count, 1);
             EXPECT_EQ(Values(r.positions[0]), (std::array<float, 3>{-1.5f, 2.0f, -0.0f}));
             // -0.0f == 0.0f holds, so the comparison above cannot see a lost sign.
             EXPECT_TRUE(std::signbit(r.positions[0].z));
             ASSERT_EQ(r.normals.count, 1);
             EXPECT_EQ(Values(r.normals[0]), (std::array<float, 3>{100.0f, -0.25f, 7.0f}));
         }},
        {"a number the lexer reads as NaN (an infinite integer part under a vanishing exponent)",
         "v 1 2 3\nvn 0 0 " + std::string(400, '9') + "e-999\n", false,
         {"Obj parse error at line 2 (near column 8 in file input_file)"}, {}},
        {"a fraction under a huge exponent is infinite, zero digits stay zero",
         "v 0.0e999 0 0\nvn 0 0 .13e434\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.positions.count, 1);
             // Zero digits need care: multiplying 0 by an overflowed power of ten would give NaN,
             // not 0.
             EXPECT_EQ(Values(r.positions[0]), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
             ASSERT_EQ(r.normals.count, 1);
             EXPECT_EQ(Values(r.normals[0]), (std::array<float, 3>{0.0f, 0.0f, INFINITY}));
         }},
        {"an exponent past the float range is infinite", "vn 1e39 -1e400 0\n", true, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.normals.count, 1);
             // 1e39 still fits a double but exceeds the float maximum of about 3.4e38; -1e400
             // exceeds the double range as well.
             EXPECT_EQ(Values(r.normals[0]), (std::array<float, 3>{INFINITY, -INFINITY, 0.0f}));
         }},
        {"too few numbers fail on the next token", "v 1 2\nf 1 2 3\n", false,
         {"Obj parse error at line 2 (near column 1 in file input_file)"}, {}},
        {"a control character between statements", "v 0 0 0\n\x01\nv 1 1 1\n", false,
         {"Obj parse error at line 2 (near column 1 in file input_file)"},
         [](const ObjReader& r) { EXPECT_EQ(r.positions.count, 1); }},
        {"library name kept, no file opened", "mtllib no/such/folder/a.mtl\nusemtl x\n", true, {},
         [](const ObjReader& r) {
             // The folder does not exist, yet the parse succeeds and logs nothing.
             EXPECT_STREQ(r.libraryName.CStr(), "no/such/folder/a.mtl");
             EXPECT_STREQ(r.materialName.CStr(), "x");
         }},
        {"comments, stray tokens, dropped lines",
         "# v 9 9 9\nfoo 1 2 /\n+ - 3.5\noff\ns off\nvp 1 2 3\ns 1 # f 1 2 3\nv 0 0 0 # v 8 8 8\n", true, {},
         [](const ObjReader& r) {
             // Of the v lines only the last counts, and only up to its #. The words foo, off and
             // vp are not taken for statements that start with the same letter, and the f after s
             // 1 is inside a comment.
             ASSERT_EQ(r.positions.count, 1);
             EXPECT_EQ(Values(r.positions[0]), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
             EXPECT_EQ(r.polygons.count, 0);
         }},
        {"a face of two corners adds nothing", tri + "f 1 2\n", true, {},
         [](const ObjReader& r) {
             // A face needs three corners; with fewer it is dropped without failing the parse.
             EXPECT_EQ(r.polygons.count, 0);
             EXPECT_EQ(r.triangles.count, 0);
             EXPECT_EQ(r.groupCount, 1);
         }},
        {"a failure leaves the arrays unscaled and unsorted",
         "v 1 1 1\nv 2 2 2\nv 3 1 1\nusemtl b\nf 1 2 3\nusemtl a\nf 1 2 3\nf 1 2 0\n", false, {},
         [](const ObjReader& r) {
             ASSERT_EQ(r.positions.count, 3);
             // With the row's scale of 2 this would read (2, 2, 2) had scaling run.
             EXPECT_EQ(Values(r.positions[0]), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
             ASSERT_EQ(r.triangles.count, 2);
             // The materials are named b and then a so that sorting by key would visibly swap the
             // two triangles.
             EXPECT_STREQ(r.triangles[0].key.CStr(), "b");
             EXPECT_STREQ(r.triangles[1].key.CStr(), "a");
             // The missing texcoords are still -1, so filling them in also waits for a parse
             // without errors.
             EXPECT_EQ(TriangleVt(r.triangles[0]), (std::array<int32_t, 3>{-1, -1, -1}));
         },
         {2.0f, 2.0f, 2.0f}},
    };
}

// Runs every row twice against the same expectations. The added CR sits at the end of a line, so
// it must not shift any reported line or column.
TEST_F(ObjReaderTest, ReadsEachTinyFileAlikeWithLfAndCrlf)
{
    for (const ObjReadCase& row : ObjReadCases()) {
        for (bool crlf : {false, true}) {
            // Names the row and its line ends in each failure message, including those raised
            // inside the check.
            SCOPED_TRACE(std::string(row.name) + (crlf ? " (CRLF)" : " (LF)"));
            // The recorder outlives a single parse, so the lines of the previous run have to go
            // first.
            log.lines.clear();
            // The fixture's one reader serves all rows, so the counts hold only if Parse starts
            // from empty records each time.
            EXPECT_EQ(Parse(crlf ? WithCrlf(row.text) : row.text, row.scale), row.parsed);
            EXPECT_EQ(log.lines, row.log);
            // Calling an empty std::function would throw, and several failing rows have no check.
            if (row.check)
                row.check(reader);
        }
    }
}

}  // namespace ObjTest
