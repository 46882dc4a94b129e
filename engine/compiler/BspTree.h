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
// A full build goes on from the split to the portals (BspPortalize.cpp,
// BspClipPortal.cpp), then the leaf volumes, visportals and zones
// (BspLeafVolumes.cpp, BspVisportals.cpp, BspZones.cpp). The BSP driver then
// runs the portal flow (BspPortalFlow.cpp) and the visibility
// (BspVisibility.cpp, exact; BspSampledVisibility.cpp, sampled) on the job
// system: one job per visportal, each writing only its own visportal's
// flow, vis and done, and publishing a final vis through `done`.
// BspVisibleQuery.cpp answers which polygons an eye can see.
//
// Recursion: nothing walks the tree by recursion. A map's tree can be deep,
// and the stages run on job workers with 1 MiB stacks, so every walk keeps
// its own stack and visits in the order a recursion would.
//
// Files by concern: BspTree.cpp (life cycle), BspTreeBuild.cpp,
// BspTreeQueries.cpp, BspTreeFile.cpp (the stored record), BspTreeStats.cpp.
#include <cstdint>
#include <span>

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

namespace Geom {
struct Frustum;
}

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

// Editor map file versions at which the stored tree record changed.
inline constexpr uint32_t kBspFileVersionZones = 0x10006;          // zone portals and zones stored
inline constexpr uint32_t kBspFileVersionWideUserField = 0x1000D;  // 8-byte second user field of windings
inline constexpr uint32_t kBspFileVersionDamping = 0x1000E;        // zone portal damping stored
inline constexpr uint32_t kBspFileVersionCurrent = 0x1000E;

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
    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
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

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
};

// A winding's two user fields: the first is user0 (32-bit), the second is
// 64-bit, user1 its low and user2 its high word. A portal fragment records the
// leafs it reached in them (unset while negative); a zone-portal winding
// holds its source polygon and that polygon's flags.
inline int32_t BspFirstUserField(const Geom::Polygon3& poly)
{
    return int32_t(poly.user0);
}
inline int64_t BspSecondUserField(const Geom::Polygon3& poly)
{
    return int64_t(uint64_t(poly.user1) | uint64_t(poly.user2) << 32);
}
inline void SetBspSecondUserField(Geom::Polygon3& poly, int64_t value)
{
    poly.user1 = uint32_t(uint64_t(value));
    poly.user2 = uint32_t(uint64_t(value) >> 32);
}

struct BspPortal {
    int32_t leafA = -1;                 // first leaf the fragment reached; -1 for a zone-portal winding
    int32_t leafB = -1;                 // second leaf; -1 for a zone-portal winding
    Geom::Polygon3 winding;             // user0 = leafB, user1 = leafA (zone windings: source polygon, flags)
    Geom::Box3 bounds;                  // of winding
    int32_t zonePortal = -1;            // covering zone-portal polygon, after zoning its BspZonePortal
    uint64_t zoneFlags = 0;             // flags of that polygon; not stored

    bool Write(Stream& stream) const;
    bool Read(Stream& stream, bool olderFormat);  // older: 4-byte second user field, zero high word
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

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
};

struct BspZonePortal {
    int32_t portal = -1;                // zone-portal winding in portals
    int32_t zone = -1;                  // near side
    int32_t otherZone = -1;             // far side
    uint8_t reversed = 0;               // the visible-polygon query reverses the winding when set
    uint8_t damping = 0;                // PF_PORTAL_DAMP_MASK field of the polygon, 0..15

    bool Write(Stream& stream) const;
    bool Read(Stream& stream, uint32_t version);  // damping read as 0 before kBspFileVersionDamping
};

struct BspZone {
    BitSet leafs;                       // over leafs
    Array<int32_t> zonePortals;         // zone portals whose zone is this one, in creation order

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
};

// Counts of CountPlaneSides; points add to front, back and onPlane only.
struct BspPlaneSides {
    int32_t front = 0;
    int32_t back = 0;
    int32_t onPlane = 0;
    int32_t spanning = 0;
};

// A plane a node may split by.
struct BspSplitPlane {
    Geom::Plane3 plane;
    bool fromPolygon;                   // a polygon's plane, else an axis plane of a large node
    bool portal;                        // from a PF_PORTAL or PF_HINT polygon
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

    // --- Build (BspTreeBuild.cpp) ---
    // Reset, then the nodes and leafs from copies of polys (the caller's
    // stay as they are). points only steer the choice of splitters. With
    // BSP_FULL_BUILD: timed, statistics logged, then Portalize.
    void Build(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points);
    // Stages of Build, in order:
    // Each polygon's plane, visited largest first: kept when planes holds it,
    // else replaced by the first stored plane facing its way (positive dot
    // product) that it lies in within 1/1152, else added with its negation.
    // planes is emptied first; points are not moved.
    void SnapInputPlanes(Array<BspInputPoly>& polys);
    // Degenerate points removed, points welded into bounds; polygons left
    // with fewer than 3 points, or with a plane or point that is not finite,
    // are replaced by the last one.
    void WeldInput(Array<BspInputPoly>& polys);
    // Splits the subtree below node (whose polys and points are taken).
    void SplitNode(Array<BspInputPoly>& polys, Array<Geom::Vec3>& points, int32_t node);
    // A node's candidates: up to candidatePlanes polygon planes in candidate
    // order, then, in a large node, each axis plane through the point nearest
    // the node's centre that AddPlaneUnique finds new.
    void GatherSplitPlanes(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                           Array<BspSplitPlane>& out);
    // The cheapest candidate (the first of equal costs), or -1. An axis plane
    // is scored only when it has polygons on both sides or spans one.
    int32_t ChooseSplitPlane(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                             std::span<const BspSplitPlane> candidates) const;
    // Takes polys: those whose plane is plane or its negation, or that lie in
    // it, are consumed; spanning ones are cut into a front and a back piece
    // (each kept with more than 2 points, with the polygon's plane and user
    // fields; crossings welded; splitCount counts them). Points within 1/1152
    // of the plane are dropped.
    void PartitionBySplitPlane(const Geom::Plane3& plane, Array<BspInputPoly>& polys,
                               std::span<const Geom::Vec3> points, Array<BspInputPoly>& frontPolys,
                               Array<BspInputPoly>& backPolys, Array<Geom::Vec3>& frontPoints,
                               Array<Geom::Vec3>& backPoints);
    static BspPlaneSides CountPlaneSides(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                                         const Geom::Plane3& plane);
    // True when planes holds plane, its negation or a near duplicate (normals
    // with a dot product >= 0.99, within 1/1152 at plane's point nearest the
    // origin); else adds plane, then its negation, and returns false.
    bool AddPlaneUnique(const Geom::Plane3& plane);

    // --- Queries (BspTreeQueries.cpp) ---
    // Cuts polys in place along the tree: the list becomes the front pieces,
    // the back pieces, then the pieces lying in a node's plane (which both
    // subtrees cut, front first). True when a polygon was split.
    bool ClipEdPolys(Array<EdPoly>& polys, Geom::PointWelder* welder) const;
    // Fills every leaf's polys with indexMap[i] for each visible polygon i
    // whose fragments reach it; sets polyCount.
    void AssignPolysToLeafs(std::span<const EdPoly> polys, std::span<const int32_t> indexMap);
    // The leaf of point below node: the front side's leaf for a point on a
    // plane when there is one; -1 in solid space.
    int32_t FindLeaf(const Geom::Vec3& point, int32_t node) const;
    int32_t FindLeafAndZone(const Geom::Vec3& point, int32_t& zone) const;  // -1 and zone -1 without nodes

    // --- Portals, leaf volumes, visportals and zones ---
    // The stage after a full build's split, on the build's processed
    // polygons (user0 the input index, user1/user2 the flags): the portals,
    // the zone-portal marks, then BuildLeafVolumes, FindVisportals and
    // BuildZones. Cancelled before a plane, it keeps the portals so far and
    // runs no further stage.
    void Portalize(std::span<const BspInputPoly> polys);
    // A quadrilateral on plane covering `bounds`, clockwise seen from the
    // side the normal points to; user fields 0.
    void MakeBaseWinding(const Geom::Plane3& plane, Geom::Polygon3& out) const;
    // Pushes fragments down from node, recording in each fragment's user
    // fields the first two leafs it reaches (the second field first); the
    // list becomes the surviving pieces: front side, back side, then those
    // lying in a node's plane. True when a fragment was split or fell into
    // solid space at a node without plane.
    bool ClipPortal(Array<Geom::Polygon3>& fragments, int32_t node) const;
    void BuildLeafVolumes();
    // The convex cell of leaf: volumeVerts, volumePlanes, bounds and
    // portalSides. Returns the number of its portals that match no face.
    int32_t BuildLeafVolume(int32_t leaf, Geom::PointWelder& stageWelder);
    void FindVisportals();
    void BuildZones();

    // --- Portal flow and visibility ---
    // Each visportal's flow set (the job system, one job per visportal),
    // then visOrder by ascending flowCount.
    void PortalFlow();
    void PortalFlowJob(int32_t visportal, int32_t worker);
    void FlowVisportal(int32_t visportal);
    // order := 0 .. n - 1 stably sorted by ascending flowCount. False when
    // storage fails.
    static bool SortVisPortalOrder(std::span<const BspVisPortal> visportals, Array<int32_t>& order);
    // Without fullVis each vis is all leafs (allVisible) or the flow set;
    // with it, one job per visportal, exact or sampled. Then the leafs' pvs.
    // The jobs take visOrder when it is an order of all visportals, else
    // index order. The sets do not depend on the number of workers.
    void ComputeVisibility(bool fullVis, bool sampled, bool allVisible);
    // One visibility job: the visportal at position of order (index order
    // when order is empty); positions: each visportal's place in the pass.
    void VisibilityJob(int32_t position, std::span<const int32_t> order, std::span<const int32_t> positions,
                       bool sampled);
    // Exact visibility of one visportal. Another visportal met on the way
    // narrows what may still be seen: with positions (each visportal's place
    // in the pass), by its vis when it comes earlier, waiting until that is
    // final, and by its flow when it comes later, so that the sets are those
    // of one worker taking the visportals in order, with any number of
    // workers. Without positions, by its vis once done, else its flow.
    void ComputeVisportalVis(int32_t visportal, std::span<const int32_t> positions = {});
    void BuildSamplePoints();
    void SampleVisportalVis(int32_t visportal);
    // True when the segment a-b meets solid space below node; marks every
    // leaf it passes (marks may be null), also on a segment found blocked.
    bool SegmentBlocked(const Geom::Vec3& a, const Geom::Vec3& b, int32_t node, BitSet* marks) const;
    void BuildLeafPvs();

    // --- Visible-polygon query (BspVisibleQuery.cpp) ---
    // The world polygons an eye in startLeaf may see through frustum, each
    // once, in first appearance over ascending leafs. refine: test the start
    // leaf's portals against the frustum instead of taking its pvs, keep the
    // leafs connected to it and test leaf volumes. A start leaf outside the
    // leafs gives nothing and elapsed 0. Reads the tree only.
    Array<int32_t>& QueryVisiblePolys(Array<int32_t>& result, bool refine, const Geom::Vec3& eye,
                                      const Geom::Frustum& frustum, int32_t startLeaf,
                                      int32_t* visibleLeafCount = nullptr, int64_t* elapsedUs = nullptr) const;

    // --- Statistics (BspTreeStats.cpp) ---
    void LogStats() const;              // "BSP stats: max depth %d avg depth %0.1f"

    // --- The stored record (BspTreeFile.cpp) ---
    bool Write(Stream& stream) const;
    // version: the editor map file's. False at a short read, an impossible
    // count or a tree that does not hold together; the tree is then partly
    // read and the caller discards it.
    bool Read(Stream& stream, uint32_t version);

private:
    struct PendingChild;
    struct LeafAssignItem;
    struct ClipPortalFrame;
    struct VisPass;

    void SplitOneNode(int32_t node, Array<BspInputPoly>& polys, Array<Geom::Vec3>& points,
                      Array<PendingChild>& pending);
    int32_t MakeChild(int32_t parent, bool back, bool hasPolys, bool portalSplitter);
    bool ClipEdPolysAtNode(Array<EdPoly>& polys, int32_t node, Geom::PointWelder* welder) const;
    void PushFragment(EdPoly& poly, int32_t node, Array<LeafAssignItem>& stack);
    int32_t CountUnassignedPolys(std::span<const EdPoly> polys, std::span<const int32_t> indexMap) const;
    bool HasValidLinks() const;

    void GatherPortalPlanes(HashSet<Geom::Plane3>& candidates) const;
    void AddPortalsOfPlane(const Geom::Plane3& plane);
    int32_t MarkZonePortals(std::span<const BspInputPoly> polys);
    int32_t PropagateZonePortals();
    bool ClipPortalAtEnd(Array<Geom::Polygon3>& list, int32_t node, bool& result) const;
    bool RunClipPortalFrame(Array<ClipPortalFrame>& frames, int32_t top) const;
    void MarkPortalLeaf(Geom::Polygon3& fragment, int32_t leaf) const;
    void GatherFacePlanes(int32_t leaf, Array<Geom::Plane3>& faces) const;
    bool RenumberVisportals();
    void FloodZones();
    int32_t UnmarkBadZonePortals();
    void MakeZonePortals();
    bool UsableVisOrder() const;
    void PushFirstVisPasses(const BspVisPortal& source, const Geom::Polygon3& sourceWinding,
                            Array<VisPass>& stack) const;
    void ProcessVisPass(BspVisPortal& target, int32_t targetIndex, std::span<const int32_t> positions, VisPass& pass,
                        Array<VisPass>& stack) const;
    const BitSet& VisNarrowing(int32_t visportal, int32_t targetIndex, std::span<const int32_t> positions) const;
};
