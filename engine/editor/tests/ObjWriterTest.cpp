// The OBJ writer: the exact text for small maps, one row per case of its
// rules (numbers, welding, winding, filters, groups, patches, materials,
// movers, names, failing streams).
#include "engine/editor/tests/EdMapTestSupport.h"

#include <cmath>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/objects/Mover.h"

namespace {

using namespace EdMapTest;

constexpr const char* kEmptyWorld = "o world\ng structural\ng detail\ng detail_bothsided\n";

class ObjTest : public MapTest {
protected:
    std::string Export(uint32_t flags = OBJ_NO_NORMALS, float scale = 1.0f, bool skipNoCollide = false)
    {
        MemoryStream out;
        ObjExportOptions options;
        options.stream = &out;
        options.scale = scale;
        options.flags = flags;
        options.skipNoCollide = skipNoCollide;
        EXPECT_TRUE(map->ExportObj(options));
        return std::string(reinterpret_cast<const char*>(out.GetData()), size_t(out.GetSize()));
    }
    // A world polygon (group 0) through positions with the given texture pairs.
    EdPoly& AddWorld(std::initializer_list<Geom::Vec3> positions, uint64_t flags = PF_STRUCTURAL, int32_t material = 0)
    {
        EdPoly poly = Polygon(positions, material);
        poly.flags = flags;
        Fill(*map, 0, {poly});
        return map->groups[0]->polys.Last();
    }
    EdPoly& AddTriangle(float x, uint64_t flags = PF_STRUCTURAL, int32_t material = 0)
    {
        return AddWorld({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, flags, material);
    }
    int32_t AddMover(bool withActor = true)
    {
        const int32_t g = map->AddGroup();
        if (withActor) {
            auto* mover = static_cast<Engine::Mover*>(map->AddActor(Name("Engine::Mover"), Geom::Vec3(0, 0, 0)));
            mover->mapBrush = g;
            map->history.EndStep();               // links the actor to its group
        }
        return g;
    }
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }
    static std::vector<std::string> Starting(const std::string& text, const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines(text))
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(ObjTest, WorldBoxAloneWritesTheObjectAndTheThreeGroups)
{
    EXPECT_EQ(Export(), kEmptyWorld);
    EXPECT_EQ(Export(OBJ_MOVERS), kEmptyWorld);
    map->groups.Clear();
    EXPECT_EQ(Export(), "");                     // no groups: nothing at all
}

TEST_F(ObjTest, SmallMapGolden)
{
    map->FindOrAddMaterial(String("Wall"));
    EdPoly& quad = AddWorld({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, PF_STRUCTURAL, 1);
    for (int32_t k = 0; k < 4; ++k)
        quad.verts[k].uv = Geom::Vec2(float(k), 0.5f);
    EdPoly& tri = AddWorld({{1, 1, 0}, {0, 1, 0}, {0, 1, 1}}, PF_BOTHSIDED, 1);
    tri.verts[0].uv = Geom::Vec2(3, 0.5f);
    EXPECT_EQ(Export(OBJ_NO_NORMALS, 2.0f),
              "o world\n"
              "v 0.000000 0.000000 -0.000000\n"
              "v 0.000000 0.000000 -2.000000\n"
              "v 2.000000 0.000000 -2.000000\n"
              "v 2.000000 0.000000 -0.000000\n"
              "v 0.000000 2.000000 -2.000000\n"
              "vt 0.000000 0.500000\n"
              "vt 1.000000 0.500000\n"
              "vt 2.000000 0.500000\n"
              "vt 3.000000 0.500000\n"
              "vt 0.000000 1.000000\n"
              "g structural\n"
              "usemtl Wall\n"
              "f 4/4 3/3 2/2 1/1\n"
              "g detail\n"
              "g detail_bothsided\n"
              "usemtl Wall\n"
              "f 5/5 2/5 3/4\n");
}

TEST_F(ObjTest, NumbersFollowTheAxisSwapScaleAndSignBit)
{
    struct Case {
        Geom::Vec3 pos;
        Geom::Vec2 uv;
        Geom::Vec3 normal;
        float scale;
        const char* v;
        const char* vt;
        const char* vn;
    };
    const Case cases[] = {
        {{1, 2, 3}, {0.25f, 0.75f}, {0, 0, 1}, 2.0f, "v 2.000000 6.000000 -4.000000", "vt 0.250000 0.250000",
         "vn 0.000000 1.000000 -0.000000"},
        {{1, 0, 3}, {0, 0}, {0, -1, 0}, 1.0f, "v 1.000000 3.000000 -0.000000", "vt 0.000000 1.000000",
         "vn 0.000000 0.000000 1.000000"},
        {{-0.0f, -5, 0.1f}, {1, 1}, {1, 0, 0}, 0.5f, "v -0.000000 0.050000 2.500000", "vt 1.000000 0.000000",
         "vn 1.000000 0.000000 -0.000000"},
        {{1e-7f, 3e6f, 0}, {-0.5f, 2}, {0, 0, -1}, 3.0f, "v 0.000000 0.000000 -9000000.000000",
         "vt -0.500000 -1.000000", "vn 0.000000 -1.000000 -0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        TearDown();
        SetUp();
        EdPoly& poly = AddWorld({c.pos, c.pos, c.pos});
        for (EdVertex& v : poly.verts) {
            v.uv = c.uv;
            v.normal = c.normal;
        }
        const std::string text = Export(0, c.scale);
        EXPECT_EQ(Starting(text, "v "), std::vector<std::string>{c.v});
        EXPECT_EQ(Starting(text, "vt "), std::vector<std::string>{c.vt});
        EXPECT_EQ(Starting(text, "vn "), std::vector<std::string>{c.vn});
        EXPECT_EQ(Starting(text, "f "), std::vector<std::string>{"f 1/1/1 1/1/1 1/1/1"});
        EXPECT_TRUE(Starting(Export(OBJ_NO_NORMALS, c.scale), "vn").empty());
    }
}

TEST_F(ObjTest, ValuesWeldExactlyWithMinusZeroAsZero)
{
    const float up = std::nextafter(1.0f, 2.0f);
    AddWorld({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    AddWorld({{-0.0f, -0.0f, 0}, {1, 0, -0.0f}, {up, 1, 0}});
    const std::string text = Export();
    EXPECT_EQ(Starting(text, "v ").size(), 4u);
    EXPECT_EQ(Starting(text, "v ")[0], "v 0.000000 0.000000 -0.000000");   // the first value seen
    EXPECT_EQ(Starting(text, "f "), (std::vector<std::string>{"f 3/1 2/1 1/1", "f 4/1 2/1 1/1"}));
}

TEST_F(ObjTest, FacesListTheirVerticesLastToFirst)
{
    AddWorld({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});  // A, B, C, D
    EXPECT_EQ(Starting(Export(), "f "), std::vector<std::string>{"f 4/1 3/1 2/1 1/1"});
    EXPECT_EQ(Starting(Export(0), "f "), std::vector<std::string>{"f 4/1/1 3/1/1 2/1/1 1/1/1"});
}

TEST_F(ObjTest, FilterRulesDropEntries)
{
    struct Case {
        uint64_t flags;
        uint32_t options;
        bool skipNoCollide;
        bool written;
    };
    const Case cases[] = {
        {PF_PORTAL, 0, false, true},
        {PF_PORTAL, OBJ_SKIP_PORTALS, false, false},
        {PF_PORTAL | PF_INVISIBLE, 0, false, false},
        {PF_INVISIBLE, 0, false, true},
        {PF_INVISIBLE, OBJ_SKIP_INVISIBLE, false, false},
        {PF_LADDER, 0, false, true},
        {PF_LADDER | PF_INVISIBLE, 0, false, false},
        {PF_HINT, 0, false, false},
        {PF_HINT | PF_STRUCTURAL, 0, false, false},
        {PF_BOTHSIDED, OBJ_SKIP_BOTHSIDED, false, false},
        {PF_BOTHSIDED, OBJ_SKIP_PORTALS, false, true},
        {PF_NO_COLLIDE, 0, false, true},
        {PF_NO_COLLIDE, 0, true, false},
        {PF_PORTAL | (uint64_t(PF_INVISIBLE) << 32), 0, false, true},   // high flag bits are not read
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        AddTriangle(0, c.flags);
        const std::string text = Export(OBJ_NO_NORMALS | c.options, 1.0f, c.skipNoCollide);
        EXPECT_EQ(Starting(text, "f ").size(), c.written ? 1u : 0u) << std::hex << c.flags;
        EXPECT_EQ(Starting(text, "v ").size(), c.written ? 3u : 0u) << std::hex << c.flags;   // dropped before welding
    }
}

TEST_F(ObjTest, PassesSortPolygonsIntoTheThreeGroups)
{
    AddTriangle(0, 0);                           // detail
    AddTriangle(2, PF_STRUCTURAL | PF_BOTHSIDED);  // structural
    AddTriangle(4, PF_BOTHSIDED);                // detail_bothsided
    AddTriangle(6, PF_STRUCTURAL);               // structural
    const std::vector<std::string> lines = Lines(Export());
    const std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"g structural", "f 6/1 5/1 4/1", "f 12/1 11/1 10/1", "g detail",
                                              "f 3/1 2/1 1/1", "g detail_bothsided", "f 9/1 8/1 7/1"}));
}

TEST_F(ObjTest, PatchesGoToDetailAsTwoTrianglesPerCell)
{
    EdPoly patch;
    patch.flags = PF_STRUCTURAL;
    patch.patchWidth = 3;
    for (int32_t i = 0; i < 9; ++i)
        patch.verts.Add(Vertex(Geom::Vec3(float(i % 3), float(i / 3), 5)));
    patch.tessWidth = 3;
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c)
            patch.patchVerts.Add(Vertex(Geom::Vec3(float(c), float(r), 0), Geom::Vec2(float(c), float(r))));
    Fill(*map, 0, {patch});
    EdPoly bothSided = patch;
    bothSided.flags = PF_STRUCTURAL | PF_BOTHSIDED;
    bothSided.tessWidth = 1;                     // one column: no cell
    Fill(*map, 0, {bothSided});
    // P(r, c) is position r * 3 + c + 1 and texture pair r * 3 + c + 1.
    EXPECT_EQ(Export(0),
              std::string("o world\n") +
                  "v 0.000000 0.000000 -0.000000\nv 1.000000 0.000000 -0.000000\nv 2.000000 0.000000 -0.000000\n"
                  "v 0.000000 0.000000 -1.000000\nv 1.000000 0.000000 -1.000000\nv 2.000000 0.000000 -1.000000\n"
                  "vn 0.000000 0.000000 -0.000000\n"
                  "vt 0.000000 1.000000\nvt 1.000000 1.000000\nvt 2.000000 1.000000\n"
                  "vt 0.000000 0.000000\nvt 1.000000 0.000000\nvt 2.000000 0.000000\n"
                  "g structural\ng detail\n"
                  "f 4/4 2/2 1/1\nf 4/4 5/5 2/2\nf 5/5 3/3 2/2\nf 5/5 6/6 3/3\n"
                  "g detail_bothsided\n");
}

// Entries that write no face still take their pass and their material line:
// a patch grid of one column or one row has no cell, and a plain polygon
// without vertices is "f " alone.
TEST_F(ObjTest, EntriesWithoutCornersKeepTheirGroupAndMaterialLine)
{
    map->FindOrAddMaterial(String("column"));    // 1
    map->FindOrAddMaterial(String("row"));       // 2
    map->FindOrAddMaterial(String("bare"));      // 3
    auto patch = [](uint64_t flags, int32_t tessWidth, int32_t tessCount, int32_t material) {
        EdPoly p;
        p.flags = flags;
        p.material = material;
        p.patchWidth = 3;
        for (int32_t i = 0; i < 9; ++i)
            p.verts.Add(Vertex(Geom::Vec3(float(i % 3), float(i / 3), 5)));
        p.tessWidth = tessWidth;
        for (int32_t i = 0; i < tessCount; ++i)
            p.patchVerts.Add(Vertex(Geom::Vec3(float(i), 0, 0)));
        return p;
    };
    Fill(*map, 0, {patch(PF_STRUCTURAL | PF_BOTHSIDED, 1, 2, 1), patch(PF_STRUCTURAL, 3, 3, 2)});
    EdPoly bare;
    bare.flags = PF_STRUCTURAL;
    bare.material = 3;
    Fill(*map, 0, {bare});
    const std::vector<std::string> lines = Lines(Export());
    const std::vector<std::string> tail(lines.end() - 7, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"g structural", "usemtl bare", "f ", "g detail", "usemtl row",
                                              "g detail_bothsided", "usemtl column"}));
}

TEST_F(ObjTest, MaterialsSortByIndexWithOneLinePerChange)
{
    map->FindOrAddMaterial(String("a"));         // 1
    map->FindOrAddMaterial(String("b"));         // 2
    map->FindOrAddMaterial(String("c"));         // 3
    AddTriangle(0, PF_STRUCTURAL, 3);
    AddTriangle(2, PF_STRUCTURAL, 1);
    AddTriangle(4, PF_STRUCTURAL, 3);
    AddTriangle(6, PF_STRUCTURAL, 2);
    AddTriangle(8, PF_STRUCTURAL, 0);            // the empty name, met first: no line
    const std::vector<std::string> lines = Lines(Export());
    const std::vector<std::string> tail(lines.end() - 11, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"g structural", "f 15/1 14/1 13/1", "usemtl a", "f 6/1 5/1 4/1",
                                              "usemtl b", "f 12/1 11/1 10/1", "usemtl c", "f 3/1 2/1 1/1",
                                              "f 9/1 8/1 7/1", "g detail", "g detail_bothsided"}));
}

TEST_F(ObjTest, MaterialNamesAreWrittenAsOneToken)
{
    const char* names[] = {"a#b", "two words", "tab\there", "ä", ""};
    // Sorted by index: -1 and 0 (the empty name, no line), 1 to 4, then 99,
    // whose empty name follows "ä" and so gets a line of its own.
    const char* written[] = {"usemtl a_b", "usemtl two_words", "usemtl tab_here", "usemtl ä", "usemtl "};
    for (int32_t i = 0; i < 5; ++i)
        AddTriangle(float(2 * i), PF_STRUCTURAL, map->FindOrAddMaterial(String(names[i])));
    AddTriangle(20, PF_STRUCTURAL, 99);          // outside the table: the empty name
    AddTriangle(22, PF_STRUCTURAL, -1);
    const std::vector<std::string> usemtl = Starting(Export(), "usemtl");
    EXPECT_EQ(usemtl, std::vector<std::string>(std::begin(written), std::end(written)));
    EXPECT_STREQ(ObjMaterialName(String("x\x7f\x01y#")).CStr(), "x__y_");
    EXPECT_STREQ(map->MaterialName(1).CStr(), "a#b");   // the map keeps the name as given
}

TEST_F(ObjTest, MoversFollowTheWorldEachWithItsObjectLine)
{
    map->FindOrAddMaterial(String("m"));
    AddTriangle(0, PF_STRUCTURAL, 1);
    const int32_t empty = AddMover();
    EdPoly hint = Polygon({{0, 0, 9}, {1, 0, 9}, {0, 1, 9}});
    hint.flags = PF_HINT;
    Fill(*map, empty, {hint});                   // mover 0: every polygon dropped
    const int32_t notMover = map->AddGroup();
    Fill(*map, notMover, {Polygon({{0, 0, 7}, {1, 0, 7}, {0, 1, 7}})});
    const int32_t second = AddMover();
    Fill(*map, second, {Polygon({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, 1), Polygon({{7, 0, 0}, {8, 0, 0}, {7, 1, 0}}, 1)});
    const int32_t noActor = AddMover(false);
    Fill(*map, noActor, {Polygon({{0, 0, 3}, {1, 0, 3}, {0, 1, 3}})});

    const std::string text = Export(OBJ_NO_NORMALS | OBJ_MOVERS);
    const std::vector<std::string> lines = Lines(text);
    const std::vector<std::string> tail(lines.end() - 9, lines.end());
    // The mover's material line stands although "m" was the last one written.
    EXPECT_EQ(tail, (std::vector<std::string>{"g structural", "usemtl m", "f 3/1 2/1 1/1", "g detail",
                                              "g detail_bothsided", "o mover1", "usemtl m", "f 6/1 5/1 4/1",
                                              "f 9/1 8/1 7/1"}));
    EXPECT_EQ(Starting(text, "v ").size(), 9u);
    EXPECT_EQ(Export(OBJ_NO_NORMALS).find("mover"), std::string::npos);
}

TEST_F(ObjTest, MoverStartingWithTheEmptyNameWritesNoMaterialLine)
{
    map->FindOrAddMaterial(String("m"));
    AddTriangle(0, PF_STRUCTURAL, 1);
    const int32_t mover = AddMover();
    Fill(*map, mover, {Polygon({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, 1), Polygon({{7, 0, 0}, {8, 0, 0}, {7, 1, 0}}, 0)});
    const std::vector<std::string> lines = Lines(Export(OBJ_NO_NORMALS | OBJ_MOVERS));
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"o mover0", "f 9/1 8/1 7/1", "usemtl m", "f 6/1 5/1 4/1"}));
}

// Accepts a fixed number of bytes in all, then reports short transfers as
// success, as a stream does at its end.
class ShortStream : public Stream {
public:
    explicit ShortStream(int32_t budget) : budget_(budget) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        ++writes;
        transferred = size < budget_ ? size : budget_;
        budget_ -= transferred;
        text.append(static_cast<const char*>(buffer), size_t(transferred));
        if (transferred < size && shortAt < 0)
            shortAt = writes;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

    std::string text;
    int32_t writes = 0;
    int32_t shortAt = -1;

private:
    int32_t budget_;
};

TEST_F(ObjTest, AShortWriteEndsTheExport)
{
    map->FindOrAddMaterial(String("m"));
    for (int32_t i = 0; i < 4; ++i)
        AddTriangle(float(2 * i), PF_STRUCTURAL, 1);
    const std::string full = Export();
    for (int32_t budget : {0, 5, 8, 40, int32_t(full.size()) - 1}) {
        ShortStream stream(budget);
        ObjExportOptions options;
        options.stream = &stream;
        options.flags = OBJ_NO_NORMALS;
        EXPECT_FALSE(map->ExportObj(options)) << budget;
        EXPECT_EQ(stream.writes, stream.shortAt) << budget;   // nothing after the short write
        EXPECT_EQ(stream.text, full.substr(0, size_t(budget)));
    }
    ShortStream enough(int32_t(full.size()));
    ObjExportOptions options;
    options.stream = &enough;
    options.flags = OBJ_NO_NORMALS;
    EXPECT_TRUE(map->ExportObj(options));
    EXPECT_EQ(enough.text, full);
}

}  // namespace
