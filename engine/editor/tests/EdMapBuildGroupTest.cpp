// EdMap::BuildMapGroup: one group of the editor map into the compiled map.
// One table of cases, each a group set up, built, and its record, compiled
// polygons, triangles and log checked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/MapExportTestSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;

// A new map already has groups 0 to 2, so the first group a case adds is 3. The log lines expected
// below spell this number out as "brush 3".
constexpr int32_t kFirstFreeGroup = 3;

// A triangle through the three points facing +z whatever their order.
EdPoly UpTriangle(Geom::Vec3 a, Geom::Vec3 b, Geom::Vec3 c)
{
    // The chain case passes its corners without regard to winding. A polygon that comes out facing
    // down is flipped, since only triangles facing the same way can count as one flat strip.
    EdPoly poly = Polygon({a, b, c});
    if (poly.plane.n.z < 0.0f) {
        poly.Flip();
        poly.UpdateBounds();
    }
    return poly;
}

// A side x side patch of control points over uneven heights, subdivided
// three times.
EdPoly BumpyPatch(int32_t side)
{
    EdPoly patch;
    patch.patchWidth = side;
    // The heights run from 0 to 3 and differ between neighbours: row 1, column 2 gives (3 + 10) %
    // 4 = 1. The uneven surface gives its triangles differing normals, so a normal left with the
    // wrong triangle can be noticed.
    for (int32_t r = 0; r < side; ++r)
        for (int32_t c = 0; c < side; ++c)
            patch.verts.Add(Vertex(Geom::Vec3(float(c), float(r), float((r * 3 + c * 5) % 4))));
    patch.SetPatchTess(3);
    return patch;
}

// The helpers are public because the lambdas of the case table call them from outside the class.
class BuildGroup : public MapExportTest {
public:
    // A new group holding the polygons; its index.
    int32_t NewGroup(std::initializer_list<EdPoly> polys)
    {
        const int32_t g = map->AddGroup();
        Fill(*map, g, polys);
        return g;
    }
    // A brush actor of the given kind at origin owning group g.
    Engine::Brush* AttachBrush(int32_t g, const Geom::Vec3& origin, Engine::Brush::CsgType csgType)
    {
        auto* brush = static_cast<Engine::Brush*>(map->AddActor(Name("Engine::Brush"), origin));
        brush->mapBrush = g;
        brush->csgType = csgType;
        map->groups[g]->actor = brush;
        return brush;
    }
    // The record is the last one in the file and its index is not g: group 3 built into an empty
    // file becomes record 0. The reference points into file->groups, so a case builds only once
    // and reads it afterwards.
    const MapGroup& Build(int32_t g)
    {
        map->BuildMapGroup(g, *file);
        return file->groups[file->groups.count - 1];
    }
    // Counts whole lines that are equal to the text, for messages expected a certain number of
    // times. Each comparison adds 1 or 0.
    int32_t Count(const std::string& line) const
    {
        int32_t n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }
    // Follows triangle to packed vertex to position. The result is relative to the group's pivot,
    // not in world coordinates.
    Geom::Vec3 Corner(int32_t triangle, int32_t k) const
    {
        return file->positions[file->packedVertices[file->triangles[triangle].vertices[k]].position];
    }

};

struct GroupCase {
    const char* name;
    std::function<int32_t(BuildGroup&)> setUp;   // the group to build
    // Runs after the build and before the checks common to the cases, with the record that was
    // just added.
    std::function<void(BuildGroup&, const MapGroup&)> check;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of GroupCase. Without
// it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const GroupCase& groupCase, std::ostream* out)
{
    *out << groupCase.name;
}

// The lambdas capture nothing and work on the fixture passed in, so cases share no state. Names
// must stay distinct even after their punctuation is turned into underscores, because they become
// the test names.
const GroupCase kGroupCases[] = {
    {"two coplanar quads merge into one render group",
     [](BuildGroup& t) { return t.NewGroup({Square(0, 0), Square(1, 0)}); },
     [](BuildGroup& t, const MapGroup& record) {
         ASSERT_EQ(record.polyCount, 1);
         const MapPoly& poly = t.file->polys[record.firstPoly];
         // Two quads of two triangles each.
         EXPECT_EQ(poly.numTriangles, 4);
         // A merged polygon has no plane of its own: the index is -1 and the flag says so too.
         EXPECT_EQ(poly.planeIndex, -1);
         EXPECT_TRUE(poly.flags & PF_NO_PLANE);
         EXPECT_TRUE(poly.flags & PF_RENDER_GROUP);
         EXPECT_TRUE(t.Logged("render group poly merges: 1"));
         EXPECT_EQ(poly.bounds, Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(2, 1, 0)));
     }},
    {"a chain of 17 triangles splits into render groups of at most 16",
     [](BuildGroup& t) {
         const int32_t g = t.map->AddGroup();
         // Each pair of triangles fills one unit square: 0 and 1 share the diagonal of the square
         // at x = 0, and 2 joins 1 along the edge x = 1. Every triangle thus touches the one
         // before it, and only the limit of 16 can break the chain.
         for (int32_t i = 0; i < 17; ++i) {
             const float x = float(i / 2);
             t.map->groups[g]->polys.Add(i % 2 == 0 ? UpTriangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0})
                                                    : UpTriangle({x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}));
         }
         // The polygons were added straight to the group, so its bounds have to be brought up to
         // date by hand.
         t.map->groups[g]->ComputeBounds();
         return g;
     },
     [](BuildGroup& t, const MapGroup& record) {
         int32_t total = 0;
         for (int32_t p = record.firstPoly; p < record.firstPoly + record.polyCount; ++p) {
             EXPECT_LE(t.file->polys[p].numTriangles, 16);
             total += t.file->polys[p].numTriangles;
         }
         EXPECT_EQ(total, 17);
         EXPECT_EQ(record.polyCount, 2);
         // Each merge lowers the number of polygons by one: 17 less 15 leaves the 2 checked above.
         EXPECT_TRUE(t.Logged("render group poly merges: 15"));
     }},
    {"a polygon of more than 65535 vertices is skipped",
     [](BuildGroup& t) {
         EdPoly circle;
         // One more than the largest count allowed.
         constexpr int32_t kCount = 65536;
         for (int32_t i = 0; i < kCount; ++i) {
             // The negative angle runs clockwise seen from +z, the winding that goes with a plane
             // facing +z: a quarter of the way round, at i = 16384, the point is (0, -1000).
             const double a = -2.0 * 3.141592653589793 * i / kCount;
             circle.verts.Add(Vertex(Geom::Vec3(float(1000 * std::cos(a)), float(1000 * std::sin(a)), 0)));
         }
         circle.plane = Geom::Plane3(Geom::Vec3(0, 0, 1), 0);
         circle.UpdateBounds();
         // The square lies well outside the circle's radius of 1000 and shows that only the
         // oversized polygon is dropped and the rest of the group is still built.
         return t.NewGroup({circle, Square(5000, 0)});
     },
     [](BuildGroup& t, const MapGroup& record) {
         EXPECT_TRUE(t.Logged("Error: map polygon 0 in brush 3 has too many vertices -> skipping"));
         EXPECT_EQ(record.polyCount, 1);
         EXPECT_EQ(t.map->exportMap.FindValue(0), nullptr);
         ASSERT_NE(t.map->exportMap.FindValue(1), nullptr);
     }},
    {"a full string table skips the polygon",
     [](BuildGroup& t) {
         // Fills the table to its limit, leaving no room for the name of the square's material.
         t.file->strings.Resize(MapFile::kMaxStrings);
         return t.NewGroup({Square(0, 0, 0, 1)});
     },
     [](BuildGroup& t, const MapGroup& record) {
         EXPECT_TRUE(t.Logged("Error: map polygon 0 in brush 3: material count limit reached -> skipping"));
         EXPECT_EQ(record.polyCount, 0);
     }},
    {"a CSG brush group adds an empty record with its pivot and bounds",
     [](BuildGroup& t) {
         const int32_t g = t.NewGroup({Square(4, 4, 2)});
         t.map->groups[g]->flags |= kBrushCsgGroup;
         t.AttachBrush(g, Geom::Vec3(1, 2, 3), Engine::Brush::CSG_ADD);
         return g;
     },
     [](BuildGroup& t, const MapGroup& record) {
         EXPECT_EQ(record.polyCount, 0);
         // An empty record still points at the end of the polygon table, so that firstPoly and
         // polyCount form a valid empty range.
         EXPECT_EQ(record.firstPoly, t.file->polys.count);
         EXPECT_EQ(record.origin, Geom::Vec3(1, 2, 3));
         // The bounds are relative to the pivot: the corner (4, 4, 2) less (1, 2, 3) gives (3, 2,
         // -1).
         EXPECT_EQ(record.bounds, Geom::Box3(Geom::Vec3(3, 2, -1), Geom::Vec3(4, 3, -1)));
         EXPECT_TRUE(t.file->triangles.IsEmpty());
         EXPECT_TRUE(record.renderTree.elementIds.IsEmpty());
     }},
    {"group 1 adds an empty record with the world box's bounds",
     [](BuildGroup&) { return 1; },
     [](BuildGroup&, const MapGroup& record) {
         EXPECT_EQ(record.polyCount, 0);
         EXPECT_EQ(record.origin, Geom::Vec3(0, 0, 0));
         EXPECT_EQ(record.bounds.maxv.x, kWorldBoxHalfExtent);
         EXPECT_EQ(record.bounds.minv.z, -kWorldBoxHalfExtent);
     }},
    {"group 2 adds an empty record",
     [](BuildGroup& t) {
         // Gives the group a polygon, so that the empty record shows the group's content being
         // passed over and not merely absent. Its bounds are still those of the square.
         Fill(*t.map, 2, {Square(0, 0)});
         return 2;
     },
     [](BuildGroup& t, const MapGroup& record) {
         EXPECT_EQ(record.polyCount, 0);
         EXPECT_TRUE(t.file->triangles.IsEmpty());
         EXPECT_EQ(record.bounds, Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 0)));
     }},
    {"a fan triangle at right angles to its polygon's plane is degenerate",
     [](BuildGroup& t) {
         EdPoly wrong = Square(0, 0);
         // The square lies in z = 0 but claims a plane facing +x. The normal of its triangles and
         // that of the plane have a dot product of 0.
         wrong.plane = Geom::Plane3(Geom::Vec3(1, 0, 0), 0);
         return t.NewGroup({wrong});
     },
     [](BuildGroup& t, const MapGroup& record) {
         // The quad's fan has two triangles and each logs the line, hence a count and not a mere
         // search.
         EXPECT_EQ(t.Count("tri_norm doesn't match poly plane => assuming degenerate"), 2);
         EXPECT_TRUE(t.Logged("warning: 2 degenerate tris skipped"));
         // Losing its triangles does not remove the polygon: it keeps a compiled polygon with
         // none.
         ASSERT_EQ(record.polyCount, 1);
         EXPECT_EQ(t.file->polys[record.firstPoly].numTriangles, 0);
     }},
    {"an export pivot of (0, 0, 0) puts the pivot at the bounds' minimum",
     [](BuildGroup& t) {
         const int32_t g = t.NewGroup({Square(2, 3, 4), Square(3, 3, 6)});
         // The actor stands at (9, 9, 9), away from the squares, so an origin of (2, 3, 4) can
         // only come from the bounds.
         t.AttachBrush(g, Geom::Vec3(9, 9, 9), Engine::Brush::CSG_NONE)->exportPivot = Geom::Vec3(0, 0, 0);
         return g;
     },
     [](BuildGroup& t, const MapGroup& record) {
         EXPECT_EQ(record.origin, Geom::Vec3(2, 3, 4));
         EXPECT_EQ(record.bounds.minv, Geom::Vec3(0, 0, 0));
         ASSERT_EQ(record.polyCount, 2);
         const MapPoly& low = t.file->polys[record.firstPoly];
         // The squares lie at different heights and do not merge, so each keeps a real plane.
         ASSERT_GE(low.planeIndex, 0);
         EXPECT_EQ(t.file->planes[low.planeIndex].d, 0.0f);   // z = 4 moved to the pivot
         Geom::Box3 corners;
         for (int32_t tri = 0; tri < t.file->triangles.count; ++tri)
             for (int32_t k = 0; k < 3; ++k)
                 corners.AddPoint(t.Corner(tri, k));
         // The far corner (4, 4, 6) less the pivot (2, 3, 4) gives (2, 1, 2): the triangles'
         // positions are moved along with the bounds.
         EXPECT_EQ(corners, Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(2, 1, 2)));
     }},
    {"an actor's position is the pivot of a centred export pivot",
     [](BuildGroup& t) {
         const int32_t g = t.NewGroup({Square(2, 3, 4)});
         // The export pivot is left at its default, so the origin is taken from the actor.
         t.AttachBrush(g, Geom::Vec3(2, 3, 4), Engine::Brush::CSG_NONE);
         return g;
     },
     [](BuildGroup&, const MapGroup& record) {
         EXPECT_EQ(record.origin, Geom::Vec3(2, 3, 4));
         EXPECT_EQ(record.bounds, Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(1, 1, 0)));
     }},
    {"packed vertices carry the alpha's high byte and the vertex data",
     [](BuildGroup& t) {
         EdPoly poly = Square(0, 0);
         for (EdVertex& v : poly.verts) {
             // Two different bytes, to show which one is kept: 0xAB ends up in the top byte of the
             // colour and 0x12 is lost.
             v.alpha = 0xAB12;
             v.normal = Geom::Vec3(0, 0, 1);
             v.tangent = Geom::Vec4(1, 0, 0, -1);
             v.lightmapUv = Geom::Vec2(0.25f, 0.75f);
         }
         return t.NewGroup({poly});
     },
     [](BuildGroup& t, const MapGroup&) {
         // The two triangles share the corners on their diagonal, so there are four packed
         // vertices and not six.
         ASSERT_EQ(t.file->packedVertices.count, 4);
         for (const MapPackedVertex& v : t.file->packedVertices) {
             EXPECT_EQ(v.colour, 0xAB000000u);
             EXPECT_EQ(v.extra, -1);
             EXPECT_EQ(v.colour2, 0u);
             // A packed vertex holds indices; normals, tangents and texture coordinates are looked
             // up in their own tables.
             EXPECT_EQ(t.file->normals[v.normal], Geom::Vec3(0, 0, 1));
             EXPECT_EQ(t.file->tangents[v.tangent], Geom::Vec4(1, 0, 0, -1));
             EXPECT_EQ(t.file->uvs[v.lightmapUv], Geom::Vec2(0.25f, 0.75f));
         }
     }},
    // Wide enough that its rows overflow the vertex cache: the cache pass
    // reorders its triangles.
    {"a patch becomes two triangles per cell with their own normals",
     [](BuildGroup& t) {
         EdPoly patch = BumpyPatch(9);
         patch.UpdateBounds();
         return t.NewGroup({patch});
     },
     [](BuildGroup& t, const MapGroup& record) {
         // The check is not handed the group's index, so it relies on the case having added just
         // one group.
         const EdPoly& patch = t.map->groups[kFirstFreeGroup]->polys[0];
         ASSERT_GT(patch.tessWidth, 1);
         // The grid is stored row by row with only its width, so the number of rows follows from
         // the vertex count. The expected triangles are then two for each cell between
         // neighbouring rows and columns.
         const int32_t rows = patch.patchVerts.count / patch.tessWidth;
         ASSERT_EQ(record.polyCount, 1);
         const MapPoly& poly = t.file->polys[record.firstPoly];
         EXPECT_EQ(poly.numTriangles, 2 * (rows - 1) * (patch.tessWidth - 1));
         EXPECT_EQ(poly.planeIndex, -1);
         EXPECT_TRUE(poly.flags & PF_NO_PLANE);
     }},
    // 25 x 25 control points subdivided three times: a 193 x 193 grid, whose
    // 73728 triangles pass a compiled polygon's 16-bit count.
    {"a patch of more than 65535 triangles is skipped",
     [](BuildGroup& t) {
         EdPoly patch = BumpyPatch(25);
         patch.TessellatePatch();
         patch.UpdateBounds();
         return t.NewGroup({patch, Square(0, 0, 9)});
     },
     [](BuildGroup& t, const MapGroup& record) {
         // Makes sure the patch really passes the limit: 24 spans of 8 steps plus one make 193
         // points a side, and 2 * 192 * 192 is 73728.
         EXPECT_GT(2 * (t.map->groups[kFirstFreeGroup]->polys[0].tessWidth - 1) *
                       (t.map->groups[kFirstFreeGroup]->polys[0].patchVerts.count /
                            t.map->groups[kFirstFreeGroup]->polys[0].tessWidth -
                        1),
                   65535);
         ASSERT_EQ(record.polyCount, 1);
         EXPECT_EQ(t.file->polys[record.firstPoly].numTriangles, 2);
         // Only the square's two triangles are there: the skipped patch leaves none behind.
         EXPECT_EQ(t.file->triangles.count, 2);
         EXPECT_TRUE(t.Logged("Error: map polygon 0 in brush 3 has too many triangles -> skipping"));
     }},
    {"invisible polygons stay out of the render tree, non-colliding out of the collision tree",
     [](BuildGroup& t) {
         // The two squares differ in material and height, so they stay separate polygons and each
         // flag can be followed on its own.
         EdPoly invisible = Square(0, 0, 0, 1);
         invisible.flags |= PF_INVISIBLE;
         EdPoly passable = Square(0, 0, 5, 2);
         passable.flags |= PF_NO_COLLIDE;
         return t.NewGroup({invisible, passable});
     },
     [](BuildGroup& t, const MapGroup& record) {
         ASSERT_EQ(record.polyCount, 2);
         // The trees list triangle indices. Of the four triangles each tree takes only the two of
         // the square it accepts.
         ASSERT_EQ(record.renderTree.elementIds.count, 2);
         ASSERT_EQ(record.collisionTree.elementIds.count, 2);
         for (int32_t tri : record.renderTree.elementIds)
             EXPECT_FALSE(t.file->polys[t.file->triangles[tri].poly].flags & PF_INVISIBLE);
         for (int32_t tri : record.collisionTree.elementIds)
             EXPECT_FALSE(t.file->polys[t.file->triangles[tri].poly].flags & PF_NO_COLLIDE);
         EXPECT_FALSE(record.renderTree.nodes.IsEmpty());
     }},
};

class BuildGroupCases : public BuildGroup, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(BuildGroupCases, RecordAndPolys)
{
    const int32_t g = GetParam().setUp(*this);
    const MapGroup& record = Build(g);
    EXPECT_EQ(file->groups.count, 1);
    // A failed ASSERT inside the lambda leaves only the lambda, so the common checks below still
    // run.
    GetParam().check(*this, record);
    // Every triangle of the record names its compiled polygon and, after the
    // vertex-cache pass, still its own normal; every exported polygon maps to
    // a polygon of the record.
    for (int32_t p = record.firstPoly; p < record.firstPoly + record.polyCount; ++p) {
        const MapPoly& poly = file->polys[p];
        for (int32_t tri = poly.firstTriangle; tri < poly.firstTriangle + poly.numTriangles; ++tri) {
            EXPECT_EQ(file->triangles[tri].poly, p);
            // A missing normal would be a negative index into the table read below, so this one
            // stops the test.
            ASSERT_GE(file->triangles[tri].normal, 0);
            // Triangles wind clockwise seen from the front, hence corner 2 comes first in the
            // product: for (0, 0), (0, 1), (1, 0) it gives +z.
            Geom::Vec3 n = Geom::Cross(Corner(tri, 2) - Corner(tri, 0), Corner(tri, 1) - Corner(tri, 0));
            n.Normalize();
            // Leaves about 26 degrees of room for rounding, yet catches a normal that stayed
            // behind when its triangle was moved.
            EXPECT_GT(Geom::Dot(n, file->normals[file->triangles[tri].normal]), 0.9f) << "triangle " << tri;
        }
    }
    // For a record with no polygons the two bounds exclude each other, so a single entry left in
    // exportMap fails the case.
    for (const auto& entry : map->exportMap) {
        EXPECT_GE(entry.value, record.firstPoly);
        EXPECT_LT(entry.value, record.firstPoly + record.polyCount);
    }
}

// GoogleTest takes only letters, digits and underscores in these names, so the readable case names
// are converted.
INSTANTIATE_TEST_SUITE_P(Cases, BuildGroupCases, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             std::string name;
                             // The cast keeps a negative char away from isalnum, which is
                             // undefined for it. As an example, "(0, 0, 0)" becomes "_0__0__0_".
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(uint8_t(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
