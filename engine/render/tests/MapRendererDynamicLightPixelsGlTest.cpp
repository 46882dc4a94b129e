// The deferred dynamic lights in pixels on the headless host: the fixture
// floor (grey 128, normal +z) seen straight down, every floor pixel compared
// with the light the test computes in double from the pixel's floor point:
// grey + grey x colour x attenuation x max(0, N . L) x cone factor, the
// scene's grey alone where no light reaches. A point light through both
// light materials, a shadowed spot light over the "mover" box, and a spot
// light wider than a perspective can hold lighting a point behind its
// plane.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/object/RefCounted.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
#include "engine/render/tests/FixtureSceneSupport.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr double kLightPixelsPi = 3.14159265358979323846;
constexpr int32_t kFloorGrey = 128;
constexpr int32_t kLightTolerance = 3;
constexpr double kRoomHalf = 256.0;
constexpr double kWallMargin = 8.0;                  // floor points this near a wall may show the wall

struct Point {
    double x, y, z;
};

Point Minus(const Point& a, const Point& b)
{
    return Point{a.x - b.x, a.y - b.y, a.z - b.z};
}

double Dot(const Point& a, const Point& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double Length(const Point& a)
{
    return std::sqrt(Dot(a, a));
}

Point ToPoint(const Geom::Vec3& v)
{
    return Point{v.x, v.y, v.z};
}

// A light as the test places it; a spot light when outerCone < 180.
struct LightSpec {
    Geom::Vec3 origin;
    float radius;
    float innerRadius;
    Geom::Vec4 colour;
    float outerCone = 180.0f;                        // degrees
    float innerCone = 180.0f;
    Geom::Vec3 direction{0.0f, 0.0f, -1.0f};
    bool shadows = false;
    const char* material = "";                       // projected material; empty: the pass's own
};

// What the light adds to a floor point, as a fraction of the floor's
// diffuse colour: attenuation (1 up to the inner radius, then the square
// of the remaining fraction), N . L with N = +z, and a spot light's cone
// factor.
double LightOnFloor(const LightSpec& light, const Point& floor)
{
    const Point toLight = Minus(ToPoint(light.origin), floor);
    const double d = Length(toLight);
    if (d >= light.radius)
        return 0.0;
    const double fall = (light.radius - d) / (double(light.radius) - light.innerRadius);
    const double attenuation = d <= light.innerRadius ? 1.0 : fall * fall;
    const double facing = std::max(0.0, toLight.z / d);
    double cone = 1.0;
    if (light.outerCone < 180.0f) {
        const Point axis = ToPoint(light.direction);
        const double cosAngle = -Dot(toLight, axis) / (d * Length(axis));
        const double cosOuter = std::cos(light.outerCone * kLightPixelsPi / 180.0);
        const double cosInner = std::cos(light.innerCone * kLightPixelsPi / 180.0);
        cone = std::clamp((cosAngle - cosOuter) / (cosInner - cosOuter), 0.0, 1.0);
    }
    return attenuation * facing * cone;
}

// The angle in degrees between a light's axis and the way to a point.
double DegreesOffAxis(const LightSpec& light, const Point& at)
{
    const Point toPoint = Minus(at, ToPoint(light.origin));
    const Point axis = ToPoint(light.direction);
    return std::acos(Dot(toPoint, axis) / (Length(toPoint) * Length(axis))) * 180.0 / kLightPixelsPi;
}

// The floor (z = 0) point seen through the centre of a pixel, with the host
// camera's conventions (yaw 0): forward (cos p, 0, sin p), right (0, -1, 0),
// up (-sin p, 0, cos p), 90 degrees across the width.
Point FloorPointAt(const HostCamera& camera, int32_t column, int32_t row, int32_t width, int32_t height)
{
    const double p = camera.pitch * kLightPixelsPi / 180.0;
    const double ndcX = (column + 0.5) * 2.0 / width - 1.0;
    const double ndcY = 1.0 - (row + 0.5) * 2.0 / height;
    const double upScale = ndcY * double(height) / double(width);
    const Point ray{std::cos(p) - upScale * std::sin(p), -ndcX, std::sin(p) + upScale * std::cos(p)};
    const double t = -camera.eye.z / ray.z;
    return Point{camera.eye.x + t * ray.x, camera.eye.y + t * ray.y, 0.0};
}

bool NearAWall(const Point& floor)
{
    return std::fabs(floor.x) > kRoomHalf - kWallMargin || std::fabs(floor.y) > kRoomHalf - kWallMargin;
}

// An axis-aligned box; whether the segment from a to b passes through it.
struct Box {
    Point minv, maxv;

    Box Grown(double by) const
    {
        return Box{Point{minv.x - by, minv.y - by, minv.z - by}, Point{maxv.x + by, maxv.y + by, maxv.z + by}};
    }
    bool SegmentHits(const Point& a, const Point& b) const
    {
        double t0 = 0.0, t1 = 1.0;
        const double from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
        const double low[3] = {minv.x, minv.y, minv.z}, high[3] = {maxv.x, maxv.y, maxv.z};
        for (int32_t k = 0; k < 3; ++k) {
            const double step = to[k] - from[k];
            if (std::fabs(step) < 1e-12) {
                if (from[k] < low[k] || from[k] > high[k])
                    return false;
                continue;
            }
            double enter = (low[k] - from[k]) / step, leave = (high[k] - from[k]) / step;
            if (enter > leave)
                std::swap(enter, leave);
            t0 = std::max(t0, enter);
            t1 = std::min(t1, leave);
            if (t0 > t1)
                return false;
        }
        return true;
    }
};

// The pixel's red, green and blue within tolerance of grey + grey x colour x fraction.
::testing::AssertionResult LitGrey(const Bitmap& bitmap, int32_t column, int32_t row, const Geom::Vec4& colour,
                                   double fraction)
{
    const uint32_t pixel = bitmap.Row(row)[column];
    const int32_t got[3] = {int32_t(pixel >> 16 & 0xffu), int32_t(pixel >> 8 & 0xffu), int32_t(pixel & 0xffu)};
    const double tint[3] = {colour.x, colour.y, colour.z};
    double want[3];
    for (int32_t c = 0; c < 3; ++c)
        want[c] = std::min(255.0, kFloorGrey + kFloorGrey * tint[c] * fraction);
    for (int32_t c = 0; c < 3; ++c)
        if (std::fabs(got[c] - want[c]) > kLightTolerance)
            return ::testing::AssertionFailure() << "pixel (" << column << ", " << row << ") is (" << got[0] << ", "
                                                 << got[1] << ", " << got[2] << "), not (" << want[0] << ", "
                                                 << want[1] << ", " << want[2] << ")";
    return ::testing::AssertionSuccess();
}

// Every pixel of a within tolerance of b's in each channel.
::testing::AssertionResult SamePixels(const Bitmap& a, const Bitmap& b, int32_t tolerance)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int32_t row = 0; row < a.Height(); ++row)
        for (int32_t column = 0; column < a.Width(); ++column)
            for (const int32_t shift : {16, 8, 0}) {
                const int32_t first = int32_t(a.Row(row)[column] >> shift & 0xffu);
                const int32_t second = int32_t(b.Row(row)[column] >> shift & 0xffu);
                if (std::abs(first - second) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << column << ", " << row << ") is " << std::hex
                                                         << a.Row(row)[column] << " and " << b.Row(row)[column];
            }
    return ::testing::AssertionSuccess();
}

// Pixel checks that keep the first failure and count the rest, so that a
// wrong frame reports once.
class PixelChecks {
public:
    void Add(const ::testing::AssertionResult& result)
    {
        ++checked_;
        if (!result && wrong_++ == 0)
            first_ = result.message();
    }
    ::testing::AssertionResult AllPassed() const
    {
        if (wrong_ == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << wrong_ << " of " << checked_ << " pixels wrong, first: " << first_;
    }

private:
    int32_t checked_ = 0;
    int32_t wrong_ = 0;
    std::string first_;
};

}  // namespace

class MapRendererDynamicLightPixelsGlTest : public FixtureSceneTest {
protected:
    void TearDown() override
    {
        if (host)
            Map().visibleActors.Clear();
        lights.clear();
        FixtureSceneTest::TearDown();
    }
    // The fixture map loaded with the flat materials writing the deferred
    // targets and both light materials ready; false without GL.
    bool LoadLitMap(const char* name)
    {
        if (!StartInContent())
            return false;
        WriteFixtureShaders();
        LoadMaterialText("fixture.mat", CastingFixtureMaterials());
        // The light materials' shaders beside the fixture's: the map's
        // set-up loads every material from the map's folder.
        const std::string shaders = ContentDirectory::RendererContent() + "/Shaders/";
        for (const char* shader : {"dynamic_light.vert", "dynamic_light.frag", "dynamic_light_instanced.vert",
                                   "dynamic_light_instanced.frag"})
            folder.Write(std::string("Shaders/DynamicLight/") + shader,
                         folder.Read(shaders + "DynamicLight/" + shader));
        return LoadFixtureMap(name);
    }
    // The fixture materials writing every target, each casting shadows
    // through a depth-only material (a shadow view draws a poly only with
    // its material's shadow material).
    std::string CastingFixtureMaterials() const
    {
        std::string materials = FixtureMaterialsWritingAllTargets();
        const std::string fragment = "fragment \"Fixture/flat.fs\"\n";
        for (size_t at = materials.find(fragment); at != std::string::npos; at = materials.find(fragment, at))
            materials.insert(at += fragment.size(), "    shadow_material \"fixture/depth\"\n");
        return materials + "\nmaterial \"fixture/depth\" {\n"
                           "    vertex \"Fixture/flat.vs\"\n"
                           "    fragment \"Fixture/flat.fs\"\n"
                           "    nocolorwrite\n"
                           "    nocull\n"
                           "}\n";
    }
    // The light made and listed as visible, its cone cosines as its tick
    // sets them and its render box the cube of half size radius.
    Engine::DynamicLight* AddLight(const LightSpec& spec)
    {
        lights.emplace_back(ClassDesc::CreateInstance(Engine::DynamicLight::StaticClass()));
        auto* light = static_cast<Engine::DynamicLight*>(lights.back().Get());
        light->origin = spec.origin;
        light->localToWorld = Geom::Mat4::Identity;
        light->localToWorld.SetTranslation(spec.origin);
        light->radius = spec.radius;
        light->innerRadius = spec.innerRadius;
        light->color = spec.colour;
        light->outerConeAngle = spec.outerCone;
        light->innerConeAngle = spec.innerCone;
        light->coneDirection = spec.direction;
        light->castShadows = spec.shadows;
        light->projectedMaterialName = String(spec.material);
        if (spec.outerCone < 180.0f) {
            light->cosOuterCone = std::cos(spec.outerCone * float(kLightPixelsPi / 180.0));
            light->cosInnerCone = std::cos(spec.innerCone * float(kLightPixelsPi / 180.0));
        }
        const Geom::Vec3 reach(spec.radius, spec.radius, spec.radius);
        light->renderInfo.box = Geom::Box3(spec.origin - reach, spec.origin + reach);
        Map().visibleActors.Add(VisibleActor{light, 0.0f});
        return light;
    }
    // Straight down from eye.
    static HostCamera Above(const Geom::Vec3& eye)
    {
        HostCamera camera;
        camera.eye = eye;
        camera.pitch = -90.0f;
        return camera;
    }
    Bitmap DrawLitScene(const HostCamera& camera) { return DrawScene(0, camera); }
    // Every world poly filed; movable brushes are filed from their actors.
    void FileWorldPolys()
    {
        const int32_t worldPolys = host->GetRuntime()->mapFile.groups[0].polyCount;
        FilePolys([worldPolys](int32_t p) { return p < worldPolys; });
    }
    // The "mover" map's box: the brush actor of its heap.
    Engine::Actor* FindMover()
    {
        const MapFile& loaded = host->GetRuntime()->mapFile;
        if (!loaded.mapHeap)
            return nullptr;
        for (Core::Object* object : loaded.mapHeap->children)
            if (object && object->IsA(Engine::Brush::StaticClass()))
                return static_cast<Engine::Actor*>(object);
        return nullptr;
    }
    // check (column, row, floor point) for every pixel whose floor point is
    // clear of the walls.
    void ForEachFloorPixel(const HostCamera& camera, const std::function<void(int32_t, int32_t, const Point&)>& check)
    {
        for (int32_t row = 0; row < settings.height; ++row)
            for (int32_t column = 0; column < settings.width; ++column) {
                const Point floor = FloorPointAt(camera, column, row, settings.width, settings.height);
                if (!NearAWall(floor))
                    check(column, row, floor);
            }
    }

    std::vector<Ref<Core::Object>> lights;
};

// A point light low over the floor: pixels under it inside the inner
// radius, between the radii, near the edge and beyond it, each as the test
// computes it, the same whether the light is one of an instanced draw or
// drawn alone with "dynamic_light" (its projected material here).
TEST_F(MapRendererDynamicLightPixelsGlTest, APointLightLightsTheFloorByDistanceAndAngleThroughBothMaterials)
{
    if (!LoadLitMap("room"))
        return;
    const HostCamera camera = Above(Geom::Vec3(0.0f, 0.0f, 200.0f));
    LightSpec spec{Geom::Vec3(30.0f, -40.0f, 40.0f), 200.0f, 50.0f, Geom::Vec4(0.9f, 0.6f, 0.3f, 1.0f)};
    Bitmap drawn[2];
    for (int32_t pass = 0; pass < 2; ++pass) {
        spec.material = pass == 0 ? "" : "dynamic_light";
        SCOPED_TRACE(pass == 0 ? "instanced" : "dynamic_light");
        Map().visibleActors.Clear();
        AddLight(spec);
        FileEveryPoly();
        drawn[pass] = DrawLitScene(camera);
        ASSERT_FALSE(drawn[pass].IsEmpty());
        int32_t inside = 0, between = 0, nearEdge = 0, beyond = 0;
        PixelChecks checks;
        ForEachFloorPixel(camera, [&](int32_t column, int32_t row, const Point& floor) {
            const double d = Length(Minus(ToPoint(spec.origin), floor));
            if (d <= spec.innerRadius)
                ++inside;
            else if (d < 0.8 * spec.radius)
                ++between;
            else if (d < spec.radius)
                ++nearEdge;
            else
                ++beyond;
            checks.Add(LitGrey(drawn[pass], column, row, spec.colour, LightOnFloor(spec, floor)));
        });
        EXPECT_TRUE(checks.AllPassed());
        EXPECT_GT(inside, 10);
        EXPECT_GT(between, 10);
        EXPECT_GT(nearEdge, 10);
        EXPECT_GT(beyond, 10);
    }
    EXPECT_TRUE(SamePixels(drawn[0], drawn[1], 1));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A shadowed spot light pointing down beside the "mover" box (64..128,
// -32..32, 0..64): floor points whose way to the light passes through the
// box (with a margin for the shadow map's texels) keep the floor's grey;
// those whose way misses the grown box are lit as computed. Pixels near the
// outline, and those the box hides from the eye, are not judged.
TEST_F(MapRendererDynamicLightPixelsGlTest, AShadowedSpotLightLeavesTheBoxShadowUnlitAndTheFloorBesideItLit)
{
    if (!LoadLitMap("mover"))
        return;
    const HostCamera camera = Above(Geom::Vec3(120.0f, 0.0f, 240.0f));
    LightSpec spec{Geom::Vec3(-40.0f, 0.0f, 200.0f), 400.0f, 300.0f, Geom::Vec4(0.9f, 0.6f, 0.3f, 1.0f)};
    spec.outerCone = 60.0f;
    spec.innerCone = 45.0f;
    spec.shadows = true;
    const Box box{Point{64.0, -32.0, 0.0}, Point{128.0, 32.0, 64.0}};
    constexpr double kMargin = 6.0;                  // several shadow-map texels on the floor
    Map().visibleActors.Clear();
    Engine::DynamicLight* light = AddLight(spec);
    Engine::Actor* mover = FindMover();
    ASSERT_NE(mover, nullptr);
    Map().visibleActors.Add(VisibleActor{mover, 0.0f});
    Map().AddActorToLeaf(mover, 0);                  // as the world files it: "mover" is one leaf
    FileWorldPolys();
    const Bitmap pixels = DrawLitScene(camera);
    ASSERT_FALSE(pixels.IsEmpty());
    EXPECT_EQ(light->renderIndex, 0) << "its shadow map";

    const Point eye = ToPoint(camera.eye);
    const Point lightAt = ToPoint(spec.origin);
    int32_t shadowed = 0, lit = 0;
    PixelChecks checks;
    ForEachFloorPixel(camera, [&](int32_t column, int32_t row, const Point& floor) {
        if (box.Grown(kMargin).SegmentHits(eye, floor))
            return;
        if (box.Grown(-kMargin).SegmentHits(floor, lightAt)) {
            ++shadowed;
            checks.Add(LitGrey(pixels, column, row, spec.colour, 0.0));
        } else if (!box.Grown(kMargin).SegmentHits(floor, lightAt)) {
            lit += LightOnFloor(spec, floor) > 0.1 ? 1 : 0;
            checks.Add(LitGrey(pixels, column, row, spec.colour, LightOnFloor(spec, floor)));
        }
    });
    EXPECT_TRUE(checks.AllPassed());
    EXPECT_GT(shadowed, 10);
    EXPECT_GT(lit, 100);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A 120-degree spot light along +y, 50 over the floor: the floor point 100
// degrees off its axis lies behind the light's plane, outside every
// perspective frustum along the axis (the clamped hull's included), and is
// lit through the sphere the light is drawn with, shaped by its cone factor.
// Every floor pixel is as computed, the lit ones behind the plane included.
TEST_F(MapRendererDynamicLightPixelsGlTest, ASpotLightWiderThanAPerspectiveLightsAPointBehindItsPlane)
{
    if (!LoadLitMap("room"))
        return;
    const HostCamera camera = Above(Geom::Vec3(0.0f, 0.0f, 200.0f));
    LightSpec spec{Geom::Vec3(0.0f, 0.0f, 50.0f), 150.0f, 40.0f, Geom::Vec4(0.9f, 0.6f, 0.3f, 1.0f)};
    spec.outerCone = 120.0f;
    spec.innerCone = 60.0f;
    spec.direction = Geom::Vec3(0.0f, 1.0f, 0.0f);
    Map().visibleActors.Clear();
    Engine::DynamicLight* light = AddLight(spec);
    FileEveryPoly();
    const Bitmap pixels = DrawLitScene(camera);
    ASSERT_FALSE(pixels.IsEmpty());

    PixelChecks checks;
    int32_t litBehind = 0;
    double nearest = 180.0;
    int32_t at[2] = {-1, -1};
    Point atFloor{};
    ForEachFloorPixel(camera, [&](int32_t column, int32_t row, const Point& floor) {
        checks.Add(LitGrey(pixels, column, row, spec.colour, LightOnFloor(spec, floor)));
        const double angle = DegreesOffAxis(spec, floor);
        litBehind += angle > 90.0 && LightOnFloor(spec, floor) > 0.05 ? 1 : 0;
        const bool near = Length(Minus(ToPoint(spec.origin), floor)) < 70.0;
        if (near && std::fabs(angle - 100.0) < std::fabs(nearest - 100.0)) {
            nearest = angle;
            at[0] = column;
            at[1] = row;
            atFloor = floor;
        }
    });
    EXPECT_TRUE(checks.AllPassed());
    EXPECT_GT(litBehind, 20);
    ASSERT_LT(std::fabs(nearest - 100.0), 1.0);
    EXPECT_GT(LightOnFloor(spec, atFloor), 0.1) << "the cone factor at 100 degrees";
    EXPECT_TRUE(LitGrey(pixels, at[0], at[1], spec.colour, LightOnFloor(spec, atFloor)));
    bool insideHull = true;
    const Geom::Vec3 point(float(atFloor.x), float(atFloor.y), float(atFloor.z));
    for (int32_t p = 0; p < light->frustum.planeCount; ++p)
        insideHull = insideHull && Geom::Dot(light->frustum.planes[p].n, point) + light->frustum.planes[p].d <= 0.0f;
    EXPECT_FALSE(insideHull) << "the clamped frustum does not reach it";
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}
