// Geometry records into the reader's shared mesh: control points, polygons,
// and the first normal, UV and material layers.
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/text/StringView.h"
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxReader.h"

namespace {

constexpr int32_t kFbxOpenPolygonIndexes = 256;

// Accepts null, so a FindChild result can be passed straight in.
const FbxProperty* FbxFirstProperty(const FbxNode* node)
{
    return node && node->properties.count > 0 ? &node->properties[0] : nullptr;
}

// The corners of polygons [first, end) one after another, as the layers count them.
template <typename Visit>
void ForEachFbxCorner(Array<FbxPolygon>& polygons, int32_t first, Visit visit)
{
    // The counter runs on across polygons: a triangle and then a quad get corners 0 to 2 and 3 to
    // 6. Dropping a polygon before the layers are read would shift the number of each later
    // corner.
    int32_t k = 0;
    for (int32_t p = first; p < polygons.count; ++p)
        for (FbxCorner& corner : polygons[p].corners)
            visit(corner, k++);
}

// Steps 1 to 5 of a layer read: the data property and the index source, or
// false (with the layer's message) when the layer is skipped.
bool FindFbxLayerSources(const FbxNode& layer, StringView dataName, StringView indexName, const FbxProperty*& data,
                         const FbxProperty*& index)
{
    const FbxProperty* mapping = FbxFirstProperty(layer.FindChild("MappingInformationType", false));
    const FbxProperty* reference = FbxFirstProperty(layer.FindChild("ReferenceInformationType", false));
    // Copied into a String because %s needs a terminated text, which a view with its own length
    // need not be.
    const String dataText(dataName.text, dataName.length);
    if (!mapping || !reference) {
        LogLine::Printf("warning: no mapping information for %s", dataText.CStr());
        return false;
    }
    data = FbxFirstProperty(layer.FindChild(dataName, false));
    // A null index means that the corner number itself selects the data. That holds for other
    // reference modes, and for IndexToDirect when the index child is missing or empty.
    index = reference->TextEquals("IndexToDirect") ? FbxFirstProperty(layer.FindChild(indexName, false)) : nullptr;
    if (!mapping->TextEquals("ByPolygonVertex")) {
        LogLine::Print("unsupported mapping!");
        return false;
    }
    if (!data) {
        LogLine::Printf("warning: no %s data found", dataText.CStr());
        return false;
    }
    return true;
}

// n floats per corner; an index outside the index array or the data leaves the corner as it is.
template <typename Field>
void ReadFbxLayerFloats(FbxGeometry& geometry, const FbxNode& layer, uint32_t flag, int32_t n, StringView dataName,
                        StringView indexName, Field field)
{
    const FbxProperty* data = nullptr;
    const FbxProperty* index = nullptr;
    if (!FindFbxLayerSources(layer, dataName, indexName, data, index))
        return;
    // Held in 64 bits so that (j + 1) * n below cannot overflow for a large index.
    const int64_t dataCount = data->ElementCount();
    const int32_t indexCount = index ? index->ElementCount() : 0;
    ForEachFbxCorner(geometry.reader->polygons, geometry.firstPolygon, [&](FbxCorner& corner, int32_t k) {
        if (index && k >= indexCount)
            return;
        const int64_t j = index ? index->ToInt32(k) : k;
        // The whole element must fit. With n = 2 and 8 floats, j = 3 ends exactly at 8 and is
        // read, while j = 4 would need 10 and is skipped.
        if (j < 0 || (j + 1) * n > dataCount)
            return;
        float* out = field(corner);
        for (int32_t c = 0; c < n; ++c)
            out[c] = data->ToFloat(int32_t(j * n + c));
        // Set only after the floats are written, so the flag tells a corner with layer data from
        // one that was skipped.
        corner.flags |= flag;
    });
}

}  // namespace

// Appends one geometry to the mesh arrays shared through the reader. The order is fixed: points
// first, since polygons are checked against them; then polygons; then layers, which address
// polygons and corners by number; and the removal of invalid polygons last.
void FbxGeometry::Read()
{
    Array<Geom::Vec3>& vertices = reader->vertices;
    Array<FbxPolygon>& polygons = reader->polygons;
    // Earlier geometries may already have filled the arrays. These offsets turn the record's local
    // indexes into shared ones and limit the layer reads to this geometry's polygons.
    firstVertex = vertices.count;
    firstPolygon = polygons.count;

    if (const FbxProperty* points = FbxFirstProperty(node->FindChild("Vertices", false))) {
        // Integer division drops an incomplete last point: 10 floats make 3 points.
        const int32_t n = points->ElementCount() / 3;
        Array<float> xyz;
        if (xyz.SetCount(n * 3) && vertices.Reserve(vertices.count + n)) {
            points->ToFloats(xyz.items, n * 3);
            const float scale = reader->scale;
            for (int32_t i = 0; i < n; ++i)
                vertices.Add(Geom::Vec3(xyz[3 * i] * scale, xyz[3 * i + 1] * scale, xyz[3 * i + 2] * scale));
        }
    }
    // Stays 0 when the points are missing or could not be allocated, and then every polygon counts
    // as invalid.
    const int32_t ownVertices = vertices.count - firstVertex;

    // Polygons whose indexes leave the geometry are kept until the layers,
    // which count their corners, are read.
    Array<int32_t> invalid;
    if (const FbxProperty* indexes = FbxFirstProperty(node->FindChild("PolygonVertexIndex", false))) {
        const int32_t n = indexes->ElementCount();
        Array<int32_t> values;
        if (values.SetCount(n)) {
            indexes->ToInt32s(values.items, n);
            StackArray<int32_t, kFbxOpenPolygonIndexes> open;
            bool outside = false;
            for (int32_t v : values) {
                // A negative value closes a polygon and stores its last index as the complement:
                // 0, 1, -3 is the triangle 0, 1, 2.
                const int32_t local = v < 0 ? ~v : v;
                // Once one index is out of range, the rest of the polygon gets -1 as well. The
                // entries are still added, to keep the corner count right for the layers.
                outside = outside || local >= ownVertices;
                open.Add(outside ? -1 : local + firstVertex);
                if (v >= 0)
                    continue;
                // Taken before the Add below, so the count is the index the new polygon will have.
                // Corners still open when the values run out never become a polygon.
                if (outside)
                    invalid.Add(polygons.count);
                FbxPolygon& polygon = polygons[polygons.Add(FbxPolygon())];
                polygon.corners.Resize(open.count);
                for (int32_t c = 0; c < open.count; ++c)
                    polygon.corners[c].vertex = open[c];
                open.Clear();
                outside = false;
            }
        }
    }

    if (const FbxNode* layer = node->FindChild("LayerElementNormal", false))
        ReadLayerVec3(*layer, kFbxCornerHasNormal, &FbxCorner::normal, "Normals", "NormalsIndex");
    if (const FbxNode* layer = node->FindChild("LayerElementUV", false))
        ReadLayerVec2(*layer, kFbxCornerHasUv, &FbxCorner::uv, "UV", "UVIndex");
    if (const FbxNode* layer = node->FindChild("LayerElementMaterial", false))
        ReadMaterialLayer(*layer, "Materials");

    // Goes from the back because invalid is ascending and each removal shifts what follows. With 2
    // and 5 listed, removing 5 first leaves 2 in its place.
    for (int32_t i = invalid.count - 1; i >= 0; --i)
        polygons.RemoveAt(invalid[i]);
    if (invalid.count > 0)
        LogLine::Printf("warning: %d polygons with invalid vertex indices removed", invalid.count);

    // Counted after the removal, so polygonCount covers only the polygons kept.
    vertexCount = vertices.count - firstVertex;
    polygonCount = polygons.count - firstPolygon;
}

// Hands over the address of x, from which three floats in a row are written. Vec3 must therefore
// keep x, y and z adjacent and in that order.
void FbxGeometry::ReadLayerVec3(const FbxNode& layer, uint32_t flag, Geom::Vec3 FbxCorner::*field,
                                StringView dataName, StringView indexName)
{
    ReadFbxLayerFloats(*this, layer, flag, 3, dataName, indexName,
                       [field](FbxCorner& corner) { return &(corner.*field).x; });
}

// Works as ReadLayerVec3 does, with two adjacent floats per corner.
void FbxGeometry::ReadLayerVec2(const FbxNode& layer, uint32_t flag, Geom::Vec2 FbxCorner::*field,
                                StringView dataName, StringView indexName)
{
    ReadFbxLayerFloats(*this, layer, flag, 2, dataName, indexName,
                       [field](FbxCorner& corner) { return &(corner.*field).x; });
}

// Materials belong to whole polygons, not corners, so this does not use ReadFbxLayerFloats and has
// its own mapping modes.
void FbxGeometry::ReadMaterialLayer(const FbxNode& layer, StringView dataName)
{
    const FbxProperty* mapping = FbxFirstProperty(layer.FindChild("MappingInformationType", false));
    const FbxProperty* reference = FbxFirstProperty(layer.FindChild("ReferenceInformationType", false));
    if (!mapping || !reference) {
        LogLine::Printf("warning: no mapping information for %s", String(dataName.text, dataName.length).CStr());
        return;
    }
    const FbxProperty* data = FbxFirstProperty(layer.FindChild(dataName, false));
    if (!data) {
        LogLine::Print("warning: direct material data not found");
        return;
    }
    Array<FbxPolygon>& polygons = reader->polygons;
    const int32_t count = data->ElementCount();
    if (mapping->TextEquals("AllSame")) {
        if (count == 0)
            return;
        const int32_t material = data->ToInt32(0);
        // Starts at firstPolygon to leave the materials of earlier geometries alone.
        for (int32_t p = firstPolygon; p < polygons.count; ++p)
            polygons[p].material = material;
    } else if (mapping->TextEquals("ByPolygon")) {
        // The data counts from this geometry's first polygon: with firstPolygon = 10, polygon 12
        // takes entry 2. Polygons beyond the end of the data keep the material they have.
        for (int32_t p = firstPolygon; p < polygons.count && p - firstPolygon < count; ++p)
            polygons[p].material = data->ToInt32(p - firstPolygon);
    } else {
        LogLine::Print("unsupported mtl mapping!");
    }
}
