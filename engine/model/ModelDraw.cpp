// Recording a model's submesh draws: the material, the uniforms the model
// shaders read, the buffers and the indexed draw.
#include "app/render/CommandBufferBase.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/resources/Material.h"

namespace {

// The normal matrix the shaders take: the upper 3x3 of model without its
// (uniform) scale, the length of the first row.
Geom::Mat3 ModelVectorMatrix(const Geom::Mat4& model)
{
    // With a uniform scale of 2 each row has length 2, and the division brings all three back to
    // unit length. Under uneven scale only the first row would come out as unit length.
    Geom::Mat3 vectors = model.ToMat3();
    vectors.Divide(vectors.rows[0].Length());
    return vectors;
}

// Sends both arrays as plain runs of four floats. The addresses are taken from element 0, so an
// empty pose must return first. Without a pose the skinning uniforms are not touched.
void SendModelSkinning(CommandBufferBase& cb, const SkeletonTransform* pose)
{
    if (!pose || pose->Count() < 1)
        return;
    cb.SetUniformVec4Array("skinQuat", &pose->rotations.items[0].x, pose->Count());
    cb.SetUniformVec4Array("skinTrans", &pose->translations.items[0].x, pose->Count());
}

}  // namespace

// Fills each instance slot with neutral values, so a caller needs to set only what differs: an
// untouched slot draws at the model's root transform.
ModelDrawParams::ModelDrawParams()
{
    for (int32_t i = 0; i < kModelDrawMaxInstances; ++i) {
        world[i] = Geom::Mat4::Identity;
        lightmapOffsets[i] = Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        fades[i] = Geom::Vec2(0.0f, 0.0f);
    }
}

// Holds the checks both draw methods rely on: they index submeshes[s], read params.view and use
// the buffers without testing again, so it must come first. Null means nothing may be drawn.
Material* ModelFile::BindSubmeshMaterial(int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const
{
    if (!vertexBuffer || !indexBuffer || !params.view || s < 0 || s >= submeshes.count)
        return nullptr;
    const ModelSubmesh& submesh = submeshes[s];
    // Widened before the addition, so large values cannot wrap round and pass as a valid range.
    if (uint64_t(submesh.firstTriangle) + submesh.triangleCount > uint64_t(triangles.count))
        return nullptr;
    // A list in params replaces the model's own as a whole. The submesh index stays the same, so
    // it is checked against the list chosen.
    const Array<ModelMaterial>& list = params.materials ? *params.materials : materials;
    if (submesh.material >= uint32_t(list.count))
        return nullptr;
    Material* material = list[int32_t(submesh.material)].resolved;
    if (!material)
        return nullptr;
    // The shadow pass draws with the material's shadow material, and a material without one is
    // skipped. Bind still receives the original material as its last argument.
    Material* used = params.shadowFlag ? material->shadowMaterial : material;
    return used && used->Bind(cb, params.pass, material) ? used : nullptr;
}

// Draws a single instance from slot 0 of the per-instance arrays. The material is bound first; the
// uniforms and buffers follow, then the draw.
bool ModelFile::DrawSubmesh(int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const
{
    Material* used = BindSubmeshMaterial(s, cb, params);
    if (!used)
        return false;
    const ModelLightData& light = params.lights[0];
    cb.SetUniformVec3("lightDir", &light.direction.x);
    cb.SetUniformVec3("lightColor", &light.color.x);
    cb.SetUniformVec3("ambColor", &light.ambient.x);
    if (params.colorFlag) {
        cb.SetUniformVec4("color0", &params.view->color0.x);
        cb.SetUniformVec4("color1", &params.view->color1.x);
        cb.SetUniformVec2("fadeout", &params.fades[0].x);
    }
    // The root transform is the left factor and so applies before the placement in the world.
    const Geom::Mat4 model = header.rootTransform * params.world[0];
    const Geom::Mat3 modelVector = ModelVectorMatrix(model);
    cb.SetUniformMat4("model", &model.rows[0].x);
    cb.SetUniformMat3("model_vector", &modelVector.rows[0].x);
    cb.SetUniformMat4("proj", &params.view->proj.rows[0].x);
    cb.SetUniformVec3("worldCamPos", &params.cameraPosition.x);
    // Lightmaps concern static models outside the shadow pass. The callback receives the material
    // in use, so it runs after the bind and before the draw.
    if (!params.shadowFlag && IsStatic()) {
        lightmapCallback.Invoke(&cb, used, params.lightmapArgument);
        cb.SetUniformVec4("lightmap_offset", &params.lightmapOffsets[0].x);
    }
    SendModelSkinning(cb, params.pose);
    const ModelSubmesh& submesh = submeshes[s];
    cb.SetVertexBuffer(vertexBuffer.Get());
    cb.SetIndexBuffer(indexBuffer.Get());
    // Submeshes count in triangles, the draw in indices: first triangle 10 with 4 triangles gives
    // index 30 and 12 indices.
    cb.DrawIndexed(Render::kTriangles, int32_t(submesh.firstTriangle * 3), int32_t(submesh.triangleCount * 3));
    return true;
}

// Draws n copies of one submesh in a single call, sending per-instance values as arrays under the
// uniform names DrawSubmesh uses. The view, camera and pose are common to all copies.
bool ModelFile::DrawSubmeshInstanced(int32_t n, int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const
{
    // Checked before binding, as n bounds the fixed arrays below as well as those in params.
    Material* used = n >= 1 && n <= kModelDrawMaxInstances ? BindSubmeshMaterial(s, cb, params) : nullptr;
    if (!used)
        return false;
    // The lights in params interleave direction, colour and ambient, while each uniform array must
    // be contiguous, so the fields are copied apart.
    Geom::Vec3 lightDirs[kModelDrawMaxInstances];
    Geom::Vec3 lightColors[kModelDrawMaxInstances];
    Geom::Vec3 ambients[kModelDrawMaxInstances];
    Geom::Mat4 models[kModelDrawMaxInstances];
    Geom::Mat3 modelVectors[kModelDrawMaxInstances];
    for (int32_t i = 0; i < n; ++i) {
        lightDirs[i] = params.lights[i].direction;
        lightColors[i] = params.lights[i].color;
        ambients[i] = params.lights[i].ambient;
        models[i] = header.rootTransform * params.world[i];
        modelVectors[i] = ModelVectorMatrix(models[i]);
    }
    cb.SetUniformVec3Array("lightDir", &lightDirs[0].x, n);
    cb.SetUniformVec3Array("lightColor", &lightColors[0].x, n);
    cb.SetUniformVec3Array("ambColor", &ambients[0].x, n);
    if (params.colorFlag) {
        cb.SetUniformVec4("color0", &params.view->color0.x);
        cb.SetUniformVec4("color1", &params.view->color1.x);
        cb.SetUniformVec2Array("fadeout", &params.fades[0].x, n);
    }
    cb.SetUniformMat4Array("model", &models[0].rows[0].x, n);
    cb.SetUniformMat3Array("model_vector", &modelVectors[0].rows[0].x, n);
    cb.SetUniformMat4("proj", &params.view->proj.rows[0].x);
    cb.SetUniformVec3("worldCamPos", &params.cameraPosition.x);
    if (!params.shadowFlag && IsStatic()) {
        lightmapCallback.Invoke(&cb, used, params.lightmapArgument);
        // The offsets already lie side by side in params and need no copy.
        cb.SetUniformVec4Array("lightmap_offset", &params.lightmapOffsets[0].x, n);
    }
    SendModelSkinning(cb, params.pose);
    const ModelSubmesh& submesh = submeshes[s];
    cb.SetVertexBuffer(vertexBuffer.Get());
    cb.SetIndexBuffer(indexBuffer.Get());
    cb.DrawIndexedInstanced(Render::kTriangles, int32_t(submesh.firstTriangle * 3),
                            int32_t(submesh.triangleCount * 3), n);
    return true;
}
