#include "geom/PointWelder.h"

#include <cmath>

namespace Geom {

namespace {

// Cells per axis: the largest integer whose cube fits a signed 64-bit key.
constexpr int64_t kCellsPerAxis = 2097151;
constexpr int64_t kHalfCells = kCellsPerAxis / 2;
constexpr float kCellClamp = 1048575.0f;

int64_t KeyOf(int64_t x, int64_t y, int64_t z)
{
    return x + y * kCellsPerAxis + z * kCellsPerAxis * kCellsPerAxis;
}

int64_t ClampCell(int64_t c)
{
    return c < 0 ? 0 : c > kCellsPerAxis - 1 ? kCellsPerAxis - 1 : c;
}

float DistanceSq(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

PointWelder::PointWelder(float cellSize, float tolerance)
    : cellSize_(cellSize), inverseCellSize_(1.0f / cellSize), tolerance_(tolerance), toleranceSq_(tolerance * tolerance)
{
}

PointWelder::Cell PointWelder::CellOf(const Vec3& p) const
{
    int64_t c[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        float f = std::floor(p[axis] * inverseCellSize_);
        // NaN compares false both ways and would convert to garbage: it goes to cell 0.
        f = f >= -kCellClamp ? (f <= kCellClamp ? f : kCellClamp) : (f > 0.0f ? kCellClamp : -kCellClamp);
        c[axis] = int64_t(f) + kHalfCells;
    }
    return {c[0], c[1], c[2]};
}

const Vec3* PointWelder::FindNearest(const Vec3& p) const
{
    const Cell cell = CellOf(p);
    const Vec3* best = nullptr;
    float bestSq = 1e37f;
    for (int32_t i = 0; i < 27; ++i) {
        const int64_t x = ClampCell(cell.x + (i % 3 - 1));
        const int64_t y = ClampCell(cell.y + ((i / 3) % 3 - 1));
        const int64_t z = ClampCell(cell.z + ((i / 9) % 3 - 1));
        for (int32_t e = points_.FindIndex(KeyOf(x, y, z)); e >= 0; e = points_.NextEqual(e)) {
            const Vec3& stored = points_.EntryAt(e).value;
            const float sq = DistanceSq(stored, p);
            if (sq <= toleranceSq_ && sq < bestSq) {
                bestSq = sq;
                best = &stored;
            }
        }
    }
    return best;
}

bool PointWelder::Weld(Vec3& p)
{
    if (const Vec3* near = FindNearest(p)) {
        p = *near;
        return false;
    }
    const Cell cell = CellOf(p);
    if (auto entry = points_.Insert(KeyOf(cell.x, cell.y, cell.z)))
        entry.Value() = p;
    return true;
}

}  // namespace Geom
