/*
 * Writes immediate-mode geometry into a command buffer on a recording device and checks three
 * views of it: the words in the stream, the 16-bit indices in the storage, and the calls a flush
 * makes. The tests go from single primitives through merging and uploads to full storages, where a
 * write flushes and moves on to the next device buffer. Later ones cover frame switching, capacity
 * limits, overflowing counts and the equality of quads and four-vertex fans. The buffer needs a
 * device before it has storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/tests/GlTestSupport.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"

class CommandBufferImmediateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Core starts before the log callback is added and before the buffer makes its device
        // buffers; TearDown undoes these steps in reverse. Clearing the calls afterwards drops
        // what SetDevice itself did, so a test sees just its own.
        Core::Init(nullptr);
        Log::Get()->AddCallback(callback_);
        buffer_.SetDevice(&device_, false);
        device_.calls.clear();
    }
    void TearDown() override
    {
        buffer_.SetDevice(nullptr, false);
        Log::Get()->RemoveCallback(callback_);
        Core::Shutdown();
    }
    std::vector<int32_t> Words() const
    {
        // A copy, so a later flush that empties the stream does not change words already taken.
        return std::vector<int32_t>(buffer_.Stream().begin(), buffer_.Stream().end());
    }
    std::vector<int32_t> Indices(int32_t first, int32_t count) const
    {
        // Widens the 16-bit indices to int32_t so they compare directly with the plain lists in
        // the tests.
        return std::vector<int32_t>(buffer_.DynamicIndices() + first, buffer_.DynamicIndices() + first + count);
    }
    // The stride has to be that of the buffer's own vertex type; a request with another stride
    // gets null.
    void* Primitive(int32_t type, int32_t n) { return buffer_.BeginPrimitive(type, n, sizeof(PosColorUv2Vertex)); }

    LogLineRecorder log_;
    // Bound to log_ by address, so log_ has to be declared first and outlive it.
    LogCallback callback_ = LogCallback::FromMethod(&log_, &LogLineRecorder::Record);
    RecordingRenderDevice device_;
    // Declared after device_ and so destroyed before it.
    CommandBufferPosColorUv2 buffer_;
};

// Two points first put the primitives at vertex b = 2.
struct ImmediatePrimitiveCase {
    const char* name;
    int32_t type;
    int32_t vertices;
    std::vector<int32_t> indices;                    // empty: null expected
    // Strips and fans are recorded as lists, so this can differ from the type asked for.
    int32_t drawType;
};

TEST_F(CommandBufferImmediateTest, PrimitivesWriteTheirIndicesFromTheFirstNewVertex)
{
    // A fan turns about its first vertex: 2, 3, 4 and then 2, 4, 5. A triangle strip of n vertices
    // gives 3(n - 2) indices, and its second triangle swaps its first two, 4, 3, 5 instead of 3,
    // 4, 5, to keep the winding. A line strip repeats the inner vertices: 2, 3, 3, 4.
    const ImmediatePrimitiveCase cases[] = {
        {"fan quad", Render::kTriangleFan, 4, {2, 3, 4, 2, 4, 5}, Render::kTriangles},
        {"strip of 3", Render::kTriangleStrip, 3, {2, 3, 4}, Render::kTriangles},
        {"strip of 2", Render::kTriangleStrip, 2, {}, 0},
        {"strip of 5", Render::kTriangleStrip, 5, {2, 3, 4, 4, 3, 5, 4, 5, 6}, Render::kTriangles},
        {"line strip of 3", Render::kLineStrip, 3, {2, 3, 3, 4}, Render::kLines},
        {"triangles", Render::kTriangles, 3, {2, 3, 4}, Render::kTriangles},
        {"type above 5", 6, 3, {}, 0},
    };
    for (const ImmediatePrimitiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected numbers hold only when the two points are the first thing in the storage,
        // so what the previous case wrote must be out of the way.
        buffer_.BeginFrame(false);
        buffer_.BeginFrame(false);
        // The points take indices 0 and 1 as well as vertices 0 and 1, which is why the indices
        // are read from 2 and the expected draw starts at 2.
        ASSERT_NE(Primitive(Render::kPoints, 2), nullptr);
        const int32_t count = int32_t(c.indices.size());
        void* vertices = Primitive(c.type, c.vertices);
        if (count == 0) {
            EXPECT_EQ(vertices, nullptr);
            continue;
        }
        ASSERT_NE(vertices, nullptr);
        EXPECT_EQ(Indices(2, count), c.indices);
        const std::vector<int32_t> words = Words();
        ASSERT_GE(words.size(), 4u);
        // The points' own draw lies before these four words. No case that gets this far draws
        // points, so none merges into it and the first index and count are those of the primitive
        // alone.
        EXPECT_EQ(std::vector<int32_t>(words.end() - 4, words.end()),
                  (std::vector<int32_t>{kCmdDrawIndexed, c.drawType, 2, count}));
    }
}

TEST_F(CommandBufferImmediateTest, QuadsOfOneTypeMergeIntoOneDrawAndOneUploadEach)
{
    buffer_.SetCullMode(1);
    ASSERT_NE(Primitive(Render::kTriangleFan, 4), nullptr);
    ASSERT_NE(Primitive(Render::kTriangleFan, 4), nullptr);
    // The second quad has the pattern of the first with 4 added, the number of vertices already
    // written.
    EXPECT_EQ(Indices(0, 12), (std::vector<int32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // Two quads leave one draw of 12 indices, because the second only raised the count of the
    // first. The 0 after kCmdSetVertexBuffer is a place in the resource table, not a buffer name.
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdCullMode, 1, kCmdSetVertexBuffer, 0, kCmdDrawIndexed,
                                             Render::kTriangles, 0, 12}));
    device_.calls.clear();
    // The uploads come before the replay, since the draw reads what they put there. They bind the
    // buffers themselves; the second SetVertexBuffer is the recorded command.
    EXPECT_TRUE(buffer_.Flush(true));
    EXPECT_EQ(device_.TakeCalls(),
              (std::vector<std::string>{"SetVertexBuffer(vb0)", "SetVertexBufferData(0, 8)", "SetIndexBuffer(ib1)",
                                        "SetIndexBufferData(0, 12)", "SetCullMode(1)",
                                        "SetVertexBuffer(vb0)", "DrawIndexed(3, 0, 12)"}));
    // The next flush uploads only what was written after it.
    ASSERT_NE(Primitive(Render::kTriangles, 3), nullptr);
    device_.calls.clear();
    // The keeping flush left the vertex buffer cached, so the stream holds just the draw. Both
    // uploads start where the last ones ended, at vertex 8 and index 12.
    EXPECT_TRUE(buffer_.Flush(true));
    EXPECT_EQ(device_.TakeCalls(),
              (std::vector<std::string>{"SetVertexBuffer(vb0)", "SetVertexBufferData(8, 3)", "SetIndexBuffer(ib1)",
                                        "SetIndexBufferData(12, 3)", "DrawIndexed(3, 12, 3)"}));
}

TEST_F(CommandBufferImmediateTest, IndexedPrimitivesAndRingIndices)
{
    const uint16_t indices[3] = {0, 2, 1};
    // A primitive with no indices is refused even though its vertices would fit.
    EXPECT_EQ(buffer_.BeginIndexedPrimitive(Render::kTriangles, 3, 32, indices, 0), nullptr);
    ASSERT_NE(Primitive(Render::kPoints, 1), nullptr);
    ASSERT_NE(buffer_.BeginIndexedPrimitive(Render::kTriangles, 3, 32, indices, 3), nullptr);
    // Indices passed in count from the primitive's first vertex. The point took vertex 0, so 0, 2,
    // 1 are stored as 1, 3, 2.
    EXPECT_EQ(Indices(1, 3), (std::vector<int32_t>{1, 3, 2}));

    EXPECT_EQ(buffer_.ReserveIndices(Render::kLineStrip, 5), nullptr);
    // The line strip got no pointer, yet its 5 indices were taken from the ring, so this
    // reservation and its draw start at 5.
    uint16_t* ring = buffer_.ReserveIndices(Render::kLines, 2);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring, buffer_.RingIndices() + 5);
    const std::vector<int32_t> words = Words();
    EXPECT_EQ(std::vector<int32_t>(words.end() - 4, words.end()),
              (std::vector<int32_t>{kCmdDrawIndexed, Render::kLines, 5, 2}));
}

// A full ring flushes what is written, moves to the next ring buffer and
// records the vertex and ring index buffers again before the draw.
TEST_F(CommandBufferImmediateTest, AFullRingFlushesAndDrawsFromTheStartOfTheNextRingBuffer)
{
    // Sixteen vertices give room for 48 indices, three for each, so the first draw below fills the
    // ring to the last slot.
    buffer_.SetCapacity(16);
    ASSERT_NE(Primitive(Render::kPoints, 1), nullptr);
    buffer_.BindRingIndexBuffer();
    std::vector<uint16_t> full(48);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint16_t(i % 3);
    ASSERT_TRUE(buffer_.DrawIndices(Render::kTriangles, full.data(), 48));
    EXPECT_EQ(buffer_.RingIndexBufferCount(), 1);

    device_.calls.clear();
    const uint16_t next[3] = {7, 8, 9};
    ASSERT_TRUE(buffer_.DrawIndices(Render::kTriangles, next, 3));
    const std::vector<std::string> flushed = device_.TakeCalls();
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), "SetIndexBufferData(0, 48)"), 1);
    EXPECT_EQ(std::count(flushed.begin(), flushed.end(), "DrawIndexed(3, 0, 48)"), 1);
    EXPECT_EQ(log_.Count("CommandBuffer: #cib=2"), 1);
    EXPECT_EQ(buffer_.RingIndexBufferCount(), 2);
    EXPECT_EQ(std::vector<int32_t>(buffer_.RingIndices(), buffer_.RingIndices() + 3),
              (std::vector<int32_t>{7, 8, 9}));
    // The flush emptied the resource table too, so the vertex buffer is entry 0 again and the ring
    // buffer entry 1.
    ASSERT_EQ(Words(), (std::vector<int32_t>{kCmdSetVertexBuffer, 0, kCmdSetIndexBuffer, 1, kCmdDrawIndexed,
                                             Render::kTriangles, 0, 3}));
    EXPECT_EQ(buffer_.ResourceAt(0), buffer_.CurrentVertexBuffer());
    // Entry 1 is the new ring buffer, not the index buffer that the primitives write to.
    EXPECT_NE(buffer_.ResourceAt(1), buffer_.CurrentIndexBuffer());

    // Leaving ring buffers 3 and 7 flushes the device; never more than eight.
    int32_t deviceFlushes = 0;
    // The ring holds 3 indices and 3 + 46 is past 48, as is 46 + 46 later, so each pass moves on
    // once. Starting on ring buffer 1, twelve moves leave 3, then 7, wrap to 0 and leave 3 again:
    // three device flushes.
    for (int32_t advance = 0; advance < 12; ++advance) {
        device_.calls.clear();
        ASSERT_TRUE(buffer_.DrawIndices(Render::kTriangles, full.data(), 46));
        for (const std::string& call : device_.calls)
            deviceFlushes += call == "Flush(false)";
    }
    EXPECT_EQ(deviceFlushes, 3);
    EXPECT_EQ(buffer_.RingIndexBufferCount(), 8);
    EXPECT_EQ(log_.Count("CommandBuffer: #cib=9"), 0);
    // More than the ring holds: null after the flush.
    EXPECT_FALSE(buffer_.DrawIndices(Render::kTriangles, full.data(), 49));
    // Not even the buffer bindings were recorded for the refused draw.
    EXPECT_TRUE(buffer_.Stream().IsEmpty());
}

TEST_F(CommandBufferImmediateTest, AFullStorageFlushesAndMovesToTheNextBuffers)
{
    EXPECT_EQ(buffer_.DynamicVertexBufferCount(), 1);
    // Fills the storage exactly, so that a single further point has no room.
    uint8_t* start = static_cast<uint8_t*>(Primitive(Render::kPoints, kImmediateMaxVertices));
    ASSERT_NE(start, nullptr);
    device_.calls.clear();
    // The memory written to is reused from its start; the device buffers behind it are what
    // changes. The pointer is therefore the same, but the old contents are given up.
    EXPECT_EQ(Primitive(Render::kPoints, 1), start);
    EXPECT_EQ(log_.Count("CommandBuffer: #vb=2"), 1);
    EXPECT_EQ(log_.Count("CommandBuffer: #ib=2"), 1);
    // The bindings come index buffer first here, so the resource table has the index buffer at 0
    // and the vertex buffer at 1.
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdSetIndexBuffer, 0, kCmdSetVertexBuffer, 1, kCmdDrawIndexed,
                                             Render::kPoints, 0, 1}));
    EXPECT_EQ(buffer_.ResourceAt(0), buffer_.CurrentIndexBuffer());
    EXPECT_EQ(buffer_.ResourceAt(1), buffer_.CurrentVertexBuffer());
    EXPECT_EQ(Primitive(Render::kPoints, kImmediateMaxVertices + 1), nullptr);

    // Buffers 3 and 7 are left with a device Flush; never more than eight.
    int32_t deviceFlushes = 0;
    // Every pass asks for the whole storage, so it cannot share it with the pass before. The moves
    // leave buffer 3, then 7, wrap round and leave 3 once more, hence three device flushes.
    for (int32_t advance = 0; advance < 12; ++advance) {
        device_.calls.clear();
        ASSERT_NE(Primitive(Render::kPoints, kImmediateMaxVertices), nullptr);
        for (const std::string& call : device_.calls)
            deviceFlushes += call == "Flush(false)";
    }
    EXPECT_EQ(deviceFlushes, 3);
    EXPECT_EQ(buffer_.DynamicVertexBufferCount(), 8);
    EXPECT_EQ(buffer_.DynamicIndexBufferCount(), 8);
    EXPECT_EQ(log_.Count("CommandBuffer: #vb=9"), 0);
}

TEST_F(CommandBufferImmediateTest, FramesAlternateBetweenBufferZeroAndTheNext)
{
    RenderVertexBuffer* first = buffer_.CurrentVertexBuffer();
    buffer_.BeginFrame(true);                        // counter was 0: back to 0
    EXPECT_EQ(buffer_.CurrentVertexBuffer(), first);
    buffer_.BeginFrame(true);                        // counter was 1: advance
    EXPECT_NE(buffer_.CurrentVertexBuffer(), first);
    EXPECT_EQ(buffer_.DynamicVertexBufferCount(), 2);
    // The third frame returns to buffer 0 instead of going on to a third buffer.
    buffer_.BeginFrame(true);
    EXPECT_EQ(buffer_.CurrentVertexBuffer(), first);
}

TEST_F(CommandBufferImmediateTest, CapacityIsLimitedToWhat16BitIndicesReach)
{
    buffer_.SetCapacity(100000);
    // A 16-bit index reaches vertices 0 to 65535, which limits 100000 to 65536. The index room is
    // three times that, 196608.
    EXPECT_EQ(buffer_.GetVertexCapacity(), 65536);
    EXPECT_EQ(buffer_.GetIndexCapacity(), 196608);
    buffer_.SetCapacity(16);
    EXPECT_EQ(buffer_.GetIndexCapacity(), 48);
    // Sixteen vertices fit exactly after the change of capacity; 17 could not fit even in an empty
    // storage.
    EXPECT_NE(Primitive(Render::kPoints, 16), nullptr);
    EXPECT_EQ(Primitive(Render::kPoints, 17), nullptr);
}

// Counts far past the storage, after something was written, are refused
// rather than wrapping the room test round to "fits".
struct HugeCountCase {
    const char* name;
    int32_t type;
    int32_t vertices;
};

TEST_F(CommandBufferImmediateTest, CountsPastTheInt32RangeNeverFit)
{
    // A line strip of n takes 2(n - 1) indices: INT32_MAX / 2 + 2 vertices need 2147483648, one
    // more than int32_t holds. A triangle strip takes 3(n - 2), here 2147483670. For the others
    // the sum with what is already written passes the range.
    const HugeCountCase cases[] = {
        {"points", Render::kPoints, INT32_MAX},
        {"points just below the wrap", Render::kPoints, INT32_MAX - 2},
        {"a line strip", Render::kLineStrip, INT32_MAX / 2 + 2},
        {"a triangle strip", Render::kTriangleStrip, INT32_MAX / 3 + 10},
        {"a fan", Render::kTriangleFan, INT32_MAX - 1},
    };
    // With 3 vertices written, INT32_MAX - 2 more is the smallest count whose sum, INT32_MAX + 1,
    // no longer fits in int32_t.
    ASSERT_NE(Primitive(Render::kPoints, 3), nullptr);
    const uint16_t index = 0;
    for (const HugeCountCase& c : cases) {
        EXPECT_EQ(Primitive(c.type, c.vertices), nullptr) << c.name;
        EXPECT_EQ(buffer_.BeginIndexedPrimitive(c.type, c.vertices, sizeof(PosColorUv2Vertex), &index, 1), nullptr)
            << c.name;
        // The pointer leads to a single index, so the refusal has to come before the claimed
        // number of indices is read.
        EXPECT_EQ(buffer_.BeginIndexedPrimitive(Render::kPoints, 1, sizeof(PosColorUv2Vertex), &index, c.vertices),
                  nullptr) << c.name;
    }
    // Puts 3 indices in the ring so that the count test there also meets a sum past the range.
    ASSERT_NE(buffer_.ReserveIndices(Render::kPoints, 3), nullptr);
    EXPECT_EQ(buffer_.ReserveIndices(Render::kPoints, INT32_MAX - 1), nullptr);
}

// BeginQuad against BeginPrimitive of a 4-vertex fan on a twin buffer: the
// same words, indices, device calls and vertex offsets through merges, breaks,
// other draws and a full storage.
TEST_F(CommandBufferImmediateTest, AQuadIsAFanOfFourVerticesWhateverPrecedesIt)
{
    struct Recording {
        std::vector<int32_t> words, indices;
        std::vector<std::string> calls;
        std::vector<ptrdiff_t> offsets;              // from the first quad; -1 for null
    };
    // Plays one fixed script on either buffer; quads picks the function under test. What comes out
    // is copied, so the two runs can be compared after both have ended.
    auto record = [](CommandBufferBase& buffer, RecordingRenderDevice& device, bool quads) {
        buffer.SetCapacity(32);
        Recording out;
        uint8_t* start = nullptr;
        auto quad = [&] {
            void* v = quads ? buffer.BeginQuad(sizeof(PosColorUv2Vertex))
                            : buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUv2Vertex));
            // The first pointer becomes the origin, because the two buffers have storages at
            // different addresses.
            start = start ? start : static_cast<uint8_t*>(v);
            out.offsets.push_back(v ? static_cast<uint8_t*>(v) - start : -1);
        };
        quad();                                      // no draw yet
        quad();                                      // merges
        buffer.SetCullMode(1);                       // breaks the merge
        quad();
        buffer.BeginPrimitive(Render::kTriangles, 3, sizeof(PosColorUv2Vertex));
        quad();                                      // merges with the triangles
        buffer.BeginPrimitive(Render::kLines, 2, sizeof(PosColorUv2Vertex));
        quad();                                      // after lines: a draw of its own
        buffer.DrawIndexed(Render::kTriangles, 0, 3);
        quad();                                      // not after the indices of that draw
        // The script has written 29 of 32 vertices: six quads, a triangle and a line. The first
        // quad here would need 33, so it flushes and starts again at offset 0.
        for (int32_t k = 0; k < 3; ++k)
            quad();                                  // the storage fills, flushes and moves on
        EXPECT_EQ(buffer.BeginQuad(sizeof(PosColorUvVertex)), nullptr);  // another stride
        out.words.assign(buffer.Stream().begin(), buffer.Stream().end());
        // Covers the whole index storage, 3 x 32, so indices left from before the flush are
        // compared as well.
        out.indices.assign(buffer.DynamicIndices(), buffer.DynamicIndices() + 96);
        EXPECT_TRUE(buffer.Flush(true));
        out.calls = device.TakeCalls();
        return out;
    };
    RecordingRenderDevice twinDevice;
    CommandBufferPosColorUv2 twin;
    twin.SetDevice(&twinDevice, false);
    // buffer_ had its calls cleared in SetUp; the twin has to start from an empty list too.
    twinDevice.calls.clear();
    const Recording fans = record(twin, twinDevice, false);
    const Recording quads = record(buffer_, device_, true);
    twin.SetDevice(nullptr, false);
    EXPECT_EQ(quads.words, fans.words);
    EXPECT_EQ(quads.indices, fans.indices);
    EXPECT_EQ(quads.calls, fans.calls);
    EXPECT_EQ(quads.offsets, fans.offsets);
    EXPECT_EQ(quads.offsets, (std::vector<ptrdiff_t>{0, 128, 256, 480, 672, 800, 0, 128, 256}));

    // Without a device there is no storage, even after a draw.
    CommandBufferPosColorUv2 bare;
    // Leaves a triangle draw as the last command, the one a quad would otherwise merge with.
    bare.DrawIndexed(Render::kTriangles, 0, 0);
    EXPECT_EQ(bare.BeginQuad(sizeof(PosColorUv2Vertex)), nullptr);
}

TEST(CommandBufferImmediate, NoOwnVertexBuffersMakesNone)
{
    Core::Init(nullptr);
    RecordingRenderDevice device;
    CommandBufferPosColorUv buffer;
    // With true the buffer makes an index buffer but no vertex buffer. Vertices can still be
    // written, as the fan below shows.
    buffer.SetDevice(&device, true);
    EXPECT_EQ(buffer.DynamicVertexBufferCount(), 0);
    EXPECT_EQ(buffer.DynamicIndexBufferCount(), 1);
    EXPECT_NE(buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUvVertex)), nullptr);
    EXPECT_EQ(buffer.BeginPrimitive(Render::kTriangleFan, 4, sizeof(PosColorUv2Vertex)), nullptr);
    buffer.SetDevice(nullptr, false);
    Core::Shutdown();
}
