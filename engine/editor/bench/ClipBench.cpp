// Clipping throughput: EdPoly::ClipByPlane against the geometry library's
// Polygon3::ClipByPlane on the same random convex polygons (3 to 12 corners)
// and planes, in polygons per second. The editor's clip carries whole
// vertices (uv, normals, tangents, alpha) and recomputes uv and bounds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"
#include "geom/Polygon3.h"

using Geom::Plane3;
using Geom::Vec3;

namespace {

// Builds one fixed scene of convex polygons, their bare point versions and a clipping plane for
// each, then times two clippers over it. BenchClipScene makes the scene on its first call, ahead
// of the timed loops, and both benchmarks read that same const copy, in which entry k of the three
// arrays belongs together. A pass copies polygon k into a reused work object, clips it by plane k
// and counts it as one item.
constexpr int32_t kClipPolygonCount = 10000;

struct ClipScene {
    std::vector<EdPoly> polys;
    std::vector<Geom::Polygon3> points;
    std::vector<Plane3> planes;
};

const ClipScene& BenchClipScene()
{
    static const ClipScene scene = [] {
        ClipScene s;
        std::mt19937 random(99);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int32_t k = 0; k < kClipPolygonCount; ++k) {
            const int32_t n = 3 + k % 10;
            EdPoly poly;
            for (int32_t i = 0; i < n; ++i) {
                // The negative step winds the corners clockwise seen from +z: for n = 4 the angles
                // are 0, -90, -180 and -270 degrees.
                const float angle = -6.2831853f * float(i) / float(n);
                EdVertex v;
                v.Clear();
                // With z off by up to 0.25, more than three corners are only roughly coplanar, so
                // the plane is fitted to them afterwards.
                v.pos = Vec3(4 * std::cos(angle), 3 * std::sin(angle), 0.25f * unit(random));
                v.alpha = 255;
                poly.verts.Add(v);
            }
            poly.FitPlane(PLANE_EPSILON);
            poly.SetAxialMapping(0);
            poly.UpdateBounds();
            Geom::Polygon3 points;
            poly.GetBspInput(points);
            s.polys.push_back(poly);
            s.points.push_back(points);
            // The plane's point lies within 1 of the centre in x and y, well inside the 4 by 3
            // ellipse, so planes tend to split the polygon rather than miss it.
            s.planes.push_back(Plane3::FromPointNormal(Vec3(unit(random), unit(random), 0),
                                                       Vec3(unit(random), unit(random), unit(random)).Normalized()));
        }
        return s;
    }();
    return scene;
}

void EdPolyClip(benchmark::State& state)
{
    const ClipScene& scene = BenchClipScene();
    EdPoly work;
    for (auto _ : state) {
        for (int32_t k = 0; k < kClipPolygonCount; ++k) {
            // The clip works on a copy so that the next iteration meets the uncut polygon again;
            // this copy is part of the measured time, as it is in Polygon3Clip.
            work.Assign(scene.polys[size_t(k)]);
            benchmark::DoNotOptimize(work.ClipByPlane(scene.planes[size_t(k)], nullptr, PLANE_EPSILON));
        }
    }
    state.SetItemsProcessed(state.iterations() * kClipPolygonCount);
}
BENCHMARK(EdPolyClip)->Unit(benchmark::kMicrosecond);

void Polygon3Clip(benchmark::State& state)
{
    const ClipScene& scene = BenchClipScene();
    Geom::Polygon3 work;
    for (auto _ : state) {
        for (int32_t k = 0; k < kClipPolygonCount; ++k) {
            work.points.Assign(scene.points[size_t(k)].points);
            work.plane = scene.points[size_t(k)].plane;
            benchmark::DoNotOptimize(work.ClipByPlane(scene.planes[size_t(k)], nullptr, PLANE_EPSILON));
        }
    }
    state.SetItemsProcessed(state.iterations() * kClipPolygonCount);
}
BENCHMARK(Polygon3Clip)->Unit(benchmark::kMicrosecond);

}  // namespace
