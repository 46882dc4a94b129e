#pragma once
// The picture both immediate-mode drawing tests draw on the 64 x 32 target:
// two flat-coloured quads at the top left and a 2 x 2 nearest-filtered texture
// stretched over the right half; the fixture builds the program and the
// texture and compares the read-back picture pixel by pixel.
#include <cstring>

#include "app/render/ImmediateGeometry.h"
#include "app/tests/GlTestSupport.h"

constexpr int32_t kQuadSceneWidth = 64;
constexpr int32_t kQuadSceneHeight = 32;

// Texels of the 2 x 2 texture, row 0 first; the first is white, under the coloured quads.
constexpr uint32_t kQuadSceneTexels[2][2] = {{0xFFFFFFFFu, 0xFF3060A0u}, {0xFF80C020u, 0xFF102040u}};

struct SceneQuad {
    int32_t x0, y0, x1, y1;                          // pixels, rows from the top
    uint8_t color[4];
    float u0, v0, u1, v1;                            // at the top left and bottom right corners
};

// The scene's three quads: two sampling the white texel, then the textured half.
constexpr SceneQuad kSceneQuads[3] = {
    {0, 0, 16, 16, {200, 100, 50, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
    {16, 0, 32, 16, {10, 220, 130, 255}, 0.25f, 0.25f, 0.25f, 0.25f},
    {32, 0, 64, 32, {255, 255, 255, 255}, 0.0f, 0.0f, 1.0f, 1.0f},
};

// The colour the scene's three quads leave at (x, y) over black.
inline uint32_t SceneQuadsColor(int32_t x, int32_t y)
{
    if (x >= 32)
        return kQuadSceneTexels[y / 16][(x - 32) / 16];
    if (y < 16)
        return x < 16 ? 0xFFC86432u : 0xFF0ADC82u;
    return 0xFF000000u;
}

inline void WriteSceneUv(PosColorUv2Vertex& vertex, float u, float v)
{
    vertex.u = u;
    vertex.v = v;
}

inline void WriteSceneUv(PosColorUvVertex& vertex, float u, float v)
{
    const Unorm16x2 packed = PackUnorm16x2(u, v);
    vertex.u = packed.u;
    vertex.v = packed.v;
}

// A quad in fan order: top left, top right, bottom right, bottom left.
template <typename Vertex>
void WriteSceneQuad(const SceneQuad& q, Vertex* out)
{
    const float left = float(q.x0) / (kQuadSceneWidth / 2) - 1.0f;
    const float right = float(q.x1) / (kQuadSceneWidth / 2) - 1.0f;
    const float top = 1.0f - float(q.y0) / (kQuadSceneHeight / 2);
    const float bottom = 1.0f - float(q.y1) / (kQuadSceneHeight / 2);
    const float corners[4][4] = {{left, top, q.u0, q.v0}, {right, top, q.u1, q.v0},
                                 {right, bottom, q.u1, q.v1}, {left, bottom, q.u0, q.v1}};
    for (int32_t k = 0; k < 4; ++k) {
        Vertex& vertex = out[k];
        std::memset(&vertex, 0, sizeof(vertex));
        vertex.x = corners[k][0];
        vertex.y = corners[k][1];
        std::memcpy(vertex.color, q.color, 4);
        WriteSceneUv(vertex, corners[k][2], corners[k][3]);
    }
}

class GlQuadSceneTest : public GlDeviceTest {
protected:
    // Colour times the sampled texel.
    Ref<RenderProgram> MakeSceneProgram()
    {
        static constexpr const char* kVertexShader =
            "attribute vec3 pos;\n"
            "attribute vec4 color;\n"
            "attribute vec2 uv;\n"
            "varying vec4 shade;\n"
            "varying vec2 coord;\n"
            "void main() { shade = color; coord = uv; gl_Position = vec4(pos, 1.0); }\n";
        static constexpr const char* kFragmentShader =
            "uniform sampler2D tex;\n"
            "varying vec4 shade;\n"
            "varying vec2 coord;\n"
            "void main() { gl_FragColor = shade * texture2D(tex, coord); }\n";
        Ref<RenderProgram> program(device_->CreateProgram());
        if (program && !program->CompileAndLink(*device_, OpenGLWrapper::PatchVertexShader(kVertexShader).CStr(),
                                                OpenGLWrapper::PatchFragmentShader(kFragmentShader).CStr()))
            program.Reset();
        return program;
    }

    // The scene's texture, nearest-filtered and wrapping; null where the device refuses a step.
    Ref<RenderTexture> MakeSceneTexture()
    {
        Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
        if (!texture)
            return texture;
        Bitmap texels(2, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                texels.Row(y)[x] = kQuadSceneTexels[y][x];
        if (!device_->SetTextureData(0, texels, Render::kFace2D) || !device_->SetTextureFilter(false, 0) ||
            !device_->SetTextureWrap(true, true))
            return Ref<RenderTexture>();
        return texture;
    }

    // Reads the target back and reports the first few pixels that differ from expectedAt(x, y).
    template <typename ExpectedAt>
    void ExpectScene(ExpectedAt expectedAt)
    {
        const Bitmap picture = ReadAll(kQuadSceneWidth, kQuadSceneHeight);
        int32_t wrong = 0;
        for (int32_t y = 0; y < kQuadSceneHeight; ++y) {
            for (int32_t x = 0; x < kQuadSceneWidth; ++x) {
                const uint32_t expected = expectedAt(x, y);
                if (picture.Row(y)[x] != expected && wrong++ < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.Row(y)[x] << " not "
                                  << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};
