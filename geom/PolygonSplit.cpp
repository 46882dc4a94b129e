#include "geom/Polygon3.h"

namespace Geom {

namespace {

struct Diagonal {
    int32_t low, high;
};

// A stored diagonal sharing the candidate's low or high end never blocks it;
// otherwise one that holds exactly one of the candidate's ends between its
// own does (they would cross, or touch end to start).
bool CrossesNoDiagonal(const Array<Diagonal>& diagonals, int32_t a, int32_t b)
{
    const int32_t lo = a < b ? a : b;
    const int32_t hi = a < b ? b : a;
    for (const Diagonal& d : diagonals) {
        if (d.low == lo || d.high == hi)
            continue;
        const bool holdsLow = d.low <= lo && lo <= d.high;
        const bool holdsHigh = d.low <= hi && hi <= d.high;
        if (holdsLow != holdsHigh)
            return false;
    }
    return true;
}

bool ListedBetween(const Array<int32_t>& collinear, int32_t a, int32_t b)
{
    for (int32_t index : collinear)
        if (a < index && index < b)
            return true;
    return false;
}

}  // namespace

void Polygon3::SplitAtCollinearVertices(Array<PolygonPiece>& pieces, float eps) const
{
    const int32_t n = points.count;
    Array<int32_t> collinear;
    for (int32_t i = 0; i < n; ++i)
        if (IsPointNearChord((i + n - 1) % n, i, (i + 1) % n, eps))
            collinear.Add(i);

    Array<Diagonal> diagonals;
    while (collinear.count > 0) {
        float best = 1e37f;
        int32_t bestP = -1, bestQ = -1, bestEnd = -1;
        // Pairs of collinear vertices with nothing listed between them. Two
        // on one straight edge across the wrap of the indices (such as n - 1,
        // 0 and 1) would cut off a piece with no area; like the second search,
        // a pair whose line runs along the boundary from a is passed over.
        for (int32_t p = 0; p < collinear.count; ++p) {
            for (int32_t q = p + 1; q < collinear.count; ++q) {
                const int32_t a = collinear[p], b = collinear[q];
                if (b - a < 2 || ListedBetween(collinear, a, b))
                    break;
                const float length = (points[b] - points[a]).LengthSq();
                if (length < best && !IsPointNearChord(a, (a + 1) % n, b, eps) &&
                    CrossesNoDiagonal(diagonals, a, b)) {
                    best = length;
                    bestP = p;
                    bestQ = q;
                    bestEnd = b;
                }
            }
        }
        // Otherwise a collinear vertex to any other point that is not its neighbour.
        if (bestP < 0) {
            for (int32_t p = 0; p < collinear.count; ++p) {
                const int32_t a = collinear[p];
                for (int32_t j = 0; j < n; ++j) {
                    if (a - j <= 1 && j - a <= 1)
                        continue;
                    const float length = (points[j] - points[a]).LengthSq();
                    if (length < best && !IsPointNearChord(a, (a + 1) % n, j, eps) &&
                        CrossesNoDiagonal(diagonals, a, j)) {
                        best = length;
                        bestP = p;
                        bestEnd = j;
                    }
                }
            }
        }
        if (bestP < 0)
            break;
        const int32_t a = collinear[bestP];
        diagonals.Add(Diagonal{a < bestEnd ? a : bestEnd, a < bestEnd ? bestEnd : a});
        if (bestQ >= 0)
            collinear.RemoveAt(bestQ);
        collinear.RemoveAt(bestP);
    }

    pieces.Clear();
    PolygonPiece whole;
    for (int32_t i = 0; i < n; ++i)
        whole.Add(i);
    pieces.Add(std::move(whole));
    for (const Diagonal& d : diagonals) {
        for (int32_t k = 0; k < pieces.count; ++k) {
            const int32_t s = pieces[k].IndexOf(d.low);
            const int32_t e = pieces[k].IndexOf(d.high);
            if (s < 0 || e < 0)
                continue;
            PolygonPiece cut;
            cut.Append(pieces[k].items + s, e - s + 1);
            PolygonPiece rest;
            rest.Append(pieces[k].items, s + 1);
            rest.Append(pieces[k].items + e, pieces[k].count - e);
            pieces[k] = std::move(rest);
            pieces.Add(std::move(cut));
            break;
        }
    }
    for (int32_t k = 0; k < pieces.count;) {
        if (pieces[k].count >= 3) {
            ++k;
            continue;
        }
        if (k != pieces.count - 1)
            pieces[k] = std::move(pieces.Last());
        pieces.RemoveAt(pieces.count - 1);
    }
}

}  // namespace Geom
