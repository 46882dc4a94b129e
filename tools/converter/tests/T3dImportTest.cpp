// The T3D importer's reading rules, one tiny map per rule, run through the
// real plugin archive into a map the test reads: vectors, rotations, lights,
// actors, brush kinds and flags, linked texture frames, scales and texture
// sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Light.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/tests/T3dConversionSupport.h"
#include "tools/converter/tests/T3dText.h"

namespace {

using namespace T3dText;
using Geom::Vec3;

// Expected positions are T3D coordinates divided by this, so 100 in the text becomes 2.46 in the
// map.
constexpr float kUnits = 40.650406f;   // T3D units per output unit
// Groups 0 to 2 exist in a map without any imported brush. Brushes that keep polygons follow from
// index 3 in file order, so the second one of a text is group 4.
constexpr int32_t kFirstBrushGroup = 3;

// The helpers look into the map of the latest Import. Pointers they return belong to that map and
// dangle after the next Import, which destroys it, so a test that imports twice has to look its
// polygons up again.
class T3dImportTest : public T3dConversion::T3dConversionTest {
protected:
    // A group index out of range is a non-fatal failure, so the function still has to return
    // something: the static empty array lets the callers' loops run over nothing.
    const Array<EdPoly>& BrushPolys(int32_t group = kFirstBrushGroup)
    {
        EXPECT_LT(group, Map().groups.count);
        static const Array<EdPoly> none;
        return group < Map().groups.count ? Map().groups[group]->polys : none;
    }
    // The brush polygon with the material, or null.
    const EdPoly* PolyOf(const std::string& material, int32_t group = kFirstBrushGroup)
    {
        // Polygons refer to their material by index, so the name is resolved once and the indices
        // compared. A polygon left without vertices does not count as found.
        const int32_t index = Map().FindMaterial(String(material.c_str()));
        for (const EdPoly& poly : BrushPolys(group))
            if (poly.material == index && poly.verts.count > 0)
                return &poly;
        // The failure is recorded here but the test goes on, so callers check for null before they
        // read the polygon.
        ADD_FAILURE() << "no polygon of " << material;
        return nullptr;
    }
    // Matches derived classes too: asking for Engine::Actor also finds a player start. The result
    // keeps the order of the package's children, which the light tests rely on to pair lights with
    // their lines in the text.
    std::vector<Core::Object*> ActorsOf(const char* className)
    {
        std::vector<Core::Object*> found;
        for (Core::Object* object : Map().mapPackage->children)
            if (object && object->IsAName(Name(className)))
                found.push_back(object);
        return found;
    }
    // Zero means that no imported brush got as far as a polygon group, even if the log counted
    // brushes.
    int32_t BrushGroupCount() { return Map().groups.count - kFirstBrushGroup; }
};

// Compares component by component with the bound included. A NaN fails every comparison, so it
// never counts as near.
bool Near(const Vec3& a, const Vec3& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Looks at all corners instead of a fixed index, because the import may reverse their order. A
// null polygon simply has no such vertex, so the result of PolyOf can be passed unchecked.
bool HasVertex(const EdPoly* poly, const Vec3& expected)
{
    if (!poly)
        return false;
    for (const EdVertex& v : poly->verts)
        if (Near(v.pos, expected))
            return true;
    return false;
}

float Length(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST_F(T3dImportTest, VectorsAndRotationsAsTheReadersGiveThem)
{
    // The three brushes become groups 3, 4 and 5. The first has two Location lines: if the second
    // changed x alone, the corner at the origin would keep an offset from the 7 and 9 of the first
    // line and the check below would not find it.
    const std::string body =
        AddBrush(Line("Location=(X=5.000000,Y=7.000000,Z=9.000000)") + Line("Location=(X=1.5)"),
                 Triangle("Texture=Loc", "0,0,0", "0,100,0", "100,0,0")) +
        AddBrush("", Triangle("Texture=Gap", "1,,3", "1,100,3", "100,0,3")) +
        AddBrush(Line("Rotation=(Pitch=16384)"), Triangle("Texture=Rot", "100,0,0", "0,100,0", "0,0,0"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    EXPECT_TRUE(Logged("3 brushes (3 adds, 0 subs, 0 movers)"));
    // Location=(X=1.5) replaces the whole vector: y and z become 0.
    EXPECT_TRUE(HasVertex(PolyOf("Loc", 3), Vec3(1.5f / kUnits, 0, 0)));
    // The missing middle number keeps its default of 0.
    EXPECT_TRUE(HasVertex(PolyOf("Gap", 4), Vec3(1 / kUnits, 0, 3 / kUnits)));
    // A pitch of 16384 is 90 degrees: x turns into z.
    EXPECT_TRUE(HasVertex(PolyOf("Rot", 5), Vec3(0, 0, 100 / kUnits)));
}

// The brush transform and texture frame in double precision, step by step
// as the importer is to compute them, for row vectors (p' = p x M).
namespace BrushModel {

using Mat = std::array<std::array<double, 4>, 4>;
using Vec = std::array<double, 3>;

Mat Identity()
{
    Mat m{};
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1.0;
    return m;
}

// With row vectors the left factor acts first, so a product reads from left to right in the order
// the steps are applied. The result starts zeroed because the loop adds into it.
Mat operator*(const Mat& a, const Mat& b)
{
    Mat m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                m[r][c] += a[r][k] * b[k][c];
    return m;
}

// For row vectors the offset belongs in the last row, where Point picks it up.
Mat Translation(const Vec& t)
{
    Mat m = Identity();
    for (int k = 0; k < 3; ++k)
        m[3][k] = t[k];
    return m;
}

Mat Diagonal(const Vec& scale)
{
    Mat m = Identity();
    for (int k = 0; k < 3; ++k)
        m[k][k] = scale[k];
    return m;
}

// diag(scale) x the identity with the sheer rate at (row, column).
Mat ScaleWithSheer(const Vec& scale, double rate, int row, int column)
{
    Mat sheer = Identity();
    // The rate at (row, column) adds rate times the row's component to the column's. The scale
    // comes first, so the sheer sees scaled values: with scale z 2 and rate 0.25 at (2, 0), the
    // point (0, 0, 10) becomes (5, 0, 20).
    sheer[row][column] = rate;
    return Diagonal(scale) * sheer;
}

// Roll x Pitch x Yaw, angles in 65536ths of a turn.
Mat Rotation(double pitch, double yaw, double roll)
{
    // acos(-1) is pi, so 16384 units come to a quarter turn.
    const double unit = 2.0 * std::acos(-1.0) / 65536.0;
    const double p = pitch * unit, y = yaw * unit, r = roll * unit;
    Mat yawM = Identity(), pitchM = Identity(), rollM = Identity();
    // Row k of a rotation is where axis k goes. A quarter turn of yaw takes x to y, one of pitch
    // takes x to z, and one of roll takes y to minus z, so the signs of the roll rows are the
    // other way round and must not be made uniform.
    yawM[0] = {std::cos(y), std::sin(y), 0, 0};
    yawM[1] = {-std::sin(y), std::cos(y), 0, 0};
    pitchM[0] = {std::cos(p), 0, std::sin(p), 0};
    pitchM[2] = {-std::sin(p), 0, std::cos(p), 0};
    rollM[1] = {0, std::cos(r), -std::sin(r), 0};
    rollM[2] = {0, std::sin(r), std::cos(r), 0};
    return rollM * pitchM * yawM;
}

// The point has an implied fourth component of 1, which is why the translation row is added whole.
// Directions must not go through here, or they would pick up the offset.
Vec Point(const Vec& p, const Mat& m)
{
    Vec out{};
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    return out;
}

// A direction times the transposed inverse of M: the inverse of M's 3 x 3
// part applied to the column vector.
Vec Direction(const Vec& v, const Mat& m)
{
    const auto a = [&](int r, int c) { return m[r][c]; };
    // Expansion along the first row. The division below has no guard, so the matrix must be
    // invertible, which a scale of zero on any axis would break.
    const double det = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
                       a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
                       a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    double inverse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Rows and columns are swapped here, which gives the transposed cofactors an inverse
            // needs. Taking the indices in a circle brings the right sign without a separate
            // factor: for r = 0, c = 1 the term is a(2,1) * a(0,2) - a(2,2) * a(0,1).
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inverse[r][c] = (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) / det;
        }
    // Using the inverse on the column keeps the product of an axis with a position difference
    // unchanged by M, so a texture stays fixed to its face. A scale of 2 therefore halves an axis:
    // (1, 0, 0) becomes (0.5, 0, 0).
    Vec out{};
    for (int r = 0; r < 3; ++r)
        out[r] = inverse[r][0] * v[0] + inverse[r][1] * v[1] + inverse[r][2] * v[2];
    return out;
}

Vec Scaled(const Vec& v, double s)
{
    return {v[0] * s, v[1] * s, v[2] * s};
}

Vec Plus(const Vec& a, const Vec& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}

// Keeps the direction and turns the length L into 1 / L, so applying it twice gives the vector
// back: (2, 0, 0), then (0.5, 0, 0), then (2, 0, 0). A zero vector is returned as it is, since
// there is nothing to divide by.
Vec OverLengthSq(const Vec& v)
{
    const double lengthSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return lengthSq != 0.0 ? Scaled(v, 1.0 / lengthSq) : v;
}

}  // namespace BrushModel

// Returns an AssertionResult so that a failed EXPECT_TRUE prints both vectors, while the corner
// search can still use it as a plain condition. The tolerance covers the gap between the float
// result and the double model.
testing::AssertionResult NearModel(const Vec3& actual, const BrushModel::Vec& expected, double tolerance = 2e-4)
{
    if (std::fabs(actual.x - expected[0]) <= tolerance && std::fabs(actual.y - expected[1]) <= tolerance &&
        std::fabs(actual.z - expected[2]) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                       << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

TEST_F(T3dImportTest, EveryBrushPropertyTakesItsPlaceInTheTransformAndTheFrame)
{
    using namespace BrushModel;
    folder.Write("t3d_tex/Frame.pcx", PcxHeader(0, 255, 0, 63));   // 256 x 64
    // No value is neutral or repeated between steps, so a step left out, swapped or given the
    // wrong sign moves the corners. PostScale leaves out Y on purpose: a missing scale component
    // counts as 1, unlike a missing Location component, which counts as 0.
    const std::string properties =
        Line("PrePivot=(X=8.000000,Y=-2.000000,Z=3.000000)") +
        Line("MainScale=(Scale=(X=1.500000,Y=0.750000,Z=2.000000),SheerRate=0.250000,SheerAxis=SHEER_ZX)") +
        Line("Rotation=(Pitch=2048,Yaw=-16384,Roll=4096)") +
        Line("PostScale=(Scale=(X=1.250000,Z=0.500000),SheerRate=-0.500000,SheerAxis=SHEER_XY)") +
        Line("Location=(X=100.000000,Y=-50.000000,Z=30.000000)") +
        Line("PostPivot=(X=4.000000,Y=5.000000,Z=-6.000000)");
    const std::string polygon =
        Line("Begin Polygon Texture=Frame") + Line("Origin   +00010.000000,+00020.000000,+00030.000000") +
        Line("Normal   +00000.000000,+00000.000000,+00001.000000") + Line("Pan      U=16 V=-8") +
        Line("TextureU +00001.000000,+00000.500000,+00000.000000") +
        Line("TextureV +00000.000000,+00000.250000,-00001.000000") +
        Line("Vertex   +00000.000000,+00000.000000,+00000.000000") +
        Line("Vertex   +00000.000000,+00100.000000,+00000.000000") +
        Line("Vertex   +00100.000000,+00000.000000,+00000.000000") + Line("End Polygon");
    ASSERT_EQ(Import(MapText(AddBrush(properties, polygon))), kExitSuccess) << err->Text();

    // The product below takes a corner through the steps in turn: minus PrePivot, MainScale,
    // Rotation, PostScale, the final place, and last the change to output units, which also
    // mirrors y.
    const double units = double(kUnits);
    // Location + PostPivot = (104, -45, 24); SHEER_ZX at (2, 0), SHEER_XY at (0, 1).
    const Mat m = Translation({-8, 2, -3}) * ScaleWithSheer({1.5, 0.75, 2}, 0.25, 2, 0) *
                  Rotation(2048, -16384, 4096) * ScaleWithSheer({1.25, 1, 0.5}, -0.5, 0, 1) *
                  Translation({104, -45, 24}) * Diagonal({1 / units, -1 / units, 1 / units});
    const EdPoly* poly = PolyOf("Frame");
    ASSERT_TRUE(poly);
    // With exactly three vertices, and three distinct corners each found below, no corner can be
    // missing or doubled. The search ignores the order because mirroring may reverse it.
    ASSERT_EQ(poly->verts.count, 3);
    for (const Vec& corner : {Vec{0, 0, 0}, Vec{0, 100, 0}, Vec{100, 0, 0}}) {
        const Vec expected = Point(corner, m);
        bool found = false;
        for (const EdVertex& v : poly->verts)
            found = found || NearModel(v.pos, expected);
        EXPECT_TRUE(found) << "no vertex at (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    }
    // The frame: axes through the transposed inverse, over the texture size,
    // the origin moved by the pan along the axes scaled to unit projection.
    const Vec u1 = OverLengthSq(Scaled(Direction({1, 0.5, 0}, m), 1.0 / 256));
    const Vec v1 = OverLengthSq(Scaled(Direction({0, 0.25, -1}, m), 1.0 / 64));
    // A step of u1 or v1 is one whole repeat of the texture along its own axis. The pan of 16
    // texels out of 256 thus moves the origin by -1/16 of u1, and the pan of -8 out of 64 by +1/8
    // of v1.
    const Vec origin = Plus(Plus(Point({10, 20, 30}, m), Scaled(u1, -16.0 / 256)), Scaled(v1, 8.0 / 64));
    // The second inversion undoes the first, so u is again the transformed axis over 256 and v the
    // one over 64.
    const Vec u = OverLengthSq(u1), v = OverLengthSq(v1);
    EXPECT_TRUE(NearModel(poly->texOrigin, origin));
    // The axes are much smaller than the positions, so they need a tighter bound than the default
    // to say anything.
    EXPECT_TRUE(NearModel(poly->texU, u, 1e-6));
    EXPECT_TRUE(NearModel(poly->texV, v, 1e-6));
}

TEST_F(T3dImportTest, LightsTakeTheLowBitsAndTheDefaultsGiveGrey)
{
    const std::string body = Actor("Light", Line("LightBrightness=300") + Line("Location=(X=10)")) +
                             Actor("Light", Line("Location=(X=20)"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const std::vector<Core::Object*> lights = ActorsOf("Engine::Light");
    ASSERT_EQ(lights.size(), 2u);
    const auto* bright = static_cast<Engine::Light*>(lights[0]);
    const auto* plain = static_cast<Engine::Light*>(lights[1]);
    EXPECT_TRUE(Near(bright->origin, Vec3(10 / kUnits, 0, 0)));
    // 300 keeps its low 8 bits, 44: b = 44 * 1.4 / 255, then b * 0.7 / (0.01 + sqrt(b)).
    const double b44 = 44 * 1.4 / 255;
    // This comes to 86. Had the full 300 been used, the same curve would give 227, far outside the
    // tolerance of 1.
    const int grey44 = int(std::lround(b44 * 0.7 / (0.01 + std::sqrt(b44)) * 255));
    EXPECT_NEAR(bright->lightColor.r, grey44, 1);
    EXPECT_EQ(bright->lightColor.g, bright->lightColor.r);
    // 104 is what the curve gives for a brightness of 64, and the radius below is what a
    // LightRadius of 64 gives: (64 + 1) * 25 / kUnits = 39.975.
    EXPECT_EQ(plain->lightColor.r, 104);
    EXPECT_EQ(plain->lightColor.g, 104);
    EXPECT_EQ(plain->lightColor.b, 104);
    EXPECT_NEAR(plain->lightRadius, 39.975f, 1e-3f);
    EXPECT_FLOAT_EQ(plain->lightIntensity, 1.4f);
}

// The light colour as a double-precision model: brightness through the
// curve, the hue table's entry, saturation towards white, then the byte.
std::array<int, 3> ModelLightBytes(int brightness, int hue, int saturation)
{
    // The 0.01 keeps a brightness of 0 from dividing zero by zero. A brightness of 64 gives 0.351
    // here and 0.408 after the curve.
    double b = brightness * 1.4 / 255;
    b = std::min(std::max(b * 0.70 / (0.01 + std::sqrt(b)), 0.0), 1.0);
    // The hue circle is split into three parts of 85 steps, red to green, green to blue and blue
    // to red, with f the way through the part. Hue 255 needs its own case: 255 % 85 is 0, so the
    // last branch would give blue where the circle has come back to red.
    const int i = hue % 85;
    const double f = i / 85.0;
    const std::array<double, 3> h = hue == 255 ? std::array<double, 3>{1, 0, 0}
                                    : hue < 85  ? std::array<double, 3>{1 - f, f, 0}
                                    : hue < 170 ? std::array<double, 3>{0, 1 - f, f}
                                                : std::array<double, 3>{f, 0, 1 - f};
    // Saturation runs backwards from the usual sense: 0 leaves the pure hue and 255 gives white.
    // For brightness 64, hue 170 and saturation 0 the bytes are 0, 0, 104.
    const double t = saturation / 255.0;
    std::array<int, 3> bytes{};
    for (int k = 0; k < 3; ++k)
        bytes[size_t(k)] = int(std::lround((h[size_t(k)] + (1 - h[size_t(k)]) * t) * b * 255));
    return bytes;
}

TEST_F(T3dImportTest, LightHueSaturationAndRadiusAsTheFileGivesThem)
{
    struct Case {
        int brightness, hue, saturation, radius;
    };
    // The hues 85 and 170 sit on the borders between the parts of the circle and 255 is the
    // special case; the radii include both ends, 0 and 255.
    const Case cases[] = {
        {64, 170, 0, 10}, {200, 128, 127, 0}, {255, 40, 200, 255}, {128, 255, 0, 64}, {64, 85, 0, 64},
    };
    std::string body;
    for (const Case& c : cases)
        body += Actor("Light", Line("LightBrightness=" + std::to_string(c.brightness)) +
                                   Line("LightHue=" + std::to_string(c.hue)) +
                                   Line("LightSaturation=" + std::to_string(c.saturation)) +
                                   Line("LightRadius=" + std::to_string(c.radius)));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const std::vector<Core::Object*> lights = ActorsOf("Engine::Light");
    // The loop below pairs light k with case k, so a light too few or too many has to stop the
    // test first.
    ASSERT_EQ(lights.size(), std::size(cases));
    for (size_t k = 0; k < lights.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message() << "hue " << c.hue << " saturation " << c.saturation);
        const auto* light = static_cast<Engine::Light*>(lights[k]);
        const std::array<int, 3> expected = ModelLightBytes(c.brightness, c.hue, c.saturation);
        EXPECT_NEAR(light->lightColor.r, expected[0], 1);
        EXPECT_NEAR(light->lightColor.g, expected[1], 1);
        EXPECT_NEAR(light->lightColor.b, expected[2], 1);
        // The added 1 keeps a radius of 0 from vanishing: it still gives 25 / kUnits, about 0.615.
        EXPECT_NEAR(light->lightRadius, (c.radius + 1) * 25 / kUnits, 1e-4f);
    }
}

TEST_F(T3dImportTest, PlayerStartsSkyZonesAndWaterZones)
{
    const std::string body =
        Actor("PlayerStart", Line("Location=(X=100.000000,Y=200.000000,Z=0.000000)") + Line("Rotation=(Yaw=16384)")) +
        Actor("SkyZoneInfo", Line("Location=(X=1)")) + Actor("WaterZone", Line("Location=(X=2)"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const std::vector<Core::Object*> starts = ActorsOf("Engine::PlayerStart");
    ASSERT_EQ(starts.size(), 1u);
    const auto* start = static_cast<Engine::Actor*>(starts[0]);
    // Output y is the negated T3D y. That mirroring also reverses the sense of a turn, so the yaw
    // of 16384, a quarter turn, arrives as -90 in the first angle.
    EXPECT_TRUE(Near(start->origin, Vec3(100 / kUnits, -200 / kUnits, 0)));
    EXPECT_TRUE(Near(start->angles, Vec3(-90, 0, 0), 1e-3f));
    EXPECT_EQ(ActorsOf("Engine::Backdrop").size(), 1u);
    // The two are the player start and the backdrop, both of which count as actors.
    EXPECT_EQ(ActorsOf("Engine::Actor").size(), 2u);   // the water zone made nothing
}

TEST_F(T3dImportTest, BrushesWithoutOperationOrPolygonsCountButAddNothing)
{
    const std::string body = Brush("", "", Triangle("Texture=Dropped", "0,0,0", "0,100,0", "100,0,0")) +
                             Brush("CsgOper=CSG_Add", "", "") + Brush("CsgOper=CSG_Subtract", "", "");
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    // The brush without CsgOper is in the total but in neither the adds nor the subs, which is why
    // 1 and 1 do not sum to 3.
    EXPECT_TRUE(Logged("3 brushes (1 adds, 1 subs, 0 movers)"));
    // The texture is looked up while the polygon is read, before it is known that the brush will
    // be dropped, so the message appears although no polygon survives.
    EXPECT_TRUE(Logged("failed to read Dropped"));
    EXPECT_EQ(BrushGroupCount(), 0);
}

TEST_F(T3dImportTest, PolyFlagsAfterThePolygonsSetTheSolidityOnlyForLaterFlags)
{
    // 0x108: two-sided and non-solid.
    const std::string body = AddBrush("", Triangle("Texture=Before", "0,0,0", "0,100,0", "100,0,0") +
                                              Line("PolyFlags=264") +
                                              Triangle("Texture=After", "0,0,50", "0,100,50", "100,0,50"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const std::vector<Core::Object*> brushes = ActorsOf("Engine::Brush");
    ASSERT_EQ(brushes.size(), 1u);
    // The brush type is settled for the whole brush, so the late PolyFlags line still makes it
    // non-solid, while the polygon read before that line keeps its own flags.
    EXPECT_EQ(static_cast<Engine::Brush*>(brushes[0])->csgType, Engine::Brush::CSG_ADD_NONSOLID);
    const EdPoly* before = PolyOf("Before");
    const EdPoly* after = PolyOf("After");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->flags & PF_BOTHSIDED, 0u);
    EXPECT_EQ(after->flags & (PF_BOTHSIDED | PF_NO_COLLIDE), PF_BOTHSIDED | PF_NO_COLLIDE);
}

TEST_F(T3dImportTest, APolygonsNonSolidFlagMakesTheWholeBrushNonSolid)
{
    // 8 is the non-solid bit. Polygon A does not carry it, so the type checked below can come from
    // B alone.
    const std::string body = AddBrush("", Triangle("Texture=A", "0,0,0", "0,100,0", "100,0,0") +
                                              Triangle("Texture=B Flags=8", "0,0,50", "0,100,50", "100,0,50"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const std::vector<Core::Object*> brushes = ActorsOf("Engine::Brush");
    ASSERT_EQ(brushes.size(), 1u);
    EXPECT_EQ(static_cast<Engine::Brush*>(brushes[0])->csgType, Engine::Brush::CSG_ADD_NONSOLID);
}

struct FlagCase {
    const char* texture;
    uint32_t t3dFlags;
    uint64_t expected;   // besides PF_UV_MATRIX and lightmap detail 14
};

constexpr uint64_t kNonSolidSeeThrough = PF_NO_SHADOW | PF_NO_RAYCAST | PF_NO_DECALS | PF_NO_COLLIDE;
// The bit 0x08 alone expects no polygon flag, since non-solidity goes to the brush type. Joined
// with 0x04 or 0x40 it gives the see-through set. The names serve as material names for PolyOf, so
// they must stay unique.
const FlagCase kFlagCases[] = {
    {"Plain", 0x0, 0},
    {"TwoSided", 0x100, PF_BOTHSIDED | PF_NO_COLLIDE},
    {"NonSolidTranslucent", 0x0C, kNonSolidSeeThrough},
    {"NonSolidModulated", 0x48, kNonSolidSeeThrough},
    {"NonSolidOnly", 0x08, 0},
    {"Invisible", 0x01, PF_INVISIBLE},
    {"Portal", 0x4000000, PF_BOTHSIDED | PF_PORTAL | PF_NO_COLLIDE | PF_NO_SHADOW},
    {"SkyPortal", 0x80, PF_SKY},
};

TEST_F(T3dImportTest, TheFlagTableGivesThePolygonFlags)
{
    std::string polys;
    float z = 0;
    for (const FlagCase& c : kFlagCases) {
        const std::string at = "," + std::to_string(int(z));
        polys += Triangle("Texture=" + std::string(c.texture) + " Flags=" + std::to_string(c.t3dFlags), "0,0" + at,
                          "0,100" + at, "100,0" + at);
        z += 50;
    }
    ASSERT_EQ(Import(MapText(AddBrush("", polys))), kExitSuccess) << err->Text();
    constexpr uint64_t kEveryPolygon = PF_UV_MATRIX | (14ull << PF_LMAP_DETAIL_SHIFT);
    // These bits are masked out before the comparison. All the others are compared exactly, so an
    // unexpected extra flag fails the test as well as a missing one.
    constexpr uint64_t kSetByTheMap = PF_STRUCTURAL | PF_CSG;
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.texture);
        const EdPoly* poly = PolyOf(c.texture);
        ASSERT_TRUE(poly);
        EXPECT_EQ(poly->flags & ~kSetByTheMap, kEveryPolygon | c.expected);
    }
}

// Two faces of one brush with link 0: the second's T3D normal is tilted so
// that the dot product with the first's is the given value.
std::string LinkedPair(double dot)
{
    // Makes (side, 0, dot) a unit vector, whose product with the first normal (0, 0, 1) is then
    // just dot. For 0.95 the side is about 0.312.
    const double side = std::sqrt(1 - dot * dot);
    const std::string tilted = std::to_string(side) + ",0.000000," + std::to_string(dot);
    // The pan on the first face and the other TextureU on the second make their own frames differ,
    // so equal frames can come only from copying. The corners of the second stay flat at z = 50;
    // the tilt is in its Normal line alone.
    return Triangle("Texture=First Link=0", "0,0,0", "0,100,0", "100,0,0", "0,0,1",
                    Line("Pan U=10 V=0")) +
           Triangle("Texture=Second Link=0", "0,0,50", "0,100,50", "100,0,50", tilted,
                    Line("TextureU +00000.000000,+00001.000000,+00000.000000"));
}

TEST_F(T3dImportTest, LinkedPolygonsCopyTheFrameWhenTheirNormalsAgree)
{
    ASSERT_EQ(Import(MapText(AddBrush("", LinkedPair(0.95)))), kExitSuccess) << err->Text();
    EXPECT_FALSE(LoggedPrefix("1 non-planar links found!"));
    const EdPoly* first = PolyOf("First");
    const EdPoly* second = PolyOf("Second");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(Near(second->texU, first->texU));
    EXPECT_TRUE(Near(second->texOrigin, first->texOrigin));

    // 0.95 and 0.85 lie on either side of the importer's limit. Below it the second face keeps its
    // own frame and the link is counted in the log.
    ASSERT_EQ(Import(MapText(AddBrush("", LinkedPair(0.85)))), kExitSuccess) << err->Text();
    EXPECT_TRUE(Logged("1 non-planar links found!"));
    // The second Import destroyed the first map, so the old pointers must not be used any more.
    first = PolyOf("First");
    second = PolyOf("Second");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(Near(second->texU, first->texU));
}

TEST_F(T3dImportTest, ALinkedPolygonGetsItsPartnersFrameScaledOnce)
{
    settings.prescale = 2.0f;
    ASSERT_EQ(Import(MapText(AddBrush("", LinkedPair(0.95)))), kExitSuccess) << err->Text();
    const EdPoly* first = PolyOf("First");
    const EdPoly* second = PolyOf("Second");
    ASSERT_TRUE(first && second);
    // Scaling the copied frame a second time would leave this axis at half the length of its
    // partner's, about 0.079 instead of 0.159.
    EXPECT_TRUE(Near(second->texU, first->texU));
    EXPECT_TRUE(Near(second->texOrigin, first->texOrigin));
    // The first polygon's own frame is scaled: its axis shrinks by the scale.
    EXPECT_NEAR(Length(first->texU), kUnits / 128.0f / 2.0f, 1e-4f);
}

// The statistics count the lines of the text: CR, LF and CR LF each end one,
// and a last line without a break counts too, also when a polygon line's
// reader took it to the end of the text.
TEST_F(T3dImportTest, TheLineCountIsThatOfTheText)
{
    struct Case {
        const char* name;
        std::string text;
        int lines;
    };
    // Two complete lines, so in the cases built on it the unfinished third line brings the count
    // to 3.
    const std::string polygon = "Begin Actor Class=Brush\r\nBegin Polygon\r\n";
    const Case cases[] = {
        {"empty", "", 0},
        {"two line feeds", "\n\n", 2},
        {"CR, LF and CR LF", "a\rb\nc\r\nd", 4},
        {"last line blanks only", "a\r\n  \t", 2},
        {"ends after a pan", polygon + "Pan      U=1 V=2", 3},
        {"ends after a pan and blanks", polygon + "Pan      U=1 V=2  ", 3},
        {"ends on a vertex keyword", polygon + "Vertex", 3},
        {"ends after a vertex", polygon + "Vertex   1,2,3", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text goes in without MapText, whose own lines would change the count. An empty text
        // is still a successful import.
        ASSERT_EQ(Import(c.text), kExitSuccess) << err->Text();
        EXPECT_TRUE(Logged(std::to_string(c.lines) + " lines")) << testing::PrintToString(lines);
    }
}

TEST_F(T3dImportTest, KeywordsArePrefixTestsAndCaseSensitive)
{
    // LightFoo starts with Light and so makes a light. The lower-case "begin actor" opens nothing,
    // so the CsgOper and End Actor lines after it belong to no brush and are passed over.
    const std::string body = Actor("LightFoo", Line("Location=(X=1)")) +
                             Line("begin actor class=Brush Name=Lower") + Line("CsgOper=CSG_Add") +
                             Line("End Actor");
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    EXPECT_EQ(ActorsOf("Engine::Light").size(), 1u);
    EXPECT_TRUE(Logged("0 brushes (0 adds, 0 subs, 0 movers)"));
}

// The sign of the z of the plane normal of a triangle lying in a z plane.
float NormalZ(const EdPoly* poly)
{
    // A null polygon gives 0, which the ASSERT_NE on the plain triangle turns into a stop.
    return poly ? poly->plane.n.z : 0.0f;
}

TEST_F(T3dImportTest, AMirroringScaleReversesTheWindingAndATurnDoesNot)
{
    const std::string triangle = Triangle("Texture=Face", "0,0,0", "0,100,0", "100,0,0");
    ASSERT_EQ(Import(MapText(AddBrush("", triangle))), kExitSuccess) << err->Text();
    const float plain = NormalZ(PolyOf("Face"));
    ASSERT_NE(plain, 0.0f);
    // The triangle lies at z = 0, so negating z leaves every corner in place and the flipped
    // normal shows the reversed order alone.
    ASSERT_EQ(Import(MapText(AddBrush(Line("MainScale=(Scale=(Z=-1.000000))"), triangle))), kExitSuccess);
    EXPECT_EQ(NormalZ(PolyOf("Face")), -plain);
    // Two negative factors make a half turn about z, not a mirror image: the determinant stays
    // positive and the winding must be left as it was.
    ASSERT_EQ(Import(MapText(AddBrush(Line("MainScale=(Scale=(X=-1.000000,Y=-1.000000))"), triangle))), kExitSuccess);
    EXPECT_EQ(NormalZ(PolyOf("Face")), plain);
}

TEST_F(T3dImportTest, MoversOnlyWithTheOption)
{
    const std::string mover = Line("Begin Actor Class=Mover Name=Mover0") + Line("CsgOper=CSG_Add") +
                              Line("Begin Brush Name=Model1") + Line("Begin PolyList") +
                              Triangle("Texture=Door", "0,0,0", "0,100,0", "100,0,0") + Line("End PolyList") +
                              Line("End Brush") + Line("End Actor");
    ASSERT_EQ(Convert("movers.t3d", MapText(mover)), kExitSuccess) << err->Text();
    // Without the option the mover is left out of the totals too, despite its CSG_Add. With it,
    // the same actor counts both as an add and as a mover.
    EXPECT_TRUE(Logged("0 brushes (0 adds, 0 subs, 0 movers)"));
    EXPECT_EQ(folder.Read("movers.obj").find("o mover"), std::string::npos);

    settings.exportMovers = true;
    ASSERT_EQ(Convert("movers.t3d", MapText(mover)), kExitSuccess) << err->Text();
    EXPECT_TRUE(Logged("1 brushes (1 adds, 0 subs, 1 movers)"));
    // An "o" line names an object in an OBJ file. The line feeds on both sides make sure that
    // mover0 is the whole name.
    EXPECT_NE(folder.Read("movers.obj").find("\no mover0\n"), std::string::npos) << folder.Read("movers.obj");
}

TEST_F(T3dImportTest, AUtf16TextMatchesNoKeyword)
{
    const std::string text = MapText(AddBrush("", Triangle("Texture=Wall", "0,0,0", "0,100,0", "100,0,0")));
    // The two bytes are the little-endian byte order mark. Every character is then followed by a
    // zero byte, so "Begin" no longer stands in the text as consecutive letters, and the import
    // succeeds with nothing in it.
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    ASSERT_EQ(Import(wide), kExitSuccess) << err->Text();
    EXPECT_TRUE(LoggedPrefix("0 brushes (0 adds, 0 subs, 0 movers)"));
    EXPECT_EQ(BrushGroupCount(), 0);
}

TEST_F(T3dImportTest, EachTextureNameIsLookedUpOncePerParse)
{
    const std::string body = AddBrush("", Triangle("Texture=Wall", "0,0,0", "0,100,0", "100,0,0") +
                                              Triangle("Texture=Wall", "0,0,50", "0,100,50", "100,0,50") +
                                              Triangle("Texture=Floor", "0,0,90", "0,100,90", "100,0,90"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    // The scratch folder holds no textures, so each lookup fails and logs one line. Counting those
    // lines counts the lookups: two polygons share Wall, yet it is reported once.
    EXPECT_EQ(LoggedCount("failed to read Wall"), 1);
    EXPECT_EQ(LoggedCount("failed to read Floor"), 1);
}

TEST_F(T3dImportTest, TextureSizesComeFromPcxAndPngHeadersUnderThePrefixedName)
{
    // PCX headers give the first and last pixel, both included, so 0 to 255 is 256 wide and 0 to
    // 63 is 64 high.
    folder.Write("t3d_tex/Wide.pcx", PcxHeader(0, 255, 0, 63));   // 256 x 64
    folder.Write("t3d_tex/Small.png", PngPrefix(32, 16));
    folder.Write("t3d_tex/pre_Pre.pcx", PcxHeader(0, 255, 0, 63));
    const std::string body = AddBrush("", Triangle("Texture=Plain", "0,0,0", "0,100,0", "100,0,0") +
                                              Triangle("Texture=Wide", "0,0,50", "0,100,50", "100,0,50") +
                                              Triangle("Texture=Small", "0,0,90", "0,100,90", "100,0,90"));
    ASSERT_EQ(Import(MapText(body)), kExitSuccess) << err->Text();
    const EdPoly* plain = PolyOf("Plain");
    const EdPoly* wide = PolyOf("Wide");
    const EdPoly* small = PolyOf("Small");
    ASSERT_TRUE(plain && wide && small);
    // An axis is divided by the texture size, so length times size is the same for all textures.
    // Plain has no file and falls back to 128 x 128, which is where the 128 on the right comes
    // from.
    EXPECT_NEAR(Length(wide->texU) * 256, Length(plain->texU) * 128, 1e-4f);
    EXPECT_NEAR(Length(wide->texV) * 64, Length(plain->texV) * 128, 1e-4f);
    EXPECT_NEAR(Length(small->texU) * 32, Length(plain->texU) * 128, 1e-4f);
    EXPECT_NEAR(Length(small->texV) * 16, Length(plain->texV) * 128, 1e-4f);
    EXPECT_TRUE(Logged("failed to read Plain"));
    EXPECT_FALSE(LoggedPrefix("failed to read Wide"));
    // Kept as a number because the next Import destroys the polygon that plain points to.
    const float plainU = Length(plain->texU);

    settings.materialPrefix = "pre_";
    ASSERT_EQ(Import(MapText(AddBrush("", Triangle("Texture=Pre", "0,0,0", "0,100,0", "100,0,0")))), kExitSuccess);
    // The prefix is part of both names: the file read is pre_Pre.pcx and the material is pre_Pre,
    // although the text says Pre.
    const EdPoly* prefixed = PolyOf("pre_Pre");
    ASSERT_TRUE(prefixed);
    EXPECT_NEAR(Length(prefixed->texU) * 256, plainU * 128, 1e-4f);
}

}  // namespace
