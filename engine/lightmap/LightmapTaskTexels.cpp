/*
 * Walks a task's rows texel by texel, decoding each texel's samples and stopping where the leading
 * sample names a triangle. The texel's coordinates then go through the chart's projection to
 * evaluate the surface point on that triangle.
 */
#include "engine/lightmap/LightmapTaskTexels.h"

#include "engine/lightmap/Lightmapper.h"

LightmapTaskTexels::LightmapTaskTexels(Lightmapper& lightmapper, int32_t task)
    : lightmapper_(lightmapper),
      task_(lightmapper.groupTasks[task]),
      chart_(*lightmapper.charts[task_.chart]),
      run_(task_.firstRun)
{
    // Just before the first row, so that Next starts it.
    x = chart_.width - 1;
    y = task_.firstRow - 1;
}

bool LightmapTaskTexels::Next()
{
    for (;;) {
        if (++x >= chart_.width) {
            if (++y >= task_.firstRow + task_.rowCount || lightmapper_.IsCancelled())
                return false;
            // The next pass increments this to 0, the new row's first column.
            x = -1;
            continue;
        }
        lightmapper_.DecodeTexelSamples(chart_, samples_, run_);
        if (samples_[0] < 0)
            continue;
        triangle = samples_[0];
        const Geom::Vec3 plane = Geom::Vec3(float(x), float(y), 1.0f) * chart_.projection;
        lightmapper_.EvaluateSample(triangle, task_.chart, Geom::Vec2(plane.x, plane.y), surface, corners_);
        return true;
    }
}
