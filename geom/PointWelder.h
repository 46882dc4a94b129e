#pragma once
// PointWelder: a spatial hash grid that snaps a point onto the nearest point
// stored earlier within a tolerance, or stores it. One welder is shared by
// all clips of a build, so crossings computed from either side of an edge
// come out bit-identical; tangent frames use it the same way on vectors.
//
// A point's cell is floor(coordinate / cell size) per axis, clamped to
// ±1048575 cells and offset into [0, 2097150]; a lookup searches the 27 cells
// around it, so points on either side of a cell border still meet (only those
// the tolerance can reach from p, in the same order).
#include <cstdint>

#include "core/containers/HashMap.h"
#include "geom/Vec3.h"

namespace Geom {

class PointWelder {
public:
    PointWelder(float cellSize, float tolerance);

    // The stored point nearest to p within the tolerance (the first found
    // wins ties), or null.
    const Vec3* FindNearest(const Vec3& p) const;
    // False when p took the coordinates of a stored point; true when p had no
    // near neighbour and was stored.
    bool Weld(Vec3& p);

private:
    struct Cell {
        int32_t x, y, z;                  // 0 .. 2097150
    };
    // Where a search for a point goes: its cell and, per axis, the neighbour
    // offsets (-1..1) worth searching.
    struct Search {
        Cell cell;
        int8_t lo[3], hi[3];
    };

public:
    // What a weld of a point came to, so that welding the same point again
    // measures it only against the points stored since (of the points there
    // were, the one it took or was stored as stays the nearest) and searches
    // the cells found then.
    struct Answer {
        int32_t point = -1;               // the stored point p came to; -1: none yet
        int32_t count = 0;                // the points stored by then
        Search search;                    // when point >= 0
    };
    // Weld(p), the same in every bit, for a p with the same coordinates as at
    // the weld that gave answer (a default answer for a first weld); answer
    // becomes this weld's.
    bool Weld(Vec3& p, Answer& answer);
    // What Weld(p, answer) gave, or would have given, while the welder held
    // only its first count points (answer.count <= count <= Count()), for a
    // p whose answer took a stored point: p takes the coordinates of the
    // point it came to then, whose index is returned. Welding p again at
    // that time would have given the same, so later welds need not be made
    // in order.
    int32_t WeldAsOf(Vec3& p, const Answer& answer, int32_t count) const;

    // Drops every stored point; cell size and tolerance stay, and so does the
    // table's storage, for a welder that is filled again and again.
    void Clear()
    {
        points_.Clear();
        newest_.Clear();
    }

    int32_t Count() const { return points_.count; }
    float CellSize() const { return cellSize_; }
    float Tolerance() const { return tolerance_; }

private:
    Search SearchOf(const Vec3& p) const;
    void SearchAxis(float coordinate, int32_t& cell, int8_t& lo, int8_t& hi) const;
    // A cell's three numbers, 21 bits each, in two words: 64-bit integers
    // go through vector registers on the 32-bit target.
    struct CellKey {
        uint32_t low, high;
    };
    static CellKey KeyOf(int32_t x, int32_t y, int32_t z);    // x, y and z in 0 .. 2097150
    int32_t Store(const Vec3& p, const CellKey& key);
    // The entry of the stored point FindNearest gives, or -1. Entries below
    // since are not measured, except earlier, the nearest of them, nor those
    // from until on.
    int32_t NearestEntry(const Vec3& p, const Search& search, int32_t since, int32_t earlier,
                         int32_t until = INT32_MAX) const;

    struct CellKeyHasher {
        static uint32_t Hash(const CellKey& key) { return HashInt(key.low ^ key.high * 0x9E3779B1u); }
        static bool Equal(const CellKey& a, const CellKey& b) { return a.low == b.low && a.high == b.high; }
    };

    // The points in the order stored, each linked to the one stored before it
    // in its cell, so that a cell's points are met newest first.
    struct StoredPoint {
        Vec3 point;
        CellKey key;                      // its cell's
        int32_t older;                    // the previous point of the cell, -1 for none
    };
    Array<StoredPoint> points_;
    HashMap<CellKey, int32_t, CellKeyHasher> newest_;    // cell key to the cell's newest point
    float cellSize_;
    float inverseCellSize_;
    float tolerance_;
    float toleranceSq_;
    float toleranceCells_;                // the tolerance in cells, a little more for rounding
};

}  // namespace Geom
