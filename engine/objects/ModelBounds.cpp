// Engine::Model's bounds, its instance hash for the renderer, and the
// dynamic lightmap cells that touch its lightmap area.
#include <cstdint>

#include "core/containers/Hash.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"
#include "image/Rect.h"

namespace Engine {

namespace {

constexpr int32_t kLightmapCellTexels = 8;       // a dynamic lightmap cell is a square of this side
constexpr float kLargestTexel = 268435456.0f;    // 2^28: texel positions beyond are clamped

// Half away from zero; map data out of range is clamped rather than overflowing.
int32_t RoundTexel(float value)
{
    if (!(value > -kLargestTexel))
        return value < 0.0f ? -int32_t(kLargestTexel) : 0;
    if (value > kLargestTexel)
        return int32_t(kLargestTexel);
    return int32_t(value + (value < 0.0f ? -0.5f : 0.5f));
}

}  // namespace

Geom::Box3 Model::ApplyBoxRule(const Geom::Box3& box) const
{
    Geom::Box3 result = box;
    if (box.IsEmpty() || boxTop * boxTop + boxBottom * boxBottom == 0.0f)
        return result;
    if (boxBottom < result.minv.z)
        result.minv.z = boxBottom;
    if (boxTop > result.maxv.z)
        result.maxv.z = boxTop;
    return result;
}

// The model's bounds already include its root transform.
Geom::Box3 Model::ComputeWorldBounds() const
{
    Geom::Box3 bounds;
    if (!model)
        return bounds;
    Geom::Vec3 corners[8];
    const int32_t count = model->header.bounds.GetCorners(corners);
    for (int32_t i = 0; i < count; ++i)
        bounds.AddPoint(localToWorld.TransformPoint(corners[i]));
    bounds.Inflate(kWorldBoundsMargin);
    return bounds;
}

uint32_t Model::GetInstanceHash() const
{
    const uint32_t reference = uint32_t(reinterpret_cast<uintptr_t>(model.Get()));
    uint32_t h = HashBytes(&reference, sizeof reference);
    h = HashCombine(h, modelMaterialOverride.Hash());
    h = HashCombine(h, HashInt(uint32_t(renderInfo.lightmapIndex)));
    return HashCombine(h, HashInt(modelRenderFlags));
}

// The page and the cell numbers come from map data: a page the world does
// not have, or one narrower than a cell, gives no cells.
void Model::UpdateDynamicLightmapCells()
{
    dynamicLightmapCells.Clear();
    const int32_t page = renderInfo.lightmapIndex;
    ActorWorld* world = ActorWorld::Current();
    if (page < 0 || !world)
        return;
    const std::span<const ActorWorld::LightmapPageSize> pages = world->GetLightmapPages();
    if (size_t(page) >= pages.size())
        return;
    const int32_t width = pages[size_t(page)].width;
    const int32_t height = pages[size_t(page)].height;
    const int32_t cellsPerRow = width / kLightmapCellTexels;
    if (cellsPerRow <= 0)
        return;
    const Geom::Vec4& offset = renderInfo.lightmapOffset;
    const int32_t x0 = RoundTexel(float(width) * offset.x) - 1;
    const int32_t y0 = RoundTexel(float(height) * offset.y) - 1;
    const Rect area(x0, y0, RoundTexel(float(width) * (offset.x + offset.z)) - x0 + 2,
                    RoundTexel(float(height) * (offset.y + offset.w)) - y0 + 2);
    const std::span<const int32_t> cells = world->GetDynamicLightmapCells();
    for (size_t i = 0; i < cells.size(); ++i) {
        const int32_t cell = cells[i];
        const int64_t top = int64_t(cell / cellsPerRow) * kLightmapCellTexels;
        if (top < -int64_t(kLargestTexel) || top > int64_t(kLargestTexel))
            continue;
        const Rect square(cell % cellsPerRow * kLightmapCellTexels, int32_t(top), kLightmapCellTexels,
                          kLightmapCellTexels);
        if (square.Intersects(area))
            dynamicLightmapCells.Add(int32_t(i));
    }
}

}  // namespace Engine
