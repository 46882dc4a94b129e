/*
 * Turns a builder plugin's results into map content. CommitBuilderPolys converts each pending
 * polygon to an EdPoly, selects it and appends it to group 0, by one of two build paths depending
 * on whether it carries texture axes. The Run functions are the bodies of posted calls and return
 * at once on a null map.
 */
#include "tools/converter/BuilderMapOps.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/object/Object.h"
#include "core/text/Name.h"
#include "engine/editor/EdMap.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Light.h"

namespace {

constexpr float kBuilderPlaneTolerance = 1.0f / 1152.0f;
// Half the plane tolerance: about 0.000434 against 0.000868.
constexpr float kBuilderWeldDistance = 1.0f / 2304.0f;

void BuildTexturedPoly(const BuilderPoly& source, EdPoly& poly)
{
    for (int32_t i = 0; i < source.verts.count; ++i) {
        EdVertex vertex;
        vertex.Clear();
        vertex.pos = source.verts[i];
        // The uvs list may be shorter than verts; corners past its end keep what Clear left.
        if (i < source.uvs.count)
            vertex.uv = source.uvs[i];
        poly.verts.Add(vertex);
    }
    poly.texOrigin = source.texOrigin;
    poly.texU = source.texU;
    poly.texV = source.texV;
    poly.ComputeTexCoords();
    poly.FitPlane(kBuilderPlaneTolerance);
    poly.TessellatePatch();
    poly.UpdateBounds();
}

}  // namespace

void CommitBuilderPolys(EdMap& map, const Array<BuilderPoly>& pending)
{
    for (const BuilderPoly& source : pending) {
        EdPoly poly;
        poly.Init();
        poly.material = map.FindOrAddMaterial(source.material.IsEmpty() ? map.defaultMaterial : source.material);
        poly.flags = source.flags;
        if (source.hasTexAxes)
            BuildTexturedPoly(source, poly);
        else
            poly.Build(std::span<const Geom::Vec3>(source.verts.items, size_t(source.verts.count)),
                       kBuilderPlaneTolerance);
        if (map.editState.Option(EdMapEditState::kStructuralNewPolys))
            poly.flags |= PF_STRUCTURAL;
        // The reference is taken before AddPoly, so the current count is the index the polygon is
        // about to get: with 5 polygons in group 0 it is 5. Taken afterwards it would point one
        // past the new polygon.
        map.selection.Add(EdPolyRef{0, map.groups[0]->polys.count});
        poly.WeldCloseVertices(kBuilderWeldDistance);
        map.AddPoly(0, poly, false);
    }
}

void RunBuilderSelectionOp(int32_t code, EdMap* map)
{
    if (!map)
        return;
    switch (BuilderSelectionOp(code)) {
    case BuilderSelectionOp::CleanupGeometry: map->CleanupGeometry(); break;
    case BuilderSelectionOp::UnselectAll: map->UnselectAll(); break;
    case BuilderSelectionOp::SelectAll: map->SelectAll(); break;
    case BuilderSelectionOp::MergeSelection: map->MergeSelection(); break;
    case BuilderSelectionOp::RebuildCsg: map->BuildCsgWorld(); break;
    case BuilderSelectionOp::Triangulate: map->Triangulate(); break;
    default: break;
    }
}

uint8_t LightColorByte(float component)
{
    // For example 0.5 gives 127.5 and rounds to 128, while 1.7 clamps to 1 and gives 255.
    const double scaled = std::round(double(std::clamp(component, 0.0f, 1.0f)) * 255.0);
    return uint8_t(std::clamp(scaled, 0.0, 255.0));
}

void RunBuilderAddLight(EdMap* map, const Geom::Vec3& position, float intensity, const Geom::Vec3& color,
                        float radius)
{
    if (!map)
        return;
    Core::Object* object = map->AddActor(Name("Engine::Light"), position);
    // The cast below is valid only for a Light, so any other result is left as AddActor made it.
    if (!object || !object->IsA(Engine::Light::StaticClass()))
        return;
    auto* light = static_cast<Engine::Light*>(object);
    light->lightIntensity = intensity;
    light->lightColor = Image::Color{LightColorByte(color.x), LightColorByte(color.y), LightColorByte(color.z), 255};
    // A radius of 300 is kept with linear falloff on; 0 or -5 is stored as 0 with it off.
    light->lightRadius = radius < 0.0f ? 0.0f : radius;
    light->linearFalloff = radius > 0.0f;
}

void RunBuilderAddActor(EdMap* map, const String& className, const Geom::Vec3& position, const Geom::Vec3& angles)
{
    if (!map)
        return;
    Core::Object* object = map->AddActor(Name::FromString(className), position);
    if (object && object->IsA(Engine::Actor::StaticClass()))
        static_cast<Engine::Actor*>(object)->angles = angles;
}
