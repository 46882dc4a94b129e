#pragma once
// MapGroupOrder: the order in which the compiled-map export emits a group's
// polygons, and the clusters the render groups form in.
//
//   sort       stable by material, lightmapIndex, render
//              key (brushGroup with PF_RENDER_GROUP, else -1), the PF_SKY and
//              PF_LADDER bits, the flags' high word, then the low word
//              without bit 31 (PF_NO_PLANE is a hint, not draw state); a
//              group holds few distinct keys, so they are sorted and the
//              polygons counted into place by their key's rank
//   runs       stretches of polygons equal under that order
//   adjacency  each run reordered by OrderRunByAdjacency: a first-in,
//              first-out walk over shared edges (an edge is the pair of its
//              end positions, the lexicographically smaller first, so both
//              polygons of an edge give one key) that, at each edge, takes
//              the unvisited neighbour whose plane normal has the largest dot
//              product with the current polygon's (the first on ties). Every
//              walk is one cluster; patches have no edges and stand alone.
//
// The cluster counter runs over the whole group, so cluster numbers of
// different runs never meet. Runs share no polygon: they are walked on the
// job system's workers, each with its own scratch (kept between runs), with
// counters of their own that are then carried over from run to run.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "engine/editor/EdPoly.h"
#include "geom/Vec3.h"

// The sort key of a polygon: members compared in declaration order.
struct MapPolySortKey {
    int32_t material;
    int32_t lightmapIndex;
    int32_t renderKey;
    uint32_t skyLadder;                          // flags & (PF_SKY | PF_LADDER)
    uint32_t flagsHigh;
    uint32_t flagsLow;                           // without bit 31

    static MapPolySortKey Of(const EdPoly& poly);
    friend bool operator==(const MapPolySortKey&, const MapPolySortKey&) = default;
    friend bool operator<(const MapPolySortKey& a, const MapPolySortKey& b);
};

// An edge as its two end positions, smaller first, zeros folded to +0.
struct MapPolyEdgeKey {
    Geom::Vec3 a;
    Geom::Vec3 b;

    static MapPolyEdgeKey Of(const Geom::Vec3& p, const Geom::Vec3& q);
    friend bool operator==(const MapPolyEdgeKey&, const MapPolyEdgeKey&) = default;
};

// Edge keys hashed by their words, inline (every polygon edge is looked up);
// they match as bytes, as the folded positions they hold.
struct MapPolyEdgeKeyHasher {
    static uint32_t Hash(const MapPolyEdgeKey& key);
    static bool Equal(const MapPolyEdgeKey& a, const MapPolyEdgeKey& b)
    {
        return BytewiseHasher<MapPolyEdgeKey>::Equal(a, b);
    }
};

class MapGroupOrder {
public:
    explicit MapGroupOrder(const Array<EdPoly>& polys) : polys_(polys) {}

    // order := the group's polygon indices sorted, each run ordered by
    // adjacency; clusters[k] is the cluster of position k.
    void Run(Array<int32_t>& order, Array<int32_t>& clusters);
    // Positions first .. end - 1 of order reordered by edge adjacency, their
    // clusters numbered from counter + 1 on; counter ends at the last one.
    // The scratch is the job worker's; runs on different workers must not
    // share a polygon.
    void OrderRunByAdjacency(Array<int32_t>& order, Array<int32_t>& clusters, int32_t& counter, int32_t first,
                             int32_t end, int32_t worker);

private:
    struct EdgeList {
        int32_t head;                            // into entries_, -1 none
        int32_t tail;
    };
    struct EdgeEntry {
        int32_t poly;
        int32_t next;                            // into entries_, -1 last
    };

    // A run's edge lists and walk.
    struct RunScratch {
        HashMap<MapPolyEdgeKey, int32_t, MapPolyEdgeKeyHasher> edgeMap;  // -> its list in lists
        Array<EdgeList> lists;                   // per edge key: the polygons having it, in run order
        Array<EdgeEntry> entries;
        Array<int32_t> edgeStart;                // per run position: its first slot in polyEdges; one more at the end
        Array<int32_t> polyEdges;                // per polygon edge: its list in lists
        Array<int32_t> queue;                    // first in, first out
        Array<int32_t> output;
    };

    void SortByKey(Array<int32_t>& order);
    void BuildEdgeLists(const Array<int32_t>& order, int32_t first, int32_t end, RunScratch& run);
    // The polygon of the list, not yet visited, whose normal is nearest to
    // normal (the first of equals); -1 when there is none.
    int32_t BestUnvisited(const RunScratch& run, int32_t list, const Geom::Vec3& normal) const;

    const Array<EdPoly>& polys_;
    Array<MapPolySortKey> keys_;                 // per polygon
    HashMap<MapPolySortKey, int32_t, BytewiseHasher<MapPolySortKey>> distinctKeys_;  // -> its number
    Array<int32_t> keyNumber_;                   // per polygon: its key's number
    Array<int32_t> distinctOrder_;               // key numbers sorted by key
    Array<int32_t> rankStart_;                   // per key number: its first place in the order
    Array<uint8_t> visited_;                     // per polygon
    Array<int32_t> runPosition_;                 // per polygon: its position in its run
    Array<int32_t> runStarts_;                   // first position of each run, then the polygon count
    Array<int32_t> runClusters_;                 // per run: its cluster count
    Array<RunScratch> scratch_;                  // per job worker
};
