// The harness on llvmpipe: the context's version, the five attachments, a
// clear and a triangle through the host's command buffer read back exactly,
// the three deferred targets, read-back after a frame that left attachment 0
// out of the draw buffers, the GL error drain, and texture unit 0 active
// again for the next host.
#include <cstdio>

#include "app/opengl/GlEntryPoints.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderResourceKinds.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

constexpr uint32_t kInvalidOperation = 0x0502;
constexpr uint32_t kGlNone = 0;

// Draws its vertex colour at its position.
constexpr const char* kVertexShader =
    "#version 140\n"
    "in vec3 pos;\n"
    "in vec4 color;\n"
    "out vec4 shade;\n"
    "void main() { shade = color; gl_Position = vec4(pos, 1.0); }\n";
constexpr const char* kFragmentShader =
    "#version 140\n"
    "in vec4 shade;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = shade; }\n";

}  // namespace

class HeadlessHostHarnessTest : public HeadlessHostTest {
protected:
    void SetUp() override { StartHost(); }
};

TEST_F(HeadlessHostHarnessTest, ContextIsAtLeastVersion32)
{
    const String version = host->GetDevice()->GetString(2);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(version.CStr(), "%d.%d", &major, &minor), 2) << version.CStr();
    EXPECT_GE(major * 10 + minor, 32) << version.CStr();
}

TEST_F(HeadlessHostHarnessTest, FrameBufferIsCompleteWithFiveAttachments)
{
    RenderDeviceGLES20& device = *host->GetDevice();
    ASSERT_TRUE(device.BindFrameBuffer(host->GetFrameBuffer()));
    EXPECT_TRUE(device.CheckFrameBufferStatus());
    for (int32_t target = 0; target < HeadlessHost::kTargetCount; ++target)
        EXPECT_NE(host->GetTargetTexture(target), nullptr) << target;
    EXPECT_NE(host->GetDepthTexture(), nullptr);
    EXPECT_NE(host->GetCopyTexture(), nullptr);
    const Renderer& renderer = host->GetRuntime()->renderer;
    EXPECT_EQ(renderer.mainFrameBuffer, host->GetFrameBuffer());
    EXPECT_EQ(renderer.depthTexture, host->GetDepthTexture());
    EXPECT_EQ(renderer.copyTexture, host->GetCopyTexture());
    for (int32_t target = 0; target < HeadlessHost::kTargetCount; ++target)
        EXPECT_EQ(renderer.sceneTargetTextures[target], host->GetTargetTexture(target));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(HeadlessHostHarnessTest, ResizeMakesTheTargetsAgain)
{
    ASSERT_TRUE(host->Resize(32, 24));
    const Renderer& renderer = host->GetRuntime()->renderer;
    EXPECT_EQ(renderer.mainFrameBuffer, host->GetFrameBuffer());
    EXPECT_EQ(renderer.depthTexture, host->GetDepthTexture());
    host->RunFrame(HostCamera{}, 1.0f / 60.0f);
    const Bitmap pixels = host->ReadPixels(0);
    EXPECT_EQ(pixels.Width(), 32);
    EXPECT_EQ(pixels.Height(), 24);
    EXPECT_TRUE(AllPixels(pixels, Argb(10, 20, 30)));
    EXPECT_FALSE(host->Resize(0, 24));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A triangle (0, -1), (1, -1), (1, 1) in NDC, pixels one away from its edge tested.
TEST_F(HeadlessHostHarnessTest, ClearAndTriangleReadBackExactly)
{
    RenderDeviceGLES20& device = *host->GetDevice();
    CommandBufferPosColorUv& buffer = *host->GetCommandBuffer();
    Ref<RenderProgram> program(device.CreateProgram());
    ASSERT_TRUE(program && program->CompileAndLink(device, kVertexShader, kFragmentShader));
    const uint8_t clear[4] = {10, 20, 30, 255};
    buffer.BindFrameBuffer(host->GetFrameBuffer());
    buffer.SetDrawBuffers(1);
    buffer.SetViewport(Rect(0, 0, 64, 48));
    buffer.SetClearColor(clear);
    buffer.Clear(Render::kClearColor);
    buffer.SetDepthTest(false);
    buffer.SetProgram(program.Get());
    auto* vertices = static_cast<PosColorUvVertex*>(buffer.BeginPrimitive(Render::kTriangles, 3, sizeof(PosColorUvVertex)));
    ASSERT_NE(vertices, nullptr);
    const float corners[3][2] = {{0, -1}, {1, -1}, {1, 1}};
    for (int32_t i = 0; i < 3; ++i)
        vertices[i] = PosColorUvVertex{corners[i][0], corners[i][1], 0.0f, {200, 100, 50, 255}, 0, 0};
    ASSERT_TRUE(buffer.Flush(false));
    buffer.SetProgram(nullptr);

    const Bitmap pixels = host->ReadPixels(0);
    ASSERT_EQ(pixels.Width(), 64);
    ASSERT_EQ(pixels.Height(), 48);
    int32_t tested = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            // In pixels the triangle is (32, 48), (64, 48), (64, 0); its only
            // edge inside the screen runs from (32, 48) to (64, 0).
            const double edgeX = 32.0 + (48.0 - (y + 0.5)) * 32.0 / 48.0;
            const double beyondEdge = x + 0.5 - edgeX;   // horizontal; 1.5 of it is more than one pixel across
            if (beyondEdge > -1.5 && beyondEdge < 1.5)
                continue;
            const uint32_t expected = beyondEdge > 0 ? Argb(200, 100, 50) : Argb(10, 20, 30);
            EXPECT_EQ(pixels.Row(y)[x], expected) << x << ", " << y;
            ++tested;
        }
    EXPECT_GT(tested, 64 * 48 / 2);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(HeadlessHostHarnessTest, EachDeferredTargetReadsBackItsClearColour)
{
    CommandBufferPosColorUv& buffer = *host->GetCommandBuffer();
    const uint8_t colours[4][4] = {{1, 2, 3, 255}, {60, 70, 80, 255}, {0, 255, 128, 255}, {250, 5, 90, 255}};
    buffer.BindFrameBuffer(host->GetFrameBuffer());
    buffer.SetViewport(Rect(0, 0, 64, 48));
    for (int32_t target = 0; target < HeadlessHost::kTargetCount; ++target) {
        buffer.SetDrawBuffers(1 << target);
        buffer.SetClearColor(colours[target]);
        buffer.Clear(Render::kClearColor);
    }
    ASSERT_TRUE(buffer.Flush(false));
    for (int32_t target = 0; target < HeadlessHost::kTargetCount; ++target) {
        const uint8_t* c = colours[target];
        EXPECT_TRUE(AllPixels(host->ReadPixels(target), Argb(c[0], c[1], c[2], c[3]))) << "target " << target;
    }
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

// A frame that ends with attachment 0 out of the draw buffers (as the
// backdrop step leaves them) still reads attachment 0 back.
TEST_F(HeadlessHostHarnessTest, ReadBackAfterAMaskWithoutAttachmentZero)
{
    host->RunFrame(HostCamera{}, 1.0f / 60.0f);
    CommandBufferPosColorUv& buffer = *host->GetCommandBuffer();
    buffer.BindFrameBuffer(host->GetFrameBuffer());
    buffer.SetDrawBuffers(14);
    ASSERT_TRUE(buffer.Flush(false));
    EXPECT_TRUE(AllPixels(host->ReadPixels(0), Argb(10, 20, 30)));
    EXPECT_EQ(host->TakeGlErrors().count, 0);
}

TEST_F(HeadlessHostHarnessTest, ReadingWithNoReadBufferIsReported)
{
    RenderDeviceGLES20& device = *host->GetDevice();
    ASSERT_TRUE(device.BindFrameBuffer(host->GetFrameBuffer()));
    ASSERT_NE(gl.glReadBuffer, nullptr);
    EXPECT_EQ(host->TakeGlErrors().count, 0);
    gl.glReadBuffer(kGlNone);
    uint32_t pixel = 0;
    gl.glReadPixels(0, 0, 1, 1, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, &pixel);
    const Array<uint32_t> errors = host->TakeGlErrors();
    ASSERT_EQ(errors.count, 1);
    EXPECT_EQ(errors[0], kInvalidOperation);
    device.ResetState();
}

// The next host's device takes texture unit 0 to be the active one: a host
// that stops with another unit active puts unit 0 back, or the next device's
// unit 0 bindings would land on that unit.
TEST_F(HeadlessHostHarnessTest, TheNextHostFindsTextureUnitZeroActive)
{
    constexpr GLenum kActiveTexture = 0x84E0;        // GL_ACTIVE_TEXTURE
    constexpr GLint kTexture0 = 0x84C0;              // GL_TEXTURE0
    ASSERT_TRUE(host->GetDevice()->SetActiveTextureUnit(5));
    host.reset();
    StartHost();
    ASSERT_NE(host, nullptr);
    GLint active = 0;
    gl.glGetIntegerv(kActiveTexture, &active);
    EXPECT_EQ(active, kTexture0);
    EXPECT_EQ(host->GetDevice()->GetActiveTextureUnit(), 0);
}
