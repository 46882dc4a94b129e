/*
 * Checks which OpenGL calls the render device issues for a state change, and that it leaves out
 * those that would change nothing. A GlCallRecorder collects the calls made after its creation or
 * its last Clear, so setup is done before it and the expected lists hold only the step under test.
 * Many expectations depend on the state left by the step before. The later tests cover resources
 * destroyed while bound, and the state in which a destroyed device leaves the context.
 */
#include <functional>
#include <string>
#include <vector>

#include "app/tests/GlTestSupport.h"

// State calls counted through the entry-point table.
class GlStateCacheTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        if (IsSkipped())
            return;
        // The scissor test needs this height of 32 to turn rows counted from the top into OpenGL's
        // rows counted from the bottom.
        device_->SetViewport(Rect(0, 0, 64, 32));
    }
};

TEST_F(GlStateCacheTest, ARepeatedStateCallIssuesNothing)
{
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"SetBlend", [&] { device_->SetBlend(5, 6, 5, 6); }},
        {"SetBlendMode", [&] { device_->SetBlendMode(2); }},
        {"SetLineWidth", [&] { device_->SetLineWidth(2.0f); }},
        {"SetDepthTest", [&] { device_->SetDepthTest(true); }},
        {"SetDepthWrite", [&] { device_->SetDepthWrite(false); }},
        {"SetDepthFunc", [&] { device_->SetDepthFunc(3); }},
        {"SetDepthRange", [&] { device_->SetDepthRange(0.25f, 0.75f); }},
        {"SetColorMask", [&] { device_->SetColorMask(5); }},
        {"SetStencilMask", [&] { device_->SetStencilMask(0xF0); }},
        {"SetCullMode", [&] { device_->SetCullMode(Render::kCullFront); }},
        {"SetPolygonOffset", [&] { device_->SetPolygonOffset(1.0f, 2.0f); }},
        {"SetScissor", [&] { device_->SetScissor(Rect(1, 2, 3, 4)); }},
        {"SetViewport", [&] { device_->SetViewport(Rect(0, 0, 32, 16)); }},
        {"SetActiveTextureUnit", [&] { device_->SetActiveTextureUnit(3); }},
        {"SetDrawBuffers", [&] { device_->SetDrawBuffers(1); }},
        {"BindTexture", [&] { device_->BindTexture(Render::kTexture2D, 1, device_->GetDefaultTexture(0, 1)); }},
    };
    // The first call may or may not reach OpenGL, depending on the state so far; only the second
    // is recorded, and it has to be silent.
    for (const auto& c : cases) {
        c.call();
        GlCallRecorder recorder;
        c.call();
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(recorder.calls.empty()) << c.what << ": " << recorder.calls.front();
    }
}

TEST_F(GlStateCacheTest, BlendingIsOnOnlyWhileAllFourFactorsAreSet)
{
    GlCallRecorder recorder;
    device_->SetBlendMode(1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  GlCall("glEnable", Gl::kBlend),
                                  GlCall("glBlendFuncSeparate", Gl::kSrcAlpha, Gl::kOneMinusSrcAlpha, Gl::kSrcAlpha,
                                         Gl::kOneMinusSrcAlpha)}));
    recorder.Clear();
    // One zero factor, here the third, is enough to turn blending off. The factors themselves are
    // not sent, so glDisable is the single call.
    device_->SetBlend(5, 6, 0, 6);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{GlCall("glDisable", Gl::kBlend)});
    recorder.Clear();
    // Blending was turned off by the step before, so glEnable is due again along with the new
    // factors.
    device_->SetBlendMode(8);                         // the last preset: invert
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  GlCall("glEnable", Gl::kBlend),
                                  GlCall("glBlendFuncSeparate", Gl::kOneMinusDstColor, Gl::kZero,
                                         Gl::kOneMinusDstColor, Gl::kZero)}));
}

// The steps build on each other: repeating mode 1 is silent, going from 1 to 2 changes the face
// without a second glEnable, and 0 only disables.
TEST_F(GlStateCacheTest, CullModeSequence)
{
    const struct {
        int32_t mode;
        std::vector<std::string> calls;
    } steps[] = {
        {1, {GlCall("glEnable", Gl::kCullFace), GlCall("glCullFace", Gl::kBack)}},
        {1, {}},
        {2, {GlCall("glCullFace", Gl::kFront)}},
        {0, {GlCall("glDisable", Gl::kCullFace)}},
    };
    for (const auto& step : steps) {
        GlCallRecorder recorder;
        device_->SetCullMode(step.mode);
        EXPECT_EQ(recorder.calls, step.calls) << step.mode;
    }
}

// OpenGL's y is the viewport height minus the rectangle's bottom edge: for (8, 4, 16, 8) that is
// 32 - (4 + 8) = 20. The second rectangle is first cut to 8 x 4 at the corner (64, 32) and so
// lands on y = 0; the test is already enabled by then. The third starts at x = 70, beyond the
// viewport, so nothing remains and the scissor test is switched off, which leaves nothing to do
// for the empty fourth.
TEST_F(GlStateCacheTest, ScissorIsClippedToTheViewportAndTurnedBottomUp)
{
    const struct {
        Rect rect;
        std::vector<std::string> calls;
        Rect cached;
    } steps[] = {
        {Rect(8, 4, 16, 8), {GlCall("glScissor", 8, 20, 16, 8), GlCall("glEnable", Gl::kScissorTest)}, Rect(8, 4, 16, 8)},
        {Rect(56, 28, 16, 8), {GlCall("glScissor", 56, 0, 8, 4)}, Rect(56, 28, 8, 4)},
        {Rect(70, 0, 4, 4), {GlCall("glDisable", Gl::kScissorTest)}, Rect()},
        {Rect(), {}, Rect()},
    };
    for (const auto& step : steps) {
        GlCallRecorder recorder;
        device_->SetScissor(step.rect);
        EXPECT_EQ(recorder.calls, step.calls) << step.rect.x;
        Rect cached;
        // The cached rectangle is the clipped one, still counted from the top: the second step
        // reads back y = 28 although OpenGL was given 0.
        EXPECT_EQ(device_->GetScissor(cached), step.cached);
    }
}

TEST_F(GlStateCacheTest, PolygonOffsetAndColorMask)
{
    GlCallRecorder recorder;
    device_->SetPolygonOffset(1.0f, 0.0f);
    device_->SetPolygonOffset(1.0f, 2.0f);
    // A zero offset only disables the capability; the values (1, 2) stay in OpenGL and no
    // glPolygonOffset is sent.
    device_->SetPolygonOffset(0.0f, 0.0f);
    // The mask is read from the lowest bit up, so 5 gives 1, 0, 1, 0 for red, green, blue and
    // alpha. The added 16 lies above these four bits and leaves the call unchanged.
    device_->SetColorMask(16 + 5);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                  GlCall("glPolygonOffset", 1.0f, 0.0f), GlCall("glEnable", Gl::kPolygonOffsetFill),
                                  GlCall("glPolygonOffset", 1.0f, 2.0f), GlCall("glDisable", Gl::kPolygonOffsetFill),
                                  GlCall("glColorMask", 1, 0, 1, 0)}));
}

// The two programs differ only in the fragment shader, so the pointers set up for the first remain
// right for the second. The count of 2 on the first draw stands for one pointer each for position
// and colour.
TEST_F(GlStateCacheTest, ProgramsSharingAVertexShaderReuseTheAttributePointers)
{
    Ref<RenderProgram> first = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    Ref<RenderProgram> second =
        BuildProgram(kColoredVertexShader, "varying vec4 shade;\nvoid main() { gl_FragColor = shade.bgra; }\n");
    ASSERT_TRUE(first && second);
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(3, Render::kUsageStatic, ColoredVertexFormat()));
    const ColoredVertex triangle[3] = {};
    ASSERT_TRUE(device_->SetVertexBufferData(triangle, 0, 3));

    GlCallRecorder recorder;
    device_->SetProgram(first.Get());
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangles, 0, 3));
    EXPECT_EQ(recorder.Count("glVertexAttribPointer("), 2);
    EXPECT_EQ(recorder.Count("glEnableVertexAttribArray("), 2);
    recorder.Clear();
    for (int i = 0; i < 3; ++i) {
        // Starts with the second program, since the first is still bound, so each of the three
        // rounds is a real change of program.
        device_->SetProgram((i % 2 ? first : second).Get());
        ASSERT_TRUE(device_->DrawArrays(Render::kTriangles, 0, 3));
    }
    EXPECT_EQ(recorder.Count("glVertexAttribPointer("), 0);
    EXPECT_EQ(recorder.Count("glEnableVertexAttribArray("), 0);
    EXPECT_EQ(recorder.Count("glDisableVertexAttribArray("), 0);
}

TEST_F(GlStateCacheTest, AnAttributeTheFormatLacksIsWarnedAndLeftDisabled)
{
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    ASSERT_TRUE(program);
    VertexFormat positionsOnly;
    *positionsOnly.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
    // Two floats of 4 bytes each, with no room for a colour.
    positionsOnly.SetStride(8);
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(3, Render::kUsageStatic, positionsOnly));
    const float triangle[6] = {};
    ASSERT_TRUE(device_->SetVertexBufferData(triangle, 0, 3));
    device_->SetProgram(program.Get());
    // Drops earlier lines so that the counts below start from zero.
    log_.lines.clear();
    GlCallRecorder recorder;
    // Both draws have to succeed despite the missing attribute, and the second must neither warn
    // nor enable the position again.
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangles, 0, 3));
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangles, 0, 3));
    EXPECT_EQ(log_.Count("warning: unable to bind vertex attribute: color"), 1);
    const int32_t colorLocation = program->GetAttributeLocation("color");
    const int32_t positionLocation = program->GetAttributeLocation("pos");
    // A location of -1 would mean the linked program has no such attribute, and the count of 0
    // below would then prove nothing.
    ASSERT_GE(colorLocation, 0);
    EXPECT_EQ(recorder.Count(GlCall("glEnableVertexAttribArray", colorLocation)), 0);
    EXPECT_EQ(recorder.Count(GlCall("glEnableVertexAttribArray", positionLocation)), 1);
    // A new binding warns again.
    device_->SetProgram(nullptr);
    // Going through a null program makes this a real change; setting the program that is already
    // bound would not be a new binding. The log is not cleared in between, so the count goes from
    // 1 to 2.
    device_->SetProgram(program.Get());
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangles, 0, 3));
    EXPECT_EQ(log_.Count("warning: unable to bind vertex attribute: color"), 2);
}

TEST_F(GlStateCacheTest, TextureUnitsBindOnceAndUnbindOnlyTheFirstFour)
{
    RenderTexture* white = device_->GetDefaultTexture(Render::kTexture2D, 1);
    for (int32_t unit : {0, 2, 5})
        ASSERT_TRUE(device_->BindTexture(Render::kTexture2D, unit, white));
    {
        GlCallRecorder recorder;
        // Unit 5 was bound last, yet repeating the binding of unit 2 is silent: not even the
        // active unit is switched.
        EXPECT_TRUE(device_->BindTexture(Render::kTexture2D, 2, white));
        EXPECT_TRUE(recorder.calls.empty());
    }
    // Units run from 0 to 15, so 16 is the first one refused.
    EXPECT_FALSE(device_->BindTexture(Render::kTexture2D, 16, white));
    EXPECT_FALSE(device_->SetActiveTextureUnit(16));
    EXPECT_EQ(device_->GetTexture(16), nullptr);
    GlCallRecorder recorder;
    // The mask names sixteen units, but only 0 to 3 are unbound. Of these just 0 and 2 hold a
    // texture, hence two calls to glBindTexture, while unit 5 keeps its own.
    EXPECT_TRUE(device_->UnbindTextures(0xFFFF));
    EXPECT_EQ(device_->GetTexture(0), nullptr);
    EXPECT_EQ(device_->GetTexture(2), nullptr);
    EXPECT_EQ(device_->GetTexture(5), white);
    EXPECT_EQ(recorder.Count(GlCall("glBindTexture", Gl::kTexture2D, 0)), 2);
}

// Each Ref here is the only one the test holds, so Reset is expected to destroy the resource, and
// the device has to forget it as well as unbind it in OpenGL. A pointer left in the cache would
// dangle.
TEST_F(GlStateCacheTest, DestroyedResourcesAreBoundNowhere)
{
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(3, Render::kUsageStatic, ColoredVertexFormat()));
    Ref<RenderIndexBuffer> indices(device_->CreateIndexBuffer(3, Render::kUsageStatic, false));
    Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
    Ref<RenderFrameBuffer> frameBuffer(device_->CreateFrameBuffer());
    ASSERT_TRUE(program && buffer && indices && texture && frameBuffer);
    device_->SetProgram(program.Get());
    device_->BindTexture(Render::kTexture2D, 1, texture.Get());
    // A unit above the first four, which UnbindTextures would leave alone, so destruction has to
    // look through the higher units too.
    device_->BindTexture(Render::kTexture2D, 7, texture.Get());
    device_->BindFrameBuffer(frameBuffer.Get());

    GlCallRecorder recorder;
    program.Reset();
    buffer.Reset();
    indices.Reset();
    texture.Reset();
    frameBuffer.Reset();
    EXPECT_EQ(device_->GetProgram(), nullptr);
    EXPECT_EQ(device_->GetTexture(0), nullptr);
    EXPECT_EQ(device_->GetTexture(1), nullptr);
    EXPECT_EQ(device_->GetTexture(7), nullptr);
    EXPECT_EQ(device_->GetFrameBuffer(), nullptr);
    EXPECT_EQ(recorder.Count(GlCall("glUseProgram", 0)), 1);
    // The test never binds the two buffers itself; the single unbinding of each shows that
    // creating them had left them bound.
    EXPECT_EQ(recorder.Count(GlCall("glBindBuffer", Gl::kArrayBuffer, 0)), 1);
    EXPECT_EQ(recorder.Count(GlCall("glBindBuffer", Gl::kElementArrayBuffer, 0)), 1);
    EXPECT_EQ(recorder.Count(GlCall("glBindFramebuffer", Gl::kFramebuffer, 0)), 1);
    // With the program and the vertex buffer gone, a draw has to report failure.
    EXPECT_FALSE(device_->DrawArrays(Render::kTriangles, 0, 3));
}

// Query names the device itself never reads back.
namespace {
constexpr GLenum kQueryActiveTexture = 0x84E0;
constexpr GLenum kQueryTextureBinding2D = 0x8069;
constexpr GLenum kQueryDepthWritemask = 0x0B72;
constexpr GLenum kQueryDepthFunc = 0x0B74;
constexpr GLenum kQueryColorWritemask = 0x0C23;
// OpenGL's own default depth function, which a new context starts with.
constexpr GLenum kLess = 0x0201;
}  // namespace

// The context outlives the device, and a new device trusts its cache to match the context without
// asking. So the test moves the state away from the defaults, destroys the device and queries
// OpenGL directly.
TEST_F(GlStateCacheTest, ADestroyedDeviceHandsTheContextBackInTheStateTheNextDeviceAssumes)
{
    device_->SetBlendMode(1);
    device_->SetDepthTest(true);
    device_->SetDepthWrite(false);
    device_->SetDepthFunc(4);
    device_->SetColorMask(1);
    device_->SetCullMode(Render::kCullFront);
    device_->SetPolygonOffset(1.0f, 2.0f);
    device_->SetScissor(Rect(1, 2, 3, 4));
    // Fills all the units, so that a binding left behind on a high one can be noticed below.
    for (int32_t unit = 0; unit < Render::kTextureUnitCount; ++unit)
        device_->BindTexture(Render::kTexture2D, unit, device_->GetDefaultTexture(0, 1));
    device_->SetActiveTextureUnit(5);
    device_.reset();

    for (const GLenum capability : {Gl::kBlend, Gl::kDepthTest, Gl::kCullFace, Gl::kPolygonOffsetFill, Gl::kScissorTest})
        EXPECT_FALSE(gl.glIsEnabled(capability)) << std::hex << capability;
    // Starts as the wrong answer, so a query that writes nothing fails the check; the colour mask
    // below starts at zero for the same reason.
    GLboolean depthWrite = Gl::kFalse;
    gl.glGetBooleanv(kQueryDepthWritemask, &depthWrite);
    EXPECT_TRUE(depthWrite);
    GLboolean colorWrite[4] = {};
    gl.glGetBooleanv(kQueryColorWritemask, colorWrite);
    EXPECT_TRUE(colorWrite[0] && colorWrite[1] && colorWrite[2] && colorWrite[3]);
    GLint depthFunc = 0;
    gl.glGetIntegerv(kQueryDepthFunc, &depthFunc);
    EXPECT_EQ(GLenum(depthFunc), kLess);
    GLint activeUnit = 0;
    gl.glGetIntegerv(kQueryActiveTexture, &activeUnit);
    EXPECT_EQ(GLenum(activeUnit), Gl::kTexture0);

    // The next device's texture on unit 0 is where a sampler of unit 0 reads.
    device_ = std::make_unique<RenderDeviceGLES20>();
    // If the context were still on unit 5 while the new device took unit 0 to be active, this
    // binding would skip the switch and end up on unit 5.
    RenderTexture* white = device_->GetDefaultTexture(0, 1);
    ASSERT_NE(white, nullptr);
    device_->BindTexture(Render::kTexture2D, 0, white);
    GLint bound = 0;
    gl.glGetIntegerv(kQueryTextureBinding2D, &bound);
    EXPECT_EQ(GLuint(bound), static_cast<GlTexture*>(white)->GetGlName());
    device_->SetActiveTextureUnit(5);
    // The query answers for the active unit, so unit 5 has to be selected first. A result of 0
    // shows that the old device's texture is gone from it.
    gl.glGetIntegerv(kQueryTextureBinding2D, &bound);
    EXPECT_EQ(bound, 0);
}
