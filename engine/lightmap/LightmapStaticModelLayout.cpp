// A static model's layout blob, checked before a bake trusts it: model files
// are outside data, and the lighting jobs index by what the blob says.
#include "core/io/MemoryStream.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/lightmap/LightmapInstance.h"
#include "engine/resources/map/MapListIo.h"

namespace {

constexpr int32_t kLayoutMinChartSide = 2;

bool IndexInside(int32_t index, int32_t count)
{
    return index >= 0 && index < count;
}

// Every texel takes exactly samplesPerTexel samples from whole runs, and
// every run is taken.
bool RunsFillTexels(const LightmapGroup& chart, int64_t texels)
{
    // The two arrays are parallel: entry i of each describes run i.
    if (chart.runLengths.count != chart.runTriangles.count)
        return false;
    int32_t run = 0;
    for (int64_t texel = 0; texel < texels; ++texel) {
        int32_t filled = 0;
        // With 49 samples, runs of 30 and 19 fill a texel, while 30 and 20 overshoot to 50 and
        // fail. A run of length 0 adds nothing but still advances run, so the loop ends.
        while (filled < chart.samplesPerTexel) {
            if (run >= chart.runLengths.count)
                return false;
            filled += chart.runLengths[run++];
        }
        if (filled != chart.samplesPerTexel)
            return false;
    }
    return run == chart.runLengths.count;
}

bool ChartFitsModel(const LightmapGroup& chart, int32_t triangleCount, int32_t lightmapWidth, int32_t lightmapHeight)
{
    // The sums are taken in 64 bits, because an x near INT32_MAX plus the width would wrap in 32
    // bits and could pass the test.
    if (chart.width < kLayoutMinChartSide || chart.height < kLayoutMinChartSide || chart.x < 0 || chart.y < 0 ||
        int64_t(chart.x) + chart.width > lightmapWidth || int64_t(chart.y) + chart.height > lightmapHeight)
        return false;
    // The word count must match exactly, where LightmapGroup::Read accepts spare coverage: 10 x 10
    // texels need (100 + 31) / 32 = 4 words.
    const int64_t texels = int64_t(chart.width) * chart.height;
    if (chart.coverage.count != LightmapGroup::CoverageWords(texels))
        return false;
    // A planar chart: its key names an axis, and no patch grid stands behind it.
    if (chart.patchIndex != -1 || chart.chartKey < 0 || (chart.chartKey & 3) > 2)
        return false;
    // Must come before RunsFillTexels, whose inner loop would take no runs at all for a count of 0
    // or less.
    if (chart.samplesPerTexel != 1 && chart.samplesPerTexel != 49)
        return false;
    for (int32_t t : chart.triangles)
        if (!IndexInside(t, triangleCount))
            return false;
    // Unlike the chart's own triangle list, a run may hold -1, for samples that lie on no
    // triangle.
    for (int32_t t : chart.runTriangles)
        if (t != -1 && !IndexInside(t, triangleCount))
            return false;
    return RunsFillTexels(chart, texels);
}

bool ReadLayout(Stream& in, int32_t triangleCount, int32_t lightmapWidth, int32_t lightmapHeight,
                Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts)
{
    int32_t chartCount = 0;
    if (!MapListIo::ReadBlockList(in, triangleCharts) || triangleCharts.count != triangleCount ||
        !MapListIo::ReadCount(in, 1, chartCount))
        return false;
    // The chart indexes precede the chart count in the blob, so they can be checked only once the
    // count is known.
    for (int32_t chart : triangleCharts)
        if (chart != -1 && !IndexInside(chart, chartCount))
            return false;
    for (int32_t c = 0; c < chartCount; ++c) {
        LightmapGroup* chart = new LightmapGroup();
        // The list takes over the constructor's reference. If the append fails, no list entry
        // exists for the caller to release, so the chart is released here.
        if (charts.Add(chart) < 0) {
            chart->Release();
            return false;
        }
        // A chart that fails here is already in the list and is released by ReadStaticModelLayout.
        if (!chart->Read(in) || !ChartFitsModel(*chart, triangleCount, lightmapWidth, lightmapHeight))
            return false;
    }
    return true;
}

}  // namespace

// On success the caller owns one reference to each chart. Pass charts in empty: new charts are
// appended while triangleCharts counts them from 0, and a failure releases every entry in the
// list.
bool ReadStaticModelLayout(const uint8_t* bytes, int32_t size, int32_t triangleCount, int32_t lightmapWidth,
                           int32_t lightmapHeight, Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts)
{
    MemoryStream in = MemoryStream::FromBuffer(bytes, size);
    if (ReadLayout(in, triangleCount, lightmapWidth, lightmapHeight, triangleCharts, charts))
        return true;
    for (LightmapGroup* chart : charts)
        chart->Release();
    // Clearing after the releases leaves no pointers to charts whose reference has been given up.
    charts.Clear();
    triangleCharts.Clear();
    return false;
}
