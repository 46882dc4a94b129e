#pragma once
// The records the kd-tree queries carry: a worker's query context, the ray
// query handed to the element ray test, and the walk's pending-node entry.
#include <cstdint>

#include "core/containers/Array.h"
#include "geom/Vec3.h"

inline constexpr float kKdTreeNoHit = 1e37f;        // every ray query and ray test reports a miss as this
inline constexpr float kKdTreeTiny = 1e-37f;        // below it a direction component (or length) is zero

// One per querying worker. An element whose entry equals the current stamp
// was handed out by this query already.
struct KdTreeQueryContext {
    Array<uint32_t> stamps;                         // one per element
    uint32_t stamp = 0;
};

struct KdTreeRayQuery {
    Geom::Vec3 origin;
    Geom::Vec3 direction;                           // unit length when the query normalised it
    float best;                                     // nearest accepted t so far
    int32_t context;                                // the query context's index
    const int32_t** hitOut;                         // may be null; receives the hit element's id address
    uint64_t user;                                  // handed to the ray test as low word, high word
};

// A node the walk returns to, in the order a recursive walk would reach it.
// After the near side's walk the far side gets tmax clamped by the best hit,
// and (unless the ray runs in the split plane) is dropped when the split lies
// beyond tmax, else entered from the split.
struct KdTreeWalkEntry {
    int32_t node;
    float tmin;
    float tmax;
    float split;                                    // t of the split plane
    bool inPlane;                                   // a ray in the plane: no split test
};
