// The particle pass on the recording device, over emitter states the test
// fills (the effects have no step pending, so their simulation leaves them
// alone): the quads' corners, colours and texture coordinates, the culling
// of partly visible effects only, the far-to-near order, the indexed draw and
// its quad-by-quad fallback, the same quads at 1 and 4 workers, and the
// material binds and quad count of the draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/ParticleEffect.h"
#include "engine/render/ParticleQuads.h"
#include "engine/render/tests/EffectPassTestSupport.h"

namespace {

using Engine::ParticleEffect;
using Particle = ParticleEffect::Particle;

// The first two get a program in StartWith, "broken" is declared but gets none, and "missing",
// used further down, is not declared at all.
const char kParticleMaterials[] = "material spark { }\nmaterial smoke { }\nmaterial broken { }\n";

// White, opaque and showing the whole texture, so a test sets only the fields it is about. The
// size is the distance from the centre to an edge: size 2 makes a quad 4 across.
Particle MakeParticle(const Geom::Vec3& position, float size)
{
    Particle p;
    p.position = position;
    p.size = size;
    p.r = p.g = p.b = p.a = 1.0f;
    p.texScaleU = p.texScaleV = 1.0f;
    return p;
}

// The emitter keeps its vertices as plain floats, five to a vertex, and the count is in floats:
// one quad is 4 x 5 = 20 floats, or 80 bytes, which gives 4 vertices.
std::vector<PosColorUvVertex> EmitterVertices(const ParticleEffect::EmitterState& emitter)
{
    std::vector<PosColorUvVertex> out(size_t(emitter.vertices.count) * sizeof(float) / sizeof(PosColorUvVertex));
    // An emitter without quads may have no storage, so nothing is copied then.
    if (!out.empty())
        std::memcpy(out.data(), emitter.vertices.items, out.size() * sizeof(PosColorUvVertex));
    return out;
}

// Each quad's 80 bytes as one string, sorted: the order of the batches is open.
std::vector<std::string> QuadSet(const std::vector<PosColorUvVertex>& vertices)
{
    std::vector<std::string> quads;
    // Steps over whole quads only; the bound q + 4 keeps the read inside the array if the size is
    // not a multiple of four.
    for (size_t q = 0; q + 4 <= vertices.size(); q += 4)
        quads.emplace_back(reinterpret_cast<const char*>(&vertices[q]), 4 * sizeof(PosColorUvVertex));
    // Sorted copies compare as sets that still count duplicates, so a quad written twice or lost
    // shows up. Comparing bytes demands exactly equal floats, with no tolerance.
    std::sort(quads.begin(), quads.end());
    return quads;
}

// A small tolerance, because turning by 90 degrees in floats does not give exact zeros.
void ExpectVertexAt(const PosColorUvVertex& v, const Geom::Vec3& expected, const char* what)
{
    EXPECT_NEAR(v.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(v.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(v.z, expected.z, 1e-4f) << what;
}

class MapRendererParticlesTest : public EffectPassTest {
protected:
    // The materials are loaded first, since the programs are then given to them by name.
    void StartWith(int32_t workers)
    {
        Start(workers, kParticleMaterials);
        GiveProgram("spark");
        GiveProgram("smoke");
    }
    // An effect of one emitter per material, its box (local = world) around box.
    ParticleEffect* AddEffect(const Geom::Vec3& origin, const Geom::Box3& box, std::vector<const char*> materials)
    {
        auto* effect = MakeActor<ParticleEffect>(ParticleEffect::StaticClass(), origin);
        effect->renderInfo.localBox = box;
        // Identity, so the box is taken as world space and not moved by the origin. Particle
        // positions are in world space too; the origin serves for the order of the effects.
        effect->localToWorld = Geom::Mat4::Identity;
        EXPECT_TRUE(effect->emitters.Resize(int32_t(materials.size())));
        for (size_t i = 0; i < materials.size(); ++i)
            effect->emitters[int32_t(i)].material = String(materials[i]);
        // Listed as visible by hand, so the tests start after the effects have been chosen.
        map->visibleParticleEffects.Add(effect);
        return effect;
    }
    // A box wholly in front of the camera and within its view, which turns the culling of single
    // particles off.
    static Geom::Box3 Inside() { return Geom::Box3(Geom::Vec3(90, -5, -5), Geom::Vec3(110, 5, 5)); }
};

TEST_F(MapRendererParticlesTest, QuadsFaceTheCameraStretchAlongTheVelocityAndTurnByTheAngle)
{
    StartWith(1);
    ParticleEffect* effect = AddEffect({100, 0, 0}, Inside(), {"spark", "smoke", "spark"});
    // The camera looks along x, so A, half the width, is (0, 2, 0) and B, half the height, is (0,
    // 0, 2). From (100, 1, 2) the first corner is then (100, 3, 4).
    Particle square = MakeParticle({100, 1, 2}, 2.0f);
    square.r = 1.5f;
    square.g = -0.5f;
    square.b = 0.5f;
    square.a = 0.25f;
    square.texOffsetU = 0.5f;                        // frame 2 of 4 across
    square.texScaleU = 0.25f;
    effect->emitters[0].particles.Add(square);
    Particle moving = MakeParticle({100, 0, 0}, 1.0f);
    // Speed 8 with the emitter's stretch of 0.5 moves the leading end by 4, while the other end
    // stays at the position.
    moving.velocity = Geom::Vec3(0, 8, 0);
    effect->emitters[1].particles.Add(moving);
    effect->emitters[1].stretch = 0.5f;
    Particle turned = MakeParticle({100, 0, 0}, 3.0f);
    turned.angle = 90.0f;
    effect->emitters[2].particles.Add(turned);

    map->PrepareParticles(View());

    const std::vector<PosColorUvVertex> a = EmitterVertices(effect->emitters[0]);
    ASSERT_EQ(a.size(), 4u);
    ExpectVertexAt(a[0], {100, 3, 4}, "P + A + B");
    ExpectVertexAt(a[1], {100, -1, 4}, "P - A + B");
    ExpectVertexAt(a[2], {100, -1, 0}, "P - A - B");
    ExpectVertexAt(a[3], {100, 3, 0}, "P + A - B");
    for (const PosColorUvVertex& v : a) {
        EXPECT_EQ(v.color[0], 255) << "1.5 clamps";
        EXPECT_EQ(v.color[1], 0) << "-0.5 clamps";
        EXPECT_EQ(v.color[2], 128) << "127.5 rounds away from zero";
        // 0.25 x 255 = 63.75, rounded to 64.
        EXPECT_EQ(v.color[3], 64);
    }
    // 0.5 x 65535 = 32767.5 goes up to 32768, and 0.75 x 65535 = 49151.25 goes down to 49151.
    const uint16_t uMin = 32768, uMax = 49151;       // 0.5 and 0.75 of 65535, rounded
    // The +A side gets the smaller u and the +B side v = 0, so the frame's first column is on the
    // left of the screen and its first row on top.
    const uint16_t expectedUv[4][2] = {{uMin, 0}, {uMax, 0}, {uMax, 65535}, {uMin, 65535}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(a[k].u, expectedUv[k][0]) << k;
        EXPECT_EQ(a[k].v, expectedUv[k][1]) << k;
    }

    // P1 = P0 + velocity x stretch = (100, 4, 0): the +A corners reach it.
    const std::vector<PosColorUvVertex> b = EmitterVertices(effect->emitters[1]);
    ASSERT_EQ(b.size(), 4u);
    ExpectVertexAt(b[0], {100, 5, 1}, "P1 + A + B");
    ExpectVertexAt(b[1], {100, -1, 1}, "P0 - A + B");
    ExpectVertexAt(b[2], {100, -1, -1}, "P0 - A - B");
    ExpectVertexAt(b[3], {100, 5, -1}, "P1 + A - B");

    // 90 degrees about the forward axis turns left (y) into up (z) and up into right (-y).
    const std::vector<PosColorUvVertex> c = EmitterVertices(effect->emitters[2]);
    ASSERT_EQ(c.size(), 4u);
    // With size 3, A turns from (0, 3, 0) into (0, 0, 3) and B from (0, 0, 3) into (0, -3, 0);
    // their sum is (0, -3, 3).
    ExpectVertexAt(c[0], {100, -3, 3}, "A + B turned");
    ExpectVertexAt(c[1], {100, -3, -3}, "-A + B turned");
    ExpectVertexAt(c[2], {100, 3, -3}, "-A - B turned");
    ExpectVertexAt(c[3], {100, 3, 3}, "A - B turned");
}

TEST_F(MapRendererParticlesTest, OnlyAPartlyVisibleEffectCullsItsParticles)
{
    StartWith(1);
    // One point in view, one behind the camera and one far to the side, given to both effects
    // alike, so only their boxes can make the difference.
    const Geom::Vec3 seen(100, 0, 0), behind(-100, 0, 0), aside(100, 300, 0);
    ParticleEffect* inside = AddEffect({100, 0, 0}, Inside(), {"spark"});
    ParticleEffect* partly = AddEffect({50, 0, 0}, Geom::Box3(Geom::Vec3(-200, -400, -5), Geom::Vec3(200, 400, 5)),
                                       {"spark"});
    for (ParticleEffect* effect : {inside, partly})
        for (const Geom::Vec3& at : {seen, behind, aside})
            effect->emitters[0].particles.Add(MakeParticle(at, 1.0f));

    map->PrepareParticles(View());

    // The box said the first one is wholly inside: even its stray particles stay.
    EXPECT_EQ(inside->emitters[0].vertices.count, 3 * 4 * 5);
    // Only the particle in view is left. Its first corner, at y = 0 + 1, shows that it is that
    // one.
    const std::vector<PosColorUvVertex> kept = EmitterVertices(partly->emitters[0]);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_NEAR(kept[0].x, 100.0f, 1e-4f);
    EXPECT_NEAR(kept[0].y, 1.0f, 1e-4f);
}

TEST_F(MapRendererParticlesTest, EffectsAreSortedFarToNear)
{
    StartWith(1);
    // Neither rising nor falling, so leaving the list alone or merely reversing it would fail.
    const float distances[] = {30, 500, 10, 200, 90, 400, 60, 20, 300, 70, 150};
    for (float x : distances)
        AddEffect({x, 0, 0}, Inside(), {"spark"});
    map->PrepareParticles(View());
    for (int32_t i = 1; i < map->visibleParticleEffects.count; ++i)
        EXPECT_GE(map->visibleParticleEffects[i - 1]->origin.x, map->visibleParticleEffects[i]->origin.x) << i;
}

// Reuses the fixture with the number of workers as the parameter, so the same test body runs once
// for each count.
class MapRendererParticleWorkersTest : public MapRendererParticlesTest,
                                       public ::testing::WithParamInterface<int32_t> {};

// 300 particles make three batches, two of them full; the set of quads is the
// serial loop's whatever the workers.
TEST_P(MapRendererParticleWorkersTest, TheSameQuadsAtAnyWorkerCount)
{
    StartWith(GetParam());
    // The box reaches behind the camera (x from -1), so the effect is only partly visible and its
    // particles are culled one by one.
    ParticleEffect* effect = AddEffect({100, 0, 0}, Geom::Box3(Geom::Vec3(-1, -100, -100), Geom::Vec3(200, 100, 100)),
                                       {"spark", "smoke"});
    // Positions, sizes, angles and colours all vary with i, so quads differ and a mixed-up one is
    // noticed. The particles alternate between the emitters, 150 to each.
    for (int32_t i = 0; i < 300; ++i) {
        Particle p = MakeParticle({20.0f + float(i), float(i % 17) - 8.0f, float(i % 5) * 30.0f - 60.0f},
                                  0.5f + float(i % 3));
        p.angle = float(i * 7);
        p.r = float(i % 11) / 10.0f;
        effect->emitters[i % 2].particles.Add(p);
    }
    effect->emitters[1].stretch = 0.25f;
    std::vector<std::vector<PosColorUvVertex>> serial(2);
    const RenderView view = View();
    // The rows of the inverted view matrix are the camera's axes in world space. They have to
    // match those of the pass exactly, as the quads are compared byte for byte.
    const Geom::Mat4 inverse = view.viewMatrix.Inverted();
    const ParticleQuadAxes axes{inverse.rows[0].Xyz(), inverse.rows[1].Xyz(), inverse.rows[2].Xyz()};
    for (int32_t m = 0; m < 2; ++m) {
        for (const Particle& p : effect->emitters[m].particles) {
            Geom::Vec3 corners[4];
            ParticleQuadCorners(p, effect->emitters[m].stretch, axes, corners);
            Geom::Box3 box;
            box.Clear();
            for (const Geom::Vec3& corner : corners)
                box.AddPoint(corner);
            // Tested on the box around the finished corners, after stretch and turn, so a quad
            // reaching into view is kept even if its centre is outside.
            if (!view.frustum.IntersectsBox(box))
                continue;
            PosColorUvVertex quad[4];
            WriteParticleQuad(p, corners, quad);
            serial[m].insert(serial[m].end(), quad, quad + 4);
        }
    }
    // These guard the test itself: fewer than 1200 vertices means that culling took place, and
    // more than 512 in an emitter means over 128 quads of its 150, so its output cannot fit one
    // batch.
    ASSERT_LT(serial[0].size() + serial[1].size(), 4u * 300u) << "some are culled";
    ASSERT_GT(serial[0].size(), 4u * 128u) << "and more than a batch of each emitter kept";
    ASSERT_GT(serial[1].size(), 4u * 128u);

    map->PrepareParticles(view);

    for (int32_t m = 0; m < 2; ++m)
        EXPECT_EQ(QuadSet(EmitterVertices(effect->emitters[m])), QuadSet(serial[m])) << m;
}

// One worker and several must both agree with the plain loop above.
INSTANTIATE_TEST_SUITE_P(Workers, MapRendererParticleWorkersTest, ::testing::Values(1, 4));

// Up to 16384 quads an emitter is one indexed primitive over the shared
// quad indices; above, one fan per quad.
TEST_F(MapRendererParticlesTest, AnEmitterIsOneIndexedDrawUpTo16384Quads)
{
    StartWith(1);
    struct Row {
        int32_t quads;
        uint16_t firstIndices[6];
    };
    // 16384 quads have 65536 vertices, so the last index, 65535, still fits 16 bits; one quad more
    // does not. The index patterns tell the ways apart: 0 1 3, 1 2 3 comes from the shared list
    // and 0 1 2, 0 2 3 from a fan.
    const Row rows[] = {{16384, {0, 1, 3, 1, 2, 3}}, {16385, {0, 1, 2, 0, 2, 3}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quads);
        // Drops the effect of the row before, so the counter sees only this row's quads.
        map->visibleParticleEffects.Clear();
        ParticleEffect* effect = AddEffect({100, 0, 0}, Inside(), {"spark"});
        ASSERT_TRUE(effect->emitters[0].particles.Resize(row.quads, MakeParticle({100, 0, 0}, 1.0f)));
        map->PrepareParticles(View());
        // Starts the frame anew, so that this row's indices are the first in the dynamic buffer,
        // where they are read below.
        commandBuffer->BeginFrame(false);
        renderer->ResetFrameStats();
        map->RenderParticles(View());
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn], uint32_t(row.quads));
        ASSERT_NE(map->particleQuadIndices.count, 0);
        // 16384 quads x 6 indices = 98304. The second row leaves it at that size, as the list
        // never has to serve more.
        EXPECT_EQ(map->particleQuadIndices.count, 98304);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(commandBuffer->DynamicIndices()[i], row.firstIndices[i]) << i;
        // Only after the indices have been looked at.
        commandBuffer->Flush(false);
    }
}

// Effects without emitters and emitters without particles draw nothing and
// leave the effects around them alone.
TEST_F(MapRendererParticlesTest, EmptyEffectsAndEmittersDrawNothing)
{
    StartWith(1);
    // The empty effects lie on both sides of the lit one in drawing order, at 300 and 100, so
    // skipping has to work before and after a real draw.
    AddEffect({300, 0, 0}, Inside(), {});
    ParticleEffect* lit = AddEffect({200, 0, 0}, Inside(), {"spark", "smoke"});
    lit->emitters[1].particles.Add(MakeParticle({100, 0, 0}, 1.0f));
    AddEffect({100, 0, 0}, Inside(), {"spark"});
    // A second frame with the same state must give 4 vertices again and not 8: the vertices are
    // rebuilt each time, not added to.
    for (int32_t frame = 0; frame < 2; ++frame) {
        map->PrepareParticles(View());
        EXPECT_EQ(lit->emitters[0].vertices.count, 0) << frame;
        EXPECT_EQ(EmitterVertices(lit->emitters[1]).size(), 4u) << frame;
        renderer->ResetFrameStats();
        map->RenderParticles(View());
        commandBuffer->Flush(false);
        std::vector<std::string> programs;
        for (const std::string& call : device->TakeCalls())
            if (call.rfind("SetProgram(program:", 0) == 0)
                programs.push_back(call);
        // No bind of spark at all, although two emitters name it, since neither has a quad to
        // draw.
        EXPECT_EQ(programs, std::vector<std::string>{"SetProgram(program:smoke)"}) << frame;
        EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn], 1u) << frame;
    }
}

TEST_F(MapRendererParticlesTest, MaterialsBindOncePerChangeAndMissingOnesSkipTheEmitter)
{
    StartWith(1);
    // The far effect is drawn first and ends with smoke, the near one begins with it, so the bind
    // must carry over from one effect to the next.
    ParticleEffect* far = AddEffect({300, 0, 0}, Inside(), {"spark", "spark", "missing", "smoke"});
    ParticleEffect* near = AddEffect({100, 0, 0}, Inside(), {"smoke", "spark"});
    for (ParticleEffect* effect : {far, near})
        for (ParticleEffect::EmitterState& emitter : effect->emitters)
            emitter.particles.Add(MakeParticle({100, 0, 0}, 1.0f));
    map->PrepareParticles(View());
    renderer->ResetFrameStats();
    map->RenderParticles(View());
    commandBuffer->Flush(false);
    const std::vector<std::string> calls = device->TakeCalls();
    std::vector<std::string> programs;
    for (const std::string& call : calls)
        if (call.rfind("SetProgram(program:", 0) == 0)
            programs.push_back(call);
    // spark (twice, one bind), missing skipped, smoke, smoke again, spark.
    const std::vector<std::string> expected = {"SetProgram(program:spark)", "SetProgram(program:smoke)",
                                               "SetProgram(program:spark)"};
    EXPECT_EQ(programs, expected);
    // Six emitters with one particle each, less the one whose material is missing.
    EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn], 5u);
}

}  // namespace

namespace {

// A material that cannot bind never counts as bound: a second emitter of it
// tries again and is skipped too, rather than drawing with the state of the
// material bound before.
TEST_F(MapRendererParticlesTest, AnEmitterWhoseMaterialFailsToBindIsSkippedEveryTime)
{
    StartWith(1);
    // The two broken emitters stand side by side between good ones. Were the first failure
    // remembered as bound, the second would pass as no change and be drawn.
    ParticleEffect* effect = AddEffect({100, 0, 0}, Inside(), {"spark", "broken", "broken", "spark"});
    for (ParticleEffect::EmitterState& emitter : effect->emitters)
        emitter.particles.Add(MakeParticle({100, 0, 0}, 1.0f));
    map->PrepareParticles(View());
    renderer->ResetFrameStats();
    map->RenderParticles(View());
    // One quad from each spark emitter; the last one also shows that drawing goes on after the
    // failures.
    EXPECT_EQ(renderer->GetFrameStats().words[RenderFrameStats::kParticleQuadsDrawn], 2u);
}

}  // namespace
