#include "geom/PointWelder.h"

#include <cmath>

namespace Geom {

namespace {

// Cells per axis, so that a cell's three numbers fit 21 bits each of a
// 64-bit key.
constexpr int32_t kCellsPerAxis = 2097151;
constexpr int32_t kHalfCells = kCellsPerAxis / 2;
constexpr int32_t kCellKeyBits = 21;
constexpr float kCellClamp = 1048575.0f;
// Below this many cells from the origin the cell of a coordinate is computed
// with rounding errors far below a cell; the neighbour test trusts it there.
constexpr float kWelderExactRange = 1048576.0f;
// Relative rounding of coordinate x inverse cell size and of the floor
// difference, with room to spare (a float's unit roundoff is 6e-8).
constexpr float kWelderRoundingMargin = 1e-6f;

int64_t KeyOf(int32_t x, int32_t y, int32_t z)
{
    return int64_t(uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << kCellKeyBits |
                   uint64_t(uint32_t(z)) << (2 * kCellKeyBits));
}

int32_t ClampCell(int32_t c)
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
    : cellSize_(cellSize),
      inverseCellSize_(1.0f / cellSize),
      tolerance_(tolerance),
      toleranceSq_(tolerance * tolerance),
      toleranceCells_(tolerance * (1.0f / cellSize) * 1.001f + 1e-6f)
{
}

PointWelder::Cell PointWelder::CellOf(const Vec3& p) const
{
    int32_t c[3];
    for (int32_t axis = 0; axis < 3; ++axis) {
        float f = std::floor(p[axis] * inverseCellSize_);
        // NaN compares false both ways and would convert to garbage: it goes to cell 0.
        f = f >= -kCellClamp ? (f <= kCellClamp ? f : kCellClamp) : (f > 0.0f ? kCellClamp : -kCellClamp);
        c[axis] = int32_t(f) + kHalfCells;
    }
    return {c[0], c[1], c[2]};
}

// The neighbour cells on one axis that may hold a point within the
// tolerance of p: -1 and +1 only when p lies that near the border, with a
// margin for the rounding of the cell computation. Far out (clamped cells)
// and for NaN all three.
void PointWelder::NeighbourRange(float coordinate, int32_t& lo, int32_t& hi) const
{
    const float scaled = coordinate * inverseCellSize_;
    lo = -1;
    hi = 1;
    if (!(std::fabs(scaled) < kWelderExactRange))
        return;
    const float inCell = scaled - std::floor(scaled);   // rounding far below the margin
    const float margin = toleranceCells_ + std::fabs(scaled) * kWelderRoundingMargin;
    if (inCell > margin)
        lo = 0;
    if (1.0f - inCell > margin)
        hi = 0;
}

const Vec3* PointWelder::FindNearest(const Vec3& p) const
{
    const Cell cell = CellOf(p);
    int32_t lo[3], hi[3];
    for (int32_t axis = 0; axis < 3; ++axis)
        NeighbourRange(p[axis], lo[axis], hi[axis]);
    const Vec3* best = nullptr;
    float bestSq = 1e37f;
    // The 27 cells in a fixed order (x fastest, z slowest), so the first of
    // equally near points is always the same one; cells too far to matter
    // are skipped.
    for (int32_t dz = lo[2]; dz <= hi[2]; ++dz) {
        for (int32_t dy = lo[1]; dy <= hi[1]; ++dy) {
            for (int32_t dx = lo[0]; dx <= hi[0]; ++dx) {
                const int64_t key = KeyOf(ClampCell(cell.x + dx), ClampCell(cell.y + dy), ClampCell(cell.z + dz));
                for (int32_t e = points_.FindIndex(key); e >= 0; e = points_.NextEqual(e)) {
                    const Vec3& stored = points_.EntryAt(e).value;
                    const float sq = DistanceSq(stored, p);
                    if (sq <= toleranceSq_ && sq < bestSq) {
                        bestSq = sq;
                        best = &stored;
                    }
                }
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
