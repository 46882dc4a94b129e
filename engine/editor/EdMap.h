#pragma once
// EdMap: the editor world that the builder natives, every editing operation,
// the CSG build and the OBJ writer work on.
//
//   groups      polygon groups (EdBrush): 0 free polygons (every new polygon
//               lands here first), 1 the CSG world (always the six world-box
//               faces first, the CSG fragments from index 6 on), 2 reserved
//               (flag 8; selection and the OBJ writer skip it), 3 and up one
//               per brush or mover actor, whose `mapBrush` names the group
//   materials   polygon material indices name entries of this table; a new
//               map holds the empty name at index 0 (the world-box faces)
//   selection   polygon references in insertion order (the core's HashSet:
//               removal moves the last entry into the hole); actors are
//               selected by the mark bit of their flags
//   packages    "*map" holds the actors, "*meta" one Engine::MapInfo
//   lightmaps   page lists (one per colour basis, equal lengths) and each
//               light's dynamic cells, stored in the map file; a render front
//               end gives each page a device texture (UploadLightmapTextures)
//
// Every change goes through an EdMapAction recorded in a named undo step;
// every step ends with OptimizeBrushes (see EdMapUndoHistory.h), so
// operations that drop polygons only empty them and polygon indices hold
// until the step ends. Polygon order is output order.
//
// Threads: everything runs on the map owner's thread. `busy` is the one
// shared word: 1 while an asynchronous job works on the map, which the owner
// then leaves alone. Operations never fail: they change what they can and
// log counts; index arguments out of range give false and change nothing.
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/object/Object.h"
#include "core/object/Package.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/compiler/BspTree.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/CsgGroupIndex.h"
#include "engine/editor/EdBspInput.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/EdMapChangeLog.h"
#include "engine/editor/EdMapEditState.h"
#include "engine/editor/EdMapUndoHistory.h"
#include "engine/editor/EdMaterialTable.h"
#include "engine/editor/EdPoly.h"
#include "engine/editor/EdPolyRef.h"
#include "engine/editor/NavMeshBuilder.h"
#include "engine/editor/ObjExport.h"
#include "engine/lightmap/LightmapLayout.h"
#include "geom/Box3.h"
#include "geom/Mat3.h"
#include "geom/Ray.h"
#include "geom/Vec3.h"
#include "image/bitmap/Bitmap.h"

class Job;
class JobSystem;
class Lightmapper;
namespace Engine {
class Actor;
}
class MapFile;
class CommandBufferBase;
class PropertyDesc;
class RenderDevice;
class MaterialCache;
class Stream;
struct Material;
class ModelDefs;

using EdPolySet = HashSet<EdPolyRef, BytewiseHasher<EdPolyRef>>;

// Half extent of the world box, the solid that the CSG build carves.
inline constexpr float kWorldBoxHalfExtent = 9984.0f;
// Flags of the world-box faces: PF_STRUCTURAL | PF_INVISIBLE | PF_CSG.
inline constexpr uint32_t kWorldBoxFlags = 2082;
inline constexpr int32_t kWorldBoxFaceCount = 6;
inline constexpr int32_t kNavMeshCount = 16;    // one per agent hull
inline constexpr int32_t kLightmapPageListCapacity = 4;  // colour bases a map can hold pages for

// Which polygons a ray may hit. Picking follows the editor's display and
// picking settings; the CSG's inside test must not (hiding a face or
// switching a picking option would change the world it builds).
struct EdRayFilter {
    bool skipHidden;                               // PF_HIDDEN polygons are never hit
    bool backFaces;                                // hits from behind count (no culling)
    bool structuralOnly;                           // only PF_STRUCTURAL polygons can be hit
};
inline constexpr EdRayFilter kCsgRayFilter{false, false, false};

// How a brush's fragments are clipped against the target group (see
// EdMapCsgClip.cpp for the rules of each mode).
enum class CsgClipMode : int32_t {
    SolidAdd = 0,                                  // CSG_ADD
    PassableAdd = 1,                               // semi-solid and non-solid brushes
    Subtract = 2,                                  // CSG_SUBTRACT into the world
    SubtractInNonSolid = 5,                        // CSG_SUBTRACT into the non-solid scratch group
};

// Box tree over polygons of one group, payload the polygon index.
using EdPolyIndexTree = BoxTree<int32_t>;
// Box tree over polygons of any group.
using EdPolyRefTree = BoxTree<EdPolyRef>;

class EdMap : public RefCounted {
public:
    // An actor's place before an interactive transform.
    struct PreviewActor {
        Geom::Vec3 origin;
        Geom::Vec3 angles;
        Ref<Core::Object> actor;
    };

    // Groups 0 to 2 with the world box, both packages, one Engine::MapInfo.
    // Neither argument is owned; both must outlive the map.
    EdMap(MaterialCache* materialCache, ModelDefs* modelDefs);
    ~EdMap() override;

    // --- Groups and polygons (EdMap.cpp) ---
    // A copy of poly appended to the group through an AddPolygonAction; with
    // ownStep inside its own step "Add poly". False for a group out of range.
    bool AddPoly(uint32_t group, const EdPoly& poly, bool ownStep);
    int32_t AddGroup();                            // a new empty group, no undo action; its index
    EdPoly& Poly(const EdPolyRef& ref) { return groups[ref.group]->polys[ref.poly]; }
    bool IsValidRef(uint32_t group, uint32_t poly) const;
    bool IsValidRef(EdPolyRef ref) const { return IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)); }

    // --- Actors and packages (EdMap.cpp) ---
    // A new actor of the class at position, named uniquely in "*map", added
    // in its own step "Add <class>" and left as the only marked actor. Null
    // (and no step) for an unknown class.
    Core::Object* AddActor(Name className, const Geom::Vec3& position);
    Core::Object* FindMetaObject() const;          // the first Engine::MapInfo of "*meta", or null
    Core::Object* FindOrCreateMetaObject();

    // --- Selection (EdMapSelection.cpp) ---
    // Selects a polygon with its brush-group mates (unless
    // keepBrushGroupsApart), the other fragments of its brush polygon and,
    // for a fragment outside a brush group, the brush polygon it came from.
    // With toggle a selected polygon leaves instead.
    bool SelectPolygon(uint32_t group, uint32_t poly, bool toggle);
    // Clears the group actor's mark (and notifies) when its last polygon leaves.
    bool UnselectPolygon(uint32_t group, uint32_t poly, bool keepBounds);
    void ClearPolygonSelection();                  // actor marks stay; nobody notified
    void UnselectAll();                            // polygons and actor marks; notifies
    bool SelectActor(Core::Object* object, bool force);
    void NotifySelectionChanged();                 // onActorSelectionChanged with the marked actors
    void UpdateSelectionBounds();                  // selected polygons and marked non-brush actors' origins
    // The centre of selectionBounds; in edge and vertex modes the mean of the
    // selected vertices of selected polygons ((0, 0, 0) without any).
    Geom::Vec3 SelectionCenter() const;
    void RestorePreview();                         // writes the transform backups back and drops them
    bool IsPreviewActive() const { return !previewPolys.IsEmpty(); }  // actor-only backups do not count
    void ClearActorMarks();                        // every object of "*map" unmarked

    // --- Select all and vertex selection (EdMapSelectAll.cpp) ---
    // Modes 0 and 1: every polygon (not group 2, not the world-box faces,
    // empty ones included) and every actor. Modes 2 and 3: toggles the
    // vertices of the selected polygons. Other modes: nothing.
    void SelectAll();
    void DeselectAllVertices();                    // every vertex of every polygon of every group
    bool SelectionHasNoSelectedVertex() const;

    // --- Selection tools (EdMapSelectionTools.cpp) ---
    // Adds the polygons that touch (within 1/2304) a selected polygon of
    // their own group, optionally facing within 22.5 degrees of it and
    // sharing the first selected polygon's material. False with nothing selected.
    bool SelectTouching(bool matchNormal, bool matchMaterial);
    // Adds the whole groups of selected non-CSG brushes and every polygon
    // linked to a brush a selected polygon came from. False with nothing selected.
    bool SelectLinked();
    // The selection becomes the polygons inside the selection box shrunk by
    // 0.1. False, nothing changed, with nothing selected or a box too thin.
    bool SelectInsideBox();
    // Drops a live transform; otherwise steps back once in the edit mode
    // (tool points, vertex selection, polygon selection, mode).
    void Cancel();

    // --- Edit operations (EdMapEditOperations.cpp) ---
    // Each is one undo step named as the operation reads ("Flip normals",
    // ...); those that need a selection open no step without one.
    bool FlipNormals();
    bool FlipAxis(int32_t axis);                   // mirrored about the selection box's centre
    bool SwapAxes(int32_t axisA, int32_t axisB);   // about the selection box's centre
    void ApplyMaterial(const String& name);        // the name enters the table even with nothing selected
    void ApplyMaterial(const Material& material);  // by its name
    void ApplyTexOp(TexOp op, float a, float b);
    void ApplyFlags(uint64_t setMask, uint64_t clearMask);
    // The point inserted on the selected polygons' edges it lies on (axis
    // >= 0: on the edge seen along that axis); true.
    bool InsertVertex(const Geom::Vec3& point, int32_t axis);
    // Polygon mode: every edge split in two; edge mode: the selected edges.
    // False in other modes. Restores a running drag first.
    bool SplitEdges();
    // Vertex mode: each selected polygon cut through its selected vertices,
    // the new parts selected. False in other modes. Restores a running drag first.
    bool SplitPolys();
    // Vertex mode: the selected vertices moved onto the mean of their
    // distinct positions (with skipLast the last selected polygon's left out
    // of the mean). Restores a running drag first.
    void WeldVertices(bool skipLast);
    // Ungroups when every selected polygon carries one and the same brush
    // group, else gives them all a new one.
    void GroupSelection();
    // The hull of the selected polygons' distinct corners (welded at
    // 1/2304) as new polygons in group 0, merged where coplanar; they become
    // the selection. False with nothing selected or when the hull fails
    // (logged; the step is left empty).
    bool ConvexHull();
    // The selected plain polygons (after welds and T-junction repairs until
    // the vertex count settles), bucketed by exact plane, group and material,
    // each bucket replaced by a triangulation of its outline; the new
    // polygons, merged where coplanar, become the selection. Restores a
    // running drag first. Implemented in EdMapRemeshPlanar.cpp.
    void RemeshPlanar();

    // --- Extrude and revolve (EdMapExtrude.cpp) ---
    // Each selected polygon gets side polygons along its open edges (those
    // no other selected polygon shares reversed), reaching four times
    // extrudeDepth along its dominant normal axis, and with addCap its
    // flipped copy moved there; all of them are selected. Step "Extrude".
    void Extrude(bool addCap);
    // The open edges of the selection swept around the axis through pivot
    // in editState's revolve steps, angle and pitch (stepped: treads and
    // risers), closed by the flipped selected polygons carried to the last
    // ring; the new polygons join the selection. Step "Revolve".
    void Revolve(const Geom::Vec3& pivot, const Geom::Vec3& axis);
    // Extrude's work on poly, polygon i of group g, into the open step;
    // tree holds the selection's polygons.
    void ExtrudePolygon(const EdPolyRefTree& tree, int32_t g, int32_t i, EdPoly poly, bool addCap);
    // Both ends of every open edge of poly (polygon i of group g), and (g, i)
    // twice per edge.
    void CollectBoundaryEdges(const EdPolyRefTree& tree, int32_t g, int32_t i, const EdPoly& poly,
                              Array<EdVertex>& vertices, Array<EdPolyRef>& refs) const;

    // --- Map services (EdMapServices.cpp) ---
    // The "*map" object of that name moved one place earlier (direction 0),
    // later (1), first (2) or last (3), in the step "Reorder entity" (also
    // when it stays). Nothing for an empty or unknown name.
    void ReorderEntity(const String& name, int32_t direction);
    // The property of the structure at holder set from the value text,
    // recorded into the open step; true.
    bool RecordPropertyChange(Core::Object* object, const PropertyDesc* property, void* holder, const char* text,
                              int32_t length);

    // The faces of an OBJ text (positions scaled, turned Z-up) appended to
    // group 0 in the step "Import obj": material prefix + the face's key,
    // brush groups numbered on from the present count by reader group,
    // texture coordinates where every corner has one. The imported polygons
    // become the selection. False, nothing but the selection changed, when
    // the text does not parse.
    bool ImportObj(Stream& input, const Geom::Vec3& scale, const String& materialPrefix, uint8_t readerFlag);
    // Back to a new map's state: three groups with the world box, no
    // actors, one Engine::MapInfo, the empty material table (then the world
    // box's empty name), fresh tool settings and an empty, clean history.
    void Clear();                                  // (EdMapClear.cpp)

    // --- The map file (EdMapSave.cpp, EdMapLoad.cpp) ---
    // Version 0x1000E: the group count and one compressed block of the group
    // records and the BSP tree, the material names, the lightmap pages as
    // PNG files (encoded on the job system; the bytes do not depend on the
    // worker count), the layout records, the "*map" and "*meta" packages and
    // the navigation meshes. False at the first failed write, a failed page
    // encoding, or page lists in use that differ in length; the stream keeps
    // what was written. The map must not change meanwhile.
    bool Save(Stream& stream);
    // Replaces the map with the file's (versions up to 0x1000E), outside the
    // undo history, which ends empty and clean. Every count is checked
    // against the bytes a stream of known size holds before anything is
    // sized for it. Repairs material indices out of the table's range and
    // creates a missing Engine::MapInfo. False at the first short read or
    // damaged record; what was read stays, with groups 0 to 2 made sure of
    // and the material indices repaired, so the map remains usable.
    bool Load(Stream& stream);
    void ClearLightmapPages();                     // no page list in use, every list emptied

    // --- Copy, paste and duplicate (EdMapCopyPaste.cpp) ---
    // target (cleared first) becomes a clipboard: the marked actors, the
    // material table, every group's header and copies of the selected
    // polygons outside groups 1 and 2. Records nothing.
    void CopyTo(EdMap& target);
    // The clipboard's polygons, groups and actors added in the step "Paste"
    // with new materials, groups, brush-group indices and actor clones; the
    // pasted polygons become the selection, the clones the marked actors.
    // A clone that cannot be read back is logged and left out.
    void Paste(EdMap& clipboard);
    // Copies of the selected polygons (without polysOnly, of their whole
    // brushes, with new groups and actor clones) in the step "Duplicate" or
    // "Duplicate polys"; the copies become the selection.
    void Duplicate(bool polysOnly);

    // --- Clip manifold (EdMapClipManifold.cpp) ---
    // Every selected brush (group 1 left out) keeps its part behind the
    // plane, closed by cap faces in the plane facing along its normal, in
    // the step "Clip manifold"; the caps join the selection. False, no step,
    // when the plane misses the selection box.
    bool ClipManifold(const Geom::Plane3& plane);
    // One group's part of it: refs are its selected polygons, capTemplate
    // the selection box's cross-section. False for no refs.
    bool ClipGroupByPlane(const Geom::Plane3& plane, const Array<EdPolyRef>& refs, const Array<EdPoly>& capTemplate);

    // --- Live transforms (EdMapLiveTransform.cpp) ---
    // A drag: BeginPreview, any number of the three transforms, then
    // CommitPreview (one undo step) or RestorePreview (no trace). The
    // backups are the selected polygons (in edge and vertex modes those with
    // a selected vertex), their groups' bounds and the marked actors' places.
    bool BeginPreview();                           // restores a running drag first; true
    // Incremental: the vertices the mode designates, texture frame carried
    // with the texture lock (polygon modes) or re-axed, brush actors' group
    // bounds and render boxes, and every marked actor's origin.
    void TranslateSelection(const Geom::Vec3& delta);
    // From the backups: the reference box mapped onto the selection box
    // whose sides beyond the grab point moved by delta; actor origins alike.
    void ScaleSelection(const Geom::Vec3& delta, const Geom::Box3& reference, const Geom::Vec3& grab);
    // From the backups: v := (v - pivot) × rotation + pivot (row vectors);
    // actors stay. Without the texture lock vertex uvs stay as they are.
    void RotateSelection(const Geom::Vec3& pivot, const Geom::Mat3& rotation);
    // One step: polygons welded at 1/2304 and recorded as replacements,
    // actor moves, then the polygons that collapsed deleted.
    void CommitPreview(const String& stepName);
    // The per-polygon steps of a move and a scale (no bounds of the group,
    // no undo). ScalePolygonInto leaves target alone when the scaled box is empty.
    void MovePolygon(EdPoly& poly, const Geom::Vec3& delta) const;
    void ScalePolygonInto(EdPoly& target, const EdPoly& source, const Geom::Vec3& delta,
                          const Geom::Box3& reference, const Geom::Vec3& grab) const;

    // --- Picking (EdMapPicking.cpp) ---
    // The nearest polygon the ray meets within maxT (brush groups left out;
    // culling, hidden polygons and the picking options as
    // RayPolygonDistance applies them): its distance, or 1e37 with hit and
    // hitNormal left alone. A later polygon must be strictly nearer.
    float PickPolygon(const Geom::Ray3& ray, float maxT, EdPolyRef& hit, Geom::Vec3* hitNormal = nullptr) const;
    // The vertex of any group nearest to the ray origin among those within
    // radius of the ray, not beyond 8 radii past the nearest surface hit.
    bool PickVertex(const Geom::Ray3& ray, Geom::Vec3& position, float radius) const;
    // Of poly's vertices within radius of the ray (not behind its origin),
    // the one nearest the origin: its squared distance, or 1e37 with none.
    static float NearestVertexOnRay(const Geom::Ray3& ray, const EdPoly& poly, Geom::Vec3& position, float radius);

    // --- Sculpting (EdMapSculpt.cpp) ---
    // One dab of the sculpt brush (editState's sculpt settings) on the
    // selected polygons' vertices within its radius; the first backup of
    // each changed polygon is kept in previewPolys.
    void SculptStroke(const Geom::Vec3& centre, bool invert);

    // --- Vertex picking (EdMapVertexPick.cpp) ---
    // A point is hit when it lies within radius of the ray's line at a
    // parameter t = ((p - c)·d)/(d·d) in [tmin, tmax]; in edge mode the
    // points are the edges' midpoints and vertex k stands for the edge from it.
    // Without add or toggle every vertex is deselected first; hits of
    // selected polygons (CSG ones left out) are selected, or flipped with
    // toggle. Re-picking a selected patch vertex with add walks between its
    // column and its row.
    void PickVertices(const Geom::Ray3& ray, float tmin, float tmax, float radius, bool add, bool toggle);
    // Whether the ray hits a selected vertex of a selected polygon (any
    // vertex with anyVertex), CSG polygons included. Changes nothing.
    bool HitsVertex(const Geom::Ray3& ray, float tmin, float tmax, float radius, bool anyVertex) const;

    // --- Selection services (EdMapSelectionServices.cpp) ---
    int32_t CountVertices() const;                 // of every group; tessellated patch points left out
    // After polygon poly of group was removed: its entry leaves, the group's
    // later entries come back one lower, in their entry order.
    void SelectionDropPolygon(int32_t group, int32_t poly);
    // Every entry of group leaves; those whose newIndices value is 0 or more
    // come back under it, in their entry order (each removal moves the set's
    // last entry into the hole). Indices outside the table count as removed.
    void SelectionRemapGroup(int32_t group, const Array<int32_t>& newIndices);
    // Takes out the entries of group from polygon firstPoly on, in entry order,
    // and lists them in that order.
    void SelectionTakeOutGroupEntries(int32_t group, int32_t firstPoly, Array<EdPolyRef>& leaving);
    // Some selected polygon of group touches poly within 1/2304; with
    // sameFacing only those whose normal is within 22.5 degrees of poly's.
    bool SelectionTouches(int32_t group, const EdPoly& poly, bool sameFacing) const;

    // --- Geometry clean-up (EdMapCleanup.cpp) ---
    // Every group welded and freed of collinear vertices, then every group's
    // T-junctions repaired, in one step "Cleanup geometry"; logs the vertex
    // count's change as "%d T-verts added". A group whose polygons a pass
    // left as they were is skipped until they change (EdBrush::cleanRevision).
    void CleanupGeometry();
    void CleanupCsgGeometry();                     // the same on group 1 alone, "Cleanup CSG geometry", no log
    // The passes themselves record into the open step and open none.
    void CleanupGroupVertices(int32_t group);
    void FixGroupTJunctions(int32_t group);

    // --- Coplanar merge (EdMapMerge.cpp) ---
    void MergeSelection();                         // step "Merge"; logs "%d polys merged" when any
    // Merges neighbours of one group within set (the selection when null),
    // in whole passes until one merges nothing; set then holds the survivors
    // sorted by group and index. Returns the number of merges.
    int32_t MergeCoplanarPolygons(EdPolySet* set = nullptr);

    // --- Triangulation (EdMapTriangulate.cpp) ---
    // Every selected plain polygon replaced by its triangles at the end of
    // its group (patches stay); nothing selected afterwards.
    void Triangulate();

    // --- Deletion (EdMapDelete.cpp) ---
    // The selected polygons, the brushes whose fragments or polygons are
    // selected (all their polygons) and the marked actors. With noStep the
    // caller owns the open step.
    void DeleteSelection(bool noStep);

    // --- Ray against polygon (EdMapRaycast.cpp) ---
    // The distance along ray.d (in units of its length) to the polygon, or
    // 1e37 when missed; hitNormal receives the face's normal. Reads the edit
    // state's pickBackFaces and pickStructuralOnly and skips PF_HIDDEN
    // polygons; noCull lets hits from behind count.
    float RayPolygonDistance(const Geom::Ray3& ray, const EdPoly& poly, float maxT, float triangleTolerance,
                             bool noCull, Geom::Vec3& hitNormal) const;
    static float RayPolygonDistance(const EdRayFilter& filter, const Geom::Ray3& ray, const EdPoly& poly, float maxT,
                                    float triangleTolerance, bool noCull, Geom::Vec3& hitNormal);

    // --- CSG splitting and inside test (EdMapCsgSplit.cpp, EdMapRaycast.cpp) ---
    // Pieces of the listed polygons of group g cut along the planes of the
    // candidates near each (and of the clip box's faces when given), into
    // out (emptied first). A listed polygon that is neither cut nor near the
    // reach box gives no piece unless keepAll. Each piece's auxIndex is its
    // source index; pieces of one source are contiguous, in list order.
    void CsgSplitFragments(BspTree& tree, const Geom::Box3& reach, int32_t g, const Array<int32_t>& list,
                           const EdPolyCandidates& candidates, bool keepAll, const Geom::Box3* clipBox,
                           Array<EdPoly>& out);
    // True when origin lies inside the solid bounded by the candidates of
    // group g: the nearest (or, with farthest, the farthest) face the ray
    // meets is met from behind (normals negated with negateNormals). No hit
    // answers !noHitOutside. Near-equal nearest hits, or a nearest hit within
    // 1/576 of its face's rim (a grazed edge whose other face the rounding
    // missed), re-cast in directions drawn from a generator seeded with the
    // depth, up to depth 8. The
    // deepest re-cast is stored in depthReached when given.
    bool CsgRaycastInside(int32_t g, bool negateNormals, const Geom::Vec3& origin, const Geom::Vec3& direction,
                          const EdPolyCandidates& candidates, bool noHitOutside, bool farthest, int32_t depth,
                          int32_t* depthReached = nullptr) const;

    // --- CSG brush application (EdMapCsgBrush.cpp, EdMapCsgClip.cpp) ---
    // Copies the set's polygons into group target as fragments of the brush
    // group (a new brush with its Engine::Brush actor, in the step "CSG
    // brush", when brush is negative) and, unless noClip, clips them. False
    // for an empty set or when the actor cannot be made. A target index, when
    // given, follows the target group (synced by the caller before).
    bool ApplyBrushCsg(int32_t csgType, const EdPolySet& set, int32_t brush, int32_t target, bool subtractInNonSolid,
                       bool noClip, CsgGroupIndex* targetIndex = nullptr);
    bool AddCsgBrush(int32_t csgType, const EdPolySet& set);  // new brush into group 1, unclipped
    // A new group holding copies of the selected polygons (no brush links)
    // with an actor of the class at the selection centre, in the step
    // "Add <class>". False (nothing changed) for an unknown class.
    bool AddBrushFromSelection(Name className);
    // Cuts the fragments named by F and the taking-part polygons of group t
    // against each other and keeps the pieces the mode's rules keep. False,
    // nothing changed, without groups, fragments or taking-part polygons.
    // With an index synced to group t just before the fragments were appended,
    // the group's candidates come from it; replaced polygons are marked in it.
    bool CsgClipSelection(CsgClipMode mode, const EdPolySet& fragments, int32_t t,
                          CsgGroupIndex* targetIndex = nullptr);
    void CsgMergePieces(Array<EdPoly>& pieces, EdPoly& scratch) const;  // same brush link: merged
    void CsgCommitPieces(int32_t t, Array<EdPoly>& pieces);  // source slots reused, extra pieces appended

    // --- CSG build of the world (EdMapCsgBuild.cpp) ---
    // Group 1 rebuilt from the world box and the CSG brushes in "*map"
    // order. No undo step may be open; the undo stack is cleared afterwards.
    void BuildCsgWorld();
    // The same on a job: busy until onJobDone runs. Starts the job system
    // with 2 workers; never call it from inside a job.
    void BuildCsgWorldAsync(JobSystem& jobs);

    // --- BSP build (EdMapBspBuild.cpp) ---
    // The full BSP of groups 0 and 1 into bsp: split by the structural,
    // portal and hint polygons (and the semi-solid fragments when the map's
    // Engine::MapInfo says semisolidsBlockVis), every polygon assigned to its
    // leafs, then portal flow unless skipPortalFlow and the visibility sets.
    // Progress: (0, 100, "Building BSP") first and, unless the map has no
    // groups, (-1, -1, "") last; the passes report from their workers, so
    // onProgress must tolerate calls from several threads at once. A
    // cancelled build (BspTree::RequestCancel) leaves an empty tree.
    void BuildBsp(uint8_t computeVisibility, uint8_t sampleVisibility, uint8_t skipPortalFlow);
    // The working polygons, their source indices and the splitters.
    void GatherBspInput(EdBspInput& out) const;

    // --- Background BSP build (EdMapBspJob.cpp) ---
    // BuildBsp with these options on a job (the job system restarted with 2
    // workers; never call it from inside a job): busy until onJobDone runs.
    void BuildBspAsync(JobSystem& jobs, uint8_t computeVisibility, uint8_t sampleVisibility, uint8_t skipPortalFlow);
    void RunBspBuild(Job* job);                    // the job's body: the stored options in order
    // Asks the tree to stop, waits for the jobs and clears busy; the tree
    // of a build cancelled on its way, or before it started, is empty.
    void CancelBspBuild(JobSystem& jobs);

    // --- Lightmaps (lightmap/) ---
    // The scene of a bake: static model actors (their materials entered in
    // the table), lights (mapLight numbering the baked-dynamic ones), the
    // visible polygons of groups 0 and 1 and their materials' lighting; the
    // map's pages are cleared.
    void GatherLightmapScene(Lightmapper& lightmapper);
    // Plain polygons as fans of their collinear-split pieces, then patches as
    // their tessellated grids; their material indices into usedMaterials.
    void AddPolygonsToLightmapScene(Lightmapper& lightmapper, HashSet<int32_t>& usedMaterials);
    void AddStaticModelToLightmapScene(Lightmapper& lightmapper, Engine::Actor& actor,
                                       HashSet<int32_t>& usedMaterials);
    // Gathers, bakes and applies in full; false (the map unchanged) when the
    // bake was cancelled.
    bool BakeLightmaps(bool singleAtlas);
    // Busy, the scene gathered into lightmapper (kept as runningBake), then
    // the bake on a job (2 workers; never from inside a job). A successful
    // bake calls onJobDone, which owns applying the results; a failed one
    // clears busy itself.
    void BakeLightmapsAsync(JobSystem& jobs, Lightmapper& lightmapper);
    void RunLightmapBakeJob(Job* job);
    // Cancels (a bake not yet started does not run), waits, not busy.
    void CancelLightmapBake(JobSystem& jobs, Lightmapper& lightmapper);
    // Model actors' lightmap places; per triangle and patch record whose
    // source polygon still exists, tangents and normals (and, when full,
    // pages and lightmap coordinates) of the vertices at its corners; when
    // full the page lists (at most 2) and the baked-dynamic lights' layouts.
    void ApplyLightmapResults(Lightmapper& lightmapper, bool full);
    // Smoothed normals and tangents only; lightmaps and pages untouched.
    void RebuildVertexNormals();

    // --- Render front end (EdMapMaterials.cpp, lightmap/EdMapLightmapTextures.cpp) ---
    // Every material of the table prepared for drawing on device, each once
    // (the cache's loaded flag); failures are logged once.
    void PrepareMaterials(RenderDevice& device);
    // A texture for every page of the lists in use that has none yet: the
    // page with the baked-dynamic lights' cells added (bytes saturating at
    // 255; entries are clipped to the page). Unit 0 keeps its texture. A
    // page the device refuses is logged and stays without one; empty pages
    // are left out.
    void UploadLightmapTextures(RenderDevice& device);
    // Page lists 0 and 1's textures of page on material's two lightmap units;
    // the device's grey (first unit) and black (second unit) placeholders
    // where page is out of range or its list has no texture for it.
    void BindLightmapPage(CommandBufferBase& commands, const Material& material, int32_t page) const;

    // --- Compiled map export (export/) ---
    // One group record of the compiled map from group index (or, when given,
    // from group, which stands in for it): its pivot, bounds, compiled
    // polygons and kd-trees (see export/MapGroupBuild.h); exportMap then maps
    // the group's exported polygon indices to their compiled polygons. For
    // group 0 the BSP tables follow and the vertex buffer is closed.
    void BuildMapGroup(int32_t index, MapFile& map, const EdBrush* group = nullptr);
    // The BSP tree into the compiled map, leaf polygons through exportMap;
    // every Engine::Brush's initialZonePortals found anew.
    void ExportBspTables(MapFile& map);
    // The whole map, its vertex normals smoothed first (RebuildVertexNormals),
    // as a compiled map saved to stream (see export/CompiledMapExport.cpp),
    // deflated unless noCompress. False with fewer than two groups (nothing
    // written), else Save's result.
    bool ExportCompiledMap(Stream& stream, uint8_t noCompress);
    // One page's pixels appended to the lightmap bytes; both byte counters grow.
    void ExportLightmapPage(const Bitmap& page, MapFile& map);
    // The 8 x 8 cells the lights' layout entries touch, their per-light texels
    // and both index ranges; entries naming no page are skipped and
    // rectangles clipped to their page.
    void ExportDynamicLightCells(MapFile& map);
    // One navigation mesh per hull in use (numNavHulls limited to 0..15).
    void ExportNavMeshes(MapFile& map);

    // --- Busy flag (EdMap.cpp) ---
    void SetBusy();                                // a job starts: busy, no cancel requested
    void ClearBusy();
    bool IsBusy();
    // The cancels' request to the map's job. The tree and the lightmapper
    // clear their own flags when their work starts, so the job reads this
    // one too: a cancel that came before the start still stops it.
    void RequestJobCancel();
    bool IsJobCancelRequested();

    // --- Materials (EdMapMaterials.cpp) ---
    int32_t FindOrAddMaterial(const String& name);
    int32_t FindMaterial(const String& name) const;  // -1 when absent
    void RefreshMaterials();                       // every entry's material looked up again
    void SetDefaultMaterial(const String& name) { defaultMaterial = name; }
    void ClearMaterials();                         // no entries; storage kept
    // The name of a polygon's material; the empty name for an index out of
    // range (-1 included).
    const String& MaterialName(int32_t index) const;

    // --- World box (WorldBox.cpp) ---
    // Groups 0 to 2 made sure of; group 1 emptied down to the six world-box faces.
    void ResetCsgWorld();
    // The six faces of the box centre +- halfExtent appended to group, flags
    // ORed into each face's low word; the group's bounds are the caller's.
    void AddBoxFaces(EdBrush& group, const Geom::Vec3& halfExtent, const Geom::Vec3& centre, const String& material,
                     uint32_t flags);
    void AddRoomBox(int32_t group);                // the world box facing inward

    // --- Brush optimisation (EdMapOptimize.cpp) ---
    void OptimizeBrushes(bool fromEndStep);
    // The change log's tracking span (EdMapChangeLog.h): between the two every
    // change goes through the undo actions (EdMapChangeLog.cpp).
    void BeginTrackedEdits();
    void EndTrackedEdits() { changeLog.EndTracking(); }
    int32_t BrushGroupIndexCount() const;          // one past the largest brushGroup; 0 without any

    // --- OBJ export (ObjWriter.cpp) ---
    // Writes the world (groups 0 and 1 from polygon 6 on) and, with
    // OBJ_MOVERS, each mover group as OBJ text. False at the first write that
    // transfers fewer bytes than asked; nothing is written after it.
    bool ExportObj(const ObjExportOptions& options) const;

    // --- Mesh parts (EdMapMeshParts.cpp) ---
    // Writes the visible polygons as static geometry: header {0, used
    // material count, mesh part count}, the mesh parts (MeshPart::Write) with
    // their draw calls by used material and lightmap page, then the used
    // material names (u32 length, bytes, zeros to a multiple of 4). The part
    // count is written last, through a seek back. False at the first short
    // write or failed seek; what was written stays.
    bool ExtractMeshParts(Stream& stream) const;

    EdMapUndoHistory history;
    EdMapChangeLog changeLog;                      // what changed since the last brush optimisation
    Delegate<void(int32_t, EdPoly*)> onPolygonSelected;
    Delegate<void()> onJobDone;                    // ClearBusy of this map
    Delegate<void(const Array<Core::Object*>&)> onActorSelectionChanged;
    Array<Ref<EdBrush>> groups;
    EdMapEditState editState;
    EdMaterialTable materials;
    EdPolySet selection;
    Geom::Box3 selectionBounds;                    // the canonical empty box when nothing is selected
    Array<Geom::Vec3> toolList;                    // points the front end's active tool placed; Cancel empties it
    Geom::Vec3 toolVector{0.0f, 0.0f, 0.0f};       // front-end setting
    float extrudeDepth = 0.5f;                     // an extrusion moves by four times this
    Delegate<void(float, float, const String&)> onProgress;  // percent, second value, label
    BspTree bsp;                                   // the default build parameters when new
    NavMeshBuilder navMeshes[kNavMeshCount];
    // Lightmap atlases: the first lightmapPageListCount lists, one per
    // colour basis, each of the same number of pages.
    int32_t lightmapPageListCount = 0;
    Array<Bitmap> lightmapPages[kLightmapPageListCapacity];
    // The pages' device textures, index for index; null until uploaded.
    // Dropped with their pages (ClearLightmapPages, a bake's results).
    Array<Ref<RenderTexture>> lightmapTextures[kLightmapPageListCapacity];
    Array<LightmapCells> lightmapLayouts;          // one per light: its dynamic cells
    volatile int32_t busy = 0;
    volatile int32_t jobCancel = 0;                // RequestJobCancel until the next SetBusy
    Ref<Core::Package> mapPackage;                 // "*map"
    Ref<Core::Package> metaPackage;                // "*meta"
    HashMap<EdPolyRef, EdPoly, BytewiseHasher<EdPolyRef>> previewPolys;
    HashMap<int32_t, Geom::Box3> previewGroupBounds;
    Array<PreviewActor> previewActors;
    MaterialCache* materialCache;                  // not owned
    ModelDefs* modelDefs;                          // not owned
    String defaultMaterial;                        // given to polygons that tools create
    HashMap<int32_t, int32_t> exportMap;           // BuildMapGroup: polygon index -> compiled polygon
    uint8_t bspOptions[3] = {0, 0, 0};            // BuildBspAsync's options for RunBspBuild
    Lightmapper* runningBake = nullptr;           // the asynchronous bake's lightmapper; not owned

private:
    Ref<Core::Package> NewPackage(const char* name);
    void MakeFreshPackages();                      // "*map" and "*meta" with their hooks and one Engine::MapInfo
    void MakeEmptyPackages();                      // the same without the Engine::MapInfo
    // Map file stages (EdMapSave.cpp, EdMapLoad.cpp).
    bool SaveGroupBlock(Stream& stream) const;
    bool SaveMaterials(Stream& stream) const;
    bool SaveLightmapPages(Stream& stream) const;
    bool SaveLayoutsAndObjects(Stream& stream);
    void ResetForLoad();
    bool LoadSections(Stream& stream);
    bool LoadGroups(Stream& stream, uint32_t version, uint32_t groupCount);
    bool LoadGroupRecords(Stream& stream, uint32_t version, uint32_t groupCount);
    bool LoadMaterials(Stream& stream);
    bool LoadLightmapPages(Stream& stream);
    bool LoadLayouts(Stream& stream);
    void RepairMaterialIndices();
    void RepairBrushGroupNumbers();
    // Adds the polygon to the selection or, with toggle, takes a selected one out.
    void VisitForSelection(int32_t group, int32_t poly, bool toggle, int32_t askedGroup, EdPoly* askedPoly);
    void SelectLinkedPolygons(int32_t group, int32_t poly, bool toggle, bool updateBounds);
    bool SelectPolygonChain(uint32_t group, uint32_t poly, bool toggle, bool updateBounds);  // SelectPolygon's work
    bool GroupHasSelection(int32_t group) const;
    // Whether a polygon of near (selected ones) in the group touches the candidate.
    bool TouchesSelectedOfGroup(const Array<EdPolyRef>& near, int32_t group, const EdPoly& candidate,
                                bool matchNormal) const;
    Array<EdPolyRef> SelectedRefs() const;         // the valid selected references, in selection order
    void BuildSelectionTree(const Array<EdPolyRef>& refs, EdPolyRefTree& tree) const;  // their bounds, branching 2
    Geom::Box3 ScaleTargetBox(const Geom::Vec3& delta, const Geom::Box3& reference, const Geom::Vec3& grab) const;
    int32_t FixBrushLinks(EdBrush& group, int32_t firstPoly = 0);
    void PackBrushGroupIndices(bool fromEndStep);
    void LinkBrushActors();
    // The optimisation over the changed groups alone (EdMapOptimizeChanged.cpp);
    // false, nothing done, where only the whole-map pass gives the result.
    void OptimizeAllBrushes(bool fromEndStep);
    bool OptimizeChangedBrushes();
    void SyncChangeLog();                          // the change log's mirrors rebuilt from the whole map
    void MirrorGroupFrom(int32_t group, int32_t firstPoly);
    // CSG build stages (EdMapCsgBuild.cpp).
    void CollectCsgBrushes(Array<Core::Object*>& brushes) const;
    void ApplyListedBrush(int32_t csgType, int32_t brush, int32_t target, bool subtractInNonSolid,
                          CsgGroupIndex& targetIndex);
    void CsgSemiSolidJob(const Array<Core::Object*>& brushes, int32_t scratch);
    void CsgNonSolidJob(const Array<Core::Object*>& brushes, int32_t scratch);
    void MergeScratchGroup(int32_t scratch, int32_t firstPoly, int32_t csgType);
    void TidyCsgWorld();
    void RunCsgWorldJob(Job* job);
};
