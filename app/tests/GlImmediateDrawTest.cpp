#include <cstring>
#include <vector>

#include "app/render/ImmediateGeometry.h"
#include "app/tests/GlTestSupport.h"

namespace {

constexpr int32_t kImmediateTargetWidth = 64;
constexpr int32_t kImmediateTargetHeight = 32;

constexpr const char* kImmediateVertexShader =
    "attribute vec3 pos;\n"
    "attribute vec4 color;\n"
    "attribute vec2 uv;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { shade = color; coord = uv; gl_Position = vec4(pos, 1.0); }\n";
constexpr const char* kImmediateFragmentShader =
    "uniform sampler2D tex;\n"
    "varying vec4 shade;\n"
    "varying vec2 coord;\n"
    "void main() { gl_FragColor = shade * texture2D(tex, coord); }\n";

// Texels of the 2 x 2 texture, row 0 first; the first is white, under the coloured quads.
constexpr uint32_t kImmediateTexels[2][2] = {{0xFFFFFFFFu, 0xFF3060A0u}, {0xFF80C020u, 0xFF102040u}};

struct ImmediateQuad {
    int32_t x0, y0, x1, y1;                          // pixels, rows from the top
    uint8_t color[4];
    float u0, v0, u1, v1;                            // at the top left and bottom right corners
};

// A quad in fan order: top left, top right, bottom right, bottom left.
template <typename Vertex, typename WriteUv>
void WriteImmediateQuad(const ImmediateQuad& q, Vertex* out, WriteUv writeUv)
{
    const float left = float(q.x0) / (kImmediateTargetWidth / 2) - 1.0f;
    const float right = float(q.x1) / (kImmediateTargetWidth / 2) - 1.0f;
    const float top = 1.0f - float(q.y0) / (kImmediateTargetHeight / 2);
    const float bottom = 1.0f - float(q.y1) / (kImmediateTargetHeight / 2);
    const float corners[4][4] = {{left, top, q.u0, q.v0}, {right, top, q.u1, q.v0},
                                 {right, bottom, q.u1, q.v1}, {left, bottom, q.u0, q.v1}};
    for (int32_t k = 0; k < 4; ++k) {
        Vertex& vertex = out[k];
        std::memset(&vertex, 0, sizeof(vertex));
        vertex.x = corners[k][0];
        vertex.y = corners[k][1];
        vertex.z = 0.0f;
        std::memcpy(vertex.color, q.color, 4);
        writeUv(vertex, corners[k][2], corners[k][3]);
    }
}

}  // namespace

class GlImmediateDrawTest : public GlDeviceTest {
protected:
    // Two coloured quads and a textured one, as three fans merged into one
    // indexed draw; the picture and the number of glDrawElements calls are checked.
    template <typename Vertex, typename WriteUv>
    void DrawAndCheck(const VertexFormat& format, WriteUv writeUv)
    {
        UseMainTarget(kImmediateTargetWidth, kImmediateTargetHeight);
        ClearTo(0, 0, 0);
        Ref<RenderProgram> program(device_->CreateProgram());
        ASSERT_TRUE(program);
        ASSERT_TRUE(program->CompileAndLink(*device_, OpenGLWrapper::PatchVertexShader(kImmediateVertexShader).CStr(),
                                            OpenGLWrapper::PatchFragmentShader(kImmediateFragmentShader).CStr()));
        Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
        ASSERT_TRUE(texture);
        Bitmap texels(2, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                texels.Row(y)[x] = kImmediateTexels[y][x];
        ASSERT_TRUE(device_->SetTextureData(0, texels, Render::kFace2D));
        ASSERT_TRUE(device_->SetTextureFilter(false, 0));
        ASSERT_TRUE(device_->SetTextureWrap(true, true));

        const ImmediateQuad quads[3] = {
            {0, 0, 16, 16, {200, 100, 50, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
            {16, 0, 32, 16, {10, 220, 130, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
            {32, 0, 64, 32, {255, 255, 255, 255}, 0.0f, 0.0f, 1.0f, 1.0f},
        };
        std::vector<Vertex> vertices(12);
        std::vector<uint16_t> indices;
        for (int32_t q = 0; q < 3; ++q) {
            WriteImmediateQuad(quads[q], &vertices[size_t(q) * 4], writeUv);
            const size_t at = indices.size();
            indices.resize(at + size_t(ImmediateIndexCount(Render::kTriangleFan, 4)));
            WriteImmediateIndices(Render::kTriangleFan, 4, uint16_t(q * 4), &indices[at]);
        }
        Ref<RenderVertexBuffer> vertexBuffer(device_->CreateVertexBuffer(12, Render::kUsageStream, format));
        ASSERT_TRUE(vertexBuffer);
        ASSERT_TRUE(device_->SetVertexBufferData(vertices.data(), 0, 12));
        Ref<RenderIndexBuffer> indexBuffer(device_->CreateIndexBuffer(int32_t(indices.size()), Render::kUsageStream, false));
        ASSERT_TRUE(indexBuffer);
        ASSERT_TRUE(device_->SetIndexBufferData(indices.data(), 0, int32_t(indices.size())));
        ASSERT_TRUE(device_->SetProgram(program.Get()));
        ASSERT_TRUE(device_->BindTexture(Render::kTexture2D, 0, texture.Get()));
        {
            GlCallRecorder recorder;
            ASSERT_TRUE(device_->DrawIndexed(ImmediateDrawType(Render::kTriangleFan), 0, int32_t(indices.size())));
            EXPECT_EQ(recorder.Count("glDrawElements("), 1);
        }

        const Bitmap picture = ReadAll(kImmediateTargetWidth, kImmediateTargetHeight);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kImmediateTargetHeight; ++y) {
            for (int32_t x = 0; x < kImmediateTargetWidth; ++x) {
                uint32_t expected = 0xFF000000u;
                if (x >= 32)
                    expected = kImmediateTexels[y / 16][(x - 32) / 16];
                else if (y < 16)
                    expected = x < 16 ? 0xFFC86432u : 0xFF0ADC82u;
                if (picture.Row(y)[x] != expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.Row(y)[x] << " not "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(GlImmediateDrawTest, WideLayoutDrawsColouredAndTexturedQuads)
{
    DrawAndCheck<PosColorUv2Vertex>(PosColorUv2VertexFormat(), [](PosColorUv2Vertex& vertex, float u, float v) {
        vertex.u = u;
        vertex.v = v;
    });
}

TEST_F(GlImmediateDrawTest, PackedLayoutSamplesTheRightTexels)
{
    DrawAndCheck<PosColorUvVertex>(PosColorUvVertexFormat(), [](PosColorUvVertex& vertex, float u, float v) {
        const Unorm16x2 packed = PackUnorm16x2(u, v);
        vertex.u = packed.u;
        vertex.v = packed.v;
    });
}
