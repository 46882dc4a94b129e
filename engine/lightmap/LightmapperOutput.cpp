// The closing step and chart images: seams of closed patches averaged, the
// lighting layers encoded into output colours, static-model sub-charts copied
// into their instance chart, and one layer of a chart as a bitmap.
#include <algorithm>
#include <cmath>

#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

// The seam texels a and b of every layer below count become their mean.
void LightmapAverageTexels(LightmapGroup& chart, int32_t count, int32_t a, int32_t b)
{
    for (int32_t layer = 0; layer < count; ++layer) {
        Geom::Vec3* values = chart.layers[layer].begin();
        values[a] = values[b] = (values[a] + values[b]) * 0.5f;
    }
}

}  // namespace

int32_t Lightmapper::IndirectKernel(int32_t chartIndex) const
{
    if (filterSize != 0)
        return filterSize | 1;
    const LightmapGroup& chart = *charts[chartIndex];
    const double larger = std::max(chart.texelSizeU, chart.texelSizeV);
    const double e = larger > 0.0 ? std::round(std::log2(0.25 / larger)) : 0.0;
    // Texels far finer than the default would ask for huge kernels; the
    // clamp keeps the count an int and the filter's scratch bounded.
    return int32_t(std::clamp(2.0 * e + 5.0, 5.0, 255.0));
}

void Lightmapper::EncodeTexel(Geom::Vec3& value, int32_t basis) const
{
    if (basis == 2) {
        const float length = value.Length();
        if (length != 0.0f)
            value = value / length;
        value = value * 0.5f + Geom::Vec3(0.5f, 0.5f, 0.5f);
        return;
    }
    value = value * 0.5f;
    const float ax = std::fabs(value.x), ay = std::fabs(value.y), az = std::fabs(value.z);
    const float largest = (ax >= ay && ax >= az) ? ax : (ay >= az ? ay : az);
    if (largest > 1.0f)
        value = value / largest;
    // A darkening light leaves negative components; they pack as 0 anyway,
    // and a fractional power of one would be NaN.
    value.x = std::pow(std::max(value.x, 0.0f), gamma);
    value.y = std::pow(std::max(value.y, 0.0f), gamma);
    value.z = std::pow(std::max(value.z, 0.0f), gamma);
}

void Lightmapper::FinishCharts()
{
    const int32_t layerCount = std::min(basisCount, 3);
    for (LightmapGroup* chartPointer : charts) {
        LightmapGroup& chart = *chartPointer;
        if (chart.staticModelChart)
            continue;
        bool sized = chart.texelCount > 0;
        for (int32_t b = 0; b < layerCount; ++b)
            sized = sized && chart.layers[b].count == chart.texelCount;
        if (!sized)
            continue;
        if (chart.patchIndex >= 0 && layerCount > 0) {
            const LightmapPatch& patch = patches[chart.patchIndex];
            if (patch.closedV)
                for (int32_t x = 0; x < chart.width; ++x)
                    LightmapAverageTexels(chart, layerCount, x, (chart.height - 1) * chart.width + x);
            if (patch.closedU)
                for (int32_t y = 0; y < chart.height; ++y)
                    LightmapAverageTexels(chart, layerCount, y * chart.width, y * chart.width + chart.width - 1);
        }
        for (int32_t b = 0; b < layerCount; ++b)
            for (Geom::Vec3& value : chart.layers[b])
                EncodeTexel(value, b);
    }
    // Sub-charts after every chart is encoded, so a parent never encodes
    // what it received.
    for (LightmapGroup* chartPointer : charts) {
        const LightmapGroup& chart = *chartPointer;
        if (chart.staticModelChart || !chart.parent || chart.texelCount <= 0)
            continue;
        LightmapGroup& parent = *chart.parent;
        for (int32_t y = 0; y < chart.height; ++y) {
            for (int32_t x = 0; x < chart.width; ++x) {
                const int32_t px = x + chart.x, py = y + chart.y;
                if (px < 0 || py < 0 || px >= parent.width || py >= parent.height)
                    continue;
                const int32_t texel = y * chart.width + x;
                const int32_t target = py * parent.width + px;
                if (chart.IsCovered(texel) && target / 32 < parent.coverage.count)
                    parent.MarkCovered(target);
                for (int32_t b = 0; b < layerCount; ++b)
                    if (chart.layers[b].count == chart.texelCount && target < parent.layers[b].count)
                        parent.layers[b][target] = chart.layers[b][texel];
            }
        }
    }
}

void Lightmapper::ChartToImage(const LightmapGroup& chart, Bitmap& image, int32_t basis) const
{
    const int32_t columns = chart.rotated ? chart.height : chart.width;
    const int32_t rows = chart.rotated ? chart.width : chart.height;
    // Every pixel is written below.
    image.Resize(columns, rows);
    const Array<Geom::Vec3>& layer = chart.layers[basis];
    const bool haveValues = layer.count == chart.texelCount && chart.coverage.count * 32 >= chart.texelCount;
    // Neighbouring texels often hold the same value: the last one packed is
    // reused rather than packed again (equal floats pack alike, +0 and -0 too).
    Geom::Vec3 packedValue;
    uint32_t packedPixel = 0;
    bool havePacked = false;
    for (int32_t i = 0; i < rows; ++i) {
        uint32_t* row = image.Row(i);
        for (int32_t j = 0; j < columns; ++j) {
            const int32_t texel = chart.rotated ? i + j * chart.width : j + i * chart.width;
            if (!haveValues || !chart.IsCovered(texel)) {
                row[j] = 0x00FF0000u;
                continue;
            }
            const Geom::Vec3& v = layer[texel];
            if (!havePacked || v.x != packedValue.x || v.y != packedValue.y || v.z != packedValue.z) {
                packedPixel = PackColorDitherPixel(v, basis);
                packedValue = v;
                havePacked = true;
            }
            row[j] = packedPixel;
        }
    }
}
