// Foliage each frame: the prepare job finds the foliage triangles near the
// eye, the cull job fetches their plants from the cache (building missing
// ones into the staging cache) and keeps those in range and view, and the
// pass draws them instanced, 22 at a time, batched by plant type and model.
#include <cmath>

#include "core/containers/Sort.h"
#include "core/containers/StackArray.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Mutex.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/Material.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr float kQueryWidening = 1.0f;           // units the query frustum and range grow by
constexpr int32_t kCullGrain = 100;
constexpr float kScaleExponent = 0.33333334f;    // plants shrink with the cube root of what is left

}  // namespace

// First of the three steps of a frame: it fills foliageTris for CullPlants, whose plantDrawList
// RenderFoliage draws. Both lists are emptied before the root test, so a map without foliage
// leaves nothing of an earlier frame to cull or draw.
void MapRenderer::PrepareFoliage(const Geom::Vec3& eye, const Geom::Frustum& frustum)
{
    ProfileScope scope("MapRenderer::PrepareFoliage", 3);
    foliageTris.Clear();
    plantDrawList.Clear();
    if (foliageTriTree.root < 0)
        return;
    // Kept in a member because the cull job reads it when it runs. That job tests against this
    // range and the unwidened frustum, so the triangles gathered here cover slightly more than it
    // can keep.
    foliageRange = CVars::r_foliage_range.value;
    FoliageView query;
    query.frustum = frustum;
    query.frustum.bounds.Inflate(kQueryWidening);
    for (int32_t i = 0; i < query.frustum.planeCount; ++i)
        query.frustum.planes[i].d -= kQueryWidening;
    query.eye = eye;
    query.range = foliageRange + kQueryWidening;

    {
        ProfileScope walk("query tris", 3);
        // A node's payload children are taken untested: leaf triangles are
        // culled through their parent's box alone.
        using Node = BoxTree<int32_t>::Node;
        const Node* nodes = foliageTriTree.nodes.items;
        StackArray<int32_t, kBoxTreeInlineStack> stack;
        stack.items[0] = foliageTriTree.root;
        stack.count = 1;
        // Depth-first walk with an explicit stack. The root's own box is not tested, and a child
        // that finds the stack full and unable to grow is dropped with its subtree instead of
        // being written past the end.
        while (stack.count > 0) {
            const Node& node = nodes[stack.items[--stack.count]];
            if (node.payloadIndex >= 0)
                foliageTris.Add(foliageTriTree.payloads[node.payloadIndex]);
            for (int32_t child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
                const Node& childNode = nodes[child];
                if (childNode.payloadIndex >= 0)
                    foliageTris.Add(foliageTriTree.payloads[childNode.payloadIndex]);
                else if (query.IntersectsBox(childNode.box) &&
                         (stack.count < stack.SlotCount() || stack.Grow(stack.count + 1)))
                    stack.items[stack.count++] = child;
            }
        }
    }
    // QuickSort takes an inclusive last index, which would be -1 for an empty list. Ordering by
    // material puts triangles that grow the same plants next to each other for the cull job.
    if (!foliageTris.IsEmpty()) {
        ProfileScope sort("Sort tris", 3);
        const uint32_t* materialOf = triangleMaterials.items;
        QuickSort(foliageTris.items, 0, foliageTris.count - 1,
                  [materialOf](int32_t a, int32_t b) { return materialOf[a] < materialOf[b]; });
    }
}

void MapRenderer::CullPlants(const FoliageView& view)
{
    ProfileScope scope("Cache+cull plants", 3);
    plantDrawList.Clear();
    JobSystem* jobs = JobSystem::Global();
    const int32_t workers = jobs ? std::max(jobs->GetThreadCount(), 1) : 1;
    // One output array per worker, so the batches can add plants without a lock. Without a job
    // system the single batch uses slot 0.
    workerPlants.Resize(workers);
    if (jobs) {
        JobSystem::RangeBody body;
        body.BindLambda([this, &view](int32_t begin, int32_t end, int32_t worker) {
            CullPlantBatch(begin, end, worker, view);
        });
        JobSystem::ParallelForRange(body, foliageTris.count, kCullGrain);
    } else {
        CullPlantBatch(0, foliageTris.count, 0, view);
    }
    // The merge may start only once all batches are done, as it reads and empties each worker's
    // array. The resulting order depends on how the triangles were shared out, which is harmless
    // because RenderFoliage sorts the list.
    for (Array<VisiblePlant>& plants : workerPlants) {
        plantDrawList.Append(plants.items, plants.count);
        plants.Clear();
    }
}

// Handles foliageTris[begin, end) and writes only to its own worker's array. The main cache is
// only read here, without a lock; triangles missing from it are built into the staging cache under
// foliageLock.
void MapRenderer::CullPlantBatch(int32_t begin, int32_t end, int32_t worker, const FoliageView& view)
{
    ProfileScope scope("cull batch", 9);
    Array<VisiblePlant>& kept = workerPlants[worker];
    const float rangeSq = view.range * view.range;
    for (int32_t i = begin; i < end; ++i) {
        const int32_t triangle = foliageTris[i];
        const int32_t poly = mapFile->triPoly[triangle];
        // With lastFrameStamp 7, polygons stamped 7 or 8 pass and one stamped 6 is skipped.
        if (polyStamps[poly] - lastFrameStamp < 0)
            continue;                            // not seen by this frame's or the last frame's final visibility

        FoliageTriCache* cache = &foliageTriCache;
        int32_t entryIndex = foliageTriCache.Find(triangle);
        SpinLock* held = nullptr;
        if (entryIndex < 0) {
            // Held past the build until this triangle's plants have been read, since another
            // worker's build would change the staging cache while entry and its plant list are in
            // use. Each way out of the loop body from here must unlock.
            foliageLock.Lock();
            held = &foliageLock;
            FoliageTriEntry record;
            record.triangle = triangle;
            if (!BuildFoliageTri(record, foliageStaging) || (entryIndex = foliageStaging.Insert(record)) < 0) {
                foliageLock.Unlock();
                continue;
            }
            cache = &foliageStaging;
        }
        const FoliageTriEntry& entry = cache->entries[entryIndex];
        // A triangle on which nothing grew has empty bounds. It is still cached, so it costs one
        // lookup rather than a rebuild.
        if (!entry.bounds.IsEmpty() && view.frustum.IntersectsBox(entry.bounds)) {
            for (int32_t index = entry.firstPlant; index >= 0; index = cache->plants[index].next) {
                const FoliagePlantInstance& plant = cache->plants[index];
                const Geom::Vec3 distance = view.eye - plant.transform.rows[3].Xyz();
                const float distanceSq = Geom::Dot(distance, distance);
                // Written as a negated less-than so that a NaN distance is rejected too. A range
                // of 0 keeps nothing, so the division by view.range below is never by zero.
                if (!(distanceSq < rangeSq) || !view.frustum.IntersectsBox(plant.bounds))
                    continue;
                // fadeVariation, from 0 to 1, makes plants vanish at different distances, between
                // half the range and all of it. At distance 500 of range 1000 with a variation of
                // 0.5, w is 1 - 0.5 * 1.5 = 0.25 and the scale its cube root, about 0.63; with a
                // variation of 1, w is 0 and the plant is dropped.
                const float w =
                    1.0f - std::min(1.0f, std::sqrt(distanceSq) / view.range * (plant.fadeVariation + 1.0f));
                // The plant is recorded as cache and index, which RenderFoliage looks up again, so
                // neither cache may be cleared or reordered before the list is drawn.
                if (w > 0.0f)
                    kept.Add(VisiblePlant{plant.model, plant.type, cache, index, std::pow(w, kScaleExponent)});
            }
        }
        if (held)
            held->Unlock();
    }
}

void MapRenderer::RenderFoliage(const RenderView& view)
{
    ProfileScope scope("MapRenderer::RenderFoliage");
    // Both jobs must be finished before plantDrawList is sorted and read.
    if (foliagePrepareJob)
        foliagePrepareJob->Wait();
    if (foliageCullJob)
        foliageCullJob->Wait();
    CommandBufferBase* commandBuffer = GetCommandBuffer();

    ModelViewData viewData;
    viewData.camera = view.viewMatrix;
    viewData.proj = view.viewProjection;
    ModelDrawParams params;
    // params keeps a pointer to viewData, so the colours written there per batch reach the draws
    // without being set again.
    params.view = &viewData;
    params.colorFlag = 1;
    params.shadowFlag = 0;
    params.pass = 0;
    params.lightmapArgument = -1;

    {
        ProfileScope sort("Sort plants", 3);
        if (plantDrawList.count > 1)
            QuickSort(plantDrawList.items, 0, plantDrawList.count - 1, [](const VisiblePlant& a, const VisiblePlant& b) {
                // Addresses serve only to bring equal types and models together; the order between
                // batches has no meaning.
                const uintptr_t typeA = uintptr_t(a.type), typeB = uintptr_t(b.type);
                return typeA != typeB ? typeA < typeB : uintptr_t(a.model) < uintptr_t(b.model);
            });
    }

    ProfileScope draw("Render plants", 3);
    renderer->frameStats.Add(RenderFrameStats::kVisiblePlants, uint32_t(plantDrawList.count));
    const ModelFile* batchModel = nullptr;
    const FoliagePlant* batchType = nullptr;
    int32_t instances = 0;
    // Draws the gathered instances once per submesh. The count is reset even without a command
    // buffer, which keeps the index into params.world within its bounds.
    auto flush = [&] {
        if (instances > 0 && commandBuffer)
            for (int32_t submesh = 0; submesh < batchModel->submeshes.count; ++submesh)
                batchModel->DrawSubmeshInstanced(instances, submesh, *commandBuffer, params);
        instances = 0;
    };
    for (const VisiblePlant& visible : plantDrawList) {
        // A new type ends the batch even when the model is the same, because the colours belong to
        // the type and are shared by the whole draw. The flush has to come before they are
        // overwritten.
        if (visible.model != batchModel || visible.type != batchType) {
            flush();
            batchModel = visible.model;
            batchType = visible.type;
            const Geom::Vec3& c0 = visible.type->color0;
            const Geom::Vec3& c1 = visible.type->color1;
            viewData.color0 = Geom::Vec4(c0.x, c0.y, c0.z, 1.0f);
            viewData.color1 = Geom::Vec4(c1.x, c1.y, c1.z, 1.0f);
        }
        const FoliagePlantInstance& plant = visible.cache->plants[visible.plant];
        Geom::Mat4& world = params.world[instances];
        world = plant.transform;
        // Row 3 holds the position and is left alone, so a fading plant shrinks toward its foot
        // instead of sliding toward the world origin.
        for (int32_t row = 0; row < 3; ++row)
            world.rows[row] = world.rows[row] * visible.scale;
        params.lights[instances] = {plant.lighting.direction, plant.lighting.directionalColour,
                                    plant.lighting.ambientColour};
        params.fades[instances] = Geom::Vec2(0.0f, plant.phase);
        // The per-instance arrays are full at this count, so they are drawn before the next plant
        // is written at index 0.
        if (++instances == kModelDrawMaxInstances) {
            flush();
            batchModel = nullptr;                // the next plant starts a batch and sets its colours
        }
    }
    // The last batch has no following plant to trigger its draw.
    flush();
}
