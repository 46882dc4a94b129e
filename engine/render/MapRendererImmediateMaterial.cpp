// The material of the passes that write their vertices into the command
// buffer's dynamic storage in world space (decals, particles).
#include "app/render/CommandBufferBase.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/MaterialCache.h"

Material* MapRenderer::BindImmediateMaterial(CommandBufferBase& cb, Material& material, const RenderView& view)
{
    if (!material.loaded && device)
        materials->LoadMaterial(*device, material, false);
    if (!material.Bind(cb, MaterialPass::kBase, nullptr))
        return nullptr;
    cb.SetUniformMat4("proj", &view.viewProjection.rows[0].x);
    return &material;
}
