// Triangulation of the selected polygons: each plain polygon is emptied in
// its slot and its triangles are appended to the end of its group, in the
// order the geometry's ear clipping yields them; the step's end deletes the
// emptied slots.
#include "core/containers/StackArray.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "geom/Polygon3.h"

namespace {

// A triangle keeps every attribute of its source (bounds and texture frame
// included) and carries the source's three vertices in the triangle's order.
void MakeTrianglePolygon(const EdPoly& source, const Geom::PolygonPiece& corners, EdPoly& out)
{
    out.Assign(source);
    out.verts.Clear();
    for (int32_t corner : corners)
        out.verts.Add(source.verts[corner]);
    out.FitPlane(PLANE_EPSILON);
}

}  // namespace

void EdMap::Triangulate()
{
    RestorePreview();
    history.BeginStep(String("Triangulate"));
    EdPoly source;
    EdPoly triangle;
    const EdPoly emptied;
    Geom::Polygon3 outline;
    Array<Geom::PolygonPiece> triangles;
    for (const auto& entry : selection) {
        const EdPolyRef& ref = entry.key;
        if (!IsValidRef(uint32_t(ref.group), uint32_t(ref.poly)))
            continue;
        source.Assign(Poly(ref));
        if (source.IsPatch())
            continue;
        outline.Clear();
        source.GetBspInput(outline);
        history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, source, emptied));
        triangles.Clear();
        outline.Triangulate(triangles);
        for (const Geom::PolygonPiece& corners : triangles) {
            MakeTrianglePolygon(source, corners, triangle);
            history.AddAndApply(new AddPolygonAction(ref.group, triangle));
        }
    }
    selection.Clear();
    UpdateSelectionBounds();
    history.EndStep();
}
