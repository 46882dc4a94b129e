// Bad input that the importer survives: brushes whose transform cannot be
// inverted, polygons that are not finite, texture names that would reach
// outside the texture folder, texture headers that lie or are huge, and a
// missing input file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/DeferredCallQueue.h"
#include "tools/converter/tests/T3dConversionSupport.h"
#include "tools/converter/tests/T3dText.h"

namespace {

using namespace T3dText;
using T3dConversion::FixtureBytes;
using T3dConversion::Replaced;

class T3dFaultsTest : public T3dConversion::T3dConversionTest {
protected:
    // The length of the u axis of the first brush's polygon with material.
    float AxisULength(const std::string& material)
    {
        const int32_t index = Map().FindMaterial(String(material.c_str()));
        if (Map().groups.count > 3)
            for (const EdPoly& poly : Map().groups[3]->polys)
                if (poly.material == index && poly.verts.count > 0)
                    return std::sqrt(Geom::Dot(poly.texU, poly.texU));
        ADD_FAILURE() << "no polygon of " << material;
        return 0.0f;
    }
};

// The cube's actor lines (from its "Begin Actor" to its "End Actor").
std::string CubeActor()
{
    const std::string cube = FixtureBytes("cube.t3d");
    const size_t begin = cube.find("Begin Actor");
    const size_t end = cube.find("End Map");
    return cube.substr(begin, end - begin);
}

struct BrokenBrushCase {
    const char* name;
    std::string line;      // put into the broken copy before its "Begin Brush"
    const char* warning;
};

TEST_F(T3dFaultsTest, ABrokenBrushIsSkippedAndTheOtherStillConverts)
{
    const BrokenBrushCase cases[] = {
        {"zero scale", Line("    MainScale=(Scale=(X=0.000000))"), "warning: degenerate brush transform, skipped"},
        {"infinite location", Line("    Location=(X=1e39)"), "warning: degenerate brush transform, skipped"},
    };
    const std::string cube = CubeActor();
    for (const BrokenBrushCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string broken = Replaced(cube, "    Begin Brush", c.line + "    Begin Brush");
        // The broken brush first: the parse goes on after it. Its own
        // Location line comes after the inserted one and must not mend it.
        const std::string text = MapText(Replaced(broken, "    Location=(X=0.000000,Y=0.000000,Z=0.000000)\r\n", "") + cube);
        ASSERT_EQ(Convert("cube.t3d", text), kExitSuccess) << err->Text();
        EXPECT_EQ(LoggedCount(c.warning), 1);
        EXPECT_TRUE(Logged("2 brushes (0 adds, 1 subs, 0 movers)"));
        EXPECT_TRUE(Logged("Building CSG world"));
        EXPECT_EQ(folder.Read("cube.obj"), FixtureBytes("cube.obj"));
    }
}

struct NonFiniteCase {
    const char* name;
    const char* from;      // replaced once in the cube's text
    const char* to;
};

TEST_F(T3dFaultsTest, ANonFinitePolygonIsDroppedAlone)
{
    const NonFiniteCase cases[] = {
        {"vertex beyond float",
         "Vertex   +00128.000000,+00128.000000,+00128.000000\r\n             Vertex   -00128.000000,+00128.000000,+00128.000000",
         "Vertex   1e39,0,0\r\n             Vertex   -00128.000000,+00128.000000,+00128.000000"},
        // Frame and corners are finite; the texture coordinates of the
        // corners, (corner - origin) . axis, are not.
        {"texture coordinates beyond float",
         "Origin   -00128.000000,-00128.000000,-00128.000000\r\n             Normal   +00000.000000,+00000.000000,-00001.000000\r\n             TextureU +00001.000000",
         "Origin   1e24,0,0\r\n             Normal   +00000.000000,+00000.000000,-00001.000000\r\n             TextureU 1e18"},
    };
    const std::string cube = FixtureBytes("cube.t3d");
    for (const NonFiniteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Replaced(cube, c.from, c.to);
        ASSERT_NE(text, cube);
        ASSERT_EQ(Import(text, "cube.t3d"), kExitSuccess) << err->Text();
        EXPECT_EQ(LoggedCount("warning: non-finite polygon, skipped"), 1);
        EXPECT_TRUE(Logged("1 brushes (0 adds, 1 subs, 0 movers)"));
        EXPECT_TRUE(Logged("Building CSG world"));
        ASSERT_GT(Map().groups.count, 3);
        EXPECT_EQ(Map().groups[3]->polys.count, 5);
        for (const Ref<EdBrush>& group : Map().groups)
            for (const EdPoly& poly : group->polys)
                for (const EdVertex& v : poly.verts) {
                    EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z));
                    EXPECT_TRUE(std::isfinite(v.uv.x) && std::isfinite(v.uv.y));
                }
    }
}

TEST_F(T3dFaultsTest, TextureNamesNeverLeaveTheTextureFolder)
{
    // Decoys of another size wherever each name would lead.
    const std::string decoy = PcxHeader(0, 255, 0, 63);
    folder.Write("x.pcx", decoy);
    folder.Write("t3d_tex/a/b.pcx", decoy);
    folder.Write("t3d_tex/c:d.pcx", decoy);
    folder.Write("t3d_tex/..\\e.pcx", decoy);
    const char* const names[] = {"../x", "a/b", "c:d", "..\\e"};
    std::string polys = Triangle("Texture=Plain", "0,0,0", "0,100,0", "100,0,0");
    int z = 50;
    for (const char* name : names) {
        const std::string at = "," + std::to_string(z);
        polys += Triangle(std::string("Texture=") + name, "0,0" + at, "0,100" + at, "100,0" + at);
        z += 50;
    }
    ASSERT_EQ(Import(MapText(AddBrush("", polys))), kExitSuccess) << err->Text();
    const float plain = AxisULength("Plain");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoggedCount(std::string("failed to read ") + name), 1);
        EXPECT_FLOAT_EQ(AxisULength(name), plain);
    }
}

struct HeaderCase {
    const char* name;
    std::string pcx;
    bool readable;
};

TEST_F(T3dFaultsTest, PcxHeadersThatCannotBeTrustedCountAsUnreadable)
{
    const HeaderCase cases[] = {
        {"Good", PcxHeader(0, 255, 0, 63), true},
        {"ZeroWide", PcxHeader(1, 0, 0, 63), false},
        {"NegativeWide", PcxHeader(5, 0, 0, 63), false},
        {"ZeroHigh", PcxHeader(0, 255, 1, 0), false},
        {"Short", PcxHeader(0, 255, 0, 63).substr(0, 100), false},
    };
    std::string polys;
    int z = 0;
    for (const HeaderCase& c : cases) {
        folder.Write(std::string("t3d_tex/") + c.name + ".pcx", c.pcx);
        const std::string at = "," + std::to_string(z);
        polys += Triangle(std::string("Texture=") + c.name, "0,0" + at, "0,100" + at, "100,0" + at);
        z += 50;
    }
    polys += Triangle("Texture=Plain", "0,0,-50", "0,100,-50", "100,0,-50");
    ASSERT_EQ(Import(MapText(AddBrush("", polys))), kExitSuccess) << err->Text();
    const float plain = AxisULength("Plain");
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logged(std::string("failed to read ") + c.name), !c.readable);
        EXPECT_NEAR(AxisULength(c.name), c.readable ? plain / 2 : plain, 1e-5f);
    }
    EXPECT_FALSE(LoggedPrefix("null texture dims"));
}

struct PngCase {
    const char* name;
    std::string png;
    bool reported;   // "failed to read" logged
};

// A PNG too short for its size keeps 128 x 128 and counts as read; a size of
// 0 or one that reads negative counts as unreadable, like a lying PCX.
TEST_F(T3dFaultsTest, PngHeadersTooShortOrWithoutSizeKeepTheDefaultSize)
{
    const PngCase cases[] = {
        {"Short", PngPrefix(64, 32).substr(0, 23), false},
        {"ZeroWide", PngPrefix(0, 32), true},
        {"NegativeHigh", PngPrefix(64, -32), true},
    };
    std::string polys = Triangle("Texture=Plain", "0,0,-50", "0,100,-50", "100,0,-50");
    int z = 0;
    for (const PngCase& c : cases) {
        folder.Write(std::string("t3d_tex/") + c.name + ".png", c.png);
        const std::string at = "," + std::to_string(z);
        polys += Triangle(std::string("Texture=") + c.name, "0,0" + at, "0,100" + at, "100,0" + at);
        z += 50;
    }
    ASSERT_EQ(Import(MapText(AddBrush("", polys))), kExitSuccess) << err->Text();
    const float plain = AxisULength("Plain");
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Logged(std::string("failed to read ") + c.name), c.reported);
        EXPECT_FLOAT_EQ(AxisULength(c.name), plain);
    }
}

TEST_F(T3dFaultsTest, OnlyTheHeaderOfAHugeTextureIsRead)
{
    folder.Write("t3d_tex/Huge.pcx", PcxHeader(0, 255, 0, 63));
    std::filesystem::resize_file(folder.Root() / "t3d_tex" / "Huge.pcx", std::uintmax_t(1) << 30);   // sparse
    const std::string polys = Triangle("Texture=Huge", "0,0,0", "0,100,0", "100,0,0") +
                              Triangle("Texture=Plain", "0,0,50", "0,100,50", "100,0,50");
    ASSERT_EQ(Import(MapText(AddBrush("", polys))), kExitSuccess) << err->Text();
    EXPECT_NEAR(AxisULength("Huge"), AxisULength("Plain") / 2, 1e-5f);
}

// The converter never passes an empty name (no input prints the usage), but
// the plugin refuses one before reading: nothing built, nothing posted.
TEST_F(T3dFaultsTest, AnEmptyFileNameBuildsAndPostsNothing)
{
    converter = std::make_unique<PluginFixture::StartedConverter>(T3dConversion::EmbeddedArchiveBytes());
    converter->ClearLines();
    imported = std::make_unique<T3dConversion::ImportedMap>();
    err = std::make_unique<StreamCapture>();
    settings.inputPath = "";
    const int32_t plugin = FindImportPlugin(err->File());
    ASSERT_GE(plugin, 0);
    EXPECT_EQ(ImportIntoMap(settings, plugin, Map(), err->File()), kExitConversionFailed);
    const std::vector<std::string> logged = converter->Lines();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "T3D import: no filename"), logged.end())
        << testing::PrintToString(logged);
    EXPECT_EQ(std::find(logged.begin(), logged.end(), "Building CSG world"), logged.end()) << "no operation posted";
    EXPECT_EQ(Map().groups.count, 3);
    EXPECT_EQ(TheDeferredCallQueue().PostingCount(), 0);
}

TEST_F(T3dFaultsTest, AMissingInputFailsAndWritesNothing)
{
    EXPECT_EQ(ConvertExisting("missing.t3d"), kExitConversionFailed);
    EXPECT_TRUE(Logged("failed to read missing.t3d"));
    EXPECT_EQ(err->Text(), "failed to convert missing.t3d\n");
    EXPECT_FALSE(folder.Exists("missing.obj"));
    EXPECT_FALSE(folder.Exists("missing.mtl"));
}

}  // namespace
