/*
 * Checks how command buffers batch quads: primitives are gathered under a program, a texture and a
 * scissor, and Flush has to merge neighbours that share the same state into one draw. The picture
 * and the recorded GL calls are both checked for two vertex layouts, and a larger run checks calls
 * alone.
 */
#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlQuadScene.h"

class GlCommandBufferDrawTest : public GlQuadSceneTest {
protected:
    // Three quads merged into one draw, then one clipped by PushScissor;
    // the picture and the GL calls of the flush are checked.
    template <typename Buffer, typename Vertex>
    void DrawAndCheck()
    {
        UseMainTarget(kQuadSceneWidth, kQuadSceneHeight);
        ClearTo(0, 0, 0);
        Ref<RenderProgram> program = MakeSceneProgram();
        ASSERT_TRUE(program);
        Ref<RenderTexture> texture = MakeSceneTexture();
        ASSERT_TRUE(texture);

        Buffer buffer;
        buffer.SetDevice(device_.get(), false);
        buffer.SetProgram(program.Get());
        buffer.BindTexture(Render::kTexture2D, 0, texture.Get());
        buffer.SetDepthTest(false);
        // The scene, with a fourth quad below the coloured ones clipped to its top left 8 x 8 pixels.
        const SceneQuad clipped = {0, 16, 32, 32, {40, 80, 240, 255}, 0.25f, 0.25f, 0.25f, 0.25f};
        for (int32_t q = 0; q < 4; ++q) {
            // The scissor changes the state from the fourth quad on, which keeps it out of the
            // batch of the first three.
            if (q == 3)
                buffer.PushScissor(Rect(0, 16, 8, 8));
            // Returns room for four vertices of the given size, which the caller fills in place.
            // Buffer and Vertex must therefore describe the same layout.
            auto* vertices = static_cast<Vertex*>(buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(Vertex)));
            ASSERT_NE(vertices, nullptr);
            WriteSceneQuad(q < 3 ? kSceneQuads[q] : clipped, vertices);
        }
        EXPECT_TRUE(buffer.PopScissor());
        {
            GlCallRecorder recorder;
            ASSERT_TRUE(buffer.Flush(false));
            // One draw for the three merged quads and one for the clipped quad. The opening
            // bracket keeps longer names such as glDrawElementsInstanced out of the count.
            EXPECT_EQ(recorder.Count("glDrawElements("), 2);
        }
        buffer.SetDevice(nullptr, false);

        // Only the 8 x 8 corner of the 32 x 32 quad may show. Its colour 40, 80, 240 reads back as
        // 0xFF2850F0.
        ExpectScene([](int32_t x, int32_t y) {
            return x < 8 && y >= 16 && y < 24 ? 0xFF2850F0u : SceneQuadsColor(x, y);
        });
    }
};

TEST_F(GlCommandBufferDrawTest, WideLayoutDrawsMergedQuadsAndAScissoredOne)
{
    DrawAndCheck<CommandBufferPosColorUv2, PosColorUv2Vertex>();
}

TEST_F(GlCommandBufferDrawTest, PackedLayoutDrawsMergedQuadsAndAScissoredOne)
{
    DrawAndCheck<CommandBufferPosColorUv, PosColorUvVertex>();
}

TEST_F(GlCommandBufferDrawTest, AThousandQuadsOfOneTextureCostOneDrawAndOneUploadEach)
{
    UseMainTarget(kQuadSceneWidth, kQuadSceneHeight);
    Ref<RenderProgram> program = MakeSceneProgram();
    ASSERT_TRUE(program);
    // No texel data is set, since this test counts calls and does not look at the picture.
    Ref<RenderTexture> texture(device_->CreateTexture(Render::kTexture2D, 2, 2, Render::kFormatRgba));
    ASSERT_TRUE(texture);
    CommandBufferPosColorUv2 buffer;
    buffer.SetDevice(device_.get(), false);
    buffer.SetProgram(program.Get());
    buffer.BindTexture(Render::kTexture2D, 0, texture.Get());
    const SceneQuad quad = {0, 0, 4, 4, {255, 255, 255, 255}, 0.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t q = 0; q < 1000; ++q) {
        auto* vertices = static_cast<PosColorUv2Vertex*>(
            buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUv2Vertex)));
        ASSERT_NE(vertices, nullptr);
        WriteSceneQuad(quad, vertices);
    }
    {
        // Created after the quads are written, so just the calls of the flush are counted.
        GlCallRecorder recorder;
        ASSERT_TRUE(buffer.Flush(false));
        EXPECT_EQ(recorder.Count("glDrawElements("), 1);
        // GL_ARRAY_BUFFER (34962) once for the vertices, GL_ELEMENT_ARRAY_BUFFER (34963) once for the indices.
        EXPECT_EQ(recorder.Count("glBufferSubData(34962,") + recorder.Count("glBufferData(34962,"), 1);
        // Either upload call will do, but the two counts must add up to one.
        EXPECT_EQ(recorder.Count("glBufferSubData(34963,") + recorder.Count("glBufferData(34963,"), 1);
    }
    buffer.SetDevice(nullptr, false);
}
