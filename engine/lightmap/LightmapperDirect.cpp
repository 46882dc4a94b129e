// Direct lighting: every lighting sample of every texel against every light,
// in two passes over the group tasks. Pre-raytracing stores the light that
// arrives (layer 0) and its dominant direction in the texel's tangent frame
// (layer 2); raytracing then evaluates each light along that direction
// (layer 1). Dynamic lights keep their texels in the light instead.
#include <cmath>

#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Mutex.h"
#include "engine/lightmap/LightmapFrames.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

bool LightmapIsZero(const Geom::Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// What the visibility bits of all tasks may hold at once; past it, a task's
// rays are cast again in raytracing.
constexpr uint64_t kLightmapVisibilityBudget = uint64_t(64) << 20;

}  // namespace

void Lightmapper::Raytrace(int32_t pass)
{
    if (pass == 1) {
        taskVisibility_.Free();
        taskVisibility_.Resize(groupTasks.count);
        visibilityBytes_ = 0;
        JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::PreRaytraceTask), groupTasks.count,
                               1);
        return;
    }
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::RaytraceTask), groupTasks.count, 1);
    taskVisibility_.Free();
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::FilterDirectTask), charts.count, 1);
}

void Lightmapper::PreRaytraceTask(int32_t task, int32_t worker)
{
    LightTask(task, worker, true);
}

void Lightmapper::RaytraceTask(int32_t task, int32_t worker)
{
    LightTask(task, worker, false);
}

void Lightmapper::FilterDirectTask(int32_t chart, int32_t)
{
    if (flags & LM_BLUR_DIRECT)
        FilterChart(3, chart, true);
}

void Lightmapper::KeepTaskVisibility(LightmapVisibilityBits& bits)
{
    const uint64_t bytes = uint64_t(bits.Bytes());
    if (AtomicFetchAdd(&visibilityBytes_, bytes) + bytes > kLightmapVisibilityBudget)
        bits.Free();
}

// Texel by texel, each texel's lights in light order: a texel's layers see
// the same additions in the same order as light by light, while its samples'
// surface points are evaluated once for all the lights.
void Lightmapper::LightTask(int32_t taskIndex, int32_t worker, bool preRaytracing)
{
    ReportProgress(float(int64_t(taskIndex) * 100 / groupTasks.count), -1, String());
    const LightmapGroupTask& task = groupTasks[taskIndex];
    LightmapGroup& chart = *charts[task.chart];
    if (chart.staticModelChart || (chart.flags & kLightmapSky))
        return;
    // Layer 2 holds the dominant direction only with three bases; with fewer,
    // raytracing has nothing to evaluate and only marks lit triangles.
    const bool directional = basisCount >= 3;
    int32_t sampleTriangles[kLightmapMaxSamples];
    LightmapSurfacePoint surfaces[kLightmapMaxSamples];
    static_assert(kLightmapMaxSamples <= 64, "one bit per sample");
    LightmapSampleCorners corners;
    Array<Array<LightmapDynamicTexel>> dynamicTexels;   // per light
    dynamicTexels.Resize(lights.count);
    // Without bits of its own (a raytracing pass with no pre-raytracing
    // before it) a task casts its rays.
    LightmapVisibilityBits* recorded = taskIndex < taskVisibility_.count ? &taskVisibility_[taskIndex] : nullptr;
    if (recorded && preRaytracing)
        recorded->Clear();
    int32_t run = task.firstRun;
    for (int32_t y = task.firstRow; y < task.firstRow + task.rowCount; ++y) {
        if (IsCancelled())
            return;
        for (int32_t x = 0; x < chart.width; ++x) {
            const int32_t texel = y * chart.width + x;
            DecodeTexelSamples(chart, sampleTriangles, run);
            uint64_t evaluated = 0;                     // bit j: surfaces[j] holds sample j
            for (int32_t l = 0; l < lights.count; ++l) {
                const LightmapLight& light = lights[l];
                const bool dynamic = light.dynamic != 0;
                if (!preRaytracing && dynamic)
                    continue;
                Geom::Vec3 acc[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
                float weightSum = 0.0f;
                for (int32_t j = 0; j < chart.samplesPerTexel; ++j) {
                    const float weight = LightmapSampleWeights[j];
                    weightSum += weight;
                    const int32_t t = sampleTriangles[j];
                    if (t < 0)
                        continue;
                    if (light.kind == kLightmapAmbientLight) {
                        AtomicFetchOr(&triangles[t].flags, kLightmapLit);
                        if (preRaytracing)
                            acc[0] += light.color * weight;
                        continue;
                    }
                    LightmapSurfacePoint& s = surfaces[j];
                    if (!((evaluated >> j) & 1u)) {
                        const Geom::Vec2& offset = LightmapSampleOffsets[j];
                        const Geom::Vec3 plane =
                            Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1.0f) * chart.projection;
                        EvaluateSample(t, task.chart, Geom::Vec2(plane.x, plane.y), s, corners);
                        evaluated |= uint64_t(1) << j;
                    }
                    const Geom::Vec3 p = s.position + s.normal * rayBias;
                    Geom::Vec3 toLight;
                    if (light.kind == kLightmapDirectionalLight) {
                        toLight = -light.direction * light.range;
                    } else {
                        toLight = light.position - p;
                        if (light.range * light.range < toLight.LengthSq())
                            continue;
                    }
                    if (Dot(s.normal, toLight) < 0.0f)
                        continue;
                    bool visible = false;
                    const bool known = !preRaytracing && recorded && recorded->Next(visible);
                    if (known) {
                        // The answer pre-raytracing found for this very ray.
                    } else if (light.kind == kLightmapDirectionalLight) {
                        int32_t hit = -1;
                        const float distance = Raycast(worker, 0, p, toLight, -1.0f, &hit);
                        visible = distance > 0.0f && distance != kKdTreeNoHit && hit >= 0 &&
                                  (triangles[hit].flags & kLightmapSky);
                    } else {
                        visible = !IsOccluded(worker, 0, p + toLight, -toLight);
                    }
                    if (preRaytracing && !dynamic && recorded)
                        recorded->Add(visible);
                    if (!visible)
                        continue;
                    const LightmapTangentFrame frame(s);
                    AtomicFetchOr(&triangles[t].flags, kLightmapLit);
                    if (preRaytracing) {
                        const float intensity = light.Evaluate(s.position, s.normal) * weight;
                        acc[0] += light.color * intensity;
                        float length = toLight.Length();
                        if (length == 0.0f)
                            length = 1.0f;
                        const Geom::Vec3 d =
                            toLight / length * ((light.color.x + light.color.y + light.color.z) / 3.0f * intensity);
                        acc[2] += frame.ToFrame(d);
                        if (dynamic) {
                            const Geom::Vec3 dominant = frame.ToWorld(acc[2].Normalized());
                            acc[1] += light.color * (light.Evaluate(s.position, dominant) * weight);
                        }
                    } else if (directional) {
                        const Geom::Vec3 dominant = frame.ToWorld(chart.layers[2][texel].Normalized());
                        acc[1] += light.color * (light.Evaluate(s.position, dominant) * weight);
                    }
                }
                for (int32_t b = 0; b < basisCount; ++b) {
                    if (weightSum != 0.0f)
                        acc[b] /= weightSum;
                    if (!dynamic)
                        chart.layers[b][texel] += acc[b];
                }
                if (dynamic && (!LightmapIsZero(acc[0]) || !LightmapIsZero(acc[1]))) {
                    LightmapDynamicTexel record{task.chart, -1, x, y, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
                    for (int32_t b = 0; b < basisCount; ++b)
                        record.colors[b] = acc[b];
                    dynamicTexels[l].Add(record);
                }
            }
        }
    }
    for (int32_t l = 0; l < lights.count; ++l) {
        if (dynamicTexels[l].IsEmpty())
            continue;
        LightmapLight& light = lights[l];
        SpinLockScope scope(&light.lock);
        light.dynamicTexels.Append(dynamicTexels[l].begin(), dynamicTexels[l].count);
    }
    if (recorded && preRaytracing)
        KeepTaskVisibility(*recorded);
    else if (recorded)
        recorded->Free();
}
