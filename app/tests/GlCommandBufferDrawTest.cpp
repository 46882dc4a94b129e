#include <cstring>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"

namespace {

constexpr int32_t kRecordedTargetWidth = 64;
constexpr int32_t kRecordedTargetHeight = 32;

constexpr const char* kRecordedVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { shade = color; coord = uv; gl_Position = vec4(pos, 1.0); }\n";
constexpr const char* kRecordedFragmentShader =
    "uniform sampler2D tex;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { gl_FragColor = shade * texture2D(tex, coord); }\n";

// Row 0 first; the first texel is white, under the coloured quads.
constexpr uint32_t kRecordedTexels[2][2] = {{0xFFFFFFFFu, 0xFF3060A0u}, {0xFF80C020u, 0xFF102040u}};

struct RecordedQuad {
    int32_t x0, y0, x1, y1;                          // pixels, rows from the top
    uint8_t color[4];
    float u0, v0, u1, v1;
};

// Fan order: top left, top right, bottom right, bottom left.
template <typename Vertex, typename WriteUv>
void WriteRecordedQuad(const RecordedQuad& q, Vertex* out, WriteUv writeUv)
{
    const float left = float(q.x0) / (kRecordedTargetWidth / 2) - 1.0f;
    const float right = float(q.x1) / (kRecordedTargetWidth / 2) - 1.0f;
    const float top = 1.0f - float(q.y0) / (kRecordedTargetHeight / 2);
    const float bottom = 1.0f - float(q.y1) / (kRecordedTargetHeight / 2);
    const float corners[4][4] = {{left, top, q.u0, q.v0}, {right, top, q.u1, q.v0},
                                 {right, bottom, q.u1, q.v1}, {left, bottom, q.u0, q.v1}};
    for (int32_t k = 0; k < 4; ++k) {
        Vertex& vertex = out[k];
        std::memset(&vertex, 0, sizeof(vertex));
        vertex.x = corners[k][0];
        vertex.y = corners[k][1];
        std::memcpy(vertex.color, q.color, 4);
        writeUv(vertex, corners[k][2], corners[k][3]);
    }
}

}  // namespace

class GlCommandBufferDrawTest : public GlDeviceTest {
protected:
    // Three quads merged into one draw, then one clipped by PushScissor;
    // the picture and the GL calls of the flush are checked.
    template <typename Buffer, typename Vertex, typename WriteUv>
    void DrawAndCheck(WriteUv writeUv)
    {
        UseMainTarget(kRecordedTargetWidth, kRecordedTargetHeight);
        ClearTo(0, 0, 0);
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->CompileAndLink(*device_, OpenGLWrapper::PatchVertexShader(kRecordedVertexShader).CStr(),
                                            OpenGLWrapper::PatchFragmentShader(kRecordedFragmentShader).CStr()));
        Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
        ASSERT_TRUE(texture);
        Bitmap texels(2, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                texels.Row(y)[x] = kRecordedTexels[y][x];
        ASSERT_TRUE(device_->SetTextureData(0, texels, Render::kFace2D));
        ASSERT_TRUE(device_->SetTextureFilter(false, 0));
        ASSERT_TRUE(device_->SetTextureWrap(true, true));

        Buffer buffer;
        buffer.SetDevice(device_.get(), false);
        buffer.SetProgram(program.Get());
        buffer.BindTexture(Render::kTexture2D, 0, texture.Get());
        buffer.SetDepthTest(false);
        const RecordedQuad quads[4] = {
            {0, 0, 16, 16, {200, 100, 50, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
            {16, 0, 32, 16, {10, 220, 130, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
            {32, 0, 64, 32, {255, 255, 255, 255}, 0.0f, 0.0f, 1.0f, 1.0f},
            {0, 16, 32, 32, {40, 80, 240, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
        };
        for (int32_t q = 0; q < 4; ++q) {
            if (q == 3)
                buffer.PushScissor(Rect(0, 16, 8, 8));
            auto* vertices = static_cast<Vertex*>(buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(Vertex)));
            ASSERT_NE(vertices, nullptr);
            WriteRecordedQuad(quads[q], vertices, writeUv);
        }
        EXPECT_TRUE(buffer.PopScissor());
        {
            GlCallRecorder recorder;
            ASSERT_TRUE(buffer.Flush(false));
            EXPECT_EQ(recorder.Count("glDrawElements("), 2);
        }
        buffer.SetDevice(nullptr, false);

        const Bitmap picture = ReadAll(kRecordedTargetWidth, kRecordedTargetHeight);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kRecordedTargetHeight; ++y) {
            for (int32_t x = 0; x < kRecordedTargetWidth; ++x) {
                uint32_t expected = 0xFF000000u;
                if (x >= 32)
                    expected = kRecordedTexels[y / 16][(x - 32) / 16];
                else if (y < 16)
                    expected = x < 16 ? 0xFFC86432u : 0xFF0ADC82u;
                else if (x < 8 && y < 24)
                    expected = 0xFF2850F0u;
                if (picture.Row(y)[x] != expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.Row(y)[x] << " not "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GlCommandBufferDrawTest, WideLayoutDrawsMergedQuadsAndAScissoredOne)
{
    DrawAndCheck<CommandBufferPosColorUv2, PosColorUv2Vertex>([](PosColorUv2Vertex& vertex, float u, float v) {
        vertex.u = u;
        vertex.v = v;
    });
}

TEST_F(GlCommandBufferDrawTest, PackedLayoutDrawsMergedQuadsAndAScissoredOne)
{
    DrawAndCheck<CommandBufferPosColorUv, PosColorUvVertex>([](PosColorUvVertex& vertex, float u, float v) {
        const Unorm16x2 packed = PackUnorm16x2(u, v);
        vertex.u = packed.u;
        vertex.v = packed.v;
    });
}

TEST_F(GlCommandBufferDrawTest, AThousandQuadsOfOneTextureCostOneDrawAndOneUploadEach)
{
    UseMainTarget(kRecordedTargetWidth, kRecordedTargetHeight);
    Ref<RenderProgram> program(device_->CreateProgram());
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->CompileAndLink(*device_, OpenGLWrapper::PatchVertexShader(kRecordedVertexShader).CStr(),
                                        OpenGLWrapper::PatchFragmentShader(kRecordedFragmentShader).CStr()));
    Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
    ASSERT_TRUE(texture);
    CommandBufferPosColorUv2 buffer;
    buffer.SetDevice(device_.get(), false);
    buffer.SetProgram(program.Get());
    buffer.BindTexture(Render::kTexture2D, 0, texture.Get());
    const RecordedQuad quad = {0, 0, 4, 4, {255, 255, 255, 255}, 0.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t q = 0; q < 1000; ++q) {
        auto* vertices = static_cast<PosColorUv2Vertex*>(
            buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUv2Vertex)));
        ASSERT_NE(vertices, nullptr);
        WriteRecordedQuad(quad, vertices, [](PosColorUv2Vertex& vertex, float u, float v) {
            vertex.u = u;
            vertex.v = v;
        });
    }
    {
        GlCallRecorder recorder;
        ASSERT_TRUE(buffer.Flush(false));
        EXPECT_EQ(recorder.Count("glDrawElements("), 1);
        // GL_ARRAY_BUFFER (34962) once for the vertices, GL_ELEMENT_ARRAY_BUFFER (34963) once for the indices.
        EXPECT_EQ(recorder.Count("glBufferSubData(34962,") + recorder.Count("glBufferData(34962,"), 1);
        EXPECT_EQ(recorder.Count("glBufferSubData(34963,") + recorder.Count("glBufferData(34963,"), 1);
    }
    buffer.SetDevice(nullptr, false);
}
