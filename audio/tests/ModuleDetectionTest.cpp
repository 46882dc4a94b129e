/*
 * Checks how Load finds a module's format by trying one reader after another on the same stream.
 * Files from the fixtures go through a CountingStream, and the number of rewinds tells how many
 * attempts came before the right one. The order of the attempts is therefore part of what is
 * tested: moving one changes the expected counts.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"

using ModuleTest::Bytes;
using ModuleTest::CountingStream;

struct ModuleDetectionTest : testing::Test {
    // Runs once, before the first test of this suite.
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

TEST_F(ModuleDetectionTest, EachFormatAfterTheRewindsBeforeIt)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t format;
        int32_t rewinds;                         // XM probe, reserved code, S3M probe, then MOD
        int32_t mode;
    };
    ModuleTest::ModFile fifteen = ModuleTest::ModSongFile();
    fifteen.signature = "";
    fifteen.samples.resize(3);
    const Case cases[] = {
        {"xm", ModuleTest::XmSongFile().Build(), kModuleFormatXm, 0, kModuleModeXm},
        {"s3m", ModuleTest::S3mSongFile().Build(), kModuleFormatS3m, 2, kModuleModeS3m},
        {"mod", ModuleTest::ModSongFile().Build(), kModuleFormatMod, 3, kModuleModeMod},
        {"15-sample mod", fifteen.Build(), kModuleFormatMod, 4, kModuleModeSoundtracker},
    };
    for (const Case& c : cases) {
        CountingStream stream(c.bytes);
        Ref<ModuleData> module(new ModuleData);
        EXPECT_TRUE(module->Load(stream, kModuleFormatDetect, kModuleModeOwn)) << c.name;
        EXPECT_EQ(module->format, c.format) << c.name;
        EXPECT_EQ(module->playbackMode, c.mode) << c.name;
        EXPECT_EQ(stream.rewinds, c.rewinds) << c.name;
        // The first load used up its stream, so the second gets a fresh one. An explicit mode
        // replaces the one that belongs to the detected format.
        CountingStream again(c.bytes);
        EXPECT_TRUE(module->Load(again, kModuleFormatDetect, kModuleModeXm)) << c.name;
        EXPECT_EQ(module->playbackMode, kModuleModeXm) << c.name;
    }
}

TEST_F(ModuleDetectionTest, StreamsThatCannotRewindAndFailedLoads)
{
    // An S3M is found only after two rewinds, so a stream that cannot seek fails before its turn.
    CountingStream forward(ModuleTest::S3mSongFile().Build(), false);
    Ref<ModuleData> module(new ModuleData);
    EXPECT_FALSE(module->Load(forward, kModuleFormatDetect, kModuleModeOwn));
    EXPECT_EQ(module->format, kModuleFormatNone);
    // An XM needs no rewind: found before the first one.
    CountingStream forwardXm(ModuleTest::XmSongFile().Build(), false);
    EXPECT_TRUE(module->Load(forwardXm, kModuleFormatDetect, kModuleModeOwn));
    CountingStream garbage(Bytes(1500, 0x41));
    EXPECT_FALSE(module->Load(garbage, kModuleFormatDetect, kModuleModeOwn));
    EXPECT_EQ(module->format, kModuleFormatNone);
    // The same count as for the 15-sample MOD, the last form tried.
    EXPECT_EQ(garbage.rewinds, 4);
    // A format named explicitly reads that format only.
    CountingStream s3mAsXm(ModuleTest::S3mSongFile().Build());
    EXPECT_FALSE(module->Load(s3mAsXm, kModuleFormatXm, kModuleModeOwn));
    EXPECT_EQ(s3mAsXm.rewinds, 0);
    EXPECT_EQ(module->format, kModuleFormatNone);
}
