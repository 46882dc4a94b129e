// "Import obj": a Wavefront OBJ file's faces as new polygons of group 0,
// one brush group per reader group, selected afterwards.
#include <span>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/PolyFlags.h"
#include "engine/resources/import/ObjReader.h"

namespace {

// Keeps the low 32 bits of the polygon flags.
constexpr uint64_t kLowerFlagWord = 0xFFFFFFFFull;

}  // namespace

bool EdMap::ImportObj(Stream& input, const Geom::Vec3& scale, const String& materialPrefix, uint8_t readerFlag)
{
    RestorePreview();
    selection.Clear();
    UpdateSelectionBounds();
    ObjReader reader;
    // A failed parse has already dropped the preview and the selection, but opens no undo step and
    // adds no polygon.
    if (!reader.Parse(input, String("input_file"), scale, int32_t(readerFlag)))
        return false;
    reader.Compact();
    reader.ConvertToZUp();

    const int32_t firstNew = groups[0]->polys.count;
    // Read once, before the new polygons can raise it. If it is 5, reader group 2 becomes brush
    // group 7, apart from those already in the map.
    const int32_t baseBrushGroup = BrushGroupIndexCount();
    history.BeginStep(String("Import obj"));
    Array<Geom::Vec3> positions;
    Array<Geom::Vec2> texcoords;
    // A parsed reader's corners all name entries of its arrays.
    for (const ObjReader::PolygonRecord& face : reader.polygons) {
        positions.Clear();
        texcoords.Clear();
        bool textured = true;
        for (const ObjReader::Corner& corner : face.corners) {
            positions.Add(reader.positions[corner.v]);
            // One corner without a texture coordinate makes the whole face untextured: texcoords
            // would then be shorter than the vertex list and no longer match it by index.
            if (corner.vt >= 0)
                texcoords.Add(reader.texcoords[corner.vt]);
            else
                textured = false;
        }
        EdPoly poly;
        if (!poly.Build(std::span<const Geom::Vec3>(positions.items, size_t(positions.count)), PLANE_EPSILON))
            continue;
        poly.material = FindOrAddMaterial(materialPrefix + face.key);
        poly.brushGroup = baseBrushGroup + face.groupId;
        if (textured) {
            // Clearing PF_UV_MATRIX lets the file's coordinates stand. The copy below relies on
            // Build keeping the corners in their order.
            poly.flags &= kLowerFlagWord & ~PF_UV_MATRIX;
            for (int32_t k = 0; k < poly.verts.count; ++k)
                poly.verts[k].uv = texcoords[k];
        }
        history.AddAndApply(new AddPolygonAction(0, poly));
    }
    history.EndStep();

    // Faces that Build refused left no gap, so everything from firstNew on is imported.
    for (int32_t i = firstNew; i < groups[0]->polys.count; ++i)
        selection.Add(EdPolyRef{0, i});
    UpdateSelectionBounds();
    return true;
}
