// Ambient occlusion: the mean distance, up to aoDistance, that the gather's
// ray pattern travels from each texel, as a grey value in layer 0 (1 where
// nothing is near), then filtered and shaped by aoPower.
#include <algorithm>
#include <cmath>

#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/LightmapFrames.h"
#include "engine/lightmap/LightmapTaskTexels.h"
#include "engine/lightmap/Lightmapper.h"

// The tracing jobs must all be done before the finishing jobs start, because filtering a texel
// reads its neighbours in the chart, which other tasks may have written.
void Lightmapper::AmbientOcclusion()
{
    workingRays = gatherRays;
    for (int32_t c = 0; c < charts.count; ++c)
        ComputeCornerTexelCoords(c);
    Stopwatch stopwatch;
    stopwatch.Start();
    LogLine::Print("AO");
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::ClearBounceTask), charts.count, 1);
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::AmbientOcclusionTask),
                           groupTasks.count, 1);
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::AmbientOcclusionFinishTask),
                           charts.count, 1);
    LogLine::Printf("\ttook %d msec", int(stopwatch.Stop()));
}

void Lightmapper::AmbientOcclusionTask(int32_t taskIndex, int32_t worker)
{
    ReportProgress(float(int64_t(taskIndex) * 100 / groupTasks.count), -1, String());
    const LightmapGroupTask& task = groupTasks[taskIndex];
    LightmapGroup& chart = *charts[task.chart];
    if (chart.staticModelChart || chart.layers[0].count != chart.texelCount)
        return;
    Random random;
    // Seeding by task index makes the result independent of how the tasks are spread over the
    // workers.
    random.Seed(int64_t(taskIndex));
    for (LightmapTaskTexels texel(*this, taskIndex); texel.Next();) {
        const LightmapSurfacePoint& s = texel.surface;
        const LightmapHemisphere hemisphere(s.normal, LightmapRotationDegrees(random.Next()));
        float sum = 0.0f;
        int32_t count = 0;
        // Texels on triangles with this flag count as wholly open without tracing a ray.
        if (triangles[texel.triangle].flags & kLightmapAoOpen) {
            sum = 1.0f;
            count = 1;
        } else {
            const Geom::Vec3 origin = s.position + s.normal * rayBias;
            for (int32_t i = 0; i < workingRays; ++i) {
                ++count;
                // Only the distance matters here, so no triangle index is asked for. With an
                // aoDistance of 100, hits at 25 and 50 and two misses give (0.25 + 0.5 + 1 + 1) /
                // 4 = 0.6875. A hit at distance 0 or less adds nothing but is still counted, so it
                // darkens the texel.
                const float t = Raycast(worker, 0, origin, hemisphere.Direction(i, workingRays), aoDistance, nullptr);
                // A miss is wholly open even where aoDistance exceeds the miss value.
                if (t == kKdTreeNoHit)
                    sum += 1.0f;
                else if (t > 0.0f)
                    sum += std::clamp(t / aoDistance, 0.0f, 1.0f);
            }
        }
        // Without rays there is nothing to measure: the texel stays dark
        // rather than becoming 0 / 0.
        const float open = count > 0 ? sum / float(count) : 0.0f;
        chart.layers[0][texel.y * chart.width + texel.x] += Geom::Vec3(open, open, open);
    }
}

void Lightmapper::AmbientOcclusionFinishTask(int32_t chartIndex, int32_t)
{
    if (filterSize == 1)
        return;
    LightmapGroup& chart = *charts[chartIndex];
    if (chart.staticModelChart)
        return;
    // Although false is passed, FilterChart works on chart.layers whenever aoDistance is positive,
    // which is where the occlusion was written. It runs before the power so that it averages plain
    // distances rather than shaped values.
    if (flags & LM_FILTER_INDIRECT)
        FilterChart(IndirectKernel(chartIndex), chartIndex, false);
    for (Geom::Vec3& value : chart.layers[0]) {
        // The clamp keeps the base from going negative, where a fractional power would give NaN.
        // An aoPower of 2 turns 0.5 into 0.25, while 0 and 1 stay put for any positive power.
        value.x = std::pow(std::clamp(value.x, 0.0f, 1.0f), aoPower);
        value.y = std::pow(std::clamp(value.y, 0.0f, 1.0f), aoPower);
        value.z = std::pow(std::clamp(value.z, 0.0f, 1.0f), aoPower);
    }
}
