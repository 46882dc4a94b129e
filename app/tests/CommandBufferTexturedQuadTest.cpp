// A textured quad: one fan of the rectangle's corners in the 20-byte layout,
// its texture coordinates packed to 16 bits, and nothing for an empty rectangle.
#include <gtest/gtest.h>

#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "core/system/Core.h"

// Named, not anonymous: the fixture holds one, and the tests are built as one unit.
namespace TexturedQuadTestDoubles {

// Deriving lets the tests read the bytes behind VertexStorage() as whole PosColorUvVertex records,
// so a check can name a field instead of working out byte offsets.
class InspectedBuffer : public CommandBufferPosColorUv {
public:
    const PosColorUvVertex* Vertices() const { return reinterpret_cast<const PosColorUvVertex*>(VertexStorage()); }
};

}  // namespace TexturedQuadTestDoubles

class CommandBufferTexturedQuadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Core comes up before the device is attached, and TearDown goes the other way: the buffer
        // lets go of the device before Core shuts down.
        Core::Init(nullptr);
        buffer_.SetDevice(&device_, false);
        // Drops whatever attaching the device recorded, so a test sees just the calls it causes
        // itself.
        device_.calls.clear();
    }
    void TearDown() override
    {
        buffer_.SetDevice(nullptr, false);
        Core::Shutdown();
    }

    RecordingRenderDevice device_;
    TexturedQuadTestDoubles::InspectedBuffer buffer_;
};

TEST_F(CommandBufferTexturedQuadTest, TheFanRunsFromTheFirstCornerRoundWithItsTextureCoordinates)
{
    const Image::Color colour{10, 20, 30, 40};
    ASSERT_TRUE(buffer_.DrawTexturedQuad(Rect(3, 4, 100, 50), colour, Geom::Vec2(0.0f, 1.0f), Geom::Vec2(1.0f, 0.25f)));
    const PosColorUvVertex* v = buffer_.Vertices();
    const struct {
        float x, y;
        uint16_t u, v;
    } expected[4] = {{3, 4, 0, 65535}, {103, 4, 65535, 65535}, {103, 54, 65535, 16384}, {3, 54, 0, 16384}};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, expected[k].x) << k;
        EXPECT_EQ(v[k].y, expected[k].y) << k;
        EXPECT_EQ(v[k].z, 0.0f) << k;
        EXPECT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_EQ(v[k].v, expected[k].v) << k;
        EXPECT_EQ(std::vector<uint8_t>(v[k].color, v[k].color + 4), (std::vector<uint8_t>{10, 20, 30, 40})) << k;
    }
    // The two triangles share corner 0 and the diagonal to corner 2, so four vertices need six
    // indices.
    EXPECT_EQ(std::vector<uint16_t>(buffer_.DynamicIndices(), buffer_.DynamicIndices() + 6),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_TRUE(buffer_.Flush(false));
    std::vector<std::string> draws;
    // rfind with position 0 is a prefix test. Other recorded calls are skipped, so state changes
    // around the draw don't affect the result.
    for (const std::string& call : device_.TakeCalls())
        if (call.rfind("Draw", 0) == 0)
            draws.push_back(call);
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexed(3, 0, 6)"}));
}

TEST_F(CommandBufferTexturedQuadTest, AnEmptyRectangleWritesNothing)
{
    // Zero and negative sizes are tried on each axis separately, since one bad side is enough to
    // refuse the quad.
    const Rect empty[] = {Rect(0, 0, 0, 10), Rect(0, 0, 10, 0), Rect(5, 5, -1, 10), Rect(5, 5, 10, -3)};
    for (const Rect& rect : empty)
        EXPECT_FALSE(buffer_.DrawTexturedQuad(rect, Image::Color{255, 255, 255, 255}, Geom::Vec2(0.0f, 0.0f),
                                              Geom::Vec2(1.0f, 1.0f)));
    EXPECT_TRUE(buffer_.Stream().IsEmpty());
    // Flushing an empty stream still succeeds; it just must not reach the device as a draw.
    ASSERT_TRUE(buffer_.Flush(false));
    for (const std::string& call : device_.TakeCalls())
        EXPECT_NE(call.rfind("Draw", 0), 0u) << call;
}
