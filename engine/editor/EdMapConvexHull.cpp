// "Convex hull" of the editor map: the hull of the selected polygons'
// corners as new polygons in group 0, merged where coplanar, as the new
// selection. The source polygons stay.
#include <span>

#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/PolyFlags.h"
#include "geom/ConvexHull.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kHullWeldCell = 1.0f;

}  // namespace

bool EdMap::ConvexHull()
{
    Stopwatch watch;
    watch.Start();
    if (selection.IsEmpty())
        return false;
    history.BeginStep(String("Convex hull"));

    // The distinct corners, moved so that their mean is the origin: the hull
    // works in millionths, which keeps the most digits near the origin.
    Geom::PointWelder welder(kHullWeldCell, VERTEX_EPSILON);
    Array<Geom::Vec3> points;
    Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
    for (const EdPolyRef& ref : SelectedRefs()) {
        for (const EdVertex& v : Poly(ref).verts) {
            Geom::Vec3 p = v.pos;
            if (welder.Weld(p)) {
                points.Add(p);
                sum += p;
            }
        }
    }
    Geom::Vec3 centre(0.0f, 0.0f, 0.0f);
    if (points.count > 0)
        centre = sum / float(points.count);
    for (Geom::Vec3& p : points)
        p -= centre;

    Geom::ConvexHull3 hull;
    if (!hull.Build(points)) {
        history.EndStep();
        LogLine::Printf("failed to compute convex hull\n");
        return false;
    }

    selection.Clear();
    UpdateSelectionBounds();
    const int32_t material = FindOrAddMaterial(defaultMaterial);
    const bool structural = editState.Option(EdMapEditState::kStructuralNewPolys);
    for (const auto& entry : hull.faces) {
        const Geom::ConvexHull3::Face& face = *entry.key;
        const Geom::Vec3 corners[3] = {hull.points[face.corner0] + centre, hull.points[face.corner1] + centre,
                                       hull.points[face.corner2] + centre};
        EdPoly triangle;
        if (!triangle.Build(std::span<const Geom::Vec3>(corners, 3), PLANE_EPSILON))
            continue;
        if (structural)
            triangle.flags |= PF_STRUCTURAL;
        triangle.material = material;
        selection.Add(EdPolyRef{0, groups[0]->polys.count});
        history.AddAndApply(new AddPolygonAction(0, triangle));
    }
    while (MergeCoplanarPolygons() > 0) {
    }
    history.EndStep();
    UpdateSelectionBounds();
    LogLine::Printf("Convex hull computed in %d msec", int32_t(watch.Stop()));
    return true;
}
