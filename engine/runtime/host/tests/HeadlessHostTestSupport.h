#pragma once
// What the tests on the headless host share:
// - HeadlessHostEnvironment, registered by including this header: keeps the
//   GL driver loaded for the process (Mesa unloaded mid-run strands blocks
//   only its globals point to) and drops the shared context at the end,
//   failing the program when more than one context was made;
// - HeadlessHostTest: a started host per test (settings adjustable before
//   StartHost), skipped with "no OpenGL: ..." where no context can be made.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/os/OsEgl.h"
#include "core/system/DynamicLibrary.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

class HeadlessHostEnvironment : public ::testing::Environment {
public:
    HeadlessHostEnvironment()
    {
        static DynamicLibrary* const driverForTheProcess = new DynamicLibrary(String(OsEgl::kLibraryName));
        (void)driverForTheProcess;
    }
    void TearDown() override
    {
        EXPECT_LE(HostGlContext::CreatedCount(), 1) << "one context serves every test of a program";
        HostGlContext::Drop();
    }
};

inline ::testing::Environment* const kHeadlessHostEnvironment =
    ::testing::AddGlobalTestEnvironment(new HeadlessHostEnvironment);

class HeadlessHostTest : public ::testing::Test {
protected:
    void TearDown() override { host.reset(); }

    // A host with these settings (and the content mounted when asked),
    // started; the test skips without GL.
    void StartHost(bool withContent = false)
    {
        host = std::make_unique<HeadlessHost>(settings);
        if (withContent) {
            ASSERT_TRUE(host->MountContent());
        }
        String failure;
        if (!host->Start(failure)) {
            const std::string text = failure.CStr();
            host.reset();
            if (text.rfind("no OpenGL: ", 0) == 0)
                GTEST_SKIP() << text;
            FAIL() << text;
        }
    }
    static uint32_t Argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
    {
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
    // Every pixel of the bitmap, or the first that is not colour.
    static ::testing::AssertionResult AllPixels(const Bitmap& bitmap, uint32_t colour)
    {
        if (bitmap.IsEmpty())
            return ::testing::AssertionFailure() << "empty bitmap";
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                if (bitmap.Row(y)[x] != colour)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is " << std::hex << bitmap.Row(y)[x] << ", not "
                           << colour;
        return ::testing::AssertionSuccess();
    }

    HostSettings settings;
    std::unique_ptr<HeadlessHost> host;
};
