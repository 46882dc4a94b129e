// The device side of a model: vertex and index buffers, and its materials
// resolved through the material cache.
#include "app/render/RenderDevice.h"
#include "app/render/VertexFormat.h"
#include "core/system/Log.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/MaterialCache.h"

namespace {

// One vertex attribute as a table row: its name in the format, then the three values a
// VertexAttribute takes, with the offset in bytes from the start of a ModelVertex.
struct ModelVertexAttributeRow {
    const char* name;
    int32_t type;
    int32_t components;
    int32_t offset;
};

// Each offset is where the row before ends: three floats put uv at 12, two more put color at 20,
// four bytes put norm at 24 and four shorts put tang at 32, so the shared part ends at 40. A
// change to ModelVertex has to be matched here.
constexpr ModelVertexAttributeRow kModelSharedAttributes[] = {
    {"pos", Render::kAttribFloat, 3, 0},
    {"uv", Render::kAttribFloat, 2, 12},
    {"color", Render::kAttribNormUnsignedByte, 4, 20},
    {"norm", Render::kAttribNormShort, 4, 24},
    {"tang", Render::kAttribNormShort, 4, 32},
};
constexpr ModelVertexAttributeRow kModelStaticAttributes[] = {
    {"uv2", Render::kAttribFloat, 2, 40},
};
// These rows use the same eight bytes from 40 that uv2 takes in a static model, so a format gets
// one of the two tables, not both.
constexpr ModelVertexAttributeRow kModelSkinnedAttributes[] = {
    {"weights", Render::kAttribNormUnsignedByte, 4, 40},
    {"bones", Render::kAttribUnsignedByte, 4, 44},
};

template <size_t N>
void AddModelVertexAttributes(VertexFormat& format, const ModelVertexAttributeRow (&rows)[N])
{
    for (const ModelVertexAttributeRow& row : rows)
        if (VertexAttribute* attribute = format.AddAttribute(String(row.name)))
            *attribute = VertexAttribute{row.type, row.components, row.offset};
}

// The material an entry draws with, prepared for drawing (its failure shows
// when it is bound); null when the cache cannot make a record.
Material* ResolveModelMaterial(RenderDevice& device, MaterialCache& cache, const String& overrideName,
                               const ModelMaterial& entry)
{
    // A non-empty override replaces the name of every entry, so the whole model draws with one
    // material.
    Material* material = cache.GetMaterial(overrideName.IsEmpty() ? entry.name : overrideName);
    if (material)
        cache.LoadMaterial(device, *material, false);
    return material;
}

}  // namespace

void ModelFile::BuildVertexFormat(bool isStatic, VertexFormat& format)
{
    AddModelVertexAttributes(format, kModelSharedAttributes);
    if (isStatic)
        AddModelVertexAttributes(format, kModelStaticAttributes);
    else
        AddModelVertexAttributes(format, kModelSkinnedAttributes);
    format.SetStride(int32_t(sizeof(ModelVertex)));
}

// Flattens the triangles into one list, so triangle 2 fills entries 6 to 8. The cast keeps only 16
// bits, which is why CreateRenderData checks the vertex count before it calls this.
bool ModelFile::BuildDrawIndices(Array<uint16_t>& indices) const
{
    if (!indices.SetCount(triangles.count * 3))
        return false;
    uint16_t* out = indices.items;
    for (const ModelTriangle& triangle : triangles)
        for (uint32_t vertex : triangle.vertices)
            *out++ = uint16_t(vertex);
    return true;
}

void ModelFile::CreateRenderData(RenderDevice& device, MaterialCache& cache, const String& overrideName)
{
    // A set materialCache marks the render data as made. The early exits below leave it null, so a
    // later call tries again.
    if (materialCache)
        return;
    if (vertices.count == 0 || triangles.count == 0 || vertices.count > kModelMaxDrawnVertices) {
        vertexBuffer.Reset();
        indexBuffer.Reset();
        // The refused count is remembered so that repeated calls with the same count do not log
        // again.
        if (vertices.count > kModelMaxDrawnVertices && vertices.count != refusedVertexCount) {
            refusedVertexCount = vertices.count;
            LogLine::Printf("model %s: %d vertices, at most %d can be drawn", name.CStr(), vertices.count,
                            kModelMaxDrawnVertices);
        }
        return;
    }

    VertexFormat format;
    BuildVertexFormat(IsStatic(), format);
    Array<uint16_t> indices;
    vertexBuffer = device.CreateVertexBuffer(vertices.count, Render::kUsageStatic, format);
    indexBuffer = device.CreateIndexBuffer(triangles.count * 3, Render::kUsageStatic, false);
    // The index list is built only once both buffers exist, and any failure drops both, so one is
    // not kept without the other.
    if (!vertexBuffer || !indexBuffer || !BuildDrawIndices(indices)) {
        vertexBuffer.Reset();
        indexBuffer.Reset();
        return;
    }
    vertexBuffer->SetName(name);
    indexBuffer->SetName(name);

    // The data calls name no buffer and fill the one currently set, hence the order of set, fill
    // and unset.
    device.SetVertexBuffer(vertexBuffer.Get());
    device.SetVertexBufferData(vertices.items, 0, vertices.count);
    device.SetVertexBuffer(nullptr);
    device.SetIndexBuffer(indexBuffer.Get());
    device.SetIndexBufferData(indices.items, 0, indices.count);
    device.SetIndexBuffer(nullptr);

    materialCache = &cache;
    for (ModelMaterial& entry : materials)
        entry.resolved = ResolveModelMaterial(device, cache, overrideName, entry);
}

void ModelFile::ResolveMaterials(RenderDevice& device, const String& overrideName, Array<ModelMaterial>& list) const
{
    if (!list.Resize(materials.count))
        return;
    // The cache is null until CreateRenderData has succeeded, and until then the entries get null.
    for (ModelMaterial& entry : list)
        entry.resolved = materialCache ? ResolveModelMaterial(device, *materialCache, overrideName, entry) : nullptr;
}
