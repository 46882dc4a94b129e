// "Import obj": reader faces as polygons of group 0 with brush groups,
// materials and texture coordinates, and a failed read.
#include <span>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Both faces use the same four corners, the second in reverse order, so one square yields two
// polygons that face opposite ways, one per "g" line.
constexpr const char* kTwoGroups =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "usemtl rock\ng first\nf 1 2 3 4\n"
    "g second\nf 4 3 2 1\n";

}  // namespace

class ImportObj : public MapTest {
protected:
    bool Import(const char* text, const char* prefix = "")
    {
        MemoryStream stream = MemoryStream::FromCString(text);
        // The checks below depend on this scale: a source coordinate of 1 ends up as 2.
        return map->ImportObj(stream, Vec3(2, 2, 2), String(prefix), 0);
    }
};

TEST_F(ImportObj, ReaderGroupsBecomeBrushGroupsAfterThePresentOnes)
{
    EdPoly existing = BuiltSquare(5, 5);
    // Group 0 is taken here, so the two groups read from the text must come out as 1 and 2.
    existing.brushGroup = 0;
    Fill(*map, 0, {existing});
    map->selection.Add(EdPolyRef{0, 0});

    ASSERT_TRUE(Import(kTwoGroups, "obj/"));

    EXPECT_EQ(LastStepName(), "Import obj");
    const Array<EdPoly>& polys = map->groups[0]->polys;
    ASSERT_EQ(polys.count, 3);
    EXPECT_EQ(polys[1].brushGroup, 1);
    EXPECT_EQ(polys[2].brushGroup, 2);
    EXPECT_EQ(map->MaterialName(polys[1].material), String("obj/rock"));
    // Scaled by 2 and turned Z-up: (x, y, z) -> (x, -z, y).
    for (const EdVertex& v : polys[1].verts) {
        // Every source z is 0, so (1, 1, 0) becomes (2, 0, 2); a negative zero from the turn still
        // compares equal.
        EXPECT_EQ(v.pos.y, 0.0f);
        EXPECT_TRUE(v.pos.x == 0.0f || v.pos.x == 2.0f);
        EXPECT_TRUE(v.pos.z == 0.0f || v.pos.z == 2.0f);
    }
    // Without texture coordinates the flags are EdPoly::Build's.
    EdPoly built;
    const std::vector<Vec3> corners = PositionsOf(polys[1]);
    ASSERT_TRUE(built.Build(std::span<const Vec3>(corners.data(), corners.size()), PLANE_EPSILON));
    EXPECT_EQ(polys[1].flags, built.flags);
    // The square selected beforehand is dropped and only the two imported polygons are selected.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 1}, {0, 2}}));
}

TEST_F(ImportObj, TextureCoordinatesReplaceTheMapping)
{
    const char* text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "vt 0.25 0.5\nvt 0.75 0.5\nvt 0.75 1\n"
        "f 1/1 2/2 3/3\n";
    ASSERT_TRUE(Import(text));
    ASSERT_EQ(map->groups[0]->polys.count, 1);
    const EdPoly& poly = map->groups[0]->polys[0];
    EXPECT_EQ(poly.flags & PF_UV_MATRIX, 0u);
    EXPECT_EQ(poly.flags >> 32, 0u);
    ASSERT_EQ(poly.verts.count, 3);
    // Each position keeps its own corner's (u, 1 - v).
    for (const EdVertex& v : poly.verts) {
        // Undoes the turn and the scale, so (2, 0, 2) gives back (1, 1, 0). Corners are matched by
        // position, so the check holds whatever order the polygon stores them in.
        const Vec3 source(v.pos.x / 2, v.pos.z / 2, -v.pos.y / 2);
        if (source == Vec3(0, 0, 0))
            EXPECT_EQ(v.uv, Geom::Vec2(0.25f, 0.5f));
        else if (source == Vec3(1, 0, 0))
            EXPECT_EQ(v.uv, Geom::Vec2(0.75f, 0.5f));
        else
            EXPECT_EQ(v.uv, Geom::Vec2(0.75f, 0.0f));
    }
}

TEST_F(ImportObj, AFileThatFailsToParseChangesNothingButTheSelection)
{
    Fill(*map, 0, {BuiltSquare(0, 0)});
    map->selection.Add(EdPolyRef{0, 0});
    // Counted after the setup, so only a step added by the import itself could change it.
    const int32_t steps = StepCount();
    // The face names vertex 9 where only three exist, so reading fails after valid vertices were
    // already parsed.
    EXPECT_FALSE(Import("v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 9\n"));
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_EQ(map->groups[0]->polys.count, 1);
    EXPECT_EQ(StepCount(), steps);
    EXPECT_TRUE(Logged("Invalid vertex index found"));
}
