/*
 * Starts the converter once in process and checks what the start and the stop leave behind: the
 * user counts of the modules, the log lines in their order, the registered types and the current
 * script module and plugin host. The test takes its own hold on Core and hooks a recorder into the
 * log before the start, so that both halves can be compared. The steps build on one another, so
 * their order matters.
 */
#include "tools/converter/Startup.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/reflect/StructDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"
#include "tools/converter/PluginHost.h"

namespace {

struct StartupLog {
    std::vector<std::string> lines;
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
};

// The test holds Core itself so that its log sees the modules come and go.
TEST(ConverterStartup, StartsTheModulesInOrderAndStopsThemInReverse)
{
    // The later checks compare absolute counts, 4 while running and 1 after the stop, so they hold
    // just when nobody else uses Core here.
    ASSERT_EQ(Core::UserCount(), 0);
    Core::Init(nullptr);
    StartupLog log;
    const LogCallback callback = LogCallback::FromMethod(&log, &StartupLog::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));

    ConverterStartup();
    EXPECT_EQ(Core::UserCount(), 4) << "the test, the converter, Geom and Image";
    EXPECT_EQ(Geom::UserCount(), 1);
    EXPECT_EQ(Image::UserCount(), 1);
    // The modules, then the plugin host over the carried archive: its six
    // plugins registered in order.
    ASSERT_GE(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "Geom initialized");
    EXPECT_EQ(log.lines[1], "Image initialized");
    EXPECT_EQ(log.lines[2], "16 plugin scripts found");
    std::vector<std::string> registered;
    // The prefix is 27 characters long, so substr(27) leaves the bare plugin name.
    for (const std::string& line : log.lines)
        if (line.rfind("Registered builder plugin: ", 0) == 0)
            registered.push_back(line.substr(27));
    EXPECT_EQ(registered, (std::vector<std::string>{"Cylinder", "Cone", "Stairs", "Circle", "Sphere", "Import_T3D"}))
        << testing::PrintToString(log.lines);
    EXPECT_TRUE(std::regex_match(log.lines.back(), std::regex("plugin scripts processed in \\d+ msec")))
        << log.lines.back();
    ASSERT_NE(PluginHost::Current(), nullptr);
    EXPECT_EQ(PluginHost::Current()->PluginCount(), 6);
    StructDesc* root = ClassRegistry::Get()->GetRootScope();
    EXPECT_NE(root->FindType(Name("Geom::Box3")), nullptr);
    EXPECT_NE(root->FindType(Name("Image::Color")), nullptr);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Engine::Brush")), nullptr);
    EXPECT_NE(ClassRegistry::Get()->FindClass(Name("Engine::Mover")), nullptr);
    ASSERT_NE(ScriptModule::Get(), nullptr);
    EXPECT_EQ(ScriptModule::Get()->symbols, nullptr) << "the converter's module has no engine";

    // Without this the startup lines would still be in the list that is compared whole after the
    // stop.
    log.lines.clear();
    ConverterShutdown();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"shutting down Image", "shutting down Geom"}));
    EXPECT_EQ(Image::UserCount(), 0);
    EXPECT_EQ(Geom::UserCount(), 0);
    EXPECT_EQ(ScriptModule::Get(), nullptr);
    EXPECT_EQ(PluginHost::Current(), nullptr) << "the host goes before the script module";
    EXPECT_EQ(ClassRegistry::Get()->FindClass(Name("Engine::Actor")), nullptr) << "withdrawn before Image stops";
    EXPECT_EQ(Core::UserCount(), 1);

    // The callback points at the local log, so it has to go while that log still lives and before
    // Core is given up.
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();
}

}  // namespace
