// The fog pass. Until it comes, it draws nothing.
#include "engine/render/MapRenderer.h"
#include "geom/Vec4.h"

void MapRenderer::RenderFog(const RenderView&) {}

// Temporary: the fog pass brings the full definition of these uniforms.
void MapRenderer::ComputeViewRayUniforms(Geom::Vec4& ofs, Geom::Vec3& corner, Geom::Vec3& cornerDelta,
                                         const Geom::Mat4& projection, const Geom::Frustum& frustum,
                                         const Rect& viewport)
{
    const float w = float(viewport.w);
    const float h = float(viewport.h);
    ofs = Geom::Vec4(1.0f / w, 1.0f / h, -(projection.rows[2].z + 1.0f) * 0.5f, projection.rows[3].z * 0.5f);
    const Geom::Vec3& c0 = frustum.corners[0];
    const Geom::Vec3& c2 = frustum.corners[2];
    corner = Geom::Vec3(c0.x / c0.z, -(c0.y / c0.z), c0.z / c0.z);
    cornerDelta = Geom::Vec3((c2.x / c2.z - corner.x) / w, (-(c2.y / c2.z) - corner.y) / h, 0.0f);
}
