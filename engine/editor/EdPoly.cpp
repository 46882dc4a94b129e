/*
 * Resets, copies and exchanges polygon records, and reads or changes the small settings and vertex
 * selection they carry. Assign and Swap carry the class's copy and move operations, so a field
 * added to the record must be added to both.
 */
#include "engine/editor/EdPoly.h"

#include <utility>

void EdPoly::Init()
{
    // The old arrays move into the local and are released with it on return.
    EdPoly fresh;
    Swap(fresh);
}

void EdPoly::Clear()
{
    // With both widths 0 an emptied patch no longer counts as a patch; ClipByPlane relies on this
    // function to empty a polygon.
    patchWidth = 0;
    tessWidth = 0;
    verts.Clear();
    patchVerts.Clear();
}

bool EdPoly::Assign(const EdPoly& other)
{
    if (this == &other)
        return true;
    tag = other.tag;
    brushGroup = other.brushGroup;
    material = other.material;
    lightmapIndex = other.lightmapIndex;
    brushLinkGroup = other.brushLinkGroup;
    brushLinkPoly = other.brushLinkPoly;
    auxIndex = other.auxIndex;
    patchWidth = other.patchWidth;
    flags = other.flags;
    tessWidth = other.tessWidth;
    plane = other.plane;
    bounds = other.bounds;
    texOrigin = other.texOrigin;
    texU = other.texU;
    texV = other.texV;
    // Both copies run before the results are combined, so a failure in verts does not skip
    // patchVerts. On false the plain fields have already been overwritten; the copy constructor
    // and operator= drop this result.
    const bool copiedVerts = verts.Assign(other.verts);
    const bool copiedPatch = patchVerts.Assign(other.patchVerts);
    return copiedVerts && copiedPatch;
}

void EdPoly::Swap(EdPoly& other)
{
    if (this == &other)
        return;
    std::swap(tag, other.tag);
    std::swap(brushGroup, other.brushGroup);
    std::swap(material, other.material);
    std::swap(lightmapIndex, other.lightmapIndex);
    std::swap(brushLinkGroup, other.brushLinkGroup);
    std::swap(brushLinkPoly, other.brushLinkPoly);
    std::swap(auxIndex, other.auxIndex);
    std::swap(patchWidth, other.patchWidth);
    std::swap(flags, other.flags);
    std::swap(tessWidth, other.tessWidth);
    std::swap(plane, other.plane);
    std::swap(bounds, other.bounds);
    std::swap(texOrigin, other.texOrigin);
    std::swap(texU, other.texU);
    std::swap(texV, other.texV);
    verts.Swap(other.verts);
    patchVerts.Swap(other.patchVerts);
}

// The six settings below share the one flags word, so each setter stores back the whole word with
// its own field replaced.
int32_t EdPoly::GetLightmapDetail() const { return GetPolyFlagField(flags, kLightmapDetailField); }
void EdPoly::SetLightmapDetail(int32_t level) { flags = SetPolyFlagField(flags, kLightmapDetailField, level); }
int32_t EdPoly::GetPatchTess() const { return GetPolyFlagField(flags, kPatchTessField); }
void EdPoly::SetPatchTess(int32_t level) { flags = SetPolyFlagField(flags, kPatchTessField, level); }
int32_t EdPoly::GetSmoothing() const { return GetPolyFlagField(flags, kSmoothingField); }
void EdPoly::SetSmoothing(int32_t level) { flags = SetPolyFlagField(flags, kSmoothingField, level); }
int32_t EdPoly::GetOversample() const { return GetPolyFlagField(flags, kOversampleField); }
void EdPoly::SetOversample(int32_t level) { flags = SetPolyFlagField(flags, kOversampleField, level); }
int32_t EdPoly::GetPortalDamp() const { return GetPolyFlagField(flags, kPortalDampField); }
void EdPoly::SetPortalDamp(int32_t level) { flags = SetPolyFlagField(flags, kPortalDampField, level); }
int32_t EdPoly::GetLightmapSplit() const { return GetPolyFlagField(flags, kLightmapSplitField); }
void EdPoly::SetLightmapSplit(int32_t level) { flags = SetPolyFlagField(flags, kLightmapSplitField, level); }

void EdPoly::DeselectVertices()
{
    // For a patch this covers the control points, not the tessellated patchVerts.
    for (EdVertex& v : verts)
        v.Deselect();
}

bool EdPoly::HasSelectedVertex() const
{
    for (const EdVertex& v : verts)
        if (v.IsSelected())
            return true;
    // Also the result for a polygon without vertices.
    return false;
}
