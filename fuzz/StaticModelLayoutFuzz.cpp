// Arbitrary bytes as a static model's lightmap layout blob: the first byte
// picks the model's triangle count (0-15) and the next two its lightmap size
// (each 0-63); the rest is the blob. A blob the check accepts must hold
// together for the lighting jobs: chart indexes below the chart count,
// triangles and run triangles below the triangle count, every texel's
// samples decoded from whole runs, charts inside the model lightmap. The
// same bytes are also read as one chart record. Nothing may be left
// allocated.
//
// Seeds: fuzz/seeds/StaticModelLayoutFuzz.py writes laid-out blobs, with and
// without charts.
// fuzz-libraries: engine_lightmap
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/lightmap/LightmapInstance.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"

namespace {

constexpr size_t kLayoutFuzzHeader = 3;

void CheckAcceptedChart(const LightmapGroup& chart, int32_t triangles, int32_t width, int32_t height)
{
    FuzzCheck(chart.x >= 0 && chart.y >= 0 && chart.x + chart.width <= width && chart.y + chart.height <= height);
    FuzzCheck(chart.layers[0].count == chart.width * chart.height);
    FuzzCheck(chart.coverage.count * 32 >= chart.width * chart.height);
    for (int32_t t : chart.triangles)
        FuzzCheck(t >= 0 && t < triangles);
    int32_t samples = 0;
    for (int32_t r = 0; r < chart.runTriangles.count; ++r) {
        FuzzCheck(chart.runTriangles[r] >= -1 && chart.runTriangles[r] < triangles);
        samples += chart.runLengths[r];
    }
    FuzzCheck(samples == chart.width * chart.height * chart.samplesPerTexel);
}

void CheckLayout(const uint8_t* data, int32_t size)
{
    const int32_t triangles = data[0] & 15;
    const int32_t width = data[1] & 63, height = data[2] & 63;
    const uint8_t* blob = data + kLayoutFuzzHeader;
    const int32_t blobSize = size - int32_t(kLayoutFuzzHeader);
    Array<int32_t> triangleCharts;
    Array<LightmapGroup*> charts;
    if (ReadStaticModelLayout(blob, blobSize, triangles, width, height, triangleCharts, charts)) {
        FuzzCheck(triangleCharts.count == triangles);
        for (int32_t chart : triangleCharts)
            FuzzCheck(chart >= -1 && chart < charts.count);
        for (const LightmapGroup* chart : charts)
            CheckAcceptedChart(*chart, triangles, width, height);
    } else {
        FuzzCheck(triangleCharts.IsEmpty() && charts.IsEmpty());
    }
    for (LightmapGroup* chart : charts)
        chart->Release();

    MemoryStream in = MemoryStream::FromBuffer(blob, blobSize);
    LightmapGroup* record = new LightmapGroup();
    if (record->Read(in))
        FuzzCheck(record->layers[2].count == record->width * record->height &&
                  record->width * record->height <= record->texelCount);
    record->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    Geom::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kLayoutFuzzHeader || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([=] { CheckLayout(data, int32_t(size)); });
    return 0;
}
