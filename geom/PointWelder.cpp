#include "geom/PointWelder.h"

#include <cmath>

namespace Geom {

namespace {

// Cells per axis, so that a cell's three numbers fit 21 bits each of a
// key of two words.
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

int32_t ClampCell(int32_t c)
{
    return c < 0 ? 0 : c > kCellsPerAxis - 1 ? kCellsPerAxis - 1 : c;
}


}  // namespace

PointWelder::CellKey PointWelder::KeyOf(int32_t x, int32_t y, int32_t z)
{
    return {uint32_t(x) | uint32_t(y) << kCellKeyBits,
            uint32_t(y) >> (32 - kCellKeyBits) | uint32_t(z) << (2 * kCellKeyBits - 32)};
}

PointWelder::PointWelder(float cellSize, float tolerance)
    : cellSize_(cellSize),
      inverseCellSize_(1.0f / cellSize),
      tolerance_(tolerance),
      toleranceSq_(tolerance * tolerance),
      toleranceCells_(tolerance * (1.0f / cellSize) * 1.001f + 1e-6f)
{
}

// One axis of a search: the cell of the coordinate and the neighbour cells
// that may hold a point within the tolerance of it: -1 and +1 only when it
// lies that near the border, with a margin for the rounding of the cell
// computation. Far out (clamped cells) and for NaN all three.
void PointWelder::SearchAxis(float coordinate, int32_t& cell, int8_t& lo, int8_t& hi) const
{
    const float scaled = coordinate * inverseCellSize_;
    lo = -1;
    hi = 1;
    if (!(std::fabs(scaled) < kWelderExactRange)) {
        float f = std::floor(scaled);
        // NaN compares false both ways and would convert to garbage: it goes to cell 0.
        f = f >= -kCellClamp ? (f <= kCellClamp ? f : kCellClamp) : (f > 0.0f ? kCellClamp : -kCellClamp);
        cell = int32_t(f) + kHalfCells;
        return;
    }
    // The floor through an integer, exact in this range (and cheaper than
    // std::floor without SSE4.1); only -2^20 lies beyond the clamp.
    int32_t whole = int32_t(scaled);
    whole -= float(whole) > scaled ? 1 : 0;
    cell = (whole < -int32_t(kCellClamp) ? -int32_t(kCellClamp) : whole) + kHalfCells;
    const float inCell = scaled - float(whole);   // rounding far below the margin
    const float margin = toleranceCells_ + std::fabs(scaled) * kWelderRoundingMargin;
    if (inCell > margin)
        lo = 0;
    if (1.0f - inCell > margin)
        hi = 0;
}

PointWelder::Search PointWelder::SearchOf(const Vec3& p) const
{
    Search search;
    int32_t cell[3];
    for (int32_t axis = 0; axis < 3; ++axis)
        SearchAxis(p[axis], cell[axis], search.lo[axis], search.hi[axis]);
    search.cell = {cell[0], cell[1], cell[2]};
    return search;
}

int32_t PointWelder::NearestEntry(const Vec3& p, const Search& search, int32_t since, int32_t earlier,
                                  int32_t until) const
{
    const Cell& cell = search.cell;
    const int8_t* lo = search.lo;
    const int8_t* hi = search.hi;
    // No cell key has every bit set.
    const CellKey earlierKey = earlier >= 0 ? points_[earlier].key : CellKey{~0u, ~0u};
    int32_t best = -1;
    float bestSq = 1e37f;
    const auto measure = [&](int32_t e) {
        const Vec3& stored = points_[e].point;
        // The squared distance, (dx² + dy²) + dz², given up on once a
        // partial sum is beyond the tolerance: adding a square never makes a
        // float sum smaller, so the whole would be beyond it too. Most points
        // of the cells are.
        const float dx = stored.x - p.x;
        const float dxSq = dx * dx;
        if (dxSq > toleranceSq_)
            return;
        const float dy = stored.y - p.y;
        const float dxySq = dxSq + dy * dy;
        if (dxySq > toleranceSq_)
            return;
        const float dz = stored.z - p.z;
        const float sq = dxySq + dz * dz;
        if (sq <= toleranceSq_ && sq < bestSq) {
            bestSq = sq;
            best = e;
        }
    };
    // The 27 cells in a fixed order (x fastest, z slowest), so the first of
    // equally near points is always the same one; cells too far to matter
    // are skipped. A key's points come newest first, so those stored since
    // come before the earlier nearest one, which is met after them as a full
    // search meets it.
    for (int32_t dz = lo[2]; dz <= hi[2]; ++dz) {
        for (int32_t dy = lo[1]; dy <= hi[1]; ++dy) {
            for (int32_t dx = lo[0]; dx <= hi[0]; ++dx) {
                const CellKey key = KeyOf(ClampCell(cell.x + dx), ClampCell(cell.y + dy), ClampCell(cell.z + dz));
                const int32_t cellEntry = newest_.FindIndex(key);
                for (int32_t e = cellEntry >= 0 ? newest_.EntryAt(cellEntry).value : -1; e >= since;
                     e = points_[e].older)
                    if (e < until)
                        measure(e);
                if (CellKeyHasher::Equal(key, earlierKey))
                    measure(earlier);
            }
        }
    }
    return best;
}

const Vec3* PointWelder::FindNearest(const Vec3& p) const
{
    const int32_t nearest = NearestEntry(p, SearchOf(p), 0, -1);
    return nearest >= 0 ? &points_[nearest].point : nullptr;
}

bool PointWelder::Weld(Vec3& p)
{
    Answer answer;
    return Weld(p, answer);
}

bool PointWelder::Weld(Vec3& p, Answer& answer)
{
    if (answer.point < 0)
        answer = {-1, 0, SearchOf(p)};
    const int32_t nearest = NearestEntry(p, answer.search, answer.count, answer.point);
    if (nearest >= 0) {
        p = points_[nearest].point;
        answer.point = nearest;
        answer.count = points_.count;
        return false;
    }
    const Cell& cell = answer.search.cell;
    answer.point = Store(p, KeyOf(cell.x, cell.y, cell.z));
    answer.count = points_.count;
    return true;
}

// The new point's index, or -1 when there is no room for it.
int32_t PointWelder::Store(const Vec3& p, const CellKey& key)
{
    const int32_t cellEntry = newest_.FindIndex(key);
    const int32_t older = cellEntry >= 0 ? newest_.EntryAt(cellEntry).value : -1;
    const int32_t index = points_.Add({p, key, older});
    if (index < 0)
        return -1;
    if (cellEntry >= 0) {
        newest_.EntryAt(cellEntry).value = index;
        return index;
    }
    auto newest = newest_.FindOrAdd(key);
    if (!newest) {
        points_.RemoveAt(index);
        return -1;
    }
    newest.Value() = index;
    return index;
}

int32_t PointWelder::WeldAsOf(Vec3& p, const Answer& answer, int32_t count) const
{
    const int32_t nearest = NearestEntry(p, answer.search, answer.count, answer.point, count);
    p = points_[nearest].point;
    return nearest;
}

}  // namespace Geom
