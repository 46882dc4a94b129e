#pragma once
// What the OpenGL tests share:
// - one headless context per test program, made at the first test that needs
//   it, of the version that ENGINE_GL_VERSION names ("3.2"; anything else the
//   default 2.1), drawn by Mesa's llvmpipe (LIBGL_ALWAYS_SOFTWARE) with its
//   interpreted vertex path (DRAW_USE_LLVM=0) for 2.1; where none can be
//   made the tests skip with "no OpenGL: " and the failing step, except in a
//   run that named its version, where they fail;
// - a fixture with Core running, the log recorded and a fresh device;
// - GlCallRecorder, which wraps every entry of the table in a shim that
//   records the call with its arguments and forwards it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/HeadlessGlContext.h"
#include "app/opengl/OpenGLWrapper.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "app/os/OsEgl.h"
#include "core/system/Core.h"
#include "core/system/DynamicLibrary.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "image/bitmap/Bitmap.h"

struct GlTestContext {
    static bool WantsVersion32()
    {
        const char* version = std::getenv("ENGINE_GL_VERSION");
        return version && std::strcmp(version, "3.2") == 0;
    }
    static std::unique_ptr<HeadlessGlContext>& Slot()
    {
        static std::unique_ptr<HeadlessGlContext> context;
        return context;
    }
    static std::string& Failure()
    {
        static std::string failure;
        return failure;
    }
    // The shared context, made current; null (see Failure) where none can be made.
    static HeadlessGlContext* Get()
    {
        std::unique_ptr<HeadlessGlContext>& context = Slot();
        if (!context && Failure().empty()) {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
            // llvmpipe's JIT vertex fetch (Mesa 22.3) crashes under the emulator
            // once enough GL work has run in one process (a packed-layout draw
            // after some forty GL tests); the interpreted vertex path does not.
            // That path stops llvmpipe at GL 3.0, so the 3.2 runs, a few tests
            // each, keep the JIT.
            if (!WantsVersion32())
                setenv("DRAW_USE_LLVM", "0", 0);
            String failure;
            context = HeadlessGlContext::Create(WantsVersion32() ? 3 : 2, WantsVersion32() ? 2 : 1, failure);
            if (!context)
                Failure() = std::string("no OpenGL: ") + failure.CStr();
        }
        if (context)
            context->MakeCurrent();
        return context.get();
    }
    // For the tests of the wrapper's own start-up, which must find it stopped.
    static void Drop()
    {
        Slot().reset();
        Failure().clear();
    }
};

// Drops the shared context when the program ends. The driver stays loaded
// until the process exits, as in a game: tests start and stop the wrapper
// many times, and Mesa's library unloaded mid-run strands the blocks only
// its globals point to, which the leak checker then reports as ours.
class GlTestEnvironment : public ::testing::Environment {
public:
    GlTestEnvironment()
    {
        static DynamicLibrary* const driverForTheProcess = new DynamicLibrary(String(OsEgl::kLibraryName));
        (void)driverForTheProcess;
    }
    void TearDown() override { GlTestContext::Drop(); }
};

// Core running, log lines recorded, the shared context current.
class GlContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(callback_);
        // A run that asked for a version by name fails without it: skipping
        // every test there would pass with nothing drawn.
        if (!GlTestContext::Get() && GlTestContext::WantsVersion32())
            GTEST_FAIL() << GlTestContext::Failure();
        if (!GlTestContext::Get())
            GTEST_SKIP() << GlTestContext::Failure();
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
    }

    LogLineRecorder log_;
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
};

// A fresh device on the shared context, destroyed after the test.
class GlDeviceTest : public GlContextTest {
protected:
    void SetUp() override
    {
        GlContextTest::SetUp();
        if (IsSkipped())
            return;
        device_ = std::make_unique<RenderDeviceGLES20>();
    }
    void TearDown() override
    {
        device_.reset();
        GlContextTest::TearDown();
    }

    // The main target of w x h bound, viewport over all of it.
    void UseMainTarget(int32_t w, int32_t h, bool stencil = false)
    {
        ASSERT_NE(device_->CreateMainFrameBuffer(w, h, stencil), nullptr);
        device_->BindFrameBuffer(nullptr);
        device_->SetViewport(Rect(0, 0, w, h));
    }
    void ClearTo(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        const uint8_t rgba[4] = {r, g, b, a};
        device_->SetClearColor(rgba);
        device_->Clear(Render::kClearColor);
    }
    Bitmap ReadAll(int32_t w, int32_t h)
    {
        Bitmap bitmap;
        EXPECT_TRUE(device_->ReadPixels(0, 0, w, h, bitmap));
        return bitmap;
    }

    // A linked program of the two texts (patched for 3.2 contexts), its
    // shaders owned by it; null when a step fails.
    Ref<RenderProgram> BuildProgram(const char* vertexText, const char* fragmentText)
    {
        Ref<RenderProgram> program(device_->CreateProgram());
        RenderShader* vertex = device_->CreateShader(RenderShader::kVertex);
        RenderShader* fragment = device_->CreateShader(RenderShader::kFragment);
        if (!program || !vertex || !fragment)
            return Ref<RenderProgram>();
        program->AddDependent(vertex, true);
        program->AddDependent(fragment, true);
        const String vertexSource = OpenGLWrapper::PatchVertexShader(vertexText);
        const String fragmentSource = OpenGLWrapper::PatchFragmentShader(fragmentText);
        if (!vertex->SetSource(vertexSource.CStr(), nullptr) || !vertex->Compile() ||
            !fragment->SetSource(fragmentSource.CStr(), nullptr) || !fragment->Compile() ||
            !program->AttachShader(vertex) || !program->AttachShader(fragment) || !program->Link())
            return Ref<RenderProgram>();
        return program;
    }

    std::unique_ptr<RenderDeviceGLES20> device_;
};

// Vertices of position and colour, the layout most draw tests use.
struct ColoredVertex {
    float x, y;
    uint8_t r, g, b, a;
};

inline constexpr const char* kColoredVertexShader =
    "attribute vec2 pos;\n"
    "attribute vec4 color;\n"
    "varying vec4 shade;\n"
    "void main() { shade = color; gl_Position = vec4(pos, 0.0, 1.0); }\n";
inline constexpr const char* kColoredFragmentShader =
    "varying vec4 shade;\n"
    "void main() { gl_FragColor = shade; }\n";

inline VertexFormat ColoredVertexFormat()
{
    VertexFormat format;
    *format.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
    *format.AddAttribute("color") = VertexAttribute{Render::kAttribNormUnsignedByte, 4, 8};
    format.SetStride(int32_t(sizeof(ColoredVertex)));
    return format;
}

// Records every call made through the table while it exists, as
// "name(arg, arg, ...)" with integers in decimal, floats as %g and pointers
// as "ptr" or "null"; glDrawBuffers lists its buffers in brackets.
class GlCallRecorder {
public:
    GlCallRecorder();
    ~GlCallRecorder();
    GlCallRecorder(const GlCallRecorder&) = delete;
    GlCallRecorder& operator=(const GlCallRecorder&) = delete;

    std::vector<std::string> calls;

    void Clear() { calls.clear(); }
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& call : calls)
            n += call.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

private:
    GlEntryPoints saved_;
};

// Texts of calls as the recorder writes them.
inline void AppendGlArgument(std::string& text, double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    text += buffer;
}
template <typename T>
void AppendGlArgument(std::string& text, T value)
{
    if constexpr (std::is_null_pointer_v<T>)
        text += "null";
    else if constexpr (std::is_pointer_v<T>)
        text += value ? "ptr" : "null";
    else if constexpr (std::is_floating_point_v<T>)
        AppendGlArgument(text, double(value));
    else
        text += std::to_string(static_cast<long long>(value));
}
template <typename... A>
std::string GlCall(const char* name, A... args)
{
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += first ? "" : ", ", first = false, AppendGlArgument(text, args)), ...);
    return text + ")";
}
