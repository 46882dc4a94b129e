#pragma once
// EdPoly: the polygon of the editor map. Every polygon that the import
// commits, that the CSG build cuts, that the clean-up passes weld, repair and
// merge, and that the OBJ writer exports is one EdPoly: a plain value record
// (no virtual operations) owning two vertex arrays.
//
//   plain polygon  patchWidth 0: a convex planar loop in verts; valid with 3
//                  or more vertices, "gone" with none (the map's clean-up
//                  deletes empty polygons)
//   Bezier patch   patchWidth w > 0: a w x h grid of quadratic control points
//                  in verts, row by row (w and h odd: each run of three along a
//                  row or column is one span sharing its ends with the next);
//                  patchVerts holds the tessellated grid, tessWidth columns
//
// Invariants:
// - Winding: plane.n is the negated, normalised Newell normal of verts, so the
//   vertices run clockwise seen from the front; reversing a polygon negates
//   its plane. A patch's plane comes from its tessellated grid.
// - With PF_UV_MATRIX every vertex's uv is the projection through the texture
//   frame, u = (pos - texOrigin)·texU, v = (pos - texOrigin)·texV; operations
//   that move vertices or change the frame recompute it. Without the flag the
//   vertices' own uv stand.
// - bounds covers verts (a patch's control points) and is recomputed by
//   UpdateBounds after every change of vertices; for a patch that also
//   rebuilds the tessellation.
//
// Containers construct polygons with Init's values, copy them with Assign and
// move and exchange them with Swap (which never allocates); a polygon of up to
// six vertices lives on its inline storage.
//
// Errors: construction returns false and logs through the core log; every
// other operation reports what it did through its result and never fails.
// Tolerances are the callers' (PLANE_EPSILON and VERTEX_EPSILON of
// engine/editor/EdGeometry.h unless a caller says otherwise).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "engine/editor/EdVertex.h"
#include "engine/editor/PolyFlags.h"
#include "geom/Box3.h"
#include "geom/Plane.h"
#include "geom/Vec3.h"

class Stream;

namespace Geom {
class PointWelder;
struct Polygon3;
}  // namespace Geom

// Results of EdPoly::ClassifyPlane.
inline constexpr int32_t kPolySideNone = -2;     // no vertices
inline constexpr int32_t kPolySideBack = -1;
inline constexpr int32_t kPolySideOn = 0;
inline constexpr int32_t kPolySideFront = 1;
inline constexpr int32_t kPolySideSpanning = 2;

// Codes of EdPoly::ApplyTexOp.
enum class TexOp : int32_t {
    ScaleU = 0,
    ScaleV = 1,
    ScaleBoth = 2,
    ShiftU = 3,
    ShiftV = 4,
    SwapUV = 5,
    Rotate = 6,      // a: degrees
    ResetAxial = 7,  // a: axis selector of SetAxialMapping
    Fit = 8,         // a, b: repeats along U and V
};

class EdPoly {
public:
    int32_t tag = 0;                             // kept with the polygon; copied, swapped, not saved
    int32_t brushGroup = -1;                     // set by "Group selection"; -1 in no group
    int32_t material = -1;                       // index into the map's material table
    int32_t lightmapIndex = -1;                  // -1 none; reset whenever the tessellation is rebuilt
    int32_t brushLinkGroup = -1;                 // brush link: group of the polygon this one came from
    int32_t brushLinkPoly = -1;                  //   and its index there
    int32_t auxIndex = -1;                       // kept with the polygon; copied, swapped, not saved
    int32_t patchWidth = 0;                      // 0 plain; control-grid columns of a patch
    uint64_t flags = 0;                          // PolyFlags
    int32_t tessWidth = 0;                       // columns of patchVerts; 0 without a tessellation
    Geom::Plane3 plane{Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f};
    Geom::Box3 bounds;                           // starts as the canonical empty box
    Geom::Vec3 texOrigin{0.0f, 0.0f, 0.0f};
    Geom::Vec3 texU{0.0f, 0.0f, 0.0f};           // gradient of u: repeats per unit along the axis
    Geom::Vec3 texV{0.0f, 0.0f, 0.0f};
    StackArray<EdVertex, 6> verts;               // the loop; a patch's control grid row by row
    Array<EdVertex> patchVerts;                  // a patch's tessellated grid row by row

    // --- Record (element hooks of polygon arrays) ---
    EdPoly() = default;                          // Init's values
    EdPoly(const EdPoly& other) { Assign(other); }
    EdPoly(EdPoly&& other) { Swap(other); }      // other is left as a new polygon
    EdPoly& operator=(const EdPoly& other) { Assign(other); return *this; }
    EdPoly& operator=(EdPoly&& other) { Swap(other); return *this; }

    void Init();                                 // a new polygon; owned vertex storage released
    void Clear();                                // no vertices, no patch; storage, flags, plane, bounds, frame kept
    bool Assign(const EdPoly& other);            // field copy; false when vertex storage failed
    void Swap(EdPoly& other);                    // field exchange; allocates nothing
    bool IsPatch() const { return patchWidth > 0; }

    int32_t GetLightmapDetail() const;           // 0 = 6.25% .. 8 = 100% .. 15 = 1200%
    void SetLightmapDetail(int32_t level);
    int32_t GetPatchTess() const;                // subdivision passes 0..3
    void SetPatchTess(int32_t level);
    int32_t GetSmoothing() const;                // 0..7: 0, 12, 23, 35, 47, 60, 75, 90 degrees
    void SetSmoothing(int32_t level);
    int32_t GetOversample() const;               // 0..3: 1x, 2x, 4x, 8x
    void SetOversample(int32_t level);
    int32_t GetPortalDamp() const;               // 0..15
    void SetPortalDamp(int32_t level);
    int32_t GetLightmapSplit() const;            // 0..7
    void SetLightmapSplit(int32_t level);

    void DeselectVertices();
    bool HasSelectedVertex() const;

    // --- Construction and plane ---
    // A new plain polygon from at least 3 positions with the axial texture
    // frame. Logs a warning when not planar within tolerance; false (and an
    // error) when the normal is zero.
    bool Build(std::span<const Geom::Vec3> positions, float tolerance);
    bool FitPlane(float tolerance);              // refits plane; false under 3 vertices or when not planar
    bool IsPlanar(float tolerance) const;        // true for no vertices
    void UpdateBounds();                         // bounds of verts, then TessellatePatch
    void Flip();                                 // reversed winding, negated plane
    Geom::Vec3 Centroid() const;                 // mean of the positions; zero for none
    float Area() const;                          // of the projection on the dominant plane; 0 for a patch
    int32_t ClassifyPlane(const Geom::Plane3& p, float tolerance) const;  // kPolySide*
    bool TouchesOrSpansPlane(const Geom::Plane3& p, float tolerance) const;
    bool ProjectsInside(const Geom::Vec3& point) const;  // along the normal, into the fan triangles
    void GetBspInput(Geom::Polygon3& out) const; // plane and positions; the other fields left alone

    // --- Transforms (keep the texture frame on the surface, or re-axis it) ---
    void Mirror(int32_t axis, float c, bool transformTexture);
    void SwapAxes(int32_t i, int32_t j, const Geom::Vec3& centre, bool transformTexture);
    bool MapBox(const Geom::Box3& from, const Geom::Box3& to, bool transformTexture);  // planar afterwards

    // --- Texture mapping ---
    void ComputeTexCoords();                     // projection through the frame, with PF_UV_MATRIX only
    void SetAxialMapping(int32_t selector);      // 0 dominant axis, 1 x, 2 y, 3 z; scale 0.5
    void FitTexture(float repeatU, float repeatV);
    void ApplyTexOp(TexOp op, float a, float b);
    void ReaxisTexture(const Geom::Vec3& previousNormal);

    // --- Bezier patches ---
    void TessellatePatch();                      // patch parameters, patchVerts, plane; lightmapIndex -1
    void SubdividePatch(EdPoly& out, int32_t directions) const;  // bit 0 along rows, bit 1 along columns
    void EvaluatePatchGrid(EdPoly& out) const;   // surface points at span parameters 0, 1/2, 1, pruned
    void PruneFlatPatchLines();
    void IsPatchClosed(bool& wrapsU, bool& wrapsV) const;

    // --- The editor map file's polygon record (EdPolyFile.cpp) ---
    // Links, patch and tessellation widths, brushGroup, material,
    // lightmapIndex, flags, plane, bounds, texture frame, n, m, the n vertices
    // and the m patch vertices (EdVertex::Write); tag and auxIndex are not
    // stored. Write always writes the newest form; each field is its own
    // transfer and the first short one ends it with false.
    bool Write(Stream& stream) const;
    // Into a new (Init) polygon, the fields the version holds. Bounds and
    // patch vertices stay as stored; only files before the stored
    // tessellation (up to 0x10007) have a patch tessellated again. False at
    // a short transfer, a vertex count the stream cannot hold, or a patch
    // whose control grid does not fill its rows; what was read stays.
    bool Read(Stream& stream, uint32_t version);

    // --- Clipping, merging and repair (plain polygons) ---
    // Keeps the part behind p; true when the polygon changed. New vertices are
    // snapped through the welder when one is given.
    bool ClipByPlane(const Geom::Plane3& p, Geom::PointWelder* welder, float tolerance);
    // This polygon and other joined across their one shared edge, when the
    // result is convex and its texture mapping continuous.
    bool TryMerge(EdPoly& out, const EdPoly& other) const;
    bool Touches(const EdPoly& other, float distance) const;
    bool SharesEdge(const EdPoly& other, int32_t i) const;
    bool HasCollinearVertex(float tolerance) const;
    int32_t RemoveCollinearVertices(EdPoly& out, float tolerance) const;
    int32_t InsertTVertices(EdPoly& out, const EdPoly& other, float tolerance) const;
    bool InsertPointOnEdge(const Geom::Vec3& p, int32_t axis, float planeTolerance, float distance);
    bool InsertVertexAfter(int32_t i, const Geom::Vec3& p, float distance);
    int32_t FarthestFromLine(const Geom::Vec3& a, const Geom::Vec3& b) const;  // -1 for no vertices
    int32_t WeldVertices(Geom::PointWelder& welder, EdPoly& out) const;
    void WeldCloseVertices(float distance);
    void SplitSelectedEdges(bool onlySelected);
    bool SplitAtSelectedVertices(EdPoly& out, float tolerance);

private:
    int32_t PatchHeight() const { return patchWidth > 0 ? verts.count / patchWidth : 0; }
};

// Sorts and Reverse exchange polygons through this.
inline void swap(EdPoly& a, EdPoly& b)
{
    a.Swap(b);
}

// Quadratic span c0-c1-c2 halved at t = 1/2 into the control points o0..o4 of
// its two halves; with noCurve the middle point stays and the new points are
// plain midpoints.
void SubdivideQuadraticSpan(bool noCurve, const EdVertex& c0, const EdVertex& c1, const EdVertex& c2, EdVertex* out);

static_assert(sizeof(void*) != 4 || sizeof(EdPoly) == 552, "the record is 552 bytes on the 32-bit target");
// The vertex array is not a standard-layout member, so offsetof is only
// conditionally supported here; g++ gives the layout offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(EdPoly, flags) == 32 && offsetof(EdPoly, plane) == 44 && offsetof(EdPoly, verts) == 120);
#pragma GCC diagnostic pop
