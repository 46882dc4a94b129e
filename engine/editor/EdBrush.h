#pragma once
// EdBrush: one polygon group of the editor map (group 0 free polygons, group
// 1 the CSG world, group 2 reserved, one group per brush or mover actor from
// 3 on). The map holds its groups by reference; every EdPoly lives in exactly
// one group and is addressed by its index there.
//
// The bounds are the union of the polygons' bounds. Undo actions that change
// polygons only mark them stale (kBrushBoundsStale); UpdateBounds refreshes
// them at the end of the step. A group made by the CSG build carries its
// brush's csgType in bits 5 and up.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/Object.h"
#include "core/object/RefCounted.h"
#include "engine/editor/EdPoly.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

class Stream;

// Group flags.
inline constexpr uint32_t kBrushBoundsStale = 1;       // set by InvalidateBounds, cleared by UpdateBounds
inline constexpr uint32_t kBrushCsgGroup = 2;          // the polygons of a CSG brush
inline constexpr uint32_t kBrushCsgWorld = 4;          // group 1
inline constexpr uint32_t kBrushReserved = 8;          // group 2
inline constexpr uint32_t kBrushCsgTypeShift = 5;      // csgType x 32 (+ kBrushCsgGroup for a CSG brush)

// A 24-byte record kept with the group and its file record; its meaning is
// the tools' own.
struct EdBrushRecord {
    uint32_t words[3];
    Geom::Vec3 vector;

    // Stored as the three words, each its own transfer, then the vector in one.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream);
};
static_assert(sizeof(EdBrushRecord) == 24);

class EdBrush : public RefCounted {
public:
    EdBrush() = default;
    explicit EdBrush(uint32_t groupFlags) : flags(groupFlags) {}
    ~EdBrush() override = default;

    void ComputeBounds();                          // union of the polygons' bounds, from the empty box
    void InvalidateBounds() { flags |= kBrushBoundsStale; }
    void UpdateBounds();                           // ComputeBounds when stale; otherwise nothing
    void CopyHeader(const EdBrush& from);          // every field but the polygons, the actor and the revision
    int32_t CsgType() const { return int32_t(flags >> kBrushCsgTypeShift); }
    // Every write to polys calls TouchPolys: each polygon undo action's Apply
    // and Revert, and the few writers outside actions. Vertex selection marks
    // and brush links (brushLinkGroup, brushLinkPoly) do not count. A result
    // cached per group holds while polysRevision is the one it was made at.
    void TouchPolys() { ++polysRevision; }

    // The editor map file's group record (EdBrushFile.cpp), each field its
    // own transfer: flags, origin, two reserved words, vector1, vector2,
    // bounds, the polygons (EdPoly::Write) and, after a reserved word, the
    // records and four reserved words. Files before 0x10002 hold vector1 to
    // the polygons only, and their read leaves flags, origin and records
    // alone. The actor is not stored. Read replaces the polygons (and the
    // records) with those it reads, appending each as it arrives; false at
    // the first short transfer or a count the stream cannot hold.
    static constexpr int64_t kEmptyRecordBytes = 100;  // the current form without polygons and records
    bool Write(Stream& stream) const;
    bool Read(Stream& stream, uint32_t version);

    Geom::Box3 bounds;                             // the canonical empty box when new
    Geom::Vec3 vector1{0.0f, 0.0f, 0.0f};          // tool settings, copied and stored with the group
    Geom::Vec3 vector2{0.0f, 0.0f, 0.0f};
    Geom::Vec3 origin{0.0f, 0.0f, 0.0f};           // reference point (the selection centre of a new brush)
    Array<EdPoly> polys;                           // emptied polygons stay until the brush optimisation
    Array<EdBrushRecord> records;
    uint32_t flags = 0;
    Ref<Core::Object> actor;                       // the Engine::Brush or Engine::Mover of the group, or none
    uint64_t polysRevision = 1;                    // see TouchPolys
    // The geometry clean-up's mark (EdMapCleanup.cpp): polysRevision after a
    // pass that left the polygons as they were, and whether it did so by
    // replacing polygons with equal ones.
    uint64_t cleanRevision = 0;
    bool cleanByReplacing = false;
};
