// Materials on Mesa's OpenGL: programs preprocessed from a test folder,
// bound with Material::Bind through a command buffer and drawn into a 64 x 64
// main target, then read back. Skipped where no context can be made.
#include <algorithm>
#include <set>
#include <string>

#include "app/application/MainThreadQueue.h"
#include "app/render/CommandBufferBase.h"
#include "app/tests/GlTestSupport.h"
#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/MaterialCache.h"
#include "image/png/PngWrite.h"
#include "image/tex/TexImage.h"

// The initialiser registers the environment before main runs; googletest takes over the object and
// deletes it. The pointer itself is not needed.
static ::testing::Environment* const kMaterialGlEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

// A command buffer without vertex storage: the draws use their own buffers.
class MaterialGlBuffer : public CommandBufferBase {
protected:
    void UploadVertices() override {}
};

// x, y start at byte 0 and u, v at byte 8. DrawQuad describes the same layout with its offsets, so
// the two must change together.
struct MaterialGlVertex {
    float x, y;
    float u, v;
};

// The tests share one path: Define parses a material, LoadMaterial builds its program, FinishLoads
// and a Tick bring in its textures, and DrawQuad draws it and returns the pixels. Everything runs
// on the test's own queue, so a test decides when deferred calls happen.
class MaterialGlTest : public GlDeviceTest {
protected:
    // The pixel positions in the tests are worked out for this size.
    static constexpr int32_t kSize = 64;

    void SetUp() override
    {
        GlDeviceTest::SetUp();
        // A skip in the base SetUp ends just that function, so it has to be checked here before
        // the device is used.
        if (IsSkipped())
            return;
        savedAppFolder_ = AppPaths::GetAppFolder();
        AppPaths::SetAppFolder(folder.Path("."));
        JobSystem::Global()->Start(2);
        // Deferred calls wait in the queue until it is drained. The lambda holds this, so TearDown
        // must reset it before the fixture goes.
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { queue.Post(call); });
        RunDeferredCalls.BindMethod(&queue, &MainThreadQueue::Drain);
        WriteShaders(GlTestContext::WantsVersion32());
        buffer.SetDevice(device_.get(), false);
        UseMainTarget(kSize, kSize);
    }
    void TearDown() override
    {
        // After a skip SetUp stopped early and there is nothing to undo; restoring savedAppFolder_
        // would then set an empty folder.
        if (!IsSkipped()) {
            buffer.SetDevice(nullptr, false);
            // The cache's programs and textures are let go here, before the base TearDown, while
            // the device is still there.
            cache.Clear();
            PostDeferredCall.Reset();
            RunDeferredCalls.Reset();
            // Comes after the hooks are reset, so no new call can arrive through them; what is
            // left is dropped, not run.
            queue.Clear();
            AppPaths::SetAppFolder(savedAppFolder_);
        }
        GlDeviceTest::TearDown();
    }

    // The material shaders carry their own "#version": 1.40 on the 3.2
    // context, 1.20 on the 2.1 one, which knows nothing later than 1.30.
    void WriteShaders(bool version140)
    {
        // Both versions share one shader text, and these words fill in what differs: "in vec2 pos"
        // for 1.40 becomes "attribute vec2 pos" for 1.20.
        const std::string in = version140 ? "in" : "attribute";
        const std::string varyingOut = version140 ? "out" : "varying";
        const std::string varyingIn = version140 ? "in" : "varying";
        const std::string version = version140 ? "#version 140\n" : "#version 120\n";
        // GLSL 1.20 has no declared outputs, so a macro lets the shader bodies write to fragColor
        // in both versions.
        const std::string output = version140 ? "out vec4 fragColor;\n" : "#define fragColor gl_FragColor\n";
        const std::string sample = version140 ? "texture" : "texture2D";
        // pos goes straight to clip space, so a corner at -0.5 lands a quarter of the way across
        // the target.
        folder.Write("Shaders/quad.vs", version + in + " vec2 pos;\n" + in + " vec2 uv;\n" + varyingOut +
                                            " vec2 coord;\n"
                                            "void main() { coord = uv; gl_Position = vec4(pos, 0.0, 1.0); }\n");
        // A material that defines TEXTURED samples tex; without it the colour is the uniform named
        // constant.
        folder.Write("Shaders/quad.fs", version + "uniform vec4 constant;\n"
                                                  "uniform sampler2D tex;\n" +
                                            varyingIn + " vec2 coord;\n" + output +
                                            "void main() {\n"
                                            "#ifdef TEXTURED\n"
                                            "    fragColor = " + sample + "(tex, coord);\n"
                                            "#else\n"
                                            "    fragColor = constant;\n"
                                            "#endif\n"
                                            "}\n");
        // oops is declared nowhere, so this shader cannot compile.
        folder.Write("Shaders/broken.fs", version + output + "void main() { fragColor = oops; }\n");
    }
    bool Define(const std::string& text)
    {
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        return cache.LoadFile(String("test.mat"), &stream);
    }
    void WriteFile(const std::string& name, const MemoryStream& stream)
    {
        // The length is passed because image data contains zero bytes, at which a plain C string
        // would end.
        folder.Write(name, std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize())));
    }
    // Draws material over the square (-half .. half) of the target, cleared
    // to grey first, and reads the target back.
    Bitmap DrawQuad(Material& material, float half)
    {
        // Corners run anticlockwise from the lower left, with texture coordinates from 0 to 1
        // whatever half is. The two triangles share the diagonal from corner 0 to corner 2.
        const MaterialGlVertex vertices[4] = {
            {-half, -half, 0.0f, 0.0f}, {half, -half, 1.0f, 0.0f}, {half, half, 1.0f, 1.0f}, {-half, half, 0.0f, 1.0f}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        VertexFormat format;
        *format.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
        *format.AddAttribute("uv") = VertexAttribute{Render::kAttribFloat, 2, 8};
        // 16 bytes: two floats of position and two of texture coordinates.
        format.SetStride(int32_t(sizeof(MaterialGlVertex)));
        Ref<RenderVertexBuffer> vertexBuffer(device_->CreateVertexBuffer(4, Render::kUsageStatic, format));
        // The call names no buffer and relies on the one just created being current, so it has to
        // follow the creation directly. The index buffer works the same way.
        EXPECT_TRUE(device_->SetVertexBufferData(vertices, 0, 4));
        Ref<RenderIndexBuffer> indexBuffer(device_->CreateIndexBuffer(6, Render::kUsageStatic, false));
        EXPECT_TRUE(device_->SetIndexBufferData(indices, 0, 6));
        // Both are unbound again, so the draw depends on the buffers set through the command
        // buffer below.
        device_->SetVertexBuffer(nullptr);
        device_->SetIndexBuffer(nullptr);
        // OpenGL skips the depth buffer in a clear while depth writes are off, so they are turned
        // on first, whatever an earlier draw left behind.
        device_->SetDepthWrite(true);
        // Reads back as 0xFF808080, the value the tests expect outside the square.
        const uint8_t grey[4] = {128, 128, 128, 255};
        device_->SetClearColor(grey);
        device_->Clear(Render::kClearColor | Render::kClearDepth);
        // The material is bound before the draw is recorded, and Flush has to come before the
        // pixels are read.
        EXPECT_TRUE(material.Bind(buffer, 0, nullptr));
        buffer.SetVertexBuffer(vertexBuffer.Get());
        buffer.SetIndexBuffer(indexBuffer.Get());
        buffer.DrawIndexed(Render::kTriangles, 0, 6);
        EXPECT_TRUE(buffer.Flush(false));
        return ReadAll(kSize, kSize);
    }
    std::string LogText() const
    {
        std::string text;
        for (const std::string& line : log_.lines)
            text += line + "\n";
        return text;
    }
    // Pixels are 0xAARRGGBB, so opaque red is 0xFFFF0000.
    static uint32_t At(const Bitmap& bitmap, int32_t x, int32_t y) { return bitmap.Row(y)[x]; }
    void FinishLoads(MatTexture& texture)
    {
        // Finished jobs can leave calls in the queue, and those calls can start further work, so
        // both are repeated until the upload is done. The limit turns a stuck upload into a
        // failure instead of a hang.
        for (int32_t round = 0; round < 100000 && texture.IsUploadPending(); ++round) {
            JobSystem::Global()->WaitForAll();
            queue.Drain();
        }
        ASSERT_FALSE(texture.IsUploadPending());
    }

    TestFolder folder;
    MainThreadQueue queue;
    // Members are destroyed in reverse order, so the cache goes before the queue and the folder
    // declared above it.
    MaterialCache cache;
    MaterialGlBuffer buffer;

private:
    String savedAppFolder_;
};

TEST_F(MaterialGlTest, ConstantParameterDrawnExactly)
{
    // The first "constant" is the keyword, the second the name of the uniform in quad.fs. UNUSED
    // appears in neither shader, so the untextured branch is drawn.
    ASSERT_TRUE(Define("material flat { vertex \"quad.vs\" fragment \"quad.fs\" define \"UNUSED=1\" nocull"
                       " constant constant 0.2 0.4 0.8 1 }"));
    Material& flat = *cache.FindMaterial(String("flat"));
    ASSERT_TRUE(cache.LoadMaterial(*device_, flat, false)) << LogText();
    ASSERT_TRUE(flat.programs[0]);
    // A parsed parameter starts with locations of -1; 0 or more means that the linked program has
    // the uniform.
    EXPECT_GE(flat.params[0].location[0], 0);
    // Half 0.5 covers pixels 16 to 47 each way: (1 - 0.5) * 32 = 16 and (1 + 0.5) * 32 = 48. So
    // (32, 32) and (20, 44) lie inside, (2, 2) and (61, 33) on the grey.
    const Bitmap pixels = DrawQuad(flat, 0.5f);
    EXPECT_EQ(At(pixels, 32, 32), 0xFF3366CCu);     // 0.2, 0.4, 0.8 of 255
    EXPECT_EQ(At(pixels, 20, 44), 0xFF3366CCu);
    EXPECT_EQ(At(pixels, 2, 2), 0xFF808080u);
    EXPECT_EQ(At(pixels, 61, 33), 0xFF808080u);
}

TEST_F(MaterialGlTest, CompileErrorsAreLoggedAndTheLoadFails)
{
    ASSERT_TRUE(Define("material broken { vertex \"quad.vs\" fragment \"broken.fs\" }"));
    Material& broken = *cache.FindMaterial(String("broken"));
    EXPECT_FALSE(cache.LoadMaterial(*device_, broken, false));
    // loaded is set even though no program was made, so it tells that a load was tried, not that
    // it worked.
    EXPECT_TRUE(broken.loaded);
    EXPECT_FALSE(broken.programs[0]);
    // Matched by its beginning, as the rest of the line may vary; the marker below has to match as
    // a whole line.
    const auto compileError = std::find_if(log_.lines.begin(), log_.lines.end(), [](const std::string& line) {
        return line.rfind("shader compile error", 0) == 0;
    });
    const auto marker = std::find(log_.lines.begin(), log_.lines.end(), "^^^ while compiling broken.fs");
    EXPECT_NE(compileError, log_.lines.end()) << LogText();
    ASSERT_NE(marker, log_.lines.end()) << LogText();
    // The error must come before the line that names its file. A missing error would be the end
    // iterator and fail here too.
    EXPECT_LT(compileError, marker);
    // The same call now succeeds: the failure is reported by the first load, not again by later
    // ones.
    EXPECT_TRUE(cache.LoadMaterial(*device_, broken, false));
}

// The placeholder (black) until the upload and the next tick, then the
// image's four texels, sampled nearest.
TEST_F(MaterialGlTest, PlaceholderThenTheUploadedTexels)
{
    Bitmap image(2, 2);
    // Red, green, blue and yellow, four different values, so that a lost or repeated texel shows.
    // Texel i goes to row i / 2, column i % 2: blue, i = 2, is row 1, column 0.
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    for (int32_t i = 0; i < 4; ++i)
        image.Row(i / 2)[i % 2] = texels[i];
    MemoryStream png;
    ASSERT_TRUE(PngWrite(6).Write(png, image, 0));
    WriteFile("Textures/four.png", png);
    ASSERT_TRUE(Define("texture \"four.png\" { nofilter clamp }\n"
                       "material textured { vertex \"quad.vs\" fragment \"quad.fs\" define \"TEXTURED\" nocull"
                       " unit 0 \"four.png\" }"));
    Material& textured = *cache.FindMaterial(String("textured"));
    ASSERT_TRUE(cache.LoadMaterial(*device_, textured, false)) << LogText();
    // LoadMaterial returns before the image is in place; until then the unit holds the device's
    // default 2D texture.
    EXPECT_EQ(textured.unitTextures[0].Get(), device_->GetDefaultTexture(Render::kTexture2D, 0));
    const Bitmap before = DrawQuad(textured, 1.0f);
    EXPECT_EQ(At(before, 16, 16), 0xFF000000u);
    EXPECT_EQ(At(before, 48, 48), 0xFF000000u);

    FinishLoads(*cache.FindTexture(String("four.png")));
    // The finished upload is not enough: the tick puts the texture into the material's unit. A
    // time of zero will do.
    EXPECT_TRUE(cache.Tick(0.0f));
    const Bitmap after = DrawQuad(textured, 1.0f);
    // One sample from each quarter. Comparing them as a set leaves open which way up the image is
    // drawn, but each texel has to appear.
    const std::set<uint32_t> seen = {At(after, 16, 16), At(after, 48, 16), At(after, 16, 48), At(after, 48, 48)};
    EXPECT_EQ(seen, std::set<uint32_t>(texels, texels + 4));
    EXPECT_EQ(At(after, 1, 1), At(after, 30, 30)) << "nearest: one texel fills its quarter";
}

TEST_F(MaterialGlTest, Dxt1TextureShowsItsBlockColours)
{
    Bitmap image(8, 8);
    // The halves meet at column 4, on the edge of DXT1's 4 x 4 blocks, so each block has a single
    // colour. Pure red and pure blue survive its 5:6:5 colours unchanged, which allows exact
    // comparisons below.
    image.FillRect(Rect(0, 0, 4, 8), Image::Color{255, 0, 0, 255});
    image.FillRect(Rect(4, 0, 4, 8), Image::Color{0, 0, 255, 255});
    MemoryStream tex;
    int32_t type = 0;
    ASSERT_TRUE(TexImage().Write(1, tex, image, TexImage::kMipChain, &type));
    // Makes sure the writer really chose DXT1; with another type the test would pass without
    // covering it.
    ASSERT_EQ(type, TexImage::kTypeDxt1);
    WriteFile("Textures/blocks.tex", tex);
    ASSERT_TRUE(Define("texture \"blocks.tex\" { nofilter clamp nomips }\n"
                       "material dxt { vertex \"quad.vs\" fragment \"quad.fs\" define \"TEXTURED\" nocull"
                       " unit 0 \"blocks.tex\" }"));
    Material& dxt = *cache.FindMaterial(String("dxt"));
    ASSERT_TRUE(cache.LoadMaterial(*device_, dxt, false)) << LogText();
    FinishLoads(*cache.FindTexture(String("blocks.tex")));
    EXPECT_TRUE(cache.Tick(0.0f));
    // Checked before drawing, so that a texture that never arrived is not mistaken for wrong
    // colours.
    ASSERT_NE(dxt.unitTextures[0].Get(), device_->GetDefaultTexture(Render::kTexture2D, 0));
    const Bitmap pixels = DrawQuad(dxt, 1.0f);
    // Each image column covers 8 pixels, so x = 10 falls in column 1, red, and x = 54 in column 6,
    // blue. The colour does not change with y.
    EXPECT_EQ(At(pixels, 10, 32), 0xFFFF0000u);
    EXPECT_EQ(At(pixels, 54, 32), 0xFF0000FFu);
}
