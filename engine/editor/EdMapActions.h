#pragma once
// The undo actions of the editor map: one class per kind of change. An
// operation opens a step, hands each action to the map's history
// (AddAndApply applies and records it; Add records a change already made)
// and ends the step. Actions address polygons by group and index and check
// nothing: they are correct only when applied and reverted in recorded order
// against the map they were made for. Each owns its polygon copies and holds
// a reference to the object or group it names.
//
// After changing a group's polygons an action marks the group's bounds
// stale, unless its comment says otherwise; the step's brush optimisation
// refreshes them.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/io/MemoryStream.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/EdMapUndoHistory.h"
#include "engine/editor/EdPoly.h"
#include "geom/Box3.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class PropertyDesc;

// --- Polygons ---

// Appends a copy to the group and grows its bounds by the polygon's (no
// invalidation). Revert unselects the last polygon, restores the bounds and
// removes it.
class AddPolygonAction : public EdMapAction {
public:
    AddPolygonAction(int32_t group, const EdPoly& poly);
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    Geom::Box3 savedBounds_;
    EdPoly poly_;
};

// Reverses the polygon; its own inverse (no invalidation).
class FlipPolygonAction : public EdMapAction {
public:
    FlipPolygonAction(int32_t group, int32_t index) : group_(group), index_(index) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override { Apply(map); }

private:
    int32_t group_;
    int32_t index_;
};

// Puts the new polygon in place, or back the old one. Both copies keep no
// vertex selection.
class ReplacePolygonAction : public EdMapAction {
public:
    ReplacePolygonAction(int32_t group, int32_t index, const EdPoly& oldPoly, const EdPoly& newPoly);
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    EdPoly old_;
    EdPoly new_;
};

// Sets brushGroup (no invalidation).
class SetBrushGroupIndexAction : public EdMapAction {
public:
    SetBrushGroupIndexAction(int32_t group, int32_t index, int32_t value)
        : group_(group), index_(index), newValue_(value) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    int32_t oldValue_ = -1;
    int32_t newValue_;
};

// Moves the polygon to the end of its group by successive swaps and removes
// it, the others keeping their order; Revert swaps a restored copy back down.
class DeletePolygonAction : public EdMapAction {
public:
    DeletePolygonAction(int32_t group, int32_t index) : group_(group), index_(index) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    EdPoly saved_;
};

// Removes up to count polygons from first on; the later ones move down.
class DeletePolygonRangeAction : public EdMapAction {
public:
    DeletePolygonRangeAction(int32_t group, int32_t first, int32_t count)
        : group_(group), first_(first), count_(count) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t first_;
    int32_t count_;
    Array<EdPoly> saved_;
};

// Keeps only the polygons with vertices, in order. Revert rebuilds the saved
// count with new empty polygons at the listed (ascending) indices.
class RemoveEmptyPolygonsAction : public EdMapAction {
public:
    RemoveEmptyPolygonsAction(int32_t group, const Array<int32_t>& indices);
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t savedCount_ = 0;
    Array<int32_t> indices_;
};

// The texture frame an operation may move, with the vertices' uv.
struct EdTextureFrame {
    Geom::Vec3 origin;
    Geom::Vec3 u;
    Geom::Vec3 v;

    static EdTextureFrame Of(const EdPoly& poly) { return {poly.texOrigin, poly.texU, poly.texV}; }
    void RestoreTo(EdPoly& poly) const;
};

// Mirrors on an axis about a coordinate. Revert puts back the polygon as it
// was: mirroring again would not give off-grid points back exactly.
class MirrorPolygonAction : public EdMapAction {
public:
    MirrorPolygonAction(int32_t group, int32_t index, int32_t axis, float coordinate, bool textureLock)
        : group_(group), index_(index), axis_(axis), coordinate_(coordinate), textureLock_(textureLock) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    int32_t axis_;
    float coordinate_;
    EdPoly saved_;
    bool textureLock_;
};

// Exchanges two axes about a centre. Revert puts back the polygon as it
// was: swapping again would not give off-grid points back exactly.
class SwapPolygonAxesAction : public EdMapAction {
public:
    SwapPolygonAxesAction(int32_t group, int32_t index, int32_t axisA, int32_t axisB, const Geom::Vec3& centre,
                          bool textureLock)
        : group_(group), index_(index), axisA_(axisA), axisB_(axisB), centre_(centre), textureLock_(textureLock) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    int32_t axisA_;
    int32_t axisB_;
    Geom::Vec3 centre_;
    EdPoly saved_;
    bool textureLock_;
};

// Sets the material index (no invalidation).
class SetPolygonMaterialAction : public EdMapAction {
public:
    SetPolygonMaterialAction(int32_t group, int32_t index, int32_t material)
        : group_(group), index_(index), newMaterial_(material) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    int32_t oldMaterial_ = -1;
    int32_t newMaterial_;
};

// A texture operation; Revert restores the frame and every uv but not the
// flags the operation set (no invalidation).
class PolygonTexOpAction : public EdMapAction {
public:
    PolygonTexOpAction(int32_t group, int32_t index, TexOp op, float a, float b)
        : group_(group), index_(index), op_(op), a_(a), b_(b) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    TexOp op_;
    float a_;
    float b_;
    EdTextureFrame saved_{};
    Array<Geom::Vec2> savedUv_;                    // one per vertex of verts
    Array<Geom::Vec2> savedPatchUv_;               // one per vertex of patchVerts
};

// flags := (flags AND NOT clear) OR set; Revert puts back only the bits
// under the clear mask (a bit set outside it stays set). A change of the
// patch tessellation bits keeps a copy of the polygon to restore (no
// invalidation).
class SetPolygonFlagsAction : public EdMapAction {
public:
    SetPolygonFlagsAction(int32_t group, int32_t index, uint64_t setMask, uint64_t clearMask)
        : group_(group), index_(index), setMask_(setMask), clearMask_(clearMask) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t group_;
    int32_t index_;
    uint64_t setMask_;
    uint64_t clearMask_;
    uint64_t savedBits_ = 0;
    EdPoly backup_;
};

// --- Groups ---

class AddEmptyGroupAction : public EdMapAction {
public:
    void Apply(EdMap* map) override;               // a new empty group at the end
    void Revert(EdMap* map) override;              // the last group removed
};

// Appends the given group (a CSG brush operation's new group).
class AddGroupAction : public EdMapAction {
public:
    explicit AddGroupAction(EdBrush* group) : group_(group) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;              // the last group removed

private:
    Ref<EdBrush> group_;
};

// --- Actors and properties ("*map" package) ---

// Appends the object to the package's list and makes it the package's
// child; Revert removes it, clearing its owner, package and mark.
class AddActorAction : public EdMapAction {
public:
    explicit AddActorAction(Core::Object* object) : object_(object) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    Ref<Core::Object> object_;
    int32_t index_ = -1;
};

// Takes the object out of the package (mark cleared, name given back);
// Revert puts it back at its position with its name reserved again. Both
// link the group a brush names as a step's end would, since undo and redo
// end no step.
class RemoveActorAction : public EdMapAction {
public:
    explicit RemoveActorAction(Core::Object* object) : object_(object) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    Ref<Core::Object> object_;
    int32_t index_ = -1;
};

// Sets a property from text, keeping the old value in the package value
// encoding (with the script module's hooks). A property that is not saved
// (flag 4) keeps no old value, and Revert then leaves it as it is.
class SetPropertyAction : public EdMapAction {
public:
    SetPropertyAction(Core::Object* object, const PropertyDesc* property, void* holder, const String& text)
        : object_(object), property_(property), holder_(holder), text_(text) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    Ref<Core::Object> object_;
    const PropertyDesc* property_;
    void* holder_;                                 // the structure inside the object that holds the property
    String text_;
    MemoryStream oldValue_;
};

// Moves and turns an actor; both ways refresh the selection bounds.
class SetActorTransformAction : public EdMapAction {
public:
    SetActorTransformAction(Core::Object* actor, const Geom::Vec3& origin, const Geom::Vec3& angles)
        : actor_(actor), newOrigin_(origin), newAngles_(angles) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    Ref<Core::Object> actor_;
    Geom::Vec3 savedOrigin_{0.0f, 0.0f, 0.0f};
    Geom::Vec3 savedAngles_{0.0f, 0.0f, 0.0f};
    Geom::Vec3 newOrigin_;
    Geom::Vec3 newAngles_;
};

// Moves the object at one position of the package's list to another.
class ReorderActorAction : public EdMapAction {
public:
    ReorderActorAction(int32_t from, int32_t to) : from_(from), to_(to) {}
    void Apply(EdMap* map) override;
    void Revert(EdMap* map) override;

private:
    int32_t from_;
    int32_t to_;
};
