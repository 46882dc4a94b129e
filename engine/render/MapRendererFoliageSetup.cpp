// What a map's foliage needs before its first frame: a box tree over the
// static world's triangles whose material bears foliage, each triangle's
// material index, and the plant models loaded with their device data.
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kFoliageTreeBranching = 64;


}  // namespace

// Returns null without a material cache, for an index past the string table, or for a material
// lacking the foliage flag, so callers need a single test.
const Material* MapRenderer::FoliageMaterialOf(const MapPoly& poly) const
{
    if (!materials || poly.materialIndex >= mapFile->strings.count)
        return nullptr;
    const Material* material = materials->FindMaterial(mapFile->strings[poly.materialIndex]);
    return material && (material->flags & MaterialFlags::kFoliage) ? material : nullptr;
}

// The draw list refers to plants inside the two caches, so it is emptied together with them. A
// root of -1 is what makes PrepareFoliage return early.
void MapRenderer::ClearFoliage()
{
    foliageTriCache.Clear();
    foliageStaging.Clear();
    foliageTriTree.Clear();
    foliageTriTree.root = -1;
    triangleMaterials.Clear();
    foliageTris.Clear();
    savedFoliageTris.Clear();
    plantDrawList.Clear();
}

void MapRenderer::SetupFoliage()
{
    ProfileScope scope("MapRenderer::SetupFoliage");
    foliagePrepareJob =
        Job::AllocateHeld(Job::Body::FromLambda([this](Job*) { PrepareFoliage(cullEye, cullFrustum); }));
    // foliageRange is read when the job runs, not here, so the prepare job has to run first in the
    // frame.
    foliageCullJob = Job::AllocateHeld(
        Job::Body::FromLambda([this](Job*) { CullPlants(FoliageView{cullFrustum, cullEye, foliageRange}); }));
    // Done before the map test, so that having no map also leaves no foliage behind.
    ClearFoliage();
    if (!mapFile)
        return;

    if (!mapFile->groups.IsEmpty()) {
        // Only group 0 goes into the tree; the smaller count keeps the loop inside the polygon
        // array.
        const int32_t worldPolys = std::min(mapFile->groups[0].polyCount, mapFile->polys.count);
        for (int32_t p = 0; p < worldPolys; ++p) {
            const MapPoly& poly = mapFile->polys[p];
            if (!FoliageMaterialOf(poly))
                continue;
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
                Geom::Box3 bounds;
                for (int32_t vertex : mapFile->triangles[t].vertices)
                    bounds.AddPoint(mapFile->positions[mapFile->packedVertices[vertex].position]);
                // The payload is the triangle index, which PrepareFoliage collects into
                // foliageTris.
                foliageTriTree.Add(bounds, t);
            }
        }
        foliageTriTree.Build(kFoliageTreeBranching);
    }

    {
        ProfileScope precache("precache foliage models");
        ModelDefs& modelDefs = renderer->modelDefs;
        // Goes over the polygons of all groups, not just group 0. Loading here matters because
        // BuildFoliageTri only looks models up and fails if one is absent. Without a device the
        // models are loaded but get no render data.
        for (const MapPoly& poly : mapFile->polys) {
            const Material* material = FoliageMaterialOf(poly);
            if (!material)
                continue;
            for (const FoliagePlant& type : material->plants) {
                modelDefs.LoadModel(HashedName(type.model.CStr(), type.model.Length()), false);
                const ModelDef* definition = modelDefs.Find(HashedName(type.model.CStr(), type.model.Length()));
                if (definition && definition->model && device)
                    definition->model->CreateRenderData(*device, *materials, String());
            }
        }
    }

    // Covers every triangle, with or without foliage, so the sort in PrepareFoliage can index it
    // directly by triangle.
    triangleMaterials.Resize(mapFile->triangles.count);
    for (int32_t t = 0; t < mapFile->triangles.count; ++t)
        triangleMaterials[t] = mapFile->polys[mapFile->triangles[t].poly].materialIndex;
}
