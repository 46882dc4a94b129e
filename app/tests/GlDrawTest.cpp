/*
 * Draws small pictures through the GL device, reads them back and compares pixels, upload sizes
 * and draw statistics. Clip space runs upward while the bitmaps run from the top row down, so a
 * quad at positive y shows up in the first rows. The device works on what is currently bound:
 * creating a vertex or index buffer also binds it, and the data, resize and draw calls that follow
 * name no buffer. Colours read back as 0xAARRGGBB.
 */
#include <cstring>
#include <functional>

#include "app/opengl/GlCallCounting.h"
#include "app/tests/GlTestSupport.h"

namespace {

// The sides differ, so a mix-up of width and height shows in the checks.
constexpr int32_t kDrawTargetWidth = 64;
constexpr int32_t kDrawTargetHeight = 32;

// Rows y0 .. y1 - 1 (top-down) and columns x0 .. x1 - 1 hold inside, the rest outside.
void ExpectPixelBlock(const Bitmap& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t inside, uint32_t outside)
{
    int32_t wrong = 0;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
            const uint32_t expected = in ? inside : outside;
            // The count goes up at each wrong pixel, but just the first four are written out; a
            // fully wrong 64 x 32 picture would otherwise give 2048 messages.
            if (bitmap.Row(y)[x] != expected && wrong++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << bitmap.Row(y)[x] << " not "
                              << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

class GlDrawTest : public GlDeviceTest {};

TEST_F(GlDrawTest, ClearOfTheMainTargetReadsBackEverywhere)
{
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);
    ClearTo(10, 20, 30);
    const Bitmap picture = ReadAll(kDrawTargetWidth, kDrawTargetHeight);
    ASSERT_EQ(picture.Width(), kDrawTargetWidth);
    ASSERT_EQ(picture.Height(), kDrawTargetHeight);
    // The empty block puts every pixel outside, so the whole picture must have the clear colour:
    // 10, 20, 30 is 0A141E.
    ExpectPixelBlock(picture, 0, 0, 0, 0, 0, 0xFF0A141Eu);  // the main target is RGB: alpha reads 255
    EXPECT_TRUE(device_->IsMainFrameBufferSize(kDrawTargetWidth, kDrawTargetHeight));
    EXPECT_FALSE(device_->IsMainFrameBufferSize(kDrawTargetHeight, kDrawTargetWidth));
}

TEST_F(GlDrawTest, AQuadOverTheTopHalfColoursExactlyItsRows)
{
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);
    ClearTo(0, 0, 0);
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    ASSERT_TRUE(program);
    // y from 0 to 1 is the upper half, rows 0 to 15 of 32. The lower edge runs between two rows
    // and not through pixel centres, so the split is exact. The colour 200, 100, 50 is C86432.
    const ColoredVertex quad[4] = {{-1, 0, 200, 100, 50, 255}, {1, 0, 200, 100, 50, 255},
                                   {-1, 1, 200, 100, 50, 255}, {1, 1, 200, 100, 50, 255}};
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(4, Render::kUsageStatic, ColoredVertexFormat()));
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(device_->SetVertexBufferData(quad, 0, 4));
    ASSERT_TRUE(device_->SetProgram(program.Get()));
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangleStrip, 0, 4));
    ExpectPixelBlock(ReadAll(kDrawTargetWidth, kDrawTargetHeight), 0, 0, kDrawTargetWidth, 16, 0xFFC86432u, 0xFF000000u);
}

// A buffer resized to more elements takes the longer upload and draws it;
// one whose storage is discarded takes a new upload as before.
TEST_F(GlDrawTest, AResizedOrDiscardedVertexBufferTakesTheNextUpload)
{
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);
    ClearTo(0, 0, 0);
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    ASSERT_TRUE(program);
    EXPECT_FALSE(device_->DiscardVertexBufferData());                // nothing bound
    EXPECT_FALSE(device_->ResizeVertexBuffer(4));
    const ColoredVertex top[4] = {{-1, 0, 200, 100, 50, 255}, {1, 0, 200, 100, 50, 255},
                                  {-1, 1, 200, 100, 50, 255}, {1, 1, 200, 100, 50, 255}};
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(2, Render::kUsageDynamic, ColoredVertexFormat()));
    ASSERT_TRUE(buffer);
    // Four elements do not fit a buffer made for two, so the upload is refused and not cut short.
    EXPECT_FALSE(device_->SetVertexBufferData(top, 0, 4));
    EXPECT_FALSE(device_->ResizeVertexBuffer(0));
    ASSERT_TRUE(device_->ResizeVertexBuffer(4));
    EXPECT_EQ(buffer->GetMemorySize(), 4 * sizeof(ColoredVertex));
    ASSERT_TRUE(device_->SetVertexBufferData(top, 0, 4));
    ASSERT_TRUE(device_->SetProgram(program.Get()));
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangleStrip, 0, 4));
    ExpectPixelBlock(ReadAll(kDrawTargetWidth, kDrawTargetHeight), 0, 0, kDrawTargetWidth, 16, 0xFFC86432u,
                     0xFF000000u);

    ClearTo(0, 0, 0);
    // The second picture uses the other half and another colour, so vertices left over from the
    // first upload would colour rows 0 to 15 and fail the check.
    const ColoredVertex bottom[4] = {{-1, -1, 20, 40, 60, 255}, {1, -1, 20, 40, 60, 255},
                                     {-1, 0, 20, 40, 60, 255}, {1, 0, 20, 40, 60, 255}};
    ASSERT_TRUE(device_->DiscardVertexBufferData());
    // Discarding gives up the contents and keeps the size, which is why four elements can be
    // uploaded again without a resize.
    EXPECT_EQ(buffer->GetMemorySize(), 4 * sizeof(ColoredVertex));
    ASSERT_TRUE(device_->SetVertexBufferData(bottom, 0, 4));
    ASSERT_TRUE(device_->DrawArrays(Render::kTriangleStrip, 0, 4));
    ExpectPixelBlock(ReadAll(kDrawTargetWidth, kDrawTargetHeight), 0, 16, kDrawTargetWidth, kDrawTargetHeight,
                     0xFF14283Cu, 0xFF000000u);
}

// Three quads side by side (the first three quarters) as six triangles:
// a multi-draw of the first and last quads' ranges colours those two
// quarters and leaves the middle one and the fourth, in one GL call; a list with a negative
// count still draws its other ranges, one call each.
TEST_F(GlDrawTest, AMultiDrawColoursExactlyItsRangesInOneCall)
{
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    ASSERT_TRUE(program);
    ColoredVertex corners[12];
    for (int32_t q = 0; q < 3; ++q) {
        // Each quad is half a unit wide in clip space, a quarter of the target: quad 1 runs from
        // -0.5 to 0, which is columns 16 to 31.
        const float x0 = -1.0f + 0.5f * float(q), x1 = x0 + 0.5f;
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
        for (int32_t k = 0; k < 4; ++k)
            corners[4 * q + k] = ColoredVertex{xs[k], ys[k], 0, 200, 0, 255};
    }
    uint16_t indices[18];
    for (int32_t q = 0; q < 3; ++q) {
        // The two triangles share the diagonal between corners 1 and 2; quad 1 gives 4, 5, 6, 6,
        // 5, 7.
        const uint16_t b = uint16_t(4 * q), quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2),
                                                       uint16_t(b + 1), uint16_t(b + 3)};
        std::memcpy(indices + 6 * q, quad, sizeof(quad));
    }
    Ref<RenderVertexBuffer> vertexBuffer(device_->CreateVertexBuffer(12, Render::kUsageStatic, ColoredVertexFormat()));
    ASSERT_TRUE(device_->SetVertexBufferData(corners, 0, 12));
    Ref<RenderIndexBuffer> indexBuffer(device_->CreateIndexBuffer(18, Render::kUsageStatic, false));
    ASSERT_TRUE(device_->SetIndexBufferData(indices, 0, 18));
    ASSERT_TRUE(device_->SetProgram(program.Get()));
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);

    ClearTo(0, 0, 0);
    // Starts and counts are in indices: the last quad begins at 2 * 6 = 12.
    const int32_t firsts[2] = {0, 12}, counts[2] = {6, 6};
    GlCallCounts calls;
    {
        // Counting replaces the GL table just for this draw. The counts are copied before the
        // table is put back, and the checks work on the copy.
        const GlEntryPoints saved = GlCallCounting::Install();
        EXPECT_TRUE(device_->MultiDrawIndexed(Render::kTriangles, firsts, counts, 2));
        calls = GlCallCounting::counts;
        GlCallCounting::Restore(saved);
    }
    // The multi-draw entry may be absent, and then only the picture is checked. One call with two
    // ranges counts as two instances.
    if (gl.glMultiDrawElements) {
        EXPECT_EQ(calls.draws[GlCallCounts::kMultiDrawElements].calls, 1);
        EXPECT_EQ(calls.draws[GlCallCounts::kMultiDrawElements].instances, 2);
        EXPECT_EQ(calls.draws[GlCallCounts::kDrawElements].calls, 0);
    }
    Bitmap picture = ReadAll(kDrawTargetWidth, kDrawTargetHeight);
    const int32_t quarter = kDrawTargetWidth / 4;
    // The first and last column of each quarter are probed, so a range that is too long or too
    // short shows: 0, 15, 32 and 47 are coloured, 16, 31, 48 and 63 are not.
    for (int32_t x : {0, quarter - 1, 2 * quarter, 3 * quarter - 1})
        EXPECT_EQ(picture.Row(kDrawTargetHeight / 2)[x], 0xFF00C800u) << x;   // the first and third quads
    for (int32_t x : {quarter, 2 * quarter - 1, 3 * quarter, kDrawTargetWidth - 1})
        EXPECT_EQ(picture.Row(kDrawTargetHeight / 2)[x], 0xFF000000u) << x;   // the middle one and no quad

    ClearTo(0, 0, 0);
    // The negative count stands at the middle quad, which therefore has to stay black while the
    // ranges on both sides are drawn.
    const int32_t withNegative[3] = {6, -3, 6}, threeFirsts[3] = {0, 6, 12};
    EXPECT_TRUE(device_->MultiDrawIndexed(Render::kTriangles, threeFirsts, withNegative, 3));
    picture = ReadAll(kDrawTargetWidth, kDrawTargetHeight);
    EXPECT_EQ(picture.Row(kDrawTargetHeight / 2)[0], 0xFF00C800u);
    EXPECT_EQ(picture.Row(kDrawTargetHeight / 2)[quarter + 2], 0xFF000000u);
    EXPECT_EQ(picture.Row(kDrawTargetHeight / 2)[2 * quarter + 2], 0xFF00C800u);
}

TEST_F(GlDrawTest, ScissoredClearChangesOnlyTheRectangle)
{
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);
    ClearTo(0, 0, 0);
    // Position and size, while the check below takes end coordinates: 8 + 16 = 24 and 4 + 8 = 12.
    // Rows count from the top here too.
    device_->SetScissor(Rect(8, 4, 16, 8));
    ClearTo(255, 0, 0);
    device_->SetScissor(Rect());
    ExpectPixelBlock(ReadAll(kDrawTargetWidth, kDrawTargetHeight), 8, 4, 24, 12, 0xFFFF0000u, 0xFF000000u);
}

TEST_F(GlDrawTest, ReadingTwiceIntoOneBitmapGivesTheSamePicture)
{
    UseMainTarget(kDrawTargetWidth, kDrawTargetHeight);
    ClearTo(0, 0, 0);
    // A stripe at the top only makes the picture lopsided, so a read that came out upside down, in
    // the first pass or on reuse of the filled bitmap, would fail.
    device_->SetScissor(Rect(0, 0, kDrawTargetWidth, 4));
    ClearTo(0, 255, 0);
    device_->SetScissor(Rect());
    Bitmap bitmap;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(device_->ReadPixels(0, 0, kDrawTargetWidth, kDrawTargetHeight, bitmap));
        ExpectPixelBlock(bitmap, 0, 0, kDrawTargetWidth, 4, 0xFF00FF00u, 0xFF000000u);
    }
    // A zero or negative size is refused, even with a bitmap that was filled before.
    EXPECT_FALSE(device_->ReadPixels(0, 0, 0, 4, bitmap));
    EXPECT_FALSE(device_->ReadPixels(0, 0, 4, -1, bitmap));
}

TEST_F(GlDrawTest, DefaultTexturesByKindAndIndex)
{
    // A negative index is no error: it gives the same black as index 0.
    const struct {
        int32_t index;
        uint32_t color;
    } cases[] = {{0, 0xFF000000u}, {1, 0xFFFFFFFFu}, {2, 0xFF808080u}, {3, 0xFF000000u},
                 {4, 0xFF000000u}, {5, 0xFFFFFFFFu}, {-1, 0xFF000000u}};
    Ref<RenderFrameBuffer> frameBuffer(device_->CreateFrameBuffer());
    ASSERT_TRUE(device_->BindFrameBuffer(frameBuffer.Get()));
    for (const auto& c : cases) {
        RenderTexture* flat = device_->GetDefaultTexture(Render::kTexture2D, c.index);
        RenderTexture* cube = device_->GetDefaultTexture(Render::kTextureCube, c.index);
        ASSERT_NE(flat, nullptr);
        ASSERT_NE(cube, nullptr);
        EXPECT_EQ(flat->GetKind(), Render::kTexture2D);
        EXPECT_EQ(cube->GetKind(), Render::kTextureCube);
        // 2 is neither of the two kinds and gives null, not a fallback texture.
        EXPECT_EQ(device_->GetDefaultTexture(2, c.index), nullptr);
        ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, flat, 0, Render::kFace2D));
        EXPECT_EQ(ReadAll(1, 1).Row(0)[0], c.color) << c.index;
        for (int32_t face = 0; face < 6; ++face) {
            ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, cube, 0, face));
            EXPECT_EQ(ReadAll(1, 1).Row(0)[0], c.color) << c.index << " face " << face;
        }
    }
    // Detaching acts on the bound frame buffer, so it has to come before the unbinding.
    device_->DetachAttachment(Render::kAttachColor0);
    device_->BindFrameBuffer(nullptr);
}

TEST_F(GlDrawTest, StatisticsPerPrimitiveType)
{
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, kColoredFragmentShader);
    ASSERT_TRUE(program);
    // All corners coincide, as the picture does not matter here; the statistics follow from the
    // vertex count alone.
    const ColoredVertex vertices[7] = {};
    Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(7, Render::kUsageStatic, ColoredVertexFormat()));
    ASSERT_TRUE(device_->SetVertexBufferData(vertices, 0, 7));
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    Ref<RenderIndexBuffer> indexBuffer(device_->CreateIndexBuffer(6, Render::kUsageStatic, false));
    ASSERT_TRUE(device_->SetIndexBufferData(indices, 0, 6));
    device_->SetProgram(program.Get());
    UseMainTarget(4, 4);

    // Seven vertices leave a remainder for the list types: 7 / 2 = 3 lines and 7 / 3 = 2
    // triangles. A line strip gives 7 - 1 = 6 lines, a triangle strip or fan 7 - 2 = 5 triangles.
    const struct {
        int32_t type;
        RenderStats expected;
    } cases[] = {
        {Render::kPoints, {1, 0, 0, 7, 0}},       {Render::kLines, {1, 0, 3, 0, 0}},
        {Render::kLineStrip, {1, 0, 6, 0, 0}},    {Render::kTriangles, {1, 2, 0, 0, 0}},
        {Render::kTriangleStrip, {1, 5, 0, 0, 0}}, {Render::kTriangleFan, {1, 5, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        device_->ResetStats();
        EXPECT_TRUE(device_->DrawArrays(c.type, 0, 7));
        RenderStats stats;
        device_->GetStats(stats);
        EXPECT_EQ(stats.drawCalls, c.expected.drawCalls) << c.type;
        EXPECT_EQ(stats.triangles, c.expected.triangles) << c.type;
        EXPECT_EQ(stats.lines, c.expected.lines) << c.type;
        EXPECT_EQ(stats.points, c.expected.points) << c.type;
    }
    device_->ResetStats();
    if (gl.glDrawElementsInstanced) {
        // Six indices make three lines, and three instances of them make nine, all in one draw
        // call.
        EXPECT_TRUE(device_->DrawIndexedInstanced(Render::kLines, 0, 6, 3));
        RenderStats stats;
        EXPECT_EQ(device_->GetStats(stats).lines, 9);
        EXPECT_EQ(stats.drawCalls, 1);
    }
    const int32_t firsts[2] = {0, 2};
    // Three indices hold one whole line and four hold two. The statistics count each range as a
    // draw, even where GL gets a single call.
    const int32_t counts[2] = {3, 4};
    device_->ResetStats();
    EXPECT_TRUE(device_->MultiDrawIndexed(Render::kLines, firsts, counts, 2));
    RenderStats stats;
    EXPECT_EQ(device_->GetStats(stats).drawCalls, 2);
    EXPECT_EQ(stats.lines, 1 + 2);
    // Without an index buffer the draw fails but is still counted.
    device_->SetIndexBuffer(nullptr);
    device_->ResetStats();
    EXPECT_FALSE(device_->DrawIndexed(Render::kTriangles, 0, 3));
    EXPECT_EQ(device_->GetStats(stats).drawCalls, 1);
    EXPECT_EQ(stats.triangles, 0);
}

TEST_F(GlDrawTest, UniformBytesPerKind)
{
    // Every uniform feeds the output, because a GLSL compiler may remove unused ones and their
    // location would then be -1. Reading w[3] keeps the array at its full four elements.
    const char* fragment =
        "uniform mat4 m4; uniform mat3 m3; uniform mat2 m2; uniform vec4 v4; uniform vec3 v3; uniform vec2 v2;\n"
        "uniform float f; uniform int i; uniform float w[4];\n"
        "void main() { gl_FragColor = m4[0] + vec4(m3[0], 0.0) + vec4(m2[0], 0.0, 0.0) + v4 + vec4(v3, 0.0)\n"
        "  + vec4(v2, 0.0, 0.0) + vec4(f + float(i) + w[0] + w[3]); }\n";
    Ref<RenderProgram> program = BuildProgram(kColoredVertexShader, fragment);
    ASSERT_TRUE(program);
    device_->SetProgram(program.Get());
    const auto location = [&](const char* name) { return program->GetUniformLocation(HashedName(name, int32_t(std::strlen(name)))); };
    // An array is found by its bare name; the form with [0] gives the -1 of an absent uniform.
    EXPECT_GE(program->GetUniformLocation("w"), 0);
    EXPECT_EQ(program->GetUniformLocation("w[0]"), -1);
    // Sixteen floats are the most that a case here needs. The values match the zeros that GL
    // uniforms start with, and the upload still counts.
    const float values[64] = {};
    const int32_t ints[4] = {};
    const struct {
        const char* what;
        std::function<bool()> call;
        // Elements times four bytes, such as 9 * 4 = 36 for mat3. A 0 also means that the call
        // must return false, as with location -1 or a null array.
        uint64_t bytes;
    } cases[] = {
        {"mat4", [&] { return device_->SetUniformMat4(location("m4"), values, false); }, 64},
        {"mat3", [&] { return device_->SetUniformMat3(location("m3"), values, false); }, 36},
        {"mat2", [&] { return device_->SetUniformMat2(location("m2"), values, false); }, 16},
        {"vec4", [&] { return device_->SetUniformVec4(location("v4"), values); }, 16},
        {"vec3", [&] { return device_->SetUniformVec3(location("v3"), values); }, 12},
        {"vec2", [&] { return device_->SetUniformVec2(location("v2"), values); }, 8},
        {"float", [&] { return device_->SetUniformFloat(location("f"), 1.0f); }, 4},
        {"int", [&] { return device_->SetUniformInt(location("i"), 1); }, 4},
        {"float[4]", [&] { return device_->SetUniformFloatArray(location("w"), 4, values); }, 16},
        {"mat4[1]", [&] { return device_->SetUniformMat4Array(location("m4"), 1, values, true); }, 64},
        {"vec4[1]", [&] { return device_->SetUniformVec4Array(location("v4"), 1, values); }, 16},
        {"int[1]", [&] { return device_->SetUniformIntArray(location("i"), 1, ints); }, 4},
        {"absent", [&] { return device_->SetUniformFloat(-1, 1.0f); }, 0},
        {"null array", [&] { return device_->SetUniformVec2Array(location("v2"), 1, nullptr); }, 0},
    };
    for (const auto& c : cases) {
        device_->ResetStats();
        EXPECT_EQ(c.call(), c.bytes != 0) << c.what;
        RenderStats stats;
        EXPECT_EQ(device_->GetStats(stats).bytesUploaded, c.bytes) << c.what;
    }
}
