// The CSG build against exact arithmetic: seeded scenes of axis-aligned
// boxes on an integer grid, applied in list order (subtractions carve,
// additions fill), compared with a unit-cell count of the carved space and
// its boundary; and the world is closed: every directed edge of its faces
// is matched by the same edge the other way.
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

}  // namespace
