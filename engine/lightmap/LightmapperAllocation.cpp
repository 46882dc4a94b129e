// Chart allocation: each chart's texel grid, its projection from texels to
// the chart's plane, and its lighting arrays.
#include <algorithm>
#include <cmath>

#include "engine/lightmap/Lightmapper.h"
#include "geom/Mat2.h"

namespace {

constexpr float kLightmapChartGrowth = 1.1f;
constexpr int32_t kLightmapPrincipalIterations = 5;

// The sample covariance of the points applied to the extent's direction a
// few times: the direction the points spread along most.
Geom::Vec2 LightmapPrincipalDirection(const Array<Geom::Vec2>& points, const Geom::Vec2& extent)
{
    // The seed is the diagonal of the points' bounds, so neither component is negative. Each pass
    // multiplies it by the covariance and normalizes again, which turns it towards the axis of
    // greatest spread.
    Geom::Vec2 direction = extent.Normalized();
    if (points.count >= 2) {
        const Geom::Mat2 covariance = Geom::Mat2::Covariance(points.begin(), points.count);
        for (int32_t i = 0; i < kLightmapPrincipalIterations; ++i) {
            direction = direction * covariance;
            direction.Normalize();
        }
    }
    // Coinciding points have no extent and no spread. The x axis then stands in, because the
    // caller builds both chart axes from this vector.
    if (!(direction.x != 0.0f || direction.y != 0.0f))
        direction = Geom::Vec2(1.0f, 0.0f);
    return direction;
}

// Grows both texel sizes until texel counts of extent / size fit the page.
// In double, so that any finite extent is measured before a conversion.
struct LightmapGridSize {
    // Index of the first texel along each axis, in whole texels of the final sizes; it is negative
    // when the chart starts below zero.
    double x0, y0;
    int32_t width, height;
};

// The sizes are in-out: the caller's chart keeps the grown values. Both grow by the same factor,
// so their ratio stays. With an extent of 0 to 1200, size 1 and a page of 1024, the widths tried
// are 1201, 1092 and 993, and the last one fits.
LightmapGridSize LightmapFitGrid(double minU, double maxU, double minV, double maxV, float& su, float& sv,
                                 int32_t pageSize)
{
    for (;;) {
        const double x0 = std::floor(minU / su), x1 = std::ceil(maxU / su);
        const double y0 = std::floor(minV / sv), y1 = std::ceil(maxV / sv);
        // The extra one counts both end texels: 0.5 to 7.2 at size 1 spans indexes 0 to 8, nine
        // texels.
        const double width = x1 - x0 + 1.0, height = y1 - y0 + 1.0;
        if (!(width > pageSize || height > pageSize))
            return {x0, y0, std::max(2, int32_t(width)), std::max(2, int32_t(height))};
        su *= kLightmapChartGrowth;
        sv *= kLightmapChartGrowth;
    }
}

// Texels sit on both ends of the length, so 10 units at size 1 take 11. The minimum of 2 keeps
// SizePatchChart's division by the count less one valid even for a zero length.
int32_t LightmapPatchTexels(double length, float size)
{
    return std::max(2, int32_t(std::round(length / size)) + 1);
}

}  // namespace

void Lightmapper::AllocateChart(int32_t chartIndex, int32_t worker)
{
    // The product is taken in 64 bits so that a large chart index times 100 cannot overflow.
    ReportProgress(float(int64_t(chartIndex) * 100 / charts.count), -1, String());
    LightmapGroup& chart = *charts[chartIndex];
    if (chart.patchIndex >= 0) {
        SizePatchChart(chartIndex, worker);
        return;
    }
    const int32_t axis = chart.chartKey & 3;
    Array<Geom::Vec2> points;
    chart.worldBounds.Clear();
    Geom::Vec2 low(0, 0), high(0, 0);
    for (int32_t t : chart.triangles) {
        for (int32_t position : triangles[t].positions) {
            const Geom::Vec3& p = positions[position];
            const Geom::Vec2 q = p.DropAxis(axis);
            if (points.IsEmpty()) {
                low = high = q;
            } else {
                low = Geom::Vec2(std::min(low.x, q.x), std::min(low.y, q.y));
                high = Geom::Vec2(std::max(high.x, q.x), std::max(high.y, q.y));
            }
            chart.worldBounds.AddPoint(p);
            points.Add(q);
        }
    }
    // Triangles share corners. Sorting brings equal points together for unique, so a corner used
    // by many triangles weighs once in the covariance.
    std::sort(points.begin(), points.end(),
              [](const Geom::Vec2& a, const Geom::Vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.Resize(int32_t(std::unique(points.begin(), points.end()) - points.begin()));

    const Geom::Vec2 direction = LightmapPrincipalDirection(points, high - low);
    // v is u turned by a right angle, so both are unit length and perpendicular: (0.6, 0.8) gives
    // (0.8, -0.6).
    Geom::Vec2 u(direction.x, direction.y), v(direction.y, -direction.x);
    float minU = 0, maxU = 0, minV = 0, maxV = 0;
    for (int32_t i = 0; i < points.count; ++i) {
        const float pu = Dot(points[i], u), pv = Dot(points[i], v);
        minU = i == 0 ? pu : std::min(minU, pu);
        maxU = i == 0 ? pu : std::max(maxU, pu);
        minV = i == 0 ? pv : std::min(minV, pv);
        maxV = i == 0 ? pv : std::max(maxV, pv);
    }
    const float orientedArea = (maxU - minU) * (maxV - minV);
    const float axisArea = (high.x - low.x) * (high.y - low.y);
    // The turned axes are kept only when their rectangle is strictly smaller. On a tie, such as a
    // flat horizontal line where both areas are zero, the plain axes win.
    if (!(axisArea > orientedArea)) {
        u = Geom::Vec2(1, 0);
        v = Geom::Vec2(0, 1);
        minU = low.x;
        maxU = high.x;
        minV = low.y;
        maxV = high.y;
    }

    const LightmapGridSize grid = LightmapFitGrid(minU, maxU, minV, maxV, chart.texelSizeU, chart.texelSizeV, pageSize);
    // Read only after the fit, which may have grown them; the projection must use the sizes the
    // grid was counted with.
    const float su = chart.texelSizeU, sv = chart.texelSizeV;
    SizeChartTexels(chart, grid.width, grid.height);

    // The rows are one texel step along u, one along v, and the plane point of texel (0, 0). With
    // x0 = -3 and su = 0.5 the grid starts at -1.5 along u.
    const double originU = grid.x0 * su, originV = grid.y0 * sv;
    chart.projection = Geom::Mat3(Geom::Vec3(u.x * su, u.y * su, 0), Geom::Vec3(v.x * sv, v.y * sv, 0),
                                  Geom::Vec3(float(originU * u.x + originV * v.x), float(originU * u.y + originV * v.y),
                                             1));
    PackChartSamples(chartIndex, chart.width, chart.height, worker);
}

// An occlusion bake gathers no bounces: its charts get no bounce layers and
// no source light.
void Lightmapper::SizeChartTexels(LightmapGroup& chart, int32_t width, int32_t height) const
{
    chart.width = width;
    chart.height = height;
    chart.texelCount = width * height;
    chart.samplesPerTexel = samplesPerTexel;
    chart.coverage.Clear();
    chart.coverage.Resize(int32_t(LightmapGroup::CoverageWords(chart.texelCount)), 0u);
    const bool occlusion = aoDistance > 0.0f;
    for (int32_t b = 0; b < 3; ++b) {
        chart.layers[b].Clear();
        // Lighting layers exist only for the bases in use, while the bounce layers below get all
        // three even with one basis.
        if (b < basisCount)
            chart.layers[b].Resize(chart.texelCount, Geom::Vec3(0, 0, 0));
        chart.bounceLayers[b].Clear();
        if (!occlusion)
            chart.bounceLayers[b].Resize(chart.texelCount, Geom::Vec3(0, 0, 0));
    }
    chart.sourceLight.Clear();
    if (!occlusion)
        chart.sourceLight.Resize(chart.texelCount, Geom::Vec3(0, 0, 0));
}

void Lightmapper::SizePatchChart(int32_t chartIndex, int32_t worker)
{
    LightmapGroup& chart = *charts[chartIndex];
    const LightmapPatch& patch = patches[chart.patchIndex];
    // The same rounding as LightmapPatchTexels, but tested in double before any conversion to an
    // integer, so the counts taken after the loop fit the page.
    for (;;) {
        const double width = std::round(double(patch.longestRow) / chart.texelSizeU) + 1.0;
        const double height = std::round(double(patch.longestColumn) / chart.texelSizeV) + 1.0;
        if (!(width > pageSize || height > pageSize))
            break;
        chart.texelSizeU *= kLightmapChartGrowth;
        chart.texelSizeV *= kLightmapChartGrowth;
    }
    SizeChartTexels(chart, LightmapPatchTexels(patch.longestRow, chart.texelSizeU),
                    LightmapPatchTexels(patch.longestColumn, chart.texelSizeV));
    chart.projection = Geom::Mat3::Identity;
    // Maps texel centres 0 to width - 1 onto layout coordinates 0 to 1: with width 5 the step is
    // 0.25 and texel 4 lands on 1.
    chart.projection.rows[0].x = 1.0f / float(chart.width - 1);
    chart.projection.rows[1].y = 1.0f / float(chart.height - 1);
    PackChartSamples(chartIndex, chart.width, chart.height, worker);
}
