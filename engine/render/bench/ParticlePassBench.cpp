// The particle pass's preparation: 16 emitters of 5,000 particles each in
// one view (four effects of four emitters, their boxes reaching past the
// frustum so that every particle is tested), built by
// MapRenderer::PrepareParticles at 1, 2 and 4 job workers beside a plain
// serial loop that builds the same vertices, in one run. Each prints the
// microseconds per particle (us_per_particle) and checks that the quads it
// built are those of the serial loop (the same count and byte sum). Goal:
// the preparation at 4 workers at least 2.5 times faster than the serial loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/ParticleQuads.h"
#include "geom/Geom.h"

namespace {

constexpr int32_t kEffects = 4;
constexpr int32_t kEmittersPerEffect = 4;
constexpr int32_t kParticlesPerEmitter = 5000;
constexpr int32_t kParticles = kEffects * kEmittersPerEffect * kParticlesPerEmitter;

// The GL device's basis: engine axes to view axes.
const Geom::Mat4 kParticleBenchBasis(Geom::Vec4(0, 0, 1, 0), Geom::Vec4(-1, 0, 0, 0), Geom::Vec4(0, 1, 0, 0),
                          Geom::Vec4(0, 0, 0, 1));

struct ParticleScene {
    std::unique_ptr<MapRenderer> map;
    std::vector<Ref<Engine::ParticleEffect>> effects;
    RenderView view;
    ParticleQuadAxes axes;
};

// Effects straight ahead of an eye at the origin looking along +x, their
// particles spread over a cone a little wider than the view. Kept to the
// end of the process: the modules it runs on are never shut down here.
ParticleScene& GetParticleScene()
{
    static ParticleScene& scene = *[] {
        Core::Init(nullptr);
        Geom::Init();
        auto* made = new ParticleScene;
        made->map = std::make_unique<MapRenderer>();
        RenderView& view = made->view;
        view.viewMatrix = Geom::Mat4::Identity;
        view.viewAxes = kParticleBenchBasis;
        view.projection.SetPerspective(90.0f, 160.0f / 120.0f, 1.0f, 4096.0f);
        view.viewProjection = view.viewAxes * view.projection;
        Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
        view.viewport = Rect(0, 0, 160, 120);
        made->axes = ParticleQuadAxes{Geom::Vec3(1, 0, 0), Geom::Vec3(0, 1, 0), Geom::Vec3(0, 0, 1)};
        uint32_t seed = 1216;
        const auto unit = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / 16777216.0f;
        };
        for (int32_t e = 0; e < kEffects; ++e) {
            Ref<Engine::ParticleEffect> effect(new Engine::ParticleEffect);
            effect->origin = Geom::Vec3(200.0f + 100.0f * float(e), 0, 0);
            effect->renderInfo.localBox = Geom::Box3(Geom::Vec3(0, -1000, -1000), Geom::Vec3(1000, 1000, 1000));
            effect->emitters.Resize(kEmittersPerEffect);
            for (Engine::ParticleEffect::EmitterState& emitter : effect->emitters) {
                emitter.stretch = 0.05f;
                emitter.particles.Resize(kParticlesPerEmitter);
                for (Engine::ParticleEffect::Particle& p : emitter.particles) {
                    const float depth = effect->origin.x + unit() * 100.0f;
                    p.position = Geom::Vec3(depth, (unit() * 2.4f - 1.2f) * depth, (unit() * 1.8f - 0.9f) * depth);
                    p.velocity = Geom::Vec3(unit() - 0.5f, unit() - 0.5f, unit()) * 20.0f;
                    p.r = unit();
                    p.g = unit();
                    p.b = unit();
                    p.a = 1.0f;
                    p.size = 1.0f + unit() * 4.0f;
                    p.angle = unit() * 360.0f;
                    p.texScaleU = p.texScaleV = 1.0f;
                }
            }
            made->effects.push_back(effect);
        }
        return made;
    }();
    return scene;
}

struct QuadTally {
    int64_t vertices = 0;
    uint64_t byteSum = 0;
};

QuadTally Tally(const ParticleScene& scene, const std::vector<std::vector<float>>* serial)
{
    QuadTally tally;
    const auto add = [&tally](const float* floats, int32_t count) {
        tally.vertices += count / 5;
        const auto* bytes = reinterpret_cast<const uint8_t*>(floats);
        for (size_t i = 0; i < size_t(count) * sizeof(float); ++i)
            tally.byteSum += bytes[i];
    };
    if (serial) {
        for (const std::vector<float>& vertices : *serial)
            add(vertices.data(), int32_t(vertices.size()));
        return tally;
    }
    for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
        for (const Engine::ParticleEffect::EmitterState& emitter : effect->emitters)
            add(emitter.vertices.items, emitter.vertices.count);
    return tally;
}

// The reference: every particle of every emitter in one loop on one thread.
void BuildSerially(const ParticleScene& scene, std::vector<std::vector<float>>& out)
{
    out.resize(size_t(kEffects * kEmittersPerEffect));
    size_t slot = 0;
    for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
        for (const Engine::ParticleEffect::EmitterState& emitter : effect->emitters) {
            std::vector<float>& vertices = out[slot++];
            vertices.resize(size_t(emitter.particles.count) * 20);
            size_t written = 0;
            for (const Engine::ParticleEffect::Particle& p : emitter.particles) {
                Geom::Vec3 corners[4];
                ParticleQuadCorners(p, emitter.stretch, scene.axes, corners);
                Geom::Box3 box;
                box.Clear();
                for (const Geom::Vec3& corner : corners)
                    box.AddPoint(corner);
                if (!scene.view.frustum.IntersectsBox(box))
                    continue;
                PosColorUvVertex quad[4];
                WriteParticleQuad(p, corners, quad);
                std::memcpy(vertices.data() + written, quad, sizeof(quad));
                written += 20;
            }
            vertices.resize(written);
        }
}

void BM_ParticleSerialLoop(benchmark::State& state)
{
    ParticleScene& scene = GetParticleScene();
    std::vector<std::vector<float>> vertices;
    for (auto _ : state) {
        BuildSerially(scene, vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    const QuadTally tally = Tally(scene, &vertices);
    state.counters["us_per_particle"] = benchmark::Counter(double(kParticles) * 1e-6,
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["quads"] = double(tally.vertices / 4);
}
BENCHMARK(BM_ParticleSerialLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareParticles(benchmark::State& state)
{
    ParticleScene& scene = GetParticleScene();
    JobSystem::Global()->Start(int32_t(state.range(0)));
    MapRenderer& map = *scene.map;
    for (auto _ : state) {
        map.visibleParticleEffects.Clear();
        for (const Ref<Engine::ParticleEffect>& effect : scene.effects)
            map.visibleParticleEffects.Add(effect.Get());
        map.PrepareParticles(scene.view);
    }
    std::vector<std::vector<float>> serial;
    BuildSerially(scene, serial);
    const QuadTally built = Tally(scene, nullptr), expected = Tally(scene, &serial);
    if (built.vertices != expected.vertices || built.byteSum != expected.byteSum)
        state.SkipWithError("the quads differ from the serial loop's");
    state.counters["us_per_particle"] = benchmark::Counter(double(kParticles) * 1e-6,
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    state.counters["quads"] = double(built.vertices / 4);
    JobSystem::Global()->Start(1);
}
BENCHMARK(BM_PrepareParticles)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
