/*
 * Small script plugins are run through a real converter start-up, and the plugin host's state, the
 * log and the edited map are checked afterwards. Script text is packed into a ZIP,
 * StartedConverter starts over those bytes and records the log, and PluginHost::Current() then
 * gives the host. From there the tests look at the registered classes, have the host fill a GUI
 * panel, or build polygons into a map. The converter is declared first in a test, so panels and
 * maps declared after it are destroyed while it still runs.
 */
#include "tools/converter/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/gui/Edit.h"
#include "app/gui/Layout.h"
#include "core/text/StringView.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmScriptObject.h"
#include "tools/converter/tests/PluginFixtures.h"

namespace {

using PluginFixture::Pack;
using PluginFixture::StartedConverter;

// Alpha has a text and a number field, Beta a check box, so the two fill different field lists of
// the host. 'Missing' has no class, which makes its registration fail after two good ones.
const char* const kTwoPlugins = R"(
class Alpha : BrushBuilder
{
    string label = "a";
    int count = 3;
    void InitGui() { GuiEdit("Label", label); GuiSliderInt("Count", count); }
}
class Beta : BrushBuilder
{
    bool hollow;
    void InitGui() { GuiCheckbox("Hollow", hollow); }
}
void InitPlugins()
{
    RegisterBuilderPlugin('Alpha');
    RegisterBuilderPlugin('Beta');
    RegisterBuilderPlugin('Missing');
}
)";

// The pattern has to match the whole line, not just a part of it. Order is kept, so the result can
// be compared by index.
std::vector<std::string> LinesMatching(const std::vector<std::string>& lines, const std::regex& pattern)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (std::regex_match(line, pattern))
            found.push_back(line);
    return found;
}

TEST(PluginHost, StartUpRegistersThePluginsInOrderAndNumbersTheNativesAfterTheEngines)
{
    StartedConverter converter(Pack({{"Plugins/Two.script", kTwoPlugins}}));
    PluginHost* host = PluginHost::Current();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->PluginCount(), 2);
    EXPECT_EQ(host->FindPlugin(Name("Alpha")), 0);
    EXPECT_EQ(host->FindPlugin(Name("Beta")), 1);

    const std::vector<std::string> events =
        LinesMatching(converter.Lines(), std::regex("(\\d+ plugin scripts found|Registered builder plugin: .*|"
                                                    "Failed to create script object for .*|"
                                                    "plugin scripts processed in \\d+ msec)"));
    // One count, two registrations, one failure and one closing time. The count is 2 because Pack
    // adds Base.script in front of Two.script.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], "2 plugin scripts found");
    EXPECT_EQ(events[1], "Registered builder plugin: Alpha");
    EXPECT_EQ(events[2], "Registered builder plugin: Beta");
    EXPECT_EQ(events[3], "Failed to create script object for Missing");
    EXPECT_EQ(events[4].rfind("plugin scripts processed in ", 0), 0u);

    // These numbers are fixed by the order in which natives are registered, so a native added
    // ahead of them shifts them. TriangulateSelection has a number although the fixture's base
    // class does not declare it: the table does not depend on the scripts' declarations.
    const auto& natives = host->scriptEngine->compiler->tables;
    EXPECT_EQ(natives.FindFunction(StringView("printf")), 181);
    EXPECT_EQ(natives.FindFunction(StringView("BrushBuilder::TriangulateSelection")), 201);
    EXPECT_EQ(natives.FindFunction(StringView("BrushBuilder::FailBuild")), 202);
}

TEST(PluginHost, HandsOutCopiesOfItsClassesAndObjects)
{
    StartedConverter converter(Pack({{"Plugins/Two.script", kTwoPlugins}}));
    PluginHost* host = PluginHost::Current();
    ASSERT_EQ(host->PluginCount(), 2);
    Array<Name> classes = host->GetPluginClasses();
    Array<void*> objects = host->GetPluginObjects();
    ASSERT_EQ(classes.count, 2);
    ASSERT_EQ(objects.count, 2);
    EXPECT_EQ(classes[0], Name("Alpha"));
    EXPECT_EQ(classes[1], Name("Beta"));
    EXPECT_NE(objects[0], nullptr);
    EXPECT_NE(objects[1], nullptr);
    EXPECT_NE(objects[0], objects[1]);
    // A copy takes no reference of its own: the counts are the host's.
    const int32_t held = static_cast<ScriptObject*>(objects[0])->strongCount;
    EXPECT_GE(held, 1);
    {
        // The inner scope checks the count twice, while a second copy is alive and again after its
        // destruction. A copy that released references it never took would lower the count at the
        // closing brace.
        const Array<void*> another = host->GetPluginObjects();
        EXPECT_EQ(static_cast<ScriptObject*>(another[0])->strongCount, held);
    }
    EXPECT_EQ(static_cast<ScriptObject*>(objects[0])->strongCount, held);
    // Changing a copy leaves the host's lists alone.
    classes.Clear();
    // Clears a slot of the copy without releasing the object, which still belongs to the host.
    objects[0] = nullptr;
    EXPECT_EQ(host->FindPlugin(Name("Alpha")), 0);
    EXPECT_NE(host->GetPluginObjects()[0], nullptr);
}

TEST(PluginHost, AnArchiveWithoutScriptsRegistersNothing)
{
    // With false even Base.script is left out, so the archive has no entries at all.
    StartedConverter converter(Pack({}, false));
    EXPECT_TRUE(converter.Logged("0 plugin scripts found"));
    EXPECT_EQ(PluginHost::Current()->PluginCount(), 0);
    EXPECT_TRUE(converter.Logged("Failed to call InitPlugins")) << "the prelude alone has no InitPlugins";
}

TEST(PluginHost, OneBrokenScriptCompilesTheOthersAndRegistersNothing)
{
    // The error, a missing initialiser, sits in the file that holds InitPlugins. Scripts stand
    // before and after it, so the log shows whether compiling goes on past the broken one.
    StartedConverter converter(Pack({{"Plugins/A.script", "class A : BrushBuilder {}\n"},
                                     {"Plugins/Sub/Bad.script", "void InitPlugins()\n{\n    int x = ;\n}\n"},
                                     {"Plugins/Z.script", "int z = 1;\n"}}));
    for (const char* file : {"Plugins/Base.script", "Plugins/A.script", "Plugins/Sub/Bad.script", "Plugins/Z.script"})
        EXPECT_TRUE(converter.Logged(std::string("compiling ") + file)) << file;
    // The pattern starts at "Bad", so a message that carried the folders "Plugins/Sub/" would not
    // match.
    EXPECT_FALSE(LinesMatching(converter.Lines(), std::regex("Bad\\.script \\d+\\(\\d+\\): .+")).empty())
        << "compiler messages name the file's last component";
    // Class A has no error of its own, but one broken script is enough to keep every plugin from
    // being registered.
    EXPECT_EQ(PluginHost::Current()->PluginCount(), 0);
    EXPECT_FALSE(converter.LoggedPrefix("Registered builder plugin"));
}

TEST(PluginHost, ScriptsInTheWorkingFolderAreNeitherListedNorCompiled)
{
    TestFolder folder;
    const char* evil = "class Evil : BrushBuilder {}\nvoid InitPlugins() { RegisterBuilderPlugin('Evil'); }\n";
    // Either file would register Evil if the host read scripts from disk.
    folder.Write("Plugins/Evil.script", evil);
    folder.Write("Plugins/Import/Import_T3D.script", evil);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder belongs to the whole process. It is changed before start-up, when scripts
    // are listed, and the inner scope ends the converter before it is changed back.
    std::filesystem::current_path(folder.Root());
    {
        StartedConverter converter(Pack({{"Plugins/Good.script",
                                          "class Good : BrushBuilder {}\n"
                                          "void InitPlugins() { RegisterBuilderPlugin('Good'); }\n"}}));
        // Base.script and Good.script; loose files from the working folder would raise the count.
        EXPECT_TRUE(converter.Logged("2 plugin scripts found"));
        EXPECT_FALSE(converter.LoggedPrefix("compiling Plugins/Evil"));
        EXPECT_FALSE(converter.LoggedPrefix("compiling Plugins/Import"));
        EXPECT_FALSE(converter.Logged("Registered builder plugin: Evil"));
        EXPECT_EQ(PluginHost::Current()->PluginCount(), 1);
    }
    // Put back before the temporary folder goes out of scope, so that the process does not stay in
    // a folder about to be deleted.
    std::filesystem::current_path(previous);
}

TEST(PluginHost, SelectingTwiceKeepsOnlyTheSecondFieldsAndBothRows)
{
    StartedConverter converter(Pack({{"Plugins/Two.script", kTwoPlugins}}));
    PluginHost* host = PluginHost::Current();
    VertLayout panel(0, 0);
    host->SetGuiPanel(&panel);
    host->SelectPlugin(0);
    // The edit box and the slider both count as text fields.
    EXPECT_EQ(host->textFields.Count(), 2);
    host->SelectPlugin(1);
    EXPECT_EQ(host->textFields.Count(), 0);
    EXPECT_EQ(host->checkBoxes.Count(), 1);
    EXPECT_NE(host->checkBoxes.FindValue(String("Hollow")), nullptr);
    // Two rows from Alpha and one from Beta: selecting empties the host's field lists but not the
    // panel. A caller that wants a fresh panel has to clear it.
    EXPECT_EQ(panel.children.count, 3) << "the rows of both calls stay in the panel";
    // The panel is a local destroyed before the converter, so the host must let go of its pointer
    // first.
    host->SetGuiPanel(nullptr);
}

// The indices used below follow the registrations: 0 Square, 1 Broken, 2 Refusing. Square refills
// one array for both polygons, at heights 0 and 32. Broken adds a polygon before it divides by its
// zero field, so that there is something to drop when the call fails. Refusing runs to its end but
// reports failure itself.
const char* const kPolygonPlugins = R"(
class Square : BrushBuilder
{
    void Build(Box3 box, int axis)
    {
        Vec3[4] v;
        v[0] = Vec3{0.0, 0.0, 0.0};
        v[1] = Vec3{64.0, 0.0, 0.0};
        v[2] = Vec3{64.0, 64.0, 0.0};
        v[3] = Vec3{0.0, 64.0, 0.0};
        AddPoly(v);
        v[0].z = 32.0; v[1].z = 32.0; v[2].z = 32.0; v[3].z = 32.0;
        AddPoly(v);
    }
}
class Broken : BrushBuilder
{
    int zero;
    void Build(Box3 box, int axis)
    {
        Vec3[3] v;
        AddPoly(v);
        printf("%d", 1 / zero);
    }
}
class Refusing : BrushBuilder
{
    void Build(Box3 box, int axis) { FailBuild(); }
}
void InitPlugins()
{
    RegisterBuilderPlugin('Square');
    RegisterBuilderPlugin('Broken');
    RegisterBuilderPlugin('Refusing');
}
)";

// A fresh map over empty caches, made while the converter runs.
struct FixtureMap {
    MaterialCache cache;
    ModelDefs defs;
    // Holds pointers to the two members above, so it has to be declared after them: it is then
    // built last and destroyed first.
    EdMap map{&cache, &defs};

    // Counts undo steps, which shows how many separate actions an operation left behind.
    int32_t StepCount() { return map.history.GetStack()->GetCount(); }
    std::string LastStepName() { return map.history.GetStack()->UndoName().CStr(); }
};

TEST(PluginBuild, PolygonsAddedWithoutABrushBecomeTheSelectionInOneStep)
{
    StartedConverter converter(Pack({{"Plugins/Poly.script", kPolygonPlugins}}));
    PluginHost* host = PluginHost::Current();
    ASSERT_EQ(host->PluginCount(), 3);
    FixtureMap fixture;
    EdMap& map = fixture.map;
    EdMapTest::Fill(map, 0, {EdMapTest::Square(0, 0, 128)});
    map.SelectAll();
    // Taken after the selection, so that a step made by SelectAll is not mistaken for one made by
    // the build.
    const int32_t stepsBefore = fixture.StepCount();

    converter.ClearLines();
    ASSERT_TRUE(host->Build(&map, 0));
    // One selected square went in and two new ones came out; had the old one stayed, there would
    // be three.
    ASSERT_EQ(map.groups[0]->polys.count, 2) << "the selected polygon was replaced";
    EXPECT_EQ(EdMapTest::SelectionOf(map).size(), 2u);
    EXPECT_FLOAT_EQ(map.groups[0]->polys[1].verts[0].pos.z, 32.0f);
    EXPECT_EQ(fixture.StepCount(), stepsBefore + 1);
    EXPECT_EQ(fixture.LastStepName(), "Build geometry");
    // The host collects polygons here during a build. Both this list and the map pointer must be
    // reset, or the next build would start with leftovers.
    EXPECT_TRUE(host->pendingPolys.IsEmpty());
    EXPECT_EQ(host->currentMap, nullptr);
    // Only a build slower than 16 ms logs its time; how long this one took
    // depends on the machine.
    for (const std::string& line : converter.Lines()) {
        // The scan gives 1 just for the timing line, so other log lines are passed over, and a
        // build that logged no time passes as well.
        int msec = 0;
        if (std::sscanf(line.c_str(), "brush built in %d msec", &msec) == 1) {
            EXPECT_GT(msec, 16) << "a quick build logs no time";
        }
    }
}

TEST(PluginBuild, AFailingBuildDropsItsPolygonsAndReportsFailure)
{
    StartedConverter converter(Pack({{"Plugins/Poly.script", kPolygonPlugins}}));
    PluginHost* host = PluginHost::Current();
    FixtureMap fixture;
    converter.ClearLines();
    EXPECT_FALSE(host->Build(&fixture.map, 1));
    EXPECT_TRUE(converter.Logged("Failed to call Build method for Broken"));
    // Broken had already added a polygon when it failed, but polygons reach the map only after a
    // successful call.
    EXPECT_EQ(fixture.map.groups[0]->polys.count, 0);
    EXPECT_TRUE(host->pendingPolys.IsEmpty());

    EXPECT_FALSE(host->Build(&fixture.map, 2)) << "FailBuild makes the build fail without a VM error";
    EXPECT_TRUE(host->Build(&fixture.map, 0)) << "the flag does not outlive its build";
}

}  // namespace
