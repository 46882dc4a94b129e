// Mat4 products and inverses and Vec3 point transforms, against glm (the
// Debian libglm-dev headers) on the same data in the same run. glm stores
// columns and multiplies column vectors; the work per call is the same.
#include <benchmark/benchmark.h>

#include <glm/glm.hpp>

#include <random>
#include <vector>

#include "geom/Mat4.h"

using namespace Geom;

namespace {

constexpr int kCount = 256;

struct Data {
    std::vector<Mat4> mats;
    std::vector<glm::mat4> glmMats;
    std::vector<Vec3> points;
    std::vector<glm::vec3> glmPoints;

    Data()
    {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        for (int k = 0; k < kCount; ++k) {
            Mat4 m;
            glm::mat4 g;
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j) {
                    m.rows[i][j] = value(random) + (i == j ? 4.0f : 0.0f);
                    g[i][j] = m.rows[i][j];  // glm column i holds our row i: the same map
                }
            }
            mats.push_back(m);
            glmMats.push_back(g);
            const Vec3 p(value(random), value(random), value(random));
            points.push_back(p);
            glmPoints.push_back({p.x, p.y, p.z});
        }
    }
};

const Data& Shared()
{
    static const Data data;
    return data;
}

void BM_Mat4Mul_Geom(benchmark::State& state)
{
    const Data& d = Shared();
    int k = 0;
    for (auto _ : state) {
        Mat4 r = d.mats[k].Mul(d.mats[(k + 1) % kCount]);
        benchmark::DoNotOptimize(r);
        k = (k + 1) % kCount;
    }
}
BENCHMARK(BM_Mat4Mul_Geom);

void BM_Mat4Mul_Glm(benchmark::State& state)
{
    const Data& d = Shared();
    int k = 0;
    for (auto _ : state) {
        // Row-vector A × B is column-vector Bᵀ·Aᵀ: glm computes B * A on the transposed storage.
        glm::mat4 r = d.glmMats[(k + 1) % kCount] * d.glmMats[k];
        benchmark::DoNotOptimize(r);
        k = (k + 1) % kCount;
    }
}
BENCHMARK(BM_Mat4Mul_Glm);

void BM_Mat4Inverse_Geom(benchmark::State& state)
{
    const Data& d = Shared();
    int k = 0;
    for (auto _ : state) {
        Mat4 r = d.mats[k].Inverted();
        benchmark::DoNotOptimize(r);
        k = (k + 1) % kCount;
    }
}
BENCHMARK(BM_Mat4Inverse_Geom);

void BM_Mat4Inverse_Glm(benchmark::State& state)
{
    const Data& d = Shared();
    int k = 0;
    for (auto _ : state) {
        glm::mat4 r = glm::inverse(d.glmMats[k]);
        benchmark::DoNotOptimize(r);
        k = (k + 1) % kCount;
    }
}
BENCHMARK(BM_Mat4Inverse_Glm);

void BM_Vec3Transform_Geom(benchmark::State& state)
{
    const Data& d = Shared();
    const Mat4& m = d.mats[0];
    for (auto _ : state) {
        for (const Vec3& p : d.points) {
            Vec3 r = m.TransformPoint(p);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Vec3Transform_Geom);

void BM_Vec3Transform_Glm(benchmark::State& state)
{
    const Data& d = Shared();
    const glm::mat4& m = d.glmMats[0];
    for (auto _ : state) {
        for (const glm::vec3& p : d.glmPoints) {
            glm::vec3 r = glm::vec3(m * glm::vec4(p, 1.0f));
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Vec3Transform_Glm);

}  // namespace
