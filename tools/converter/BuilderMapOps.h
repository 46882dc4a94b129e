#pragma once
// The map side of the builder natives: committing pending polygons and the
// bodies of the calls the natives post (run when the converter drains its
// deferred-call queue, after the plugin's Build has returned). A posted call
// that captured no map (posted while no Build ran) does nothing.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"
#include "geom/Vec3.h"
#include "tools/converter/BuilderPoly.h"

class EdMap;

// Selection operation codes the six selection natives post.
enum class BuilderSelectionOp : int32_t {
    CleanupGeometry = 0,
    UnselectAll = 1,
    SelectAll = 2,
    MergeSelection = 3,
    RebuildCsg = 4,
    Triangulate = 5,
};

// Appends every pending polygon to group 0 as part of the selection, inside
// the undo step the caller opened; with the map's structuralNewPolys setting
// each one also gets PF_STRUCTURAL. The list is left as it was.
void CommitBuilderPolys(EdMap& map, const Array<BuilderPoly>& pending);

void RunBuilderSelectionOp(int32_t code, EdMap* map);       // any other code does nothing
void RunBuilderAddLight(EdMap* map, const Geom::Vec3& position, float intensity, const Geom::Vec3& color,
                        float radius);
void RunBuilderAddActor(EdMap* map, const String& className, const Geom::Vec3& position, const Geom::Vec3& angles);

// A light colour component as a byte: clamped to [0, 1], scaled by 255,
// rounded half away from zero.
uint8_t LightColorByte(float component);
