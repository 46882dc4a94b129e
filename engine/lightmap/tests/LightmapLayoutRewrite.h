#pragma once
// A static model's layout blob read, changed and written again, for damage
// that keeps every field readable: the tests of the layout check and of the
// bake share both the rewrite and the changes.
#include <gtest/gtest.h>

#include <functional>

#include "core/io/MemoryStream.h"
#include "engine/lightmap/LightmapGroup.h"
#include "engine/lightmap/LightmapInstance.h"
#include "engine/model/ModelFile.h"

using LightmapLayoutChange = std::function<void(Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts)>;

// The model's blob, which must pass the check, after change edited the
// triangles' charts and the charts.
inline Array<uint8_t> RewrittenLayout(const ModelFile& model, const LightmapLayoutChange& change)
{
    Array<int32_t> triangleCharts;
    Array<LightmapGroup*> charts;
    EXPECT_TRUE(ReadStaticModelLayout(model.lightmapBlob.items, model.lightmapBlob.count, model.triangles.count,
                                      int32_t(model.header.lightmapWidth), int32_t(model.header.lightmapHeight),
                                      triangleCharts, charts));
    change(triangleCharts, charts);
    MemoryStream out;
    out.WriteValue(uint32_t(triangleCharts.count));
    for (int32_t chart : triangleCharts)
        out.WriteValue(chart);
    out.WriteValue(uint32_t(charts.count));
    for (LightmapGroup* chart : charts) {
        EXPECT_TRUE(chart->Write(out));
        chart->Release();
    }
    return out.GetBytes();
}

// Damage in the first chart of a laid-out model.
namespace LightmapLayoutDamage {

// A run names the triangle one past the model's last.
inline void RunTriangleT(Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts)
{
    charts[0]->runTriangles[0] = triangleCharts.count;
}

// The runs fill one texel more than the chart has.
inline void TexelTooMany(Array<int32_t>&, Array<LightmapGroup*>& charts)
{
    charts[0]->runTriangles.Add(-1);
    charts[0]->runLengths.Add(uint8_t(charts[0]->samplesPerTexel));
}

// One coverage word more than the chart's texels take.
inline void CoverageSize(Array<int32_t>&, Array<LightmapGroup*>& charts)
{
    charts[0]->coverage.Add(0u);
}

}  // namespace LightmapLayoutDamage
