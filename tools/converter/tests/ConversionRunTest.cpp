/*
 * Runs whole conversions, from settings to the written .obj and .mtl files, against small plugin
 * archives packed by the tests. A fixture importer script prints the fields it was given, and the
 * tests find that line among the converter's logged lines to see what reached the script. A
 * StartedConverter has to exist before a conversion is run. The cases cover a successful export, a
 * build that the script itself fails, and an archive that lacks the importer.
 */
#include "tools/converter/ConversionRun.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/converter/Converter.h"
#include "tools/converter/ConverterExitCodes.h"
#include "tools/converter/ConverterSettings.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/StreamCapture.h"

namespace {

using PluginFixture::Pack;
using PluginFixture::StartedConverter;

// Reports what its fields received; "fail" as the file name fails the build,
// like the real importer on an unreadable file.
const char* const kFixtureImporter = R"(
class Import_T3D : BrushBuilder
{
    string file;
    string textures;
    string prefix;
    string scale = "untouched";
    bool movers;

    void InitGui()
    {
        GuiEdit("T3D filename", file);
        GuiEdit("Texture folder", textures);
        GuiEdit("Material prefix", prefix);
        GuiEdit("Scale", scale);
        GuiCheckbox("Import movers", movers);
    }

    void Build(Box3 box, int axis)
    {
        printf("file=%s textures=%s prefix=%s scale=%s movers=%d", file, textures, prefix, scale, movers ? 1 : 0);
        if (file == "fail") {
            FailBuild();
            return;
        }
        Vec3[3] v;
        v[1] = Vec3{64.0, 0.0, 0.0};
        v[2] = Vec3{0.0, 64.0, 0.0};
        AddPoly(v);
        UnselectAll();
    }
}
void InitPlugins() { RegisterBuilderPlugin('Import_T3D'); }
)";

class ConversionRunTest : public ::testing::Test {
protected:
    // New captures and cleared lines mean that the checks after a run see that run's output alone.
    int Run(StartedConverter& converter)
    {
        out = std::make_unique<StreamCapture>();
        err = std::make_unique<StreamCapture>();
        converter.ClearLines();
        return RunConversion(settings, out->File(), err->File());
    }
    std::string Reported(const StartedConverter& converter) const
    {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. The empty result means that the importer never printed its fields.
        for (const std::string& line : converter.Lines())
            if (line.rfind("file=", 0) == 0)
                return line;
        return "";
    }

    TestFolder folder;
    ConverterSettings settings;
    // Held by pointer so that every run can replace its capture; both stay null until the first
    // run.
    std::unique_ptr<StreamCapture> out;
    std::unique_ptr<StreamCapture> err;
};

struct FieldCase {
    float prescale;
    bool movers;
    const char* textures;
    const char* expected;   // after "file=<input> "
};

TEST_F(ConversionRunTest, TheOptionFieldsReceiveTheSettingsAsText)
{
    const std::string archive = Pack({{"Plugins/Import/Import_T3D.script", kFixtureImporter}});
    // A prescale of 1 leaves the script's own default text in place, so the field still reads
    // "untouched". Other scales arrive with six significant digits: 1.23456789 becomes "1.23457".
    const FieldCase cases[] = {
        {1.0f, false, "", "textures= prefix= scale=untouched movers=0"},
        {2.0f, false, "", "textures= prefix= scale=2 movers=0"},
        {1.23456789f, false, "", "textures= prefix= scale=1.23457 movers=0"},
        {1.0f, true, "tex", "textures=tex prefix= scale=untouched movers=1"},
    };
    for (const FieldCase& c : cases) {
        // One conversion per process, as the program runs.
        StartedConverter converter(archive);
        // No such file is written, since the fixture importer never opens its input; the path only
        // decides where the output goes.
        settings.inputPath = folder / "map";
        settings.prescale = c.prescale;
        settings.exportMovers = c.movers;
        settings.textureFolder = c.textures;
        ASSERT_EQ(Run(converter), kExitSuccess) << err->Text();
        EXPECT_EQ(Reported(converter), "file=" + settings.inputPath + " " + c.expected);
    }
    EXPECT_TRUE(folder.Exists("map.obj"));
    EXPECT_TRUE(folder.Exists("map.mtl"));
    // The material library is named without its folder, although the input path includes one.
    EXPECT_EQ(folder.Read("map.obj").rfind("mtllib map.mtl\n", 0), 0u);
    // The local name hides the member, hence the explicit this.
    const std::string out = this->out->Text();
    EXPECT_NE(out.find("\nexported in "), std::string::npos) << out;
    EXPECT_EQ(err->Text(), "");
}

TEST_F(ConversionRunTest, AFailedBuildWritesNothingAndExitsWithFour)
{
    StartedConverter converter(Pack({{"Plugins/Import/Import_T3D.script", kFixtureImporter}}));
    // Output from an earlier run has to survive a failed one, so the old file must not be touched
    // before the build has succeeded.
    folder.Write("fail.obj", "earlier");
    const std::filesystem::path previous = std::filesystem::current_path();
    // The script fails only when its whole file string is "fail", so the input must be a bare
    // relative name and the working directory has to move to the test folder.
    std::filesystem::current_path(folder.Root());
    settings.inputPath = "fail";
    const int code = Run(converter);
    // Put back before the checks, so that a failed expectation cannot leave the process in the
    // test folder.
    std::filesystem::current_path(previous);
    EXPECT_EQ(code, kExitConversionFailed);
    EXPECT_EQ(err->Text(), "failed to convert fail\n");
    EXPECT_EQ(folder.Read("fail.obj"), "earlier");
    EXPECT_FALSE(folder.Exists("fail.mtl"));
}

TEST_F(ConversionRunTest, AnArchiveWithoutTheImporterStopsBeforeBuilding)
{
    // The archive holds a valid plugin under another name, so only the lookup of the importer can
    // fail. The exit code matches that of a failed build, and the message tells the two apart.
    StartedConverter converter(Pack({{"Plugins/Other.script", "class Other : BrushBuilder {}\n"
                                                              "void InitPlugins() { RegisterBuilderPlugin('Other'); }\n"}}));
    settings.inputPath = folder / "map";
    EXPECT_EQ(Run(converter), kExitConversionFailed);
    EXPECT_EQ(err->Text(), "plugin not found: Import_T3D\n");
    EXPECT_FALSE(folder.Exists("map.obj"));
}

}  // namespace
