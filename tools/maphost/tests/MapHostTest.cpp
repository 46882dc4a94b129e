// maphost in-process: option parsing, the fixture written and rendered with
// its flat materials, probed and pictured, a missing map, and the exit codes. Its context is
// the program's one (HeadlessHostEnvironment).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"
#include "tools/maphost/MapHost.h"
#include "tools/maphost/MapHostOptions.h"

namespace {

struct MapHostRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Rewinds first, since the run leaves the position at the end of what it wrote. Closes the stream
// as well, which deletes a tmpfile, so each stream can be read back just once.
std::string ReadAll(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs the tool in this process with temporary streams in place of stdout and stderr. The program
// name goes in before the pointers are collected, because inserting moves the strings; args then
// stays alive and unchanged until the call returns.
MapHostRun RunWith(std::vector<std::string> args)
{
    args.insert(args.begin(), "maphost");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int exitCode = RunMapHost(int(argv.size()), argv.data(), out, err);
    return MapHostRun{exitCode, ReadAll(out), ReadAll(err)};
}

// Runs the parser alone, with no map or OpenGL needed. The options hold std::string copies, so
// they stay valid after args is gone.
bool Parses(std::vector<std::string> args, MapHostOptions& options)
{
    args.insert(args.begin(), "maphost");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    return ParseMapHostOptions(int(argv.size()), argv.data(), options);
}

}  // namespace

TEST(MapHostOptionsTest, ParsesEveryOptionAndRefusesMalformedOnes)
{
    MapHostOptions options;
    // Row 119 is the last one of a 120-row picture, so this probe passes only because --size is
    // applied before probes are checked.
    ASSERT_TRUE(Parses({"--size", "160x120", "--frames", "5", "--png", "a.png", "--camera", "1,2,3,90,-10", "--fov",
                        "75", "--set", "r_wireframe=1", "--probe", "3,4", "--probe", "0,119", "--threads", "4", "m.cmap"},
                       options));
    EXPECT_EQ(options.width, 160);
    EXPECT_EQ(options.height, 120);
    EXPECT_EQ(options.frames, 5);
    EXPECT_EQ(options.pngPath, "a.png");
    EXPECT_EQ(options.camera.eye.y, 2.0f);
    EXPECT_EQ(options.camera.yaw, 90.0f);
    EXPECT_EQ(options.camera.pitch, -10.0f);
    EXPECT_EQ(options.camera.fov, 75.0f);
    EXPECT_EQ(options.sets, std::vector<std::string>{"r_wireframe=1"});
    ASSERT_EQ(options.probes.size(), 2u);
    EXPECT_EQ(options.probes[1].y, 119);
    EXPECT_EQ(options.threads, 4);
    EXPECT_EQ(options.map, "m.cmap");

    MapHostOptions defaults;
    ASSERT_TRUE(Parses({"m.cmap"}, defaults));
    EXPECT_EQ(defaults.frames, 3);
    EXPECT_EQ(defaults.camera.eye.z, 128.0f);
    EXPECT_EQ(defaults.camera.fov, 90.0f);

    // Each entry breaks one rule, from no map at all to an unknown option; where a map is named,
    // it is there so that its absence can't be the reason for the refusal.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"a.cmap", "b.cmap"},
        {"--camera", "1,2", "m.cmap"},
        {"--size", "64", "m.cmap"},
        {"--size", "0x48", "m.cmap"},
        {"--frames", "0", "m.cmap"},
        {"--probe", "64,0", "m.cmap"},
        {"--set", "=1", "m.cmap"},
        {"--fov", "180", "m.cmap"},
        {"--threads", "x", "m.cmap"},
        {"--frames"},
        {"--unknown", "1", "m.cmap"},
    };
    for (const std::vector<std::string>& args : bad) {
        // Fresh for each case: a map or probe left from an earlier one could cause the refusal by
        // itself and hide a parser that accepts too much.
        MapHostOptions refused;
        EXPECT_FALSE(Parses(args, refused)) << ::testing::PrintToString(args);
    }
}

// GoogleTest builds a new fixture object for each test, so the tests don't share a folder object.
class MapHostRunTest : public ::testing::Test {
protected:
    TestFolder folder;
};

TEST_F(MapHostRunTest, WritesTheFixtureThenRendersItWithAProbe)
{
    const std::string map = folder / "r.cmap";
    const MapHostRun written = RunWith({"--write-fixture", "room", map});
    // Checked before any skip: writing a fixture has to succeed even where rendering can't.
    ASSERT_EQ(written.exitCode, kMapHostOk) << written.err;
    const std::string png = folder / "out.png";
    // All three probes share the middle column, 32 of 64. Row 24 is mid-height, row 3 lies near
    // the top and row 44 near the bottom of 48, so a picture flipped vertically would swap the
    // ceiling and floor colours. The output is expected in the order the probes were given.
    const MapHostRun run = RunWith({"--size", "64x48", "--frames", "3", "--png", png, "--probe", "32,24", "--probe",
                                    "32,3", "--probe", "32,44", map});
    if (run.exitCode == kMapHostNoOpenGl)
        GTEST_SKIP() << run.err;
    ASSERT_EQ(run.exitCode, kMapHostOk) << run.err;
    // The red wall, the blue ceiling and the grey floor of "fixture.mat".
    EXPECT_EQ(run.out, "probe 32 24 255 0 0 255\nprobe 32 3 0 0 255 255\nprobe 32 44 128 128 128 255\n");
    EXPECT_TRUE(folder.Exists("out.png"));
}

TEST_F(MapHostRunTest, ExitCodesOfAMissingMapABadSettingAndBadArguments)
{
    const std::string missing = folder / "absent.cmap";
    const MapHostRun absent = RunWith({missing});
    // A machine without OpenGL reports that instead of the missing map, so the remaining checks
    // are skipped there.
    if (absent.exitCode == kMapHostNoOpenGl)
        GTEST_SKIP() << absent.err;
    EXPECT_EQ(absent.exitCode, kMapHostMapFailed);
    EXPECT_NE(absent.err.find("failed to open mapfile `" + missing + "'"), std::string::npos) << absent.err;

    const std::string map = folder / "r.cmap";
    ASSERT_EQ(RunWith({"--write-fixture", "room", map}).exitCode, kMapHostOk);
    // The parser accepts this, as it checks just the NAME=VALUE form. The unknown variable is
    // refused later in the run, yet with the same exit code as a malformed command line.
    const MapHostRun setting = RunWith({"--set", "no_such_variable=1", map});
    EXPECT_EQ(setting.exitCode, kMapHostUsage);
    // Searches rather than compares, leaving room for other text in err; the malformed camera
    // below must give the usage line and nothing else.
    EXPECT_NE(setting.err.find(kMapHostUsageLine), std::string::npos);

    const MapHostRun usage = RunWith({"--camera", "1,2", map});
    EXPECT_EQ(usage.exitCode, kMapHostUsage);
    EXPECT_EQ(usage.err, std::string(kMapHostUsageLine) + "\n");
    // An unknown fixture name counts as a bad argument, whereas a known one whose file can't be
    // created, here because its folder doesn't exist, counts as a map failure.
    EXPECT_EQ(RunWith({"--write-fixture", "hall", map}).exitCode, kMapHostUsage);
    EXPECT_EQ(RunWith({"--write-fixture", "room", folder / "no/folder/r.cmap"}).exitCode, kMapHostMapFailed);
}
