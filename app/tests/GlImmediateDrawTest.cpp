/*
 * Draws the shared quad scene with one indexed call per vertex layout and compares the whole
 * picture read back. Each quad is written as a fan, its indices are appended to one list, and a
 * single draw covers that list. The vertex type and the format handed to DrawAndCheck have to
 * describe the same bytes.
 */
#include <vector>

#include "app/tests/GlQuadScene.h"

class GlImmediateDrawTest : public GlQuadSceneTest {
protected:
    // Two coloured quads and a textured one, as three fans merged into one
    // indexed draw; the picture and the number of glDrawElements calls are checked.
    template <typename Vertex>
    void DrawAndCheck(const VertexFormat& format)
    {
        UseMainTarget(kQuadSceneWidth, kQuadSceneHeight);
        ClearTo(0, 0, 0);
        Ref<RenderProgram> program = MakeSceneProgram();
        ASSERT_TRUE(program);
        Ref<RenderTexture> texture = MakeSceneTexture();
        ASSERT_TRUE(texture);

        std::vector<Vertex> vertices(12);
        std::vector<uint16_t> indices;
        // Quad q owns vertices 4q to 4q + 3, so its indices are based on q * 4: the third quad
        // starts at vertex 8. With a base of 0 all three fans would draw the first quad.
        for (int32_t q = 0; q < 3; ++q) {
            WriteSceneQuad(kSceneQuads[q], &vertices[size_t(q) * 4]);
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

        ExpectScene(SceneQuadsColor);
    }
};

TEST_F(GlImmediateDrawTest, WideLayoutDrawsColouredAndTexturedQuads)
{
    DrawAndCheck<PosColorUv2Vertex>(PosColorUv2VertexFormat());
}

// With nearest filtering the texel changes between x = 47 (u = 15.5 / 32) and x = 48 (u = 16.5 /
// 32), so packing may shift u by less than half a pixel.
TEST_F(GlImmediateDrawTest, PackedLayoutSamplesTheRightTexels)
{
    DrawAndCheck<PosColorUvVertex>(PosColorUvVertexFormat());
}
