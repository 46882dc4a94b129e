// The CSG build against an independent model: seeded sets of boxes and
// wedges, rotated, scaled, on the grid or off it, additive and subtractive,
// at several sizes. Random points are classified by the brush list and by
// the built world; every visible face has carved space in front of it and
// solid behind. Semi-solid and non-solid brushes among them leave faces only
// where their model puts them.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/editor/tests/CsgSolidOracle.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

// A seeded scene in a cube of side 32 × scale: the first brush carves a
// room, the rest carve or fill; some brushes lie on the unit grid (faces in
// common planes, touching edges), the rest are rotated and scaled freely.
ModelBrush RandomBrush(SeededRandom& rng, int32_t csgType, double scale)
{
    const bool wedge = rng.Below(3) == 0;
    Frame f;
    if (rng.Below(2) == 0) {
        for (int32_t a = 0; a < 3; ++a)
            f.axes[a] = DVec{a == 0 ? 1.0 : 0.0, a == 1 ? 1.0 : 0.0, a == 2 ? 1.0 : 0.0} *
                        (scale * double(2 + rng.Below(12)));
        f.origin = DVec{double(rng.Below(24)), double(rng.Below(24)), double(rng.Below(24))} * scale;
    } else {
        const double yaw = rng.Unit() * 6.283185307, pitch = (rng.Unit() - 0.5) * 3.14159265, roll = rng.Unit() * 6.283185307;
        const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
                     cr = std::cos(roll), sr = std::sin(roll);
        const DVec x{cy * cp, sy * cp, sp};
        const DVec y0{-sy, cy, 0.0};
        const DVec z0 = Cross(x, y0);
        const DVec y = y0 * cr + z0 * sr, z = z0 * cr - y0 * sr;
        f.axes[0] = x * (scale * (2.0 + rng.Unit() * 12.0));
        f.axes[1] = y * (scale * (2.0 + rng.Unit() * 12.0));
        f.axes[2] = z * (scale * (2.0 + rng.Unit() * 12.0));
        f.origin = DVec{rng.Unit() * 24.0, rng.Unit() * 24.0, rng.Unit() * 24.0} * scale;
    }
    return MakeBrush(csgType, wedge, f);
}

std::vector<ModelBrush> RandomScene(uint32_t seed, double scale)
{
    SeededRandom rng(seed);
    std::vector<ModelBrush> brushes;
    const int32_t count = 3 + rng.Below(8);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t csgType = i == 0 || rng.Below(3) != 0 ? Brush::CSG_SUBTRACT : Brush::CSG_ADD;
        brushes.push_back(RandomBrush(rng, csgType, scale));
    }
    return brushes;
}

// What the world and the model disagree on, with the first of each kind
// described.
struct Disagreement {
    int32_t points = 0;
    int32_t faces = 0;
    int32_t checkedPoints = 0;
    int32_t checkedFaces = 0;
    std::string first;
};

const char* SolidText(Side s)
{
    return s == Side::Inside ? "solid" : s == Side::Outside ? "carved" : "doubtful";
}

// The model's verdict along the normal off a face: the same at three
// distances, or Doubtful (another face of the model runs close by).
Side SideAlong(const std::vector<ModelBrush>& brushes, const DVec& c, const DVec& n, double doubt)
{
    const Side near = SolidByModel(brushes, c + n * (1.5 * doubt), 0.5 * doubt);
    for (double k : {3.0, 4.5})
        if (SolidByModel(brushes, c + n * (k * doubt), 0.5 * doubt) != near)
            return Side::Doubtful;
    return near;
}

Disagreement CompareWithModel(const EdMap& map, const std::vector<ModelBrush>& brushes, uint32_t seed, double scale)
{
    Disagreement out;
    char text[256];
    SeededRandom rng(seed + 1000);
    const double doubt = 1e-3 * scale;
    for (int32_t i = 0; i < 400; ++i) {
        const DVec p = DVec{rng.Unit() * 40.0 - 4.0, rng.Unit() * 40.0 - 4.0, rng.Unit() * 40.0 - 4.0} * scale;
        const Side model = SolidByModel(brushes, p, doubt);
        const Side world = model == Side::Doubtful ? Side::Doubtful : SolidByWorld(map, p, uint32_t(i));
        if (world == Side::Doubtful)
            continue;
        ++out.checkedPoints;
        if (world != model && out.points++ == 0) {
            std::snprintf(text, sizeof(text), "point %.9g %.9g %.9g: model %s, world %s; ", p.x, p.y, p.z,
                          SolidText(model), SolidText(world));
            out.first += text;
        }
    }
    const Array<EdPoly>& polys = map.groups[1]->polys;
    for (int32_t i = kWorldBoxFaceCount; i < polys.count; ++i) {
        const EdPoly& poly = polys[i];
        if (poly.verts.count < 3 || !(poly.flags & PF_STRUCTURAL))
            continue;
        const DVec c = D(poly.Centroid());
        const DVec n = Unit(D(poly.plane.n));
        const Side front = SideAlong(brushes, c, n, doubt);
        const Side back = SideAlong(brushes, c, n * -1.0, doubt);
        if (front == Side::Doubtful || back == Side::Doubtful)
            continue;
        ++out.checkedFaces;
        if ((front != Side::Outside || back != Side::Inside) && out.faces++ == 0) {
            std::snprintf(text, sizeof(text), "face %d at %.9g %.9g %.9g: %s in front, %s behind", i, c.x, c.y,
                          c.z, SolidText(front), SolidText(back));
            out.first += text;
        }
    }
    return out;
}

// Sizes from a quarter to 128 times the unit scene. Far smaller scenes meet
// the editor's fixed tolerances (1/1152 and 1/576 units): slivers a few
// tolerances wide may then keep or lose a face.
TEST_F(MapTest, RandomBrushSetsMatchTheBrushListModel)
{
    for (double scale : {1.0, 0.25, 16.0, 128.0}) {
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(seed);
            SCOPED_TRACE(scale);
            TearDown();
            lines.clear();
            SetUp();
            const std::vector<ModelBrush> brushes = RandomScene(seed, scale);
            for (const ModelBrush& b : brushes)
                AddModelBrush(*map, b);
            map->BuildCsgWorld();
            const Disagreement d = CompareWithModel(*map, brushes, seed, scale);
            EXPECT_EQ(d.points + d.faces, 0) << d.first;
            EXPECT_GT(d.checkedPoints, 300);
            EXPECT_GT(d.checkedFaces, 5);
        }
    }
}

// Where p stands against the union of the listed brushes.
Side UnionSide(const std::vector<const ModelBrush*>& brushes, const DVec& p, double doubt)
{
    Side side = Side::Outside;
    for (const ModelBrush* b : brushes) {
        const Side s = b->Classify(p, doubt);
        if (s == Side::Inside)
            return Side::Inside;
        if (s == Side::Doubtful)
            side = Side::Doubtful;
    }
    return side;
}

// UnionSide off a face along n at three distances, or Doubtful.
Side UnionSideAlong(const std::vector<const ModelBrush*>& brushes, const DVec& c, const DVec& n, double doubt)
{
    const Side near = UnionSide(brushes, c + n * (1.5 * doubt), 0.5 * doubt);
    for (double k : {3.0, 4.5})
        if (UnionSide(brushes, c + n * (k * doubt), 0.5 * doubt) != near)
            return Side::Doubtful;
    return near;
}

// Whether a visible passable face is one the model expects: it lies in
// carved space; a semi-solid face bounds the union of the semi-solid
// brushes, a non-solid face its own brush, outside every subtraction listed
// after that brush. Doubtful where the model cannot tell.
Side PassableFaceAgrees(const std::vector<ModelBrush>& brushes, size_t owner, const DVec& c, const DVec& n,
                        double doubt)
{
    const Side solidFront = SideAlong(brushes, c, n, doubt);
    const Side solidBack = SideAlong(brushes, c, n * -1.0, doubt);
    if (solidFront == Side::Doubtful || solidBack == Side::Doubtful)
        return Side::Doubtful;
    if (solidFront != Side::Outside || solidBack != Side::Outside)
        return Side::Outside;
    std::vector<const ModelBrush*> shape;
    if (brushes[owner].csgType == Brush::CSG_ADD_SEMISOLID) {
        for (const ModelBrush& b : brushes)
            if (b.csgType == Brush::CSG_ADD_SEMISOLID)
                shape.push_back(&b);
    } else {
        shape.push_back(&brushes[owner]);
        for (size_t k = owner + 1; k < brushes.size(); ++k) {
            if (brushes[k].csgType != Brush::CSG_SUBTRACT)
                continue;
            const Side s = brushes[k].Classify(c, doubt);
            if (s != Side::Outside)
                return s == Side::Inside ? Side::Outside : Side::Doubtful;
        }
    }
    const Side front = UnionSideAlong(shape, c, n, doubt);
    const Side back = UnionSideAlong(shape, c, n * -1.0, doubt);
    if (front == Side::Doubtful || back == Side::Doubtful)
        return Side::Doubtful;
    return front == Side::Outside && back == Side::Inside ? Side::Inside : Side::Outside;
}

// Semi-solid and non-solid brushes, rotated or on the grid, placed among the
// solid and subtractive ones: the solid world stays as the model has it, and
// each passable face left visible is one the model expects.
TEST_F(MapTest, RandomPassableBrushesMatchTheBrushListModel)
{
    int32_t total = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TearDown();
        lines.clear();
        SetUp();
        std::vector<ModelBrush> brushes = RandomScene(seed, 1.0);
        SeededRandom rng(seed + 500);
        for (int32_t k = 1 + rng.Below(4); k > 0; --k) {
            const int32_t csgType = rng.Below(2) == 0 ? Brush::CSG_ADD_SEMISOLID : Brush::CSG_ADD_NONSOLID;
            const size_t at = size_t(1 + rng.Below(int32_t(brushes.size())));
            brushes.insert(brushes.begin() + std::ptrdiff_t(at), RandomBrush(rng, csgType, 1.0));
        }
        std::vector<int32_t> groupOf;
        for (const ModelBrush& b : brushes) {
            AddModelBrush(*map, b);
            groupOf.push_back(map->groups.count - 1);
        }
        map->BuildCsgWorld();
        const Disagreement d = CompareWithModel(*map, brushes, seed, 1.0);
        EXPECT_EQ(d.points + d.faces, 0) << d.first;

        int32_t checked = 0, wrong = 0;
        std::string first;
        const Array<EdPoly>& polys = map->groups[1]->polys;
        for (int32_t i = kWorldBoxFaceCount; i < polys.count; ++i) {
            const EdPoly& poly = polys[i];
            if (poly.verts.count < 3 || (poly.flags & PF_STRUCTURAL))
                continue;
            const size_t owner = size_t(std::find(groupOf.begin(), groupOf.end(), poly.brushLinkGroup) - groupOf.begin());
            ASSERT_LT(owner, brushes.size());
            const Side agrees = PassableFaceAgrees(brushes, owner, D(poly.Centroid()), Unit(D(poly.plane.n)), 1e-3);
            if (agrees == Side::Doubtful)
                continue;
            ++checked;
            if (agrees != Side::Inside && wrong++ == 0) {
                char text[160];
                const Vec3 c = poly.Centroid();
                std::snprintf(text, sizeof(text), "face %d of brush %d at %.9g %.9g %.9g", i, int32_t(owner), c.x, c.y,
                              c.z);
                first = text;
            }
        }
        EXPECT_EQ(wrong, 0) << first;
        total += checked;
    }
    EXPECT_GT(total, 100);
}

}  // namespace
