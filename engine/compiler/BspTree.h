#pragma once
// BspTree: the solid-leaf binary space partition of the map compiler.
//
// Node 0 is the root. An interior node splits space by its plane: `front` is
// the child on the positive side (n·p + d > 0), `back` the child behind; a
// back index of -1 is solid space. A leaf node names an empty-space leaf in
// `leafs`, whose `node` names it back. After a full build the tree also holds
// the portals between leafs, two directed visportals per leaf portal (grouped
// by their from-leaf, in leaf order), zones and zone portals, and each leaf's
// convex volume and potentially visible set.
//
// Two kinds of owners: the editor map keeps one tree for the map's lifetime
// (reset and rebuilt by the BSP driver, stored in the map file); the CSG
// splitting and the clip manifold build short-lived trees (flags 0, no
// portals) from the planes of nearby polygons and cut polygons with them.
//
// The build's orders are part of its output (they decide every CSG cut):
// candidate order, the first of equal costs, pre-order node numbering with the
// front side first, and the insertion order of `planes`. See BspTreeBuild.cpp.
//
// Errors: the builders never fail (degenerate input is dropped); Read and
// Write return false at the first short transfer or at an impossible count.
//
// Files by concern: BspTree.cpp (life cycle), BspTreeBuild.cpp,
// BspTreeQueries.cpp, BspTreeFile.cpp (the stored record), BspTreeStats.cpp.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashSet.h"
#include "core/text/String.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/PointWelder.h"
#include "geom/Polygon3.h"
#include "geom/Vec3.h"

class EdPoly;
class Stream;

// Tolerances of the build and the queries (units: world units).
inline constexpr float kBspPlaneEpsilon = 1.0f / 1152.0f;     // polygon and point sides
inline constexpr float kBspLeafAssignEpsilon = 1.0f / 288.0f; // sides in AssignPolysToLeafs
inline constexpr float kBspWeldCellSize = 1.0f;
inline constexpr float kBspWeldTolerance = 1.0f / 2304.0f;

// Build input: plane = the polygon's plane; user0 becomes the input index
// during the build; user1 (low) and user2 (high) hold the 64-bit polygon
// flags (BspInputFlags in BspOrders.h reads them).
using BspInputPoly = Geom::Polygon3;

// label, percentage 0..100, second value (-1.0 from the stages)
using BspProgress = Delegate<void(const String&, float, float)>;

struct BspBuildParams {
    int32_t flags = 0;                  // bit 0 BSP_FULL_BUILD (BspOrders.h)
    int32_t candidatePlanes = 128;      // most polygon planes scored per node
    int32_t largeNodeThreshold = 512;   // polygons + points above which axis planes are scored too
    float splitWeight = 32.0f;          // cost per polygon a candidate splits
    float onPlaneWeight = 8.0f;         // credit per polygon lying on the candidate
    float balanceWeight = 1.0f;         // cost per unit of |front - back|
};

struct BspNode {
    Geom::Plane3 plane{Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f};  // zero for a leaf node or a node never split
    int32_t leaf = -1;                  // index into leafs for a leaf node
    int32_t front = -1;                 // child in front of plane
    int32_t back = -1;                  // child behind; -1 = solid space
    int32_t parent = -1;                // -1 for the root

    bool IsLeafOrEmpty() const
    {
        return leaf >= 0 || (plane.n.x == 0.0f && plane.n.y == 0.0f && plane.n.z == 0.0f);
    }
};

struct BspLeaf {
    Array<int32_t> portals;             // leaf portals touching this leaf; entry i matches visportals[i]
    BitSet portalSides;                 // bit i: the leaf lies behind portals[i]'s plane
    Array<int32_t> polys;               // world polygon indices (caller's numbering), ascending, unique
    int32_t node = -1;                  // the leaf node
    int32_t zone = -1;                  // -1 before zoning
    Geom::Box3 bounds;                  // of volumeVerts
    Array<Geom::Vec3> volumeVerts;      // distinct vertices of the convex leaf volume
    Array<Geom::Plane3> volumePlanes;   // faces, the leaf behind each
    Array<Geom::Vec3> samplePoints;     // sampled visibility only; not stored
    Array<int32_t> visportals;          // visportals leaving this leaf
    BitSet pvs;                         // over leafs
    HashSet<int32_t> polySet;           // scratch of AssignPolysToLeafs; not stored
};

struct BspPortal {
    int32_t leafA = -1;                 // first leaf the fragment reached; -1 for a zone-portal winding
    int32_t leafB = -1;                 // second leaf; -1 for a zone-portal winding
    Geom::Polygon3 winding;             // user0 = leafB, user1 = leafA (zone windings: source polygon, flags)
    Geom::Box3 bounds;                  // of winding
    int32_t zonePortal = -1;            // covering zone-portal polygon, after zoning its BspZonePortal
    uint64_t zoneFlags = 0;             // flags of that polygon; not stored
};

struct BspVisPortal {
    int32_t portal = -1;                // index into portals
    int32_t fromLeaf = -1;              // the view starts here
    int32_t toLeaf = -1;                // the leaf across the portal
    BitSet vis;                         // over leafs: visible through this visportal
    uint8_t side = 0;                   // portalSides bit of portal in fromLeaf
    int32_t flowCount = 0;              // bits set in flow
    BitSet flow;                        // over leafs: reached by the coarse flow; not stored
    int32_t done = 0;                   // atomic; 1 once vis is final; not stored
};

struct BspZonePortal {
    int32_t portal = -1;                // zone-portal winding in portals
    int32_t zone = -1;                  // near side
    int32_t otherZone = -1;             // far side
    uint8_t reversed = 0;               // the visible-polygon query reverses the winding when set
    uint8_t damping = 0;                // PF_PORTAL_DAMP_MASK field of the polygon, 0..15
};

struct BspZone {
    BitSet leafs;                       // over leafs
    Array<int32_t> zonePortals;         // zone portals whose zone is this one, in creation order
};

class BspTree {
public:
    BspProgress progress;               // empty after construction
    Array<BspNode> nodes;
    Array<BspLeaf> leafs;
    Array<BspPortal> portals;           // leaf portals, then zone-portal windings
    Array<BspVisPortal> visportals;
    Array<BspZonePortal> zonePortals;
    Array<BspZone> zones;
    Geom::Box3 bounds;                  // input vertices after welding
    Array<int32_t> visOrder;            // visportals by ascending flow count (stable)
    BspBuildParams params;
    Geom::PointWelder welder{kBspWeldCellSize, kBspWeldTolerance};
    int32_t splitCount = 0;             // polygons split by the last build
    uint32_t polyCount = 0;             // world polygons given to AssignPolysToLeafs
    HashSet<Geom::Plane3> planes;       // every plane used, each followed by its negation
    volatile int32_t cancel = 0;        // atomic; non-zero asks the stages to stop

    // --- Life cycle (BspTree.cpp) ---
    explicit BspTree(const BspBuildParams& buildParams = BspBuildParams());
    BspTree(const BspTree&) = delete;
    BspTree& operator=(const BspTree&) = delete;

    void SetParams(const BspBuildParams& buildParams) { params = buildParams; }
    // Drops nodes, leafs, portals, visportals and the welder's points; bounds
    // empty, splitCount and polyCount 0. Zone portals, zones, visOrder and
    // planes stay: the stages that fill them clear them first.
    void Reset();
    void RequestCancel();               // any thread, while a build runs
    bool IsCancelled() const;
    void ResetIfCancelled();
};
