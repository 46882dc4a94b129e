// The corona pass on the recording device, with a world whose ray casts the
// test decides: nothing recorded without coronas, the faded colour, the half
// size from near to far, coronas skipped at fade 0 or beyond their range
// that still get their target fade, and one bind per run of a material.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/objects/ActorWorld.h"
#include "engine/render/tests/EffectPassTestSupport.h"

namespace {

// The tests put actors straight into the renderer's visible list, call RenderCoronas and read back
// what it left behind. Quads are read from the command buffer's vertices without a flush, while
// program binds are seen only after a flush hands them to the recording device. The test world
// answers the pass's ray casts from a set of blocked origins, and the answer shows up in each
// corona's fadeTo. The fade a corona is drawn with is a separate field, fadeOut, which the tests
// set themselves.
const char kCoronaMaterials[] = "material glow_a { }\nmaterial glow_b { }\n";

// Rays from the listed origins are blocked; every ray is counted.
class CoronaTestWorld : public Engine::ActorWorld {
public:
    // Being the current world is what routes the pass's casts to Raycast below; the destructor
    // clears it so that no pointer to a dead world remains.
    CoronaTestWorld() { SetCurrent(this); }
    ~CoronaTestWorld() override { SetCurrent(nullptr); }
    HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3&, float fractionLimit, uint32_t mask,
                      Engine::Actor* ignore) override
    {
        // Keeps the count and the lookup whole should casts arrive from more than one thread.
        std::lock_guard<std::mutex> hold(lock);
        ++rays;
        EXPECT_EQ(fractionLimit, 1.0f);
        EXPECT_EQ(mask, 7u);
        EXPECT_EQ(ignore, nullptr);
        HitRecord hit;
        // The float match is exact, so a test must insert the very x it gave the corona: with 200
        // in the set, a ray from x = 200 hits and one from x = 300 does not.
        hit.hit = blocked.count(from.x) != 0;
        return hit;
    }

    std::mutex lock;
    std::set<float> blocked;                         // by origin x
    int32_t rays = 0;
};

class MapRendererCoronasTest : public EffectPassTest {
protected:
    void SetUp() override
    {
        Start(2, kCoronaMaterials);
        GiveProgram("glow_a");
        GiveProgram("glow_b");
    }
    // The fade argument goes to fadeOut, the strength drawn now. The pass overwrites fadeTo with 0
    // or 1, so a remaining 0.5 would show that it never reached this corona.
    Engine::Actor* AddCorona(const Geom::Vec3& origin, const char* material, float fade)
    {
        auto* actor = MakeActor<Engine::Actor>(Engine::Actor::StaticClass(), origin);
        actor->corona.material = String(material);
        actor->corona.fadeOut = fade;
        actor->corona.fadeTo = 0.5f;                 // neither answer of the ray
        VisibleActor entry;
        entry.actor = actor;
        map->visibleActors.Add(entry);
        return actor;
    }
    std::vector<std::string> Programs()
    {
        // Commands reach the device only on a flush, so without this the binds just recorded would
        // be absent from the list.
        commandBuffer->Flush(false);
        std::vector<std::string> programs;
        for (const std::string& call : device->TakeCalls())
            if (call.rfind("SetProgram(program:", 0) == 0)
                programs.push_back(call);
        return programs;
    }

    // Constructed with the fixture, so it has set itself as current before SetUp runs, and it is
    // destroyed only after TearDown.
    CoronaTestWorld world;
};

TEST_F(MapRendererCoronasTest, NoCoronaRecordsNothingAtAll)
{
    auto* plain = MakeActor<Engine::Actor>(Engine::Actor::StaticClass(), Geom::Vec3(100, 0, 0));
    VisibleActor entry;
    entry.actor = plain;
    map->visibleActors.Add(entry);
    // Comparing the stream's length catches any command, even a state change that draws nothing.
    const int32_t words = commandBuffer->Stream().count;
    map->RenderCoronas(View());
    EXPECT_EQ(commandBuffer->Stream().count, words);
    EXPECT_EQ(world.rays, 0);
}

TEST_F(MapRendererCoronasTest, TheFadeScalesEveryColourByte)
{
    Engine::Actor* actor = AddCorona({100, 0, 0}, "glow_a", 0.5f);
    actor->corona.color = Image::Color(200, 100, 50, 255);
    const int32_t first = commandBuffer->VertexCount();
    map->RenderCoronas(View());
    ASSERT_EQ(commandBuffer->VertexCount(), first + 4);
    const uint16_t uv[4][2] = {{0, 0}, {65535, 0}, {65535, 65535}, {0, 65535}};
    for (int32_t k = 0; k < 4; ++k) {
        const PosColorUvVertex& v = commandBuffer->Vertices()[first + k];
        EXPECT_EQ(v.color[0], 100);
        EXPECT_EQ(v.color[1], 50);
        EXPECT_EQ(v.color[2], 25);
        EXPECT_EQ(v.color[3], 128) << "v = 128 (127.5 away from zero), k = 129";
        EXPECT_EQ(v.u, uv[k][0]);
        EXPECT_EQ(v.v, uv[k][1]);
    }
    // The clear ray sets the target to 1 although this quad was drawn at 0.5: the cast does not
    // alter the strength of the same call.
    EXPECT_EQ(actor->corona.fadeTo, 1.0f);
}

// A range of 0 draws only a corona at the eye, at its near size.
TEST_F(MapRendererCoronasTest, TheHalfSizeGoesFromNearSizeAtTheEyeToFarSizeAtRange)
{
    struct Row {
        float x;
        float range;
        bool drawn;
        float half;
    };
    // The sizes fit near + (far - near) * distance / range: at 50 of 100 that is 2 + 8 * 0.5 = 6.
    const Row rows[] = {{0.0f, 100.0f, true, 2.0f},
                        {50.0f, 100.0f, true, 6.0f},
                        {100.0f, 100.0f, true, 10.0f},
                        {0.0f, 0.0f, true, 2.0f},
                        {0.01f, 0.0f, false, 0.0f},
                        {50.0f, 0.0f, false, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + " of range " + std::to_string(row.range));
        // Drops the previous row's corona, which would otherwise be drawn again and add four
        // vertices of its own.
        map->visibleActors.Clear();
        Engine::Actor* actor = AddCorona({row.x, 0, 0}, "glow_a", 1.0f);
        actor->corona.range = row.range;
        actor->corona.nearSize = 2.0f;
        actor->corona.farSize = 10.0f;
        // Vertices of earlier rows stay in the buffer, so each row counts and indexes from here.
        const int32_t first = commandBuffer->VertexCount();
        map->RenderCoronas(View());
        if (!row.drawn) {
            EXPECT_EQ(commandBuffer->VertexCount(), first);
            continue;
        }
        ASSERT_EQ(commandBuffer->VertexCount(), first + 4) << "a corona at exactly its range is drawn";
        // A = left (y), B = up (z): P + A s + B s, P - A s + B s, P - A s - B s, P + A s - B s.
        const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int32_t k = 0; k < 4; ++k) {
            const PosColorUvVertex& v = commandBuffer->Vertices()[first + k];
            EXPECT_NEAR(v.x, row.x, 1e-4f);
            EXPECT_NEAR(v.y, signs[k][0] * row.half, 1e-4f) << k;
            EXPECT_NEAR(v.z, signs[k][1] * row.half, 1e-4f) << k;
        }
    }
}

TEST_F(MapRendererCoronasTest, FadeZeroAndBeyondRangeDrawNothingButStillGetTheirTargetFade)
{
    Engine::Actor* dark = AddCorona({100, 0, 0}, "glow_a", 0.0f);
    Engine::Actor* far = AddCorona({600, 0, 0}, "glow_a", 1.0f);
    Engine::Actor* hidden = AddCorona({200, 0, 0}, "glow_a", 0.0f);
    Engine::Actor* unknown = AddCorona({300, 0, 0}, "no_such_material", 1.0f);
    world.blocked.insert(200.0f);
    const int32_t first = commandBuffer->VertexCount();
    map->RenderCoronas(View());
    EXPECT_EQ(commandBuffer->VertexCount(), first);
    // One ray per corona, including the three that fade, range or the unknown material keep from
    // being drawn. Only the origin at x = 200 is blocked, so only that target becomes 0.
    EXPECT_EQ(world.rays, 4);
    EXPECT_EQ(dark->corona.fadeTo, 1.0f);
    EXPECT_EQ(far->corona.fadeTo, 1.0f);
    EXPECT_EQ(hidden->corona.fadeTo, 0.0f);
    EXPECT_EQ(unknown->corona.fadeTo, 1.0f);
}

TEST_F(MapRendererCoronasTest, AlternatingMaterialsBindOncePerMaterial)
{
    AddCorona({100, 0, 0}, "glow_b", 1.0f);
    AddCorona({110, 0, 0}, "glow_a", 1.0f);
    AddCorona({120, 0, 0}, "glow_b", 1.0f);
    AddCorona({130, 0, 0}, "glow_a", 1.0f);
    // Discards calls made so far, so that binds from the setup cannot be counted as the pass's.
    device->TakeCalls();
    map->RenderCoronas(View());
    // Added as b, a, b, a, the coronas would need four binds in list order. Two binds with glow_a
    // first show that the pass groups them by material rather than keeping the order of the list.
    const std::vector<std::string> expected = {"SetProgram(program:glow_a)", "SetProgram(program:glow_b)"};
    EXPECT_EQ(Programs(), expected);
}

}  // namespace
