// Indirect light: each bounce shoots a stratified set of cosine rays from
// every texel, reads the light the hit surfaces send towards it (their source
// light times their reflectance) and adds the filtered result to the layers.
// The next bounce sends what this one gathered.
#include <algorithm>
#include <cmath>

#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/LightmapFrames.h"
#include "engine/lightmap/LightmapTaskTexels.h"
#include "engine/lightmap/Lightmapper.h"
#include "image/bitmap/PixelWord.h"

namespace {

// The pixel at the fractional part of uv; pixel (0, 0) for a non-finite uv.
Geom::Vec3 LightmapTexturePixel(const Bitmap& image, const Geom::Vec2& uv)
{
    // The pixel comes from the fraction, so the image repeats: with a width of 4, u = 2.75 and u =
    // -0.25 both give 0.75 * 4 = 3, the last pixel.
    const int32_t w = image.Width(), h = image.Height();
    int32_t px = 0, py = 0;
    if (std::isfinite(uv.x) && std::isfinite(uv.y)) {
        const float fx = (uv.x - std::floor(uv.x)) * float(w);
        const float fy = (uv.y - std::floor(uv.y)) * float(h);
        // For a tiny negative uv the subtraction can round up to exactly 1, which makes fx equal
        // to w; the outer clamp turns that into the last pixel instead of one past the row.
        px = std::clamp(int32_t(std::clamp(fx, 0.0f, float(w))), 0, w - 1);
        py = std::clamp(int32_t(std::clamp(fy, 0.0f, float(h))), 0, h - 1);
    }
    const Image::Color color = Image::UnpackPixel(image.Row(py)[px]);
    return Geom::Vec3(float(color.r), float(color.g), float(color.b)) / 255.0f;
}

bool LightmapHasPixels(const Ref<Bitmap>& image)
{
    return image && image->Width() > 0 && image->Height() > 0;
}

}  // namespace

// Before the first bounce, sourceLight takes on the direct light in layer 0 and the dynamic
// lights' first colours. Each bounce then clears bounceLayers, gathers into them, filters them and
// adds them to the layers, and finally makes them the new source. These stages must not overlap:
// GatherTask reads the sourceLight of whichever chart a ray reaches, so no source may change while
// it runs.
void Lightmapper::FinalGather(int32_t bounces)
{
    workingRays = gatherRays;
    for (int32_t c = 0; c < charts.count; ++c) {
        ComputeCornerTexelCoords(c);
        LightmapGroup& chart = *charts[c];
        if (chart.sourceLight.count != chart.texelCount || chart.layers[0].count != chart.texelCount)
            continue;
        for (int32_t texel = 0; texel < chart.texelCount; ++texel)
            chart.sourceLight[texel] += chart.layers[0][texel];
    }
    for (const LightmapLight& light : lights) {
        if (!light.dynamic || !light.dynamicIndirect)
            continue;
        for (const LightmapDynamicTexel& record : light.dynamicTexels) {
            if (record.chart < 0 || record.chart >= charts.count)
                continue;
            LightmapGroup& chart = *charts[record.chart];
            const int32_t texel = record.y * chart.width + record.x;
            // x needs its own test because a column past the row still gives a valid index: with a
            // width of 8, x = 9 and y = 0 make texel 9, which lies in the next row. The index test
            // covers y, since a negative or too large row falls outside sourceLight.
            if (record.x >= 0 && record.x < chart.width && texel >= 0 && texel < chart.sourceLight.count)
                chart.sourceLight[texel] += record.colors[0];
        }
    }
    Stopwatch stopwatch;
    stopwatch.Start();
    for (int32_t c = 0; c < bounces; ++c) {
        LogLine::Printf("LM: bounce %d", int(c));
        // Bounces fill the second half of the overall progress; integer division gives 50, 62, 75
        // and 87 for four of them.
        ReportProgress(0, float(c * 50 / bounces + 50), String::FromFormat("Indirect bounce %d/%d", int(c + 1), int(bounces)));
        bounce_ = c;
        JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::ClearBounceTask), charts.count, 1);
        JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::GatherTask), groupTasks.count, 1);
        // GatherTask skips hits on triangles without this flag, so the first bounce takes light
        // just from those flagged beforehand. Once it has run, light may have reached any
        // triangle, and later bounces accept them all.
        for (LightmapTriangle& triangle : triangles)
            triangle.flags |= kLightmapLit;
        JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &Lightmapper::BounceFinishTask), charts.count, 1);
        // The source is replaced, not added to, because the previous source has already been sent
        // once and would otherwise be counted again. This follows BounceFinishTask, so the next
        // bounce sends the filtered light.
        for (LightmapGroup* chart : charts)
            if (chart->bounceLayers[0].count == chart->sourceLight.count)
                chart->sourceLight = chart->bounceLayers[0];
        // Later bounces get a quarter of the rays of the one before. Starting from 256 they use
        // 256, 64, 16, 4 and 1; the next division gives 0 and ends the loop, even if more bounces
        // were asked for.
        workingRays /= 4;
        if (workingRays <= 0)
            break;
    }
    // Outside the loop no bounce is current, so ShadeHit's test for the first bounce cannot match.
    bounce_ = -1;
    LogLine::Printf("\ttook %d msec", int(stopwatch.Stop()));
}

void Lightmapper::ClearBounceTask(int32_t chartIndex, int32_t)
{
    for (Array<Geom::Vec3>& layer : charts[chartIndex]->bounceLayers)
        for (Geom::Vec3& value : layer)
            value = Geom::Vec3(0, 0, 0);
}

// Adds one bounce of light to the texels of one task, writing bounceLayers and reading sourceLight
// through ShadeHit. The random sequence is seeded by the task's index, so the rays do not depend
// on which worker runs it or in what order.
void Lightmapper::GatherTask(int32_t taskIndex, int32_t worker)
{
    ReportProgress(float(int64_t(taskIndex) * 100 / groupTasks.count), -1, String());
    const LightmapGroupTask& task = groupTasks[taskIndex];
    LightmapGroup& chart = *charts[task.chart];
    if (chart.staticModelChart)
        return;
    // All the bounce layers must have full size here, because the texel loop writes the three of
    // them whatever basisCount is.
    for (const Array<Geom::Vec3>& layer : chart.bounceLayers)
        if (layer.count != chart.texelCount)
            return;
    Random random;
    random.Seed(int64_t(taskIndex));
    Array<LightmapGatherRay>& records = workerGatherRays[worker];
    for (LightmapTaskTexels texel(*this, taskIndex); texel.Next();) {
        const LightmapSurfacePoint& s = texel.surface;
        // The two-bit field in the triangle's flags doubles the ray count up to three times: 64
        // rays with a field of 2 become 256. A count of 0 leaves hits at 0, so the divisions by n
        // are not reached.
        const int32_t n = std::max(0, workingRays) << ((triangles[texel.triangle].flags >> kLightmapGatherShift) & 3);
        records.Resize(n);
        const LightmapTangentFrame frame(s);
        const LightmapHemisphere hemisphere(s.normal, LightmapRotationDegrees(random.Next()));
        // The start is lifted off the surface by rayBias so that the rays do not hit the surface
        // they leave.
        const Geom::Vec3 origin = s.position + s.normal * rayBias;
        Geom::Vec3 sum(0, 0, 0), dirSum(0, 0, 0);
        int32_t hits = 0;
        for (int32_t i = 0; i < n; ++i) {
            const Geom::Vec3 d = hemisphere.Direction(i, n);
            int32_t h = -1;
            const float t = Raycast(worker, 0x20, origin, d, 4096.0f, &h);
            // The records are reused from texel to texel, so each ray is first marked as a miss;
            // the later pass over the records then skips rays that were rejected below.
            records[i].t = kKdTreeNoHit;
            if (t == kKdTreeNoHit || !(t > 0.0f) || h < 0 || !(triangles[h].flags & kLightmapLit))
                continue;
            // A model triangle's plane turns with the instance it was hit in.
            const LightmapInstance* hitInstance = CurrentInstance(worker);
            const Geom::Vec3& plane = normals[triangles[h].planeNormal];
            const Geom::Vec3 facing = hitInstance ? plane * hitInstance->normalRotation : plane;
            if (!(triangles[h].flags & kLightmapTwoSided) && Dot(facing, d) > 0.0f)
                continue;
            Geom::Vec3 m;
            const Geom::Vec3 light = ShadeHit(worker, h, Geom::Ray3(origin, d), m);
            // ShadeHit can return black before it has written m, so this test has to come before m
            // is used.
            if (light.x == 0.0f && light.y == 0.0f && light.z == 0.0f)
                continue;
            // g is the product of the cosines at the two ends and is positive when the ray leaves
            // the front of the texel and meets the front of the hit surface: cosines of 0.8 and
            // -0.5 give 0.4.
            const float g = std::max(0.0f, -(Dot(s.normal, d) * Dot(m, d)));
            const Geom::Vec3 local = frame.ToFrame(d);
            ++hits;
            // The record holds back the receiver's cosine, because the pass below weights by the
            // angle to the dominant direction instead. That direction is known only when every ray
            // has been traced, which is why the rays are kept.
            records[i] = {light * std::max(0.0f, -Dot(m, d)), local, t};
            sum += light * g;
            dirSum += local * ((light.x + light.y + light.z) / 3.0f * g);
        }
        if (hits == 0)
            continue;
        // Dividing by n and not by hits makes rays that found no light count as black: 16 of 64
        // rays that each bring 1 give 0.25.
        sum /= float(n);
        dirSum /= float(n);
        float length = dirSum.Length();
        // Hits whose g is 0 can leave dirSum at zero; a length of 1 then keeps the dominant
        // direction a zero vector instead of dividing by zero.
        if (length == 0.0f)
            length = 1.0f;
        const Geom::Vec3 dominant = dirSum / length;
        Geom::Vec3 dirColor(0, 0, 0);
        for (int32_t i = 0; i < n; ++i)
            if (records[i].t != kKdTreeNoHit)
                dirColor += records[i].color * std::max(0.0f, Dot(records[i].direction, dominant));
        const int32_t at = texel.y * chart.width + texel.x;
        chart.bounceLayers[0][at] += sum;
        chart.bounceLayers[1][at] += dirColor / float(n);
        // Layer 2 stores the direction unnormalised, so its length still tells how strong and how
        // one-sided the light is.
        chart.bounceLayers[2][at] += dirSum;
    }
}

// A hit inside a static-model instance reads the instance's own sub-chart,
// with the ray carried into model space and the normal back out.
Geom::Vec3 Lightmapper::ShadeHit(int32_t worker, int32_t triangleIndex, const Geom::Ray3& worldRay,
                                 Geom::Vec3& normal) const
{
    const Geom::Vec3 black(0, 0, 0);
    const LightmapInstance* instance = CurrentInstance(worker);
    const Geom::Ray3 ray = instance ? Geom::Ray3(instance->inverse.TransformPoint(worldRay.c),
                                                 instance->inverse.TransformDirection(worldRay.d))
                                    : worldRay;
    const LightmapTriangle& triangle = triangles[triangleIndex];
    const LightmapMaterial* material =
        triangle.material >= 0 && triangle.material < materials.count ? &materials[triangle.material] : nullptr;
    const Ref<Bitmap>* images = material ? material->images[1] : nullptr;
    const bool textured = images && LightmapHasPixels(images[0]);
    Geom::Vec3 reflectance(1, 1, 1);
    if (material) {
        reflectance = material->reflectance;
        // A texture replaces the material's reflectance further down, so a black reflectance ends
        // the work early only when there is no texture to read.
        if (reflectance.x == 0.0f && reflectance.y == 0.0f && reflectance.z == 0.0f && !textured)
            return black;
    }
    const Geom::Vec3 a = positions[triangle.positions[0]];
    float u = 0.0f, v = 0.0f;
    if (ray.IntersectTriangle(a, positions[triangle.positions[1]], positions[triangle.positions[2]], u, v, 0.0f) ==
        Geom::NoHit)
        return black;
    // u and v weight the second and third corners and w the first, so u = 0.25 and v = 0.25 leave
    // w = 0.5. The same weights blend the normals, lightmap coordinates, uvs and edgeFlags.
    const float w = 1.0f - u - v;
    normal = normals[triangle.normals[0]] * w + normals[triangle.normals[1]] * u + normals[triangle.normals[2]] * v;
    // Turning the normal against the ray lets a two-sided triangle send light from either face. It
    // is done before the rotation below, while the normal and ray.d are both in the same space.
    if ((triangle.flags & kLightmapTwoSided) && Dot(normal, ray.d) > 0.0f)
        normal = -normal;

    if (instance)
        normal = normal * instance->normalRotation;
    // A model triangle of a layout that could not be used has no chart.
    const int32_t chartIndex = triangle.chart < 0 ? -1 : triangle.chart + (instance ? instance->firstChart : 0);
    // A model triangle's chart number counts from its instance's firstChart: chart 2 in an
    // instance that starts at 40 reads chart 42.
    if (chartIndex < 0 || chartIndex >= charts.count)
        return black;
    const LightmapGroup& chart = *charts[chartIndex];
    if (chart.sourceLight.count != chart.texelCount || chart.texelCount <= 0)
        return black;
    const Geom::Vec2 at =
        triangle.lightmapCoords[0] * w + triangle.lightmapCoords[1] * u + triangle.lightmapCoords[2] * v;
    const float fx = at.x - std::floor(at.x), fy = at.y - std::floor(at.y);
    // Coordinates off the chart (or not finite) read its nearest edge texel.
    const auto clampAxis = [](float c, int32_t size) {
        // The limits are compared as floats before the cast, so a value too large for an int is
        // never converted.
        return c >= 0.0f ? (c < float(size - 1) ? int32_t(c) : size - 1) : 0;
    };
    const float ix = std::floor(at.x), iy = std::floor(at.y);
    const int32_t x0 = clampAxis(ix, chart.width), x1 = clampAxis(ix + 1.0f, chart.width);
    const int32_t y0 = clampAxis(iy, chart.height), y1 = clampAxis(iy + 1.0f, chart.height);
    const Geom::Vec3* source = chart.sourceLight.begin();
    // The four nearest texels are blended by the fractions: at.x = 3.25 takes 0.75 of column 3 and
    // 0.25 of column 4. At the last column x0 and x1 are the same texel.
    const Geom::Vec3 top = source[y0 * chart.width + x0] * (1.0f - fx) + source[y0 * chart.width + x1] * fx;
    const Geom::Vec3 bottom = source[y1 * chart.width + x0] * (1.0f - fx) + source[y1 * chart.width + x1] * fx;
    const Geom::Vec3 emitted = top * (1.0f - fy) + bottom * fy;

    if (textured) {
        const Geom::Vec2 uv = uvs[triangle.uvs[0]] * w + uvs[triangle.uvs[1]] * u + uvs[triangle.uvs[2]] * v;
        Geom::Vec3 color = LightmapTexturePixel(*images[0], uv);
        // The edgeFlags act as corner weights from 0 to 255 for the second image; corners of 255,
        // 0 and 0 give a blend of one third at the triangle's centre.
        const float blend =
            (float(triangle.edgeFlags[0]) * w + float(triangle.edgeFlags[1]) * u + float(triangle.edgeFlags[2]) * v) /
            255.0f;
        // The second image is read at the same place on its own grid, so a
        // smaller one is never read past its end.
        if (blend > 0.0f && LightmapHasPixels(images[1]))
            color = color + (LightmapTexturePixel(*images[1], uv) - color) * blend;
        reflectance = NormalizeColor(color, gamma);
    }
    Geom::Vec3 result;
    // In the first bounce an emitter's source light is sent as it stands, without reflectance. In
    // later bounces the source is gathered light, which an emitter reflects like other surfaces.
    if (bounce_ == 0 && (triangle.flags & kLightmapEmitter)) {
        result = emitted;
    } else {
        result = Geom::Vec3(emitted.x * reflectance.x, emitted.y * reflectance.y, emitted.z * reflectance.z);
        if (triangle.flags & kLightmapGrey) {
            const float mean = (result.x + result.y + result.z) / 3.0f;
            result = Geom::Vec3(mean, mean, mean);
        }
    }
    return result;
}

// Filtering comes before the addition, so it smooths this bounce alone and leaves the light
// already in the layers sharp. Each job changes only its own chart.
void Lightmapper::BounceFinishTask(int32_t chartIndex, int32_t)
{
    LightmapGroup& chart = *charts[chartIndex];
    if (chart.staticModelChart)
        return;
    if (filterSize != 1 && (flags & LM_FILTER_INDIRECT)) {
        const int32_t kernel = IndirectKernel(chartIndex);
        for (int32_t pass = 0; pass < filterPasses; ++pass)
            FilterChart(kernel, chartIndex, false);
    }
    // Only the layers the bake has: one basis leaves layers 1 and 2 empty.
    for (int32_t b = 0; b < std::min(basisCount, 3); ++b) {
        if (chart.layers[b].count != chart.texelCount || chart.bounceLayers[b].count != chart.texelCount)
            continue;
        for (int32_t texel = 0; texel < chart.texelCount; ++texel)
            chart.layers[b][texel] += chart.bounceLayers[b][texel];
    }
}
