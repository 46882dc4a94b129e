// The CSG's use of the BSP tree: for each face of a generated scene, a bare
// tree (flags 0, default parameters) from the 8 to 64 polygons near it, and
// the face cut by that tree. And SortFloats against std::sort on the short
// lists of hit distances the CSG inside test sorts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/compiler/BspTree.h"
#include "engine/compiler/SortFloats.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"

namespace {

using Geom::Vec3;

// The faces of a box, rotated about z by angle (degrees) around its centre,
// cut into tiles per side; facing out, or in for a room.
void AddBoxFaces(std::vector<EdPoly>& out, Vec3 minv, Vec3 maxv, float angle, int32_t tiles, bool inward)
{
    const Vec3 centre = (minv + maxv) * 0.5f;
    const float c = std::cos(angle * 3.14159265f / 180.0f), s = std::sin(angle * 3.14159265f / 180.0f);
    auto place = [&](Vec3 p) {
        const Vec3 d = p - centre;
        return Vec3(centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c, p.z);
    };
    for (int32_t axis = 0; axis < 3; ++axis) {
        const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int32_t side = 0; side < 2; ++side) {
            const float at = side ? maxv[axis] : minv[axis];
            for (int32_t i = 0; i < tiles; ++i) {
                for (int32_t j = 0; j < tiles; ++j) {
                    Vec3 corners[4];
                    const float u0 = minv[u] + (maxv[u] - minv[u]) * float(i) / float(tiles);
                    const float u1 = minv[u] + (maxv[u] - minv[u]) * float(i + 1) / float(tiles);
                    const float v0 = minv[v] + (maxv[v] - minv[v]) * float(j) / float(tiles);
                    const float v1 = minv[v] + (maxv[v] - minv[v]) * float(j + 1) / float(tiles);
                    const float uv[4][2] = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
                    for (int32_t k = 0; k < 4; ++k) {
                        Vec3 p;
                        p[axis] = at;
                        p[u] = uv[k][0];
                        p[v] = uv[k][1];
                        corners[k] = place(p);
                    }
                    EdPoly poly;
                    if (!poly.Build(corners, PLANE_EPSILON))
                        continue;
                    const float outward = side ? 1.0f : -1.0f;
                    Vec3 normal(0.0f, 0.0f, 0.0f);
                    normal[axis] = outward;
                    normal = place(centre + normal) - centre;
                    if ((Geom::Dot(poly.plane.n, normal) > 0.0f) == inward)
                        poly.Flip();
                    out.push_back(std::move(poly));
                }
            }
        }
    }
}

// Rooms of 16 x 16 x 8 on a grid, each with an axial and a rotated pillar
// that reach through floor and ceiling, and a low crate.
std::vector<EdPoly> RoomAndPillarScene(int32_t roomsPerSide)
{
    std::vector<EdPoly> scene;
    for (int32_t rx = 0; rx < roomsPerSide; ++rx) {
        for (int32_t ry = 0; ry < roomsPerSide; ++ry) {
            const Vec3 base(float(rx) * 18.0f, float(ry) * 18.0f, 0.0f);
            AddBoxFaces(scene, base, base + Vec3(16, 16, 8), 0.0f, 4, true);
            AddBoxFaces(scene, base + Vec3(3, 3, -1), base + Vec3(5, 5, 9), 0.0f, 2, false);
            AddBoxFaces(scene, base + Vec3(10, 9, -1), base + Vec3(12, 11, 9), 30.0f + float(rx * 7 + ry), 2, false);
            AddBoxFaces(scene, base + Vec3(6, 11, 0), base + Vec3(8.5f, 13.5f, 1.5f), 15.0f, 1, false);
        }
    }
    return scene;
}

struct CsgCase {
    std::vector<EdPoly> scene;
    std::vector<std::vector<Geom::Polygon3>> nearby;   // per face: the polygons near it, itself included
};

CsgCase MakeCsgCase()
{
    CsgCase c;
    c.scene = RoomAndPillarScene(4);
    BoxTree<int32_t> tree;
    for (int32_t i = 0; i < int32_t(c.scene.size()); ++i)
        tree.Add(c.scene[size_t(i)].bounds, i);
    tree.Build(16);
    Array<int32_t> found;
    for (const EdPoly& face : c.scene) {
        Geom::Box3 reach = face.bounds;
        // Grow the reach until at least 8 polygons are near.
        for (float margin = 1.0f; margin < 64.0f; margin *= 2.0f) {
            reach = face.bounds;
            reach.Inflate(margin);
            tree.Query(reach, found);
            if (found.count >= 8)
                break;
        }
        std::vector<Geom::Polygon3> inputs;
        for (int32_t k = 0; k < found.count && k < 64; ++k) {
            Geom::Polygon3 input;
            c.scene[size_t(found[k])].GetBspInput(input);
            inputs.push_back(std::move(input));
        }
        c.nearby.push_back(std::move(inputs));
    }
    return c;
}

// Per face: Build, then ClipEdPolys of the face. A new tree per face, or one
// tree rebuilt for every face (Build resets it and keeps its storage).
void CutEveryFragment(benchmark::State& state, bool reuseTree)
{
    const CsgCase c = MakeCsgCase();
    int64_t pieces = 0, treePolys = 0, nodes = 0;
    BspTree reused;
    for (auto _ : state) {
        for (size_t i = 0; i < c.scene.size(); ++i) {
            BspTree fresh;
            BspTree& tree = reuseTree ? reused : fresh;
            tree.Build({c.nearby[i].data(), c.nearby[i].size()}, {});
            Array<EdPoly> fragment;
            fragment.Add(c.scene[i]);
            tree.ClipEdPolys(fragment, nullptr);
            pieces += fragment.count;
            treePolys += int64_t(c.nearby[i].size());
            nodes += tree.nodes.count;
        }
    }
    const double fragments = double(state.iterations()) * double(c.scene.size());
    state.SetItemsProcessed(int64_t(fragments));
    state.counters["fragments"] = double(c.scene.size());
    state.counters["polys_per_tree"] = double(treePolys) / fragments;
    state.counters["nodes_per_tree"] = double(nodes) / fragments;
    state.counters["pieces_per_fragment"] = double(pieces) / fragments;
}

void BM_BspCsgFragmentCut(benchmark::State& state)
{
    CutEveryFragment(state, false);
}

void BM_BspCsgFragmentCutReusedTree(benchmark::State& state)
{
    CutEveryFragment(state, true);
}

BENCHMARK(BM_BspCsgFragmentCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BspCsgFragmentCutReusedTree)->Unit(benchmark::kMillisecond);

// 4096 lists of n distances each; every pass copies each list and sorts it.
template <typename Sort>
void SortDistanceLists(benchmark::State& state, Sort sort)
{
    const int32_t n = int32_t(state.range(0));
    constexpr int32_t kLists = 4096;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> distance(0.0f, 5000.0f);
    std::vector<float> lists(size_t(n) * kLists);
    for (float& d : lists)
        d = distance(random);
    std::vector<float> work(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int32_t l = 0; l < kLists; ++l) {
            std::copy_n(lists.begin() + std::ptrdiff_t(l) * n, n, work.begin());
            sort(work.data(), n);
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLists);
}

void BM_SortFloats(benchmark::State& state)
{
    SortDistanceLists(state, [](float* v, int32_t n) { SortFloats(v, 0, n - 1); });
}

void BM_StdSortFloats(benchmark::State& state)
{
    SortDistanceLists(state, [](float* v, int32_t n) { std::sort(v, v + n); });
}

BENCHMARK(BM_SortFloats)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_StdSortFloats)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

}  // namespace
