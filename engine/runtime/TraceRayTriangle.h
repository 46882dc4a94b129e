#pragma once
// TraceRayTriangle: what a map trace ray reads of one map triangle, in one
// 40-byte record: corner 0, the edges from it to corners 1 and 2 (formed once
// here rather than per ray; the triangle test forms them the same way), and
// the bits that let rays pass through it. One per map triangle, collidable or
// not, in map triangle order.
#include <cstdint>

#include "engine/editor/PolyFlags.h"
#include "engine/spatial/KdTreeQuery.h"
#include "engine/runtime/TraceHit.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"

inline constexpr uint32_t kRayTriangleHidden = 0x1;   // PF_NO_RAYCAST or PF_INVISIBLE: every ray passes
inline constexpr uint32_t kRayTriangleNoVis = 0x2;    // PF_NO_VIS_RAYCAST: rays with kTraceSkipNoVisRaycast pass

// The ray tests' tolerance on the barycentric bounds of a triangle.
inline constexpr float kTraceTriangleTolerance = 0.0001f;

struct TraceRayTriangle {
    Geom::Vec3 corner;                           // corner 0
    Geom::Vec3 toSecond;                         // corner 1 - corner 0
    Geom::Vec3 toThird;                          // corner 2 - corner 0
    uint32_t passBits;                           // kRayTriangleHidden, kRayTriangleNoVis
};
static_assert(sizeof(TraceRayTriangle) == 40);

inline uint32_t RayTrianglePassBits(uint64_t polygonFlags)
{
    return ((polygonFlags & (PF_NO_RAYCAST | PF_INVISIBLE)) ? kRayTriangleHidden : 0u) |
           ((polygonFlags & PF_NO_VIS_RAYCAST) ? kRayTriangleNoVis : 0u);
}

// The element test of the map groups' render trees, inlined into their walks
// by the map trace's own ray casts: the time along the query's direction at
// which it meets the triangle (both faces), kTraceNoHit when it passes or
// misses, or meets the plane behind the origin.
struct TraceRayTriangleTest {
    const TraceRayTriangle* records;
    uint32_t passMask;                           // the pass bits that apply to this query

    TraceRayTriangleTest(const TraceRayTriangle* records_, uint32_t queryFlags)
        : records(records_),
          passMask(kRayTriangleHidden | ((queryFlags & kTraceSkipNoVisRaycast) ? kRayTriangleNoVis : 0u))
    {
    }

    float operator()(const int32_t* id, const KdTreeRayQuery& query) const
    {
        const TraceRayTriangle& record = records[*id];
        if (record.passBits & passMask)
            return kTraceNoHit;
        const float t = Geom::Ray3(query.origin, query.direction)
                            .IntersectTriangleEdges(record.corner, record.toSecond, record.toThird,
                                                    kTraceTriangleTolerance);
        return t < 0.0f ? kTraceNoHit : t;
    }
};
