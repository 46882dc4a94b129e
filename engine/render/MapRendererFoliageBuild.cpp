// The plants of one foliage triangle. Everything random comes from a
// generator seeded with the triangle's index, drawn in a fixed order, so a
// triangle evicted from the cache is rebuilt with the very same plants.
#include <cmath>

#include "core/random/Random.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "geom/Ray.h"

namespace {

constexpr float kFootTolerance = 1e-4f;
constexpr float kAmbientScale = 0.85f;
const Geom::Vec3 kUp(0.0f, 0.0f, 1.0f);

// A draw as a fraction of 2^32: the 32-bit value goes to the nearest float
// first, so a value near 2^32 gives exactly 1.
float Unit(Random& random)
{
    return float(random.Next()) * 0x1p-32f;
}

// A draw from -1 to 1.
float Signed(Random& random)
{
    // A draw of 0 gives -1, 2^31 gives 0, and values near 2^32 round to exactly 1.
    return float(random.Next()) * 0x1p-31f - 1.0f;
}

// The frame that leans a plant from upright toward the ground and face
// normals by lean: row 2 the new up, row 0 the x axis made perpendicular.
Geom::Mat4 LeanFrame(const Geom::Vec3& groundAndFace, float lean)
{
    // A lean of 0 keeps the plant upright and 1 follows the normals fully. The argument is a sum
    // of two unit normals, up to 2 long, so it outweighs kUp at a lean of 0.5.
    const Geom::Vec3 up = (kUp + (groundAndFace - kUp) * lean).Normalized();
    const Geom::Vec3 x(1.0f, 0.0f, 0.0f);
    const Geom::Vec3 row0 = (x - up * Geom::Dot(up, x)).Normalized();
    const Geom::Vec3 row1 = Geom::Cross(up, row0);
    return Geom::Mat4(Geom::Vec4::FromVec3(row0, 0.0f), Geom::Vec4::FromVec3(row1, 0.0f),
                      Geom::Vec4::FromVec3(up, 0.0f), Geom::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

}  // namespace

// Fills entry and links its plants in cache; the caller sets entry.triangle and holds the lock on
// the cache. On false the caller does not insert the entry, so the triangle is tried again when it
// is next culled.
bool MapRenderer::BuildFoliageTri(FoliageTriEntry& entry, FoliageTriCache& cache)
{
    ProfileScope scope("BuildFoliageTri", 3);
    const int32_t t = entry.triangle;
    const MapTriangle& triangle = mapFile->triangles[t];
    const MapPoly& poly = mapFile->polys[triangle.poly];
    const Material* material =
        poly.materialIndex < mapFile->strings.count ? materials->FindMaterial(mapFile->strings[poly.materialIndex]) : nullptr;
    if (!material || material->plants.IsEmpty())
        return false;

    Geom::Vec3 p[3];
    Geom::Vec3 n[3];
    float alpha[3];
    for (int32_t k = 0; k < 3; ++k) {
        const MapPackedVertex& vertex = mapFile->packedVertices[triangle.vertices[k]];
        p[k] = mapFile->positions[vertex.position];
        // A negative index means the vertex has no normal; the zero vector then adds nothing to
        // the interpolated one.
        n[k] = vertex.normal >= 0 ? mapFile->normals[vertex.normal] : Geom::Vec3(0.0f, 0.0f, 0.0f);
        alpha[k] = float((vertex.colour >> 24) & 0xff) / 255.0f;
    }
    // The edge to p[2] comes first, so corners (0,0,0), (0,1,0), (1,0,0) give a face normal of
    // (0,0,1).
    const Geom::Vec3 face = Geom::Cross(p[2] - p[0], p[1] - p[0]).Normalized();

    Array<Geom::Vec2> points;
    foliage.Query(p[0], p[1], p[2], points, material->foliageDistance);
    Random random;
    // The order of points and of every draw below decides the result: adding, removing or moving a
    // draw changes all later plants of the triangle.
    random.Seed(int64_t(t));
    entry.bounds = Geom::Box3();
    entry.firstPlant = -1;
    int32_t last = -1;
    ModelDefs& modelDefs = renderer->modelDefs;

    for (const Geom::Vec2& point : points) {
        // The ray starts at z 0 with a unit direction, so the hit distance h is itself the ground
        // height used for the plant's position.
        const Geom::Ray3 vertical(Geom::Vec3(point.x, point.y, 0.0f), kUp);
        float u = 0.0f;
        float v = 0.0f;
        const float h = vertical.IntersectTriangle(p[0], p[1], p[2], u, v, kFootTolerance);
        if (h == Geom::NoHit)
            continue;
        // The vertex alpha at the point, used as plant density: alphas 1, 0.5 and 0 with u 0.25
        // and v 0.5 give 0.375.
        const float weight = alpha[0] + (alpha[1] - alpha[0]) * u + (alpha[2] - alpha[0]) * v;

        const FoliagePlant* type = nullptr;
        // Each candidate gets a fresh draw and the first success wins, so list order matters.
        // Chances of 0.4 and 0.5 give the first type 40% of the points and the second half of the
        // remaining 60%, or 30%.
        for (const FoliagePlant& candidate : material->plants)
            if (candidate.chanceMin + (candidate.chanceMax - candidate.chanceMin) * weight > Unit(random)) {
                type = &candidate;
                break;
            }
        if (!type)
            continue;
        const Geom::Vec3 ground = (n[0] + (n[1] - n[0]) * u + (n[2] - n[0]) * v).Normalized();
        // The z of a unit normal is the cosine of the slope. A point that fails here stays bare;
        // no other type is tried.
        if (ground.z < type->slopeMinCos || ground.z > type->slopeMaxCos)
            continue;

        // Drawn in separate statements because C++ leaves the order of evaluating function
        // arguments open, and the sequence has to be fixed.
        const float r1 = Signed(random);
        const float r2 = Signed(random);
        const float r3 = Signed(random);
        const int32_t index = cache.AllocPlant();
        if (index < 0)
            return false;                        // out of memory: built again next time
        (last < 0 ? entry.firstPlant : cache.plants[last].next) = index;
        // Plants are appended at the tail, and CullPlantBatch follows next until it is negative.
        last = index;

        Geom::Mat4 transform =
            Geom::Mat4::FromAngles(r3 * type->angles.x, r2 * type->angles.y, r1 * type->angles.z);
        if (type->normal > 0.0f)
            transform.MulAssign(LeanFrame(ground + face, type->normal));
        const float scale = Unit(random) * (type->scaleMax - type->scaleMin) + type->scaleMin;
        // Scaling comes before the position is written to row 3, so the foot stays on the ground
        // point.
        for (int32_t row = 0; row < 3; ++row)
            transform.rows[row] = transform.rows[row] * scale;
        transform.rows[3] = Geom::Vec4(point.x, point.y, h, 1.0f);

        FoliagePlantInstance& plant = cache.plants[index];
        plant.phase = Unit(random);
        plant.fadeVariation = Unit(random);
        plant.transform = transform;
        if (trace)
            trace->SampleLightmapAtHit(plant.lighting, vertical, t, true);
        Geom::Vec3& ambient = plant.lighting.ambientColour;
        // The square root lifts dark ambient light: 0.25 becomes 0.5 * 0.85 = 0.425, while values
        // above about 0.72 come out lower.
        ambient = Geom::Vec3(std::sqrt(ambient.x), std::sqrt(ambient.y), std::sqrt(ambient.z)) * kAmbientScale;

        // Only a lookup; SetupFoliage has loaded the models beforehand.
        const ModelDef* definition = modelDefs.Find(HashedName(type->model.CStr(), type->model.Length()));
        if (!definition || !definition->model)
            return false;
        // Model and type are kept as plain pointers, so cached plants must not outlive the model
        // definitions or the material.
        plant.model = definition->model.Get();
        plant.type = type;
        plant.bounds = definition->model->header.bounds;
        plant.bounds.Transform(transform);
        // The union of the plants' world boxes lets CullPlantBatch reject the whole triangle with
        // one test.
        entry.bounds.AddBox(plant.bounds);
    }
    return true;
}
