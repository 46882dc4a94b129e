// The CSG build against exact arithmetic: seeded scenes of axis-aligned
// boxes on an integer grid, applied in list order (subtractions carve,
// additions fill), compared with a unit-cell count of the carved space and
// its boundary; and the world is closed: every directed edge of its faces
// is matched by the same edge the other way. Scenes with semi-solid and
// non-solid boxes are compared with a unit-face count of what each kind
// leaves visible.
#include <map>
#include <tuple>

#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

constexpr int32_t kGrid = 16;

struct GridBox {
    bool subtract;
    int32_t lo[3];
    int32_t hi[3];
};

// Carved cells of the grid; everything outside it is solid.
class CarvedGrid {
public:
    void Apply(const GridBox& box)
    {
        for (int32_t x = box.lo[0]; x < box.hi[0]; ++x)
            for (int32_t y = box.lo[1]; y < box.hi[1]; ++y)
                for (int32_t z = box.lo[2]; z < box.hi[2]; ++z)
                    cells_[Index(x, y, z)] = box.subtract;
    }
    bool Carved(int32_t x, int32_t y, int32_t z) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= kGrid || y >= kGrid || z >= kGrid)
            return false;
        return cells_[Index(x, y, z)];
    }
    double Volume() const
    {
        double v = 0.0;
        for (bool c : cells_)
            v += c ? 1.0 : 0.0;
        return v;
    }
    // Unit faces between a carved cell and a solid one.
    double Area() const
    {
        double a = 0.0;
        for (int32_t x = 0; x < kGrid; ++x)
            for (int32_t y = 0; y < kGrid; ++y)
                for (int32_t z = 0; z < kGrid; ++z) {
                    if (!Carved(x, y, z))
                        continue;
                    a += !Carved(x - 1, y, z) + !Carved(x + 1, y, z) + !Carved(x, y - 1, z) + !Carved(x, y + 1, z) +
                         !Carved(x, y, z - 1) + !Carved(x, y, z + 1);
                }
        return a;
    }

private:
    static int32_t Index(int32_t x, int32_t y, int32_t z) { return (x * kGrid + y) * kGrid + z; }
    std::vector<bool> cells_ = std::vector<bool>(kGrid * kGrid * kGrid, false);
};

std::vector<GridBox> RandomBoxes(uint32_t seed)
{
    uint32_t state = seed * 747796405u + 2891336453u;
    auto next = [&state](int32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(n));
    };
    std::vector<GridBox> boxes;
    const int32_t count = 4 + next(8);
    for (int32_t i = 0; i < count; ++i) {
        GridBox box;
        box.subtract = i == 0 || next(3) != 0;
        for (int32_t a = 0; a < 3; ++a) {
            box.lo[a] = next(kGrid - 2);
            box.hi[a] = box.lo[a] + 1 + next(std::min(8, kGrid - box.lo[a] - 1));
        }
        boxes.push_back(box);
    }
    return boxes;
}

using EdgeKey = std::tuple<float, float, float, float, float, float>;

// Directed edges without their reverse, in the visible world.
int32_t UnmatchedEdges(const EdMap& map)
{
    std::map<EdgeKey, int32_t> edges;
    const Array<EdPoly>& polys = map.groups[1]->polys;
    for (int32_t i = 6; i < polys.count; ++i) {
        const EdPoly& p = polys[i];
        for (int32_t k = 0; k < p.verts.count; ++k) {
            const Vec3 a = p.verts[k].pos + Vec3(0, 0, 0);   // -0 folded into +0
            const Vec3 b = p.verts[(k + 1) % p.verts.count].pos + Vec3(0, 0, 0);
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
        }
    }
    int32_t unmatched = 0;
    for (const auto& [key, count] : edges) {
        const auto& [ax, ay, az, bx, by, bz] = key;
        const auto reverse = edges.find({bx, by, bz, ax, ay, az});
        unmatched += std::abs(count - (reverse == edges.end() ? 0 : reverse->second));
    }
    return unmatched;
}

TEST_F(MapTest, GridScenesMatchExactArithmetic)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        TearDown();
        lines.clear();
        SetUp();
        CarvedGrid grid;
        for (const GridBox& box : RandomBoxes(seed)) {
            grid.Apply(box);
            AddCsgBox(*map, box.subtract ? Brush::CSG_SUBTRACT : Brush::CSG_ADD,
                      Vec3(float(box.lo[0]), float(box.lo[1]), float(box.lo[2])),
                      Vec3(float(box.hi[0]), float(box.hi[1]), float(box.hi[2])));
        }
        map->BuildCsgWorld();
        const WorldMeasure m = Measure(*map);
        const double volume = grid.Volume();
        const double area = grid.Area();
        EXPECT_NEAR(m.carved, volume, 1e-4 * std::max(1.0, volume));
        EXPECT_NEAR(m.area, area, 1e-4 * std::max(1.0, area));
        EXPECT_EQ(UnmatchedEdges(*map), 0);
    }
}

// Solid boxes on even grid lines, non-solid boxes on lines 3 mod 4, so that
// no non-solid face is coplanar with a world face; semi-solid boxes on lines
// 1 mod 4 (off the world's planes as well) or on even lines (in them), never
// coplanar with a non-solid face.
struct Lattice {
    int32_t first, step, count, longest;         // lines first + step * k, k < count; boxes at most longest steps
};

struct PassableScene {
    std::vector<int32_t> kinds;                  // csgType per box, in list order
    std::vector<GridBox> boxes;
};

PassableScene RandomPassableScene(uint32_t seed, const Lattice& semiSolidLines)
{
    uint32_t state = seed * 2891336453u + 747796405u;
    auto next = [&state](int32_t n) {
        state = state * 1664525u + 1013904223u;
        return int32_t((state >> 8) % uint32_t(n));
    };
    // Two distinct values of first + step * k (k < count), ascending.
    auto span = [&](int32_t first, int32_t step, int32_t count, int32_t longest) {
        const int32_t a = next(count - 1);
        const int32_t b = a + 1 + next(std::min(longest, count - 1 - a));
        return std::pair<int32_t, int32_t>(first + step * a, first + step * b);
    };
    PassableScene scene;
    const int32_t count = 5 + next(8);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t pick = i == 0 ? 0 : next(6);
        const int32_t kind = pick <= 1 ? Brush::CSG_SUBTRACT
                             : pick == 2 ? Brush::CSG_ADD
                             : pick <= 4 ? Brush::CSG_ADD_SEMISOLID
                                         : Brush::CSG_ADD_NONSOLID;
        GridBox box;
        box.subtract = kind == Brush::CSG_SUBTRACT;
        for (int32_t a = 0; a < 3; ++a) {
            const Lattice& l = semiSolidLines;
            const auto [lo, hi] = kind == Brush::CSG_ADD_SEMISOLID  ? span(l.first, l.step, l.count, l.longest)
                                  : kind == Brush::CSG_ADD_NONSOLID ? span(3, 4, 4, 2)
                                                                    : span(0, 2, kGrid / 2 + 1, 4);
            box.lo[a] = lo;
            box.hi[a] = hi;
        }
        scene.kinds.push_back(kind);
        scene.boxes.push_back(box);
    }
    return scene;
}

bool InBox(const GridBox& box, int32_t x, int32_t y, int32_t z)
{
    return x >= box.lo[0] && x < box.hi[0] && y >= box.lo[1] && y < box.hi[1] && z >= box.lo[2] && z < box.hi[2];
}

// Unit faces between a carved cell inside(c) and a carved neighbour that is
// not inside, for which keep(c, neighbour) holds.  A face with solid on either
// side is gone: inside the solid, or in the plane of a world face.
template <typename Inside, typename Keep>
double VisibleBoundary(const CarvedGrid& grid, Inside inside, Keep keep)
{
    static const int32_t kSteps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    double area = 0.0;
    for (int32_t x = 0; x < kGrid; ++x)
        for (int32_t y = 0; y < kGrid; ++y)
            for (int32_t z = 0; z < kGrid; ++z) {
                if (!inside(x, y, z) || !grid.Carved(x, y, z))
                    continue;
                for (const auto& s : kSteps) {
                    const int32_t ox = x + s[0], oy = y + s[1], oz = z + s[2];
                    if (!inside(ox, oy, oz) && grid.Carved(ox, oy, oz) && keep(x, y, z, ox, oy, oz))
                        area += 1.0;
                }
            }
    return area;
}

struct PassableAreas {
    double semiSolid = 0.0;
    double nonSolid = 0.0;
};

// Semi-solid brushes show the faces of their union that lie in carved space;
// each non-solid brush shows its own faces in carved space, less what a
// subtraction listed after it encloses.
PassableAreas ExpectedPassableAreas(const PassableScene& scene, const CarvedGrid& grid)
{
    PassableAreas areas;
    areas.semiSolid = VisibleBoundary(
        grid,
        [&](int32_t x, int32_t y, int32_t z) {
            for (size_t i = 0; i < scene.boxes.size(); ++i)
                if (scene.kinds[i] == Brush::CSG_ADD_SEMISOLID && InBox(scene.boxes[i], x, y, z))
                    return true;
            return false;
        },
        [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return true; });
    for (size_t i = 0; i < scene.boxes.size(); ++i) {
        if (scene.kinds[i] != Brush::CSG_ADD_NONSOLID)
            continue;
        areas.nonSolid += VisibleBoundary(
            grid, [&](int32_t x, int32_t y, int32_t z) { return InBox(scene.boxes[i], x, y, z); },
            [&](int32_t x, int32_t y, int32_t z, int32_t ox, int32_t oy, int32_t oz) {
                for (size_t k = i + 1; k < scene.boxes.size(); ++k)
                    if (scene.kinds[k] == Brush::CSG_SUBTRACT && InBox(scene.boxes[k], x, y, z) &&
                        InBox(scene.boxes[k], ox, oy, oz))
                        return false;
                return true;
            });
    }
    return areas;
}

// The passable brushes' fragments against that model; the world's faces stay
// those of the solid brushes alone.
TEST_F(MapTest, PassableGridScenesMatchExactArithmetic)
{
    const struct {
        const char* name;
        Lattice semiSolidLines;
    } lattices[] = {{"semi-solid faces off the world's planes", {1, 4, 4, 2}},
                    {"semi-solid faces in the world's planes", {0, 2, kGrid / 2 + 1, 4}}};
    for (const auto& lattice : lattices) {
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(seed);
            SCOPED_TRACE(lattice.name);
            TearDown();
            lines.clear();
            SetUp();
            const PassableScene scene = RandomPassableScene(seed, lattice.semiSolidLines);
            CarvedGrid grid;
            std::vector<int32_t> groups;
            for (size_t i = 0; i < scene.boxes.size(); ++i) {
                const GridBox& box = scene.boxes[i];
                if (scene.kinds[i] == Brush::CSG_ADD || scene.kinds[i] == Brush::CSG_SUBTRACT)
                    grid.Apply(box);
                groups.push_back(AddCsgBox(*map, scene.kinds[i],
                                           Vec3(float(box.lo[0]), float(box.lo[1]), float(box.lo[2])),
                                           Vec3(float(box.hi[0]), float(box.hi[1]), float(box.hi[2]))));
            }
            map->BuildCsgWorld();

            double semiSolid = 0.0, nonSolid = 0.0, solid = 0.0;
            for (size_t i = 0; i < scene.boxes.size(); ++i) {
                const double area = Measure(*map, 1, 6, groups[i]).area;
                (scene.kinds[i] == Brush::CSG_ADD_SEMISOLID  ? semiSolid
                 : scene.kinds[i] == Brush::CSG_ADD_NONSOLID ? nonSolid
                                                             : solid) += area;
            }
            const PassableAreas expected = ExpectedPassableAreas(scene, grid);
            EXPECT_NEAR(solid, grid.Area(), 1e-4 * std::max(1.0, grid.Area()));
            EXPECT_NEAR(semiSolid, expected.semiSolid, 1e-4 * std::max(1.0, expected.semiSolid));
            EXPECT_NEAR(nonSolid, expected.nonSolid, 1e-4 * std::max(1.0, expected.nonSolid));
        }
    }
}

}  // namespace
