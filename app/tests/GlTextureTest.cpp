/*
 * Checks how the device creates, uploads, attaches, copies and draws textures, and how it sets up
 * the main target. Results are judged in two ways: by pixels read back through a frame buffer, and
 * by the list of GL calls that GlCallRecorder collects while an upload or a bind runs. Uploads
 * name no texture but go to the active one, which is the texture made or bound last, so a test has
 * to upload before it makes the next texture or bind the old one again. Reading a texture back
 * also leaves the fixture's frame buffer bound.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "app/tests/GlTestSupport.h"

// Textures checked by attaching them to a frame buffer and reading them back.
// An attached texture's row 0 is the frame buffer's bottom row, and ReadPixels
// gives rows top-down, so texture row y reads back as row h - 1 - y.
class GlTextureTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        // The base may skip the test where no context can be made; that return does not leave this
        // method, hence the check before the device is used.
        GlDeviceTest::SetUp();
        if (IsSkipped())
            return;
        frameBuffer_ = device_->CreateFrameBuffer();
        ASSERT_TRUE(frameBuffer_);
    }
    void TearDown() override
    {
        // A skipped test has no device. Otherwise the attachments are emptied while the frame
        // buffer is bound, since DetachAttachment names no frame buffer, and the default target is
        // bound again before this one is let go.
        if (device_) {
            device_->BindFrameBuffer(frameBuffer_.Get());
            for (int32_t point = 0; point < Render::kAttachmentCount; ++point)
                device_->DetachAttachment(point);
            device_->BindFrameBuffer(nullptr);
        }
        frameBuffer_.Reset();
        GlDeviceTest::TearDown();
    }
    // The texture's level 0 as the frame buffer reads it, top-down.
    Bitmap ReadTexture(RenderTexture* texture, int32_t face = Render::kFace2D)
    {
        // The frame buffer stays bound with the texture on colour point 0 afterwards, so later
        // clears and reads go there until something else is bound.
        device_->BindFrameBuffer(frameBuffer_.Get());
        EXPECT_TRUE(device_->AttachTexture(Render::kAttachColor0, texture, 0, face));
        EXPECT_TRUE(device_->CheckFrameBufferStatus());
        return ReadAll(texture->GetWidth(), texture->GetHeight());
    }
    // The mask holds the bits that the storage does not keep: a texture without alpha reads back
    // as opaque, so its callers pass 0xFF000000 and the source's own alpha drops out of the
    // comparison.
    static void ExpectRowsBottomUp(const Bitmap& readBack, const Bitmap& source, uint32_t orMask = 0)
    {
        ASSERT_EQ(readBack.Width(), source.Width());
        ASSERT_EQ(readBack.Height(), source.Height());
        for (int32_t y = 0; y < source.Height(); ++y)
            for (int32_t x = 0; x < source.Width(); ++x)
                EXPECT_EQ(readBack.Row(source.Height() - 1 - y)[x], source.Row(y)[x] | orMask) << x << "," << y;
    }
    // The factor is odd, so no two texels share a word, and it moves all four bytes: texel 0 is
    // 0x80402010 and texel 1 is 0x81432517. Swapped channels, shifted rows and a lost alpha
    // therefore all show up.
    static Bitmap DistinctWords(int32_t w, int32_t h)
    {
        Bitmap bitmap;
        bitmap.Resize(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                bitmap.Row(y)[x] = 0x80402010u + uint32_t(y * w + x) * 0x01030507u;
        return bitmap;
    }
    // The new texture becomes the active one, so the uploads that follow reach it. The list keeps
    // a reference, which lets the tests use the plain pointer to their end.
    GlTexture* MakeTexture(int32_t kind, int32_t w, int32_t h, int32_t format)
    {
        RenderTexture* texture = device_->CreateTexture(kind, w, h, format);
        textures_.emplace_back(texture);
        return static_cast<GlTexture*>(texture);
    }

    Ref<RenderFrameBuffer> frameBuffer_;
    // Holds the textures made by a test until the fixture itself is destroyed.
    std::vector<Ref<RenderTexture>> textures_;
};

TEST_F(GlTextureTest, BitmapsUploadWordForWord)
{
    const Bitmap source = DistinctWords(3, 2);
    GlTexture* rgba = MakeTexture(Render::kTexture2D, 3, 2, Render::kFormatRgba);
    ASSERT_TRUE(device_->SetTextureData(0, source, Render::kFace2D));
    ExpectRowsBottomUp(ReadTexture(rgba), source);

    GlTexture* rgb = MakeTexture(Render::kTexture2D, 3, 2, Render::kFormatRgb);
    ASSERT_TRUE(device_->SetTextureData(0, source, Render::kFace2D));
    // The sizes 2 x 3 and 3 x 2 both have six texels, so a check of the texel count alone would
    // let this one through.
    ExpectRowsBottomUp(ReadTexture(rgb), source, 0xFF000000u);
    // A bitmap of another size is refused.
    EXPECT_FALSE(device_->SetTextureData(0, DistinctWords(2, 3), Render::kFace2D));
}

TEST_F(GlTextureTest, LevelSizesFollowTheShiftRule)
{
    // Each side is shifted right by the level and held at 1 or more, and a level exists as long as
    // the longer side has not been shifted to 0. For 5 x 3, level 1 is 2 x 1, level 2 is 1 x 1 (3
    // >> 2 is 0, held at 1), and level 3 is gone because 5 >> 3 is 0.
    const struct {
        int32_t w, h, level;
        bool exists;
        int32_t levelW, levelH;
    } cases[] = {{256, 1, 8, true, 1, 1}, {256, 1, 9, false, 0, 0}, {256, 1, 3, true, 32, 1},
                 {5, 3, 1, true, 2, 1},   {5, 3, 2, true, 1, 1},    {5, 3, 3, false, 0, 0}};
    for (const auto& c : cases) {
        GlTexture* texture = MakeTexture(Render::kTexture2D, c.w, c.h, Render::kFormatRgba);
        int32_t w = 0;
        int32_t h = 0;
        EXPECT_EQ(texture->GetLevelSize(c.level, w, h), c.exists) << c.w << "x" << c.h << " level " << c.level;
        if (c.exists) {
            EXPECT_EQ(w, c.levelW);
            EXPECT_EQ(h, c.levelH);
        }
        // For a level that does not exist a 1 x 1 bitmap is offered, not an empty one, so the
        // upload has real pixels and fails because of the level.
        Bitmap level;
        level.Resize(c.exists ? c.levelW : 1, c.exists ? c.levelH : 1);
        EXPECT_EQ(device_->SetTextureData(c.level, level, Render::kFace2D), c.exists);
    }
    // Sides out of range give no texture at all; these calls bypass MakeTexture so that no null
    // enters the list.
    EXPECT_EQ(device_->CreateTexture(Render::kTexture2D, 0, 4, Render::kFormatRgba), nullptr);
    EXPECT_EQ(device_->CreateTexture(Render::kTexture2D, 16385, 4, Render::kFormatRgba), nullptr);
}

TEST_F(GlTextureTest, AnEmptyBitmapAllocatesAndTheNextUploadUpdates)
{
    GlTexture* texture = MakeTexture(Render::kTexture2D, 4, 4, Render::kFormatRgba);
    // Recording starts after the texture is made, which keeps the calls of its creation out of the
    // list.
    GlCallRecorder recorder;
    ASSERT_TRUE(device_->SetTextureData(0, Bitmap(), Render::kFace2D));
    // The whole list is compared, so the test also fails on an extra call, such as a second bind
    // of the texture that is already active. The null at the end means storage without pixels.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{GlCall("glTexImage2D", Gl::kTexture2D, 0, Gl::kRgba, 4, 4, 0,
                                                               Gl::kRgba, Gl::kUnsignedByte, nullptr)}));
    EXPECT_TRUE(texture->IsLevelAllocated(0, Render::kFace2D));
    recorder.Clear();
    // The level now has storage of the right size, so the pixels go in by an update and nothing is
    // allocated again.
    ASSERT_TRUE(device_->SetTextureData(0, DistinctWords(4, 4), Render::kFace2D));
    EXPECT_EQ(recorder.Count("glTexSubImage2D("), 1);
    EXPECT_EQ(recorder.Count("glTexImage2D("), 0);
}

TEST_F(GlTextureTest, CubeFacesAllocateSeparately)
{
    GlTexture* cube = MakeTexture(Render::kTextureCube, 2, 2, Render::kFormatRgba);
    const Bitmap face0 = DistinctWords(2, 2);
    ASSERT_TRUE(device_->SetTextureData(0, face0, 0));
    EXPECT_TRUE(cube->IsLevelAllocated(0, 0));
    EXPECT_FALSE(cube->IsLevelAllocated(0, 1));
    // The plain 2D face is no face of a cube, so it must not report storage just because face 0
    // has some.
    EXPECT_FALSE(cube->IsLevelAllocated(0, Render::kFace2D));
    GlCallRecorder recorder;
    // Face 1 has no storage although face 0 of the same level does. Tracking by level alone would
    // choose glTexSubImage2D here and update an image that was never allocated.
    ASSERT_TRUE(device_->SetTextureData(0, face0, 1));
    EXPECT_EQ(recorder.Count("glTexImage2D("), 1);
    ExpectRowsBottomUp(ReadTexture(cube, 1), face0);
}

// Odd sizes give rows whose byte length is no multiple of 4 in the 24-bit
// storage; whole uploads and strided blocks at odd places must still land
// texel for texel.
TEST_F(GlTextureTest, OddSizesUploadTexelForTexel)
{
    // With three bytes a texel, rows of 1, 3 and 7 texels take 3, 9 and 21 bytes, while OpenGL by
    // default expects rows to start at multiples of 4. The RGBA cases keep their alpha, so their
    // mask is 0.
    const struct {
        int32_t w, h;
        int32_t format;
        uint32_t orMask;
    } cases[] = {{1, 1, Render::kFormatRgb, 0xFF000000u}, {3, 5, Render::kFormatRgb, 0xFF000000u},
                 {7, 3, Render::kFormatRgb, 0xFF000000u}, {5, 1, Render::kFormatRgba, 0},
                 {1, 7, Render::kFormatRgba, 0},          {9, 9, Render::kFormatRgba, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " format " + std::to_string(c.format));
        const Bitmap source = DistinctWords(c.w, c.h);
        GlTexture* whole = MakeTexture(Render::kTexture2D, c.w, c.h, c.format);
        ASSERT_TRUE(device_->SetTextureData(0, source, Render::kFace2D));
        ExpectRowsBottomUp(ReadTexture(whole), source, c.orMask);

        // The same picture put together from a strided odd block at (1, 1)
        // of a wider source over a first whole upload.
        GlTexture* pieced = MakeTexture(Render::kTexture2D, c.w, c.h, c.format);
        ASSERT_TRUE(device_->SetTextureData(0, source, Render::kFace2D));
        // The block begins at column 3, row 2 of this source. For 3 x 5 the source is 6 x 7 and
        // the block 2 x 4, taking columns 3 and 4 of rows 2 to 5, so words remain on both sides
        // and a wrong stride picks up one of them.
        const Bitmap wide = DistinctWords(c.w + 3, c.h + 2);
        Bitmap expected = source;
        // A picture one texel wide or high has no room for a block at (1, 1); its second texture
        // then simply repeats the whole upload.
        if (c.w > 1 && c.h > 1) {
            const Rect block(1, 1, c.w - 1, c.h - 1);
            // The stride counts texels, not bytes: it is the width of the wide source.
            ASSERT_TRUE(device_->SetTextureSubData(0, block, wide.Row(2) + 3, c.w + 3, Render::kFace2D));
            for (int32_t y = 0; y < block.h; ++y)
                for (int32_t x = 0; x < block.w; ++x)
                    expected.Row(1 + y)[1 + x] = wide.Row(2 + y)[3 + x];
        }
        ExpectRowsBottomUp(ReadTexture(pieced), expected, c.orMask);
    }
}

TEST_F(GlTextureTest, SubDataBoundsAndRowStride)
{
    // The level gets no storage at first, so the valid block at the end also shows that a partial
    // upload works on a level that was never allocated.
    GlTexture* texture = MakeTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba);
    const Bitmap source = DistinctWords(4, 4);
    {
        GlCallRecorder recorder;
        // Two blocks stick out on the right and at the bottom, one starts at -1 and one is empty.
        // In the last, 1 + 0x7FFFFFFF does not fit in 32 bits, so a bounds check that adds x and w
        // could wrap to a negative sum and accept it.
        const Rect outside[] = {Rect(1, 0, 2, 2), Rect(0, 1, 2, 2), Rect(-1, 0, 1, 1), Rect(0, 0, 0, 1),
                                Rect(1, 1, 0x7FFFFFFF, 1)};
        for (const Rect& rect : outside)
            EXPECT_FALSE(device_->SetTextureSubData(0, rect, source.Row(0), Render::kFace2D)) << rect.x << "," << rect.y;
        // A stride of 1 is shorter than the block's width of 2, so its rows would overlap in the
        // source.
        EXPECT_FALSE(device_->SetTextureSubData(0, Rect(0, 0, 2, 2), source.Row(0), 1, Render::kFace2D));
        // Refusal has to come before OpenGL is touched, and it must not leave storage behind as a
        // side effect.
        EXPECT_TRUE(recorder.calls.empty());
        EXPECT_FALSE(texture->IsLevelAllocated(0, Render::kFace2D));
    }
    // The 2 x 2 block at (1, 1) of the 4-wide source.
    ASSERT_TRUE(device_->SetTextureSubData(0, Rect(0, 0, 2, 2), source.Row(1) + 1, 4, Render::kFace2D));
    // The expected picture is picked out by hand: its first texel is word 5 of the source, at row
    // 1, column 1.
    Bitmap block;
    block.Resize(2, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            block.Row(y)[x] = source.Row(1 + y)[1 + x];
    ExpectRowsBottomUp(ReadTexture(texture), block);
}

// Draws the 4 x 4 texture bound on unit 0 over a 4 x 4 "rgba" target, texel
// for pixel, and reads the target back top-down.
class GlCompressedTextureTest : public GlTextureTest {
protected:
    // Compressed formats cannot be attached as colour targets, so their texels are seen by
    // sampling them into an RGBA texture. On return that target is attached and bound for reading,
    // and the texture passed in is the one bound on unit 0.
    Bitmap DrawTextured(GlTexture* texture)
    {
        static constexpr const char* kVertex =
            "attribute vec2 pos;\nvarying vec2 uv;\n"
            "void main() { uv = pos * 0.5 + 0.5; gl_Position = vec4(pos, 0.0, 1.0); }\n";
        static constexpr const char* kFragment =
            "uniform sampler2D image;\nvarying vec2 uv;\nvoid main() { gl_FragColor = texture2D(image, uv); }\n";
        Ref<RenderProgram> program = BuildProgram(kVertex, kFragment);
        EXPECT_TRUE(program);
        VertexFormat format;
        *format.AddAttribute("pos") = VertexAttribute{Render::kAttribFloat, 2, 0};
        format.SetStride(8);
        // A strip of two triangles covering the whole target. The centre of pixel 0 lies at -0.75,
        // which the vertex shader maps to 0.125, the centre of texel 0 of 4, so pixels and texels
        // match one to one.
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        Ref<RenderVertexBuffer> buffer(device_->CreateVertexBuffer(4, Render::kUsageStatic, format));
        device_->SetVertexBufferData(quad, 0, 4);
        // Making the target changes the active texture, so the texture to be drawn is bound again
        // further down, after the target has its storage.
        GlTexture* target = MakeTexture(Render::kTexture2D, 4, 4, Render::kFormatRgba);
        device_->SetTextureData(0, Bitmap(), Render::kFace2D);
        device_->BindFrameBuffer(frameBuffer_.Get());
        EXPECT_TRUE(device_->AttachTexture(Render::kAttachColor0, target, 0, Render::kFace2D));
        EXPECT_TRUE(device_->CheckFrameBufferStatus());
        device_->SetViewport(Rect(0, 0, 4, 4));
        device_->BindTexture(Render::kTexture2D, 0, texture);
        // The filter applies to the texture bound just above, which has data in level 0 only; a
        // filter that reads mipmaps would leave it incomplete for sampling.
        device_->SetTextureFilter(false, 0);
        device_->SetProgram(program.Get());
        EXPECT_TRUE(device_->DrawArrays(Render::kTriangleStrip, 0, 4));
        // The program is a local reference, so the device is told to let go of it before the
        // function ends.
        device_->SetProgram(nullptr);
        return ReadAll(4, 4);
    }
};

TEST_F(GlCompressedTextureTest, Dxt1BlocksDrawTheirColours)
{
    // Colour 0 = 0xF800 (red), colour 1 = 0x001F (blue); indices all 0, then all 1.
    const uint8_t allColor0[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    // A DXT1 block holds two little-endian 5-6-5 colours and then sixteen 2-bit indices, so the
    // byte 0x55, binary 01 01 01 01, selects colour 1 for four pixels.
    const uint8_t allColor1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
    GlTexture* texture = MakeTexture(Render::kTexture2D, 4, 4, Render::kFormatDxt1);
    ASSERT_TRUE(device_->SetCompressedTextureData(0, 8, allColor0, Render::kFace2D));
    const Bitmap red = DrawTextured(texture);
    // DrawTextured bound this texture itself, but the explicit bind makes sure that the next
    // upload reaches it and keeps a bind out of the recorded calls.
    device_->BindTexture(Render::kTexture2D, 0, texture);
    GlCallRecorder recorder;
    ASSERT_TRUE(device_->SetCompressedTextureData(0, 8, allColor1, Render::kFace2D));
    // The first upload gave the level its storage, so the second replaces the blocks in place.
    EXPECT_EQ(recorder.Count("glCompressedTexSubImage2D("), 1);
    const Bitmap blue = DrawTextured(texture);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(red.Row(y)[x], 0xFFFF0000u) << x << "," << y;
            EXPECT_EQ(blue.Row(y)[x], 0xFF0000FFu) << x << "," << y;
        }
    }
}

TEST_F(GlCompressedTextureTest, Dxt5BlockDrawsItsAlphaValues)
{
    // Alpha 0 = 50 below alpha 1 = 200: the six-value mode, whose codes 0, 1,
    // 6 and 7 are exact in every decoder (50, 200, 0, 255; the interpolated
    // codes round differently). Pixel i takes code {0, 1, 6, 7}[i % 4]; the
    // colours are all white.
    static constexpr uint32_t kCodes[4] = {0, 1, 6, 7};
    // Entries 2 to 5 are not looked up, because kCodes holds 0, 1, 6 and 7 only.
    static constexpr uint32_t kAlphaOfCode[8] = {50, 200, 0, 0, 0, 0, 0, 255};
    uint8_t block[16] = {50, 200};
    // Sixteen 3-bit codes make 48 bits, pixel 0 lowest. Four pixels give 0 + (1 << 3) + (6 << 6) +
    // (7 << 9) = 0xF88, and the pattern repeats every 12 bits, so bytes 2 to 7 of the block become
    // 88 8F F8 88 8F F8.
    uint64_t codes = 0;
    for (int i = 0; i < 16; ++i)
        codes |= uint64_t(kCodes[i % 4]) << (3 * i);
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(codes >> (8 * i));
    block[8] = 0xFF;
    block[9] = 0xFF;                                  // colour 0 white, colour 1 black, indices 0
    GlTexture* texture = MakeTexture(Render::kTexture2D, 4, 4, Render::kFormatDxt5);
    ASSERT_TRUE(device_->SetCompressedTextureData(0, 16, block, Render::kFace2D));
    const Bitmap drawn = DrawTextured(texture);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // Since 16 pixels stand in rows of 4, the code depends on x alone: the columns have
            // alpha 50, 200, 0 and 255.
            const uint32_t alpha = kAlphaOfCode[kCodes[(y * 4 + x) % 4]];
            EXPECT_EQ(drawn.Row(3 - y)[x], (alpha << 24) | 0xFFFFFFu) << x << "," << y;
        }
    }
}

TEST_F(GlTextureTest, AttachingNullEmptiesThePointAndItsDrawBufferBit)
{
    GlTexture* texture = MakeTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba);
    device_->SetTextureData(0, Bitmap(), Render::kFace2D);
    EXPECT_FALSE(device_->AttachTexture(Render::kAttachColor1, texture, 0, Render::kFace2D));  // nothing bound
    device_->BindFrameBuffer(frameBuffer_.Get());
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor1, texture, 0, Render::kFace2D));
    auto* glFrameBuffer = static_cast<GlFrameBuffer*>(frameBuffer_.Get());
    // Bit i of the mask stands for colour point i, so a texture on point 1 alone gives 2.
    EXPECT_EQ(glFrameBuffer->GetDrawBufferMask(), 2);
    EXPECT_EQ(frameBuffer_->GetTexture(Render::kAttachColor1), texture);
    EXPECT_EQ(frameBuffer_->GetRenderBuffer(Render::kAttachColor1), nullptr);
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor1, nullptr, 0, Render::kFace2D));
    EXPECT_EQ(glFrameBuffer->GetDrawBufferMask(), 0);
    EXPECT_EQ(frameBuffer_->GetTexture(Render::kAttachColor1), nullptr);
    // Emptying a point that is already empty succeeds without any GL call.
    GlCallRecorder recorder;
    EXPECT_TRUE(device_->AttachTexture(Render::kAttachColor1, nullptr, 0, Render::kFace2D));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(GlTextureTest, DrawBuffersForEachKindOfTarget)
{
    // The entry may be null in the table where the context does not offer the function.
    if (!gl.glDrawBuffers)
        GTEST_SKIP() << "no glDrawBuffers";
    const std::string c0 = std::to_string(Gl::kColorAttachment0);
    const std::string c2 = std::to_string(Gl::kColorAttachment0 + 2);
    GlTexture* first = MakeTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba);
    device_->SetTextureData(0, Bitmap(), Render::kFace2D);
    GlTexture* third = MakeTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba);
    device_->SetTextureData(0, Bitmap(), Render::kFace2D);

    // Without a main target the window's buffers are left alone.
    device_->BindFrameBuffer(frameBuffer_.Get());
    {
        GlCallRecorder recorder;
        device_->BindFrameBuffer(nullptr);
        EXPECT_EQ(recorder.calls, std::vector<std::string>{GlCall("glBindFramebuffer", Gl::kFramebuffer, 0)});
    }
    // A frame buffer without colour.
    {
        GlCallRecorder recorder;
        device_->BindFrameBuffer(frameBuffer_.Get());
        // With no colour attached, both drawing and reading are set to no buffer; a frame buffer
        // that still named an empty colour point could count as incomplete.
        EXPECT_EQ(recorder.Count("glDrawBuffers(0, null)"), 1);
        EXPECT_EQ(recorder.Count(GlCall("glReadBuffer", Gl::kNone)), 1);
    }
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, first, 0, Render::kFace2D));
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor2, third, 0, Render::kFace2D));
    // The request is a mask of colour points. 5 is points 0 and 2, both attached; 1 leaves out
    // point 2, which keeps its place in the list as 0, the value of GL_NONE, so the list has two
    // entries in both cases.
    const struct {
        int32_t requested;
        std::vector<std::string> calls;
    } cases[] = {
        {5, {GlCall("glReadBuffer", Gl::kColorAttachment0), "glDrawBuffers(2, [" + c0 + ", " + c2 + "])"}},
        {1, {GlCall("glReadBuffer", Gl::kColorAttachment0), "glDrawBuffers(2, [" + c0 + ", 0])"}},
    };
    for (const auto& c : cases) {
        GlCallRecorder recorder;
        device_->SetDrawBuffers(c.requested);
        EXPECT_EQ(recorder.calls, c.calls) << c.requested;
    }
    // All bits set lifts the restriction of the last case before the switch to the main target is
    // looked at.
    device_->SetDrawBuffers(-1);
    ASSERT_NE(device_->CreateMainFrameBuffer(4, 4, false), nullptr);
    device_->BindFrameBuffer(frameBuffer_.Get());
    GlCallRecorder recorder;
    device_->BindFrameBuffer(nullptr);
    // The main target is a frame buffer of its own, so unlike the window it gets its buffers set:
    // the bind comes first, then drawing and reading on colour point 0.
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[1], "glDrawBuffers(1, [" + c0 + "])");
    EXPECT_EQ(recorder.calls[2], GlCall("glReadBuffer", Gl::kColorAttachment0));
}

TEST_F(GlTextureTest, MainTargetSizeIsCompared)
{
    ASSERT_NE(device_->CreateMainFrameBuffer(600, 800, false), nullptr);
    EXPECT_TRUE(device_->IsMainFrameBufferSize(600, 800));
    // Both sizes have the same area, so only a comparison side by side tells them apart.
    EXPECT_FALSE(device_->IsMainFrameBufferSize(800, 600));
    EXPECT_EQ(device_->CreateMainFrameBuffer(-1, 4, false), nullptr);
}

// The faults of the format table and the uploads, mended.
TEST_F(GlTextureTest, Rg8StorageWithoutPixelsIsAComplete)
{
    GlTexture* texture = MakeTexture(Render::kTexture2D, 2, 2, Render::kFormatRg8);
    ASSERT_TRUE(device_->SetTextureData(0, Bitmap(), Render::kFace2D));
    device_->BindFrameBuffer(frameBuffer_.Get());
    ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, texture, 0, Render::kFace2D));
    ASSERT_TRUE(device_->CheckFrameBufferStatus());
    device_->SetViewport(Rect(0, 0, 2, 2));
    ClearTo(51, 153, 255);                            // 0.2, 0.6, 1.0
    const Bitmap readBack = ReadAll(2, 2);
    // The format stores red and green, so the cleared blue of 255 comes back as 0. Alpha is masked
    // out and not judged.
    EXPECT_EQ(readBack.Row(0)[0] & 0xFFFFFFu, 0x339900u);  // bytes B 0, G 153, R 51
}

TEST_F(GlTextureTest, CompressedFormatsRefusePixelUploads)
{
    GlTexture* texture = MakeTexture(Render::kTexture2D, 4, 4, Render::kFormatDxt1);
    const Bitmap pixels = DistinctWords(4, 4);
    GlCallRecorder recorder;
    // For other formats an empty bitmap allocates storage; here it is refused like real pixels,
    // with no call made and no level marked as allocated.
    EXPECT_FALSE(device_->SetTextureData(0, Bitmap(), Render::kFace2D));
    EXPECT_FALSE(device_->SetTextureData(0, pixels, Render::kFace2D));
    EXPECT_FALSE(device_->SetTextureSubData(0, Rect(0, 0, 2, 2), pixels.Row(0), 4, Render::kFace2D));
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(texture->IsLevelAllocated(0, Render::kFace2D));
}

TEST_F(GlTextureTest, ReadBackAndCroppedBitmapsUploadAsTheirPictures)
{
    // A picture with distinct rows in the main target, read back (its row
    // table turned), uploaded, and compared with an upload of a plain copy.
    UseMainTarget(4, 3);
    // The scissor limits each clear to one row, giving the colours (0, 200, 7), (40, 150, 7) and
    // (80, 100, 7), so a picture uploaded upside down cannot match.
    for (int32_t y = 0; y < 3; ++y) {
        device_->SetScissor(Rect(0, y, 4, 1));
        ClearTo(uint8_t(40 * y), uint8_t(200 - 50 * y), 7);
    }
    device_->SetScissor(Rect());
    const Bitmap readBack = ReadAll(4, 3);
    ASSERT_FALSE(readBack.HasCanonicalRows());
    // Copying puts the rows back in plain order, as the assert confirms, which makes the copy the
    // reference for both uploads.
    const Bitmap canonical(readBack);
    ASSERT_TRUE(canonical.HasCanonicalRows());

    GlTexture* fromReadBack = MakeTexture(Render::kTexture2D, 4, 3, Render::kFormatRgba);
    ASSERT_TRUE(device_->SetTextureData(0, readBack, Render::kFace2D));
    GlTexture* fromCopy = MakeTexture(Render::kTexture2D, 4, 3, Render::kFormatRgba);
    ASSERT_TRUE(device_->SetTextureData(0, canonical, Render::kFace2D));
    // An upload that took the words in storage order, past the row table, would fail here and
    // still pass for the copy.
    ExpectRowsBottomUp(ReadTexture(fromReadBack), canonical);
    ExpectRowsBottomUp(ReadTexture(fromCopy), canonical);

    Bitmap cropped = DistinctWords(5, 4);
    ASSERT_TRUE(cropped.Crop(3, 2));
    // After the crop the six texels cannot be taken as one plain run of words, so the upload has
    // to follow the rows.
    ASSERT_FALSE(cropped.HasCanonicalRows());
    const Bitmap croppedCopy(cropped);
    GlTexture* fromCropped = MakeTexture(Render::kTexture2D, 3, 2, Render::kFormatRgba);
    ASSERT_TRUE(device_->SetTextureData(0, cropped, Render::kFace2D));
    ExpectRowsBottomUp(ReadTexture(fromCropped), croppedCopy);
}

TEST_F(GlTextureTest, MainTargetWithStencilIsCompleteAndClears)
{
    RenderFrameBuffer* main = device_->CreateMainFrameBuffer(64, 32, true);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(static_cast<GlFrameBuffer*>(main)->IsComplete());
    device_->BindFrameBuffer(nullptr);
    device_->SetViewport(Rect(0, 0, 64, 32));
    const uint8_t color[4] = {90, 80, 70, 255};
    device_->SetClearColor(color);
    device_->SetClearDepth(0.5f);
    device_->SetClearStencil(3);
    // Colour, depth and stencil are cleared in one call, but the pixels checked below show the
    // colour alone.
    ASSERT_TRUE(device_->Clear(Render::kClearColor | Render::kClearDepth | Render::kClearStencil));
    const Bitmap picture = ReadAll(64, 32);
    // The steps of 7 and 9 test 5 x 8 = 40 pixels spread over the target. The expected word is
    // opaque with 90, 80 and 70 as 5A, 50 and 46.
    for (int32_t y = 0; y < 32; y += 7)
        for (int32_t x = 0; x < 64; x += 9)
            EXPECT_EQ(picture.Row(y)[x], 0xFF5A5046u) << x << "," << y;
}

TEST_F(GlTextureTest, CopyToTextureTakesTheWholeReadBufferIntoTheActiveTexture)
{
    UseMainTarget(4, 3);
    for (int32_t y = 0; y < 3; ++y) {
        // Row y starts at column y, so the picture is symmetric in neither direction and a
        // mirrored or flipped copy would differ.
        device_->SetScissor(Rect(y, y, 4 - y, 1));
        ClearTo(uint8_t(60 * y + 10), uint8_t(200 - 40 * y), uint8_t(30 + y));
    }
    device_->SetScissor(Rect());
    const Bitmap main = ReadAll(4, 3);

    EXPECT_FALSE(device_->CopyToTexture(0, Render::kFace2D));     // no texture active
    GlTexture* texture = MakeTexture(Render::kTexture2D, 4, 3, Render::kFormatRgba);
    // The level gets storage of the main target's size first; the copy then has to take place
    // while that target is still bound, since ReadTexture binds another frame buffer.
    ASSERT_TRUE(device_->SetTextureData(0, Bitmap(), Render::kFace2D));
    ASSERT_TRUE(device_->CopyToTexture(0, Render::kFace2D));
    const Bitmap copied = ReadTexture(texture);
    ASSERT_EQ(copied.Width(), 4);
    ASSERT_EQ(copied.Height(), 3);
    // Rows are compared without turning: the copy keeps OpenGL's bottom-up order, and both
    // pictures come out of ReadAll top-down.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(copied.Row(y)[x], main.Row(y)[x]) << x << "," << y;
}

TEST_F(GlTextureTest, GeneratedMipmapsOfAPlainLevelKeepItsColour)
{
    Bitmap plain;
    plain.Resize(8, 4);
    // With a single colour the average of any texels is that colour again, so the smaller levels
    // can be compared exactly whatever filter makes them.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            plain.Row(y)[x] = 0xFF3366CCu;
    GlTexture* texture = MakeTexture(Render::kTexture2D, 8, 4, Render::kFormatRgba);
    ASSERT_TRUE(device_->SetTextureData(0, plain, Render::kFace2D));
    ASSERT_TRUE(device_->GenerateMipmaps());
    // An 8 x 4 texture has the further levels 4 x 2, 2 x 1 and 1 x 1. Each takes the place of the
    // one before on colour point 0, and a level that was not generated would fail the status
    // check.
    for (int32_t level = 1; level <= 3; ++level) {
        device_->BindFrameBuffer(frameBuffer_.Get());
        ASSERT_TRUE(device_->AttachTexture(Render::kAttachColor0, texture, level, Render::kFace2D));
        ASSERT_TRUE(device_->CheckFrameBufferStatus()) << level;
        // At level 3 the height 4 >> 3 is 0 and is raised to 1.
        const int32_t w = 8 >> level, h = std::max(4 >> level, 1);
        const Bitmap readBack = ReadAll(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                EXPECT_EQ(readBack.Row(y)[x], 0xFF3366CCu) << level << ": " << x << "," << y;
    }
}
