// A static model's lightmap layout: a layout-only bake charts and packs the
// triangles; the vertices are rebuilt with the resulting second uv set, and
// the charts go into the blob with which a level bake lights every instance.
#include <cmath>

#include "core/containers/HashMap.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "engine/editor/PolyFlags.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelFile.h"
#include "engine/model/ModelLightmapInput.h"
#include "engine/resources/map/MapListIo.h"

namespace {

// Charts stay for the blob; a model lightmap is never turned and its uv2
// addresses texel corners (the level bake adds the half texel per instance).
constexpr int32_t kModelLayoutFlags = LM_KEEP_CHARTS | LM_NO_ROTATE | LM_NO_HALF_TEXEL;
constexpr int32_t kModelLayoutSizeStep = 1;
constexpr int32_t kLayoutInvisible = kLightmapRayTransparent;

using ModelVertexMap = HashMap<ModelVertex, int32_t, BytewiseHasher<ModelVertex>>;

Geom::Vec3 LayoutPosition(const ModelVertex& v)
{
    return Geom::Vec3(v.position[0], v.position[1], v.position[2]);
}

Geom::Vec3 LayoutNormal(const ModelVertex& v)
{
    float n[4];
    UnpackSnorm16x4(v.normal, n);
    return Geom::Vec3(n[0], n[1], n[2]);
}

// The baker's welded corner k of t as a vertex, every byte set (the map
// compares all 48).
ModelVertex LayoutVertex(const Lightmapper& baker, const LightmapTriangle& t, int32_t k)
{
    return MakeStaticModelVertex(baker.positions[t.positions[k]], baker.uvs[t.uvs[k]], baker.normals[t.normals[k]],
                                 t.tangents[k], t.lightmapCoords[k]);
}

// The vertex's index in out, appended when new.
uint32_t AddLayoutVertex(Array<ModelVertex>& out, ModelVertexMap& map, const ModelVertex& v)
{
    auto entry = map.FindOrAdd(v);
    if (entry && entry.Index() == out.count) {
        entry.Value() = out.count;
        out.Add(v);
    }
    return uint32_t(entry ? entry.Value() : 0);
}

// The chart lists name the baker's triangles; the blob names the model's.
void RenumberChartTriangles(const Lightmapper& baker, LightmapGroup& chart)
{
    for (int32_t& t : chart.triangles)
        t = baker.triangles[t].id;
    for (int32_t& t : chart.runTriangles)
        if (t >= 0)
            t = baker.triangles[t].id;
}

// The baker's triangles in its order, then the refused ones from their old
// vertices with uv2 (0, 0); materials stay.
void RebuildLayoutVertices(ModelFile& model, const Lightmapper& baker, const Array<int32_t>& bakerTriangle)
{
    Array<ModelVertex>& vertices = model.vertices;
    Array<ModelTriangle>& triangles = model.triangles;
    const int32_t oldCount = vertices.count;
    Array<ModelVertex> rebuilt;
    ModelVertexMap map;
    for (const LightmapTriangle& t : baker.triangles)
        for (int32_t k = 0; k < 3; ++k)
            triangles[t.id].vertices[k] = AddLayoutVertex(rebuilt, map, LayoutVertex(baker, t, k));
    for (int32_t m = 0; m < triangles.count; ++m) {
        if (bakerTriangle[m] >= 0)
            continue;
        for (uint32_t& corner : triangles[m].vertices) {
            ModelVertex v = vertices[int32_t(corner)];
            v.extra.uv2[0] = 0.0f;
            v.extra.uv2[1] = 0.0f;
            corner = AddLayoutVertex(rebuilt, map, v);
        }
    }
    vertices = std::move(rebuilt);
    LogLine::Printf("lightmap uv2: oldverts %d newverts %d", int(oldCount), int(vertices.count));
}

// u32 T, each model triangle's chart (-1 for a refused one), u32 C and the
// charts, whose triangle lists name model triangles.
void WriteLayoutBlob(ModelFile& model, const Lightmapper& baker, const Array<int32_t>& bakerTriangle)
{
    const Array<ModelTriangle>& triangles = model.triangles;
    MemoryStream out;
    bool written = MapListIo::WriteCount(out, triangles.count);
    for (int32_t m = 0; m < triangles.count && written; ++m)
        written = out.WriteValue(bakerTriangle[m] >= 0 ? baker.triangles[bakerTriangle[m]].chart : int32_t(-1));
    written = written && MapListIo::WriteCount(out, baker.charts.count);
    for (LightmapGroup* chart : baker.charts) {
        RenumberChartTriangles(baker, *chart);
        written = written && chart->Write(out);
    }
    if (!written)
        LogLine::Printf("error: out of memory writing the lightmap layout of model %s", model.GetName().CStr());
    model.lightmapBlob = std::move(out.GetBytes());
}

}  // namespace

LightmapInputTriangle MakeModelLightmapInput(const ModelFile& model, const ModelMaterial* material, int32_t triangle)
{
    LightmapInputTriangle input;
    for (int32_t k = 0; k < 3; ++k) {
        const ModelVertex& v = model.vertices[int32_t(model.triangles[triangle].vertices[k])];
        input.positions[k] = LayoutPosition(v);
        input.normals[k] = LayoutNormal(v);
        input.uvs[k] = Geom::Vec2(v.uv[0], v.uv[1]);
    }
    if (material) {
        input.material = material->name;
        input.flags = (material->flags & PF_INVISIBLE) ? kLayoutInvisible : 0;
    }
    input.group = 0;
    input.id = triangle;
    return input;
}

bool ModelFile::GenerateLightmapUVs(float texelScale)
{
    if (!LayoutLightmap(texelScale))
        return false;
    BuildTrees(0);
    return true;
}

bool ModelFile::LayoutLightmap(float texelScale)
{
    if (!(texelScale > 0.0f) || !std::isfinite(texelScale)) {
        LogLine::Printf("GenerateLightmapUVs: bad texel scale %g", double(texelScale));
        return false;
    }
    LightmapperSettings settings;
    settings.flags = kModelLayoutFlags;
    settings.sizeStep = kModelLayoutSizeStep;
    settings.texelSize *= texelScale;
    Lightmapper baker(settings);

    // The baker's index of each model triangle, -1 for one it refuses or no
    // submesh holds.
    Array<int32_t> bakerTriangle;
    bakerTriangle.SetCount(triangles.count);
    bakerTriangle.Fill(-1);
    for (const ModelSubmesh& submesh : submeshes) {
        const ModelMaterial* material =
            submesh.material < uint32_t(materials.count) ? &materials[int32_t(submesh.material)] : nullptr;
        const uint64_t end = uint64_t(submesh.firstTriangle) + submesh.triangleCount;
        for (uint64_t t = submesh.firstTriangle; t < end && t < uint64_t(triangles.count); ++t)
            bakerTriangle[int32_t(t)] = baker.AddTriangle(MakeModelLightmapInput(*this, material, int32_t(t)));
    }
    baker.Rebuild(true, true);

    if (baker.atlases[0].GetPageCount() > 0) {
        const Bitmap& page = baker.atlases[0].GetPage(0)->GetBitmap();
        header.lightmapWidth = uint32_t(page.Width());
        header.lightmapHeight = uint32_t(page.Height());
    }
    if (baker.triangles.count != triangles.count)
        LogLine::Print("error: lightmap triangle count doesn't match model!");
    RebuildLayoutVertices(*this, baker, bakerTriangle);
    WriteLayoutBlob(*this, baker, bakerTriangle);
    return true;
}

