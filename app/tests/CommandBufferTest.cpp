/*
 * Records commands, compares the exact words in the stream, then flushes into a recording device
 * and compares the calls. Small operands stand in the stream itself, while floats of uniforms, int
 * arrays, scissors and resources go to side tables and the words hold their indices. Writers skip
 * a value that the state cache already has, so much of the testing is about when that cache is
 * kept or forgotten: at a flush, a program change or the death of a resource. The last tests check
 * reuse of memory and a long random recording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/render/CommandBufferBase.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"

// A command buffer without vertex storage: nothing to upload.
class BareCommandBuffer : public CommandBufferBase {
public:
    using CommandBufferBase::Record;

protected:
    // Without this work a flush has just the stream to replay, so the expected call lists hold no
    // uploads.
    void UploadVertices() override {}
};

class CommandBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of creation fixes the names in the expected calls: p0, p1 and t2. Creating
        // something earlier here would shift them all.
        program = device.CreateProgram();
        otherProgram = device.CreateProgram();
        texture = device.CreateTexture(0, 4, 4, 1);
        buffer.SetDevice(&device, false);
        device.calls.clear();
    }
    // Detaches the buffer while the device and the resources are still alive.
    void TearDown() override { buffer.SetDevice(nullptr, false); }

    std::vector<int32_t> Words() const
    {
        const Array<int32_t>& stream = buffer.Stream();
        return std::vector<int32_t>(stream.begin(), stream.end());
    }
    // Float operands are stored in the stream by bit pattern. This gives the word to expect, with
    // memcpy because reading a float through an int pointer is undefined.
    static int32_t Bits(float value)
    {
        int32_t word;
        std::memcpy(&word, &value, sizeof(word));
        return word;
    }
    // Clears the calls first, so the result holds what the flush itself made and nothing from
    // setting up.
    std::vector<std::string> FlushedCalls(bool keepState)
    {
        device.calls.clear();
        EXPECT_TRUE(buffer.Flush(keepState));
        return device.TakeCalls();
    }

    // Declared first and so destroyed last, after the resources it made and the buffer that points
    // to it.
    RecordingRenderDevice device;
    Ref<RenderProgram> program;
    Ref<RenderProgram> otherProgram;
    Ref<RenderTexture> texture;
    BareCommandBuffer buffer;
};

// Each case records on a new buffer and checks the exact words and the calls
// of a keep-state replay.
struct CommandRecordingCase {
    const char* name;
    // A plain function pointer, so the lambdas can capture nothing; the programs they need come in
    // as arguments.
    void (*record)(CommandBufferBase& buffer, RenderProgram* program, RenderProgram* other);
    std::vector<int32_t> words;
    // A keeping flush adds no defaults, so these are the recorded commands and nothing else.
    std::vector<std::string> replay;
};

TEST_F(CommandBufferTest, RecordsTheWordsAndReplaysThemAsDeviceCalls)
{
    const CommandRecordingCase cases[] = {
        {"two scissors without a draw make one command with the second",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             // Both rectangles enter the scissor table, at 0 and 1, but the stream has one command
             // and its index is that of the second.
             b.SetScissor(Rect(1, 2, 3, 4));
             b.SetScissor(Rect(5, 6, 7, 8));
         },
         {kCmdScissor, 1},
         {"SetScissor(5, 6, 7, 8)"}},
        {"a draw ends scissor merging",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             // The draw has to use the first rectangle, so the later one may not overwrite it and
             // gets a command of its own.
             b.SetScissor(Rect(1, 2, 3, 4));
             b.DrawIndexed(4, 0, 6);
             b.SetScissor(Rect(5, 6, 7, 8));
         },
         {kCmdScissor, 0, kCmdDrawIndexed, 4, 0, 6, kCmdScissor, 1},
         {"SetScissor(1, 2, 3, 4)", "DrawIndexed(4, 0, 6)", "SetScissor(5, 6, 7, 8)"}},
        {"a clear ends scissor merging: it clears inside the first",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.SetScissor(Rect(1, 2, 3, 4));
             b.Clear(Render::kClearColor);
             b.SetScissor(Rect(0, 0, 0, 0));
         },
         {kCmdScissor, 0, kCmdClear, Render::kClearColor, kCmdScissor, 1},
         {"SetScissor(1, 2, 3, 4)", "Clear(1)", "SetScissor(0, 0, 0, 0)"}},
        {"a push outside the current scissor is one pixel",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.SetScissor(Rect(0, 0, 10, 10));
             // With the commit in between, both scissor commands stay in the stream although no
             // draw separates them, unlike the first case.
             b.CommitScissor();
             // The rectangles do not meet, and the result is (0, 0, 1, 1) rather than an empty
             // one.
             b.PushScissor(Rect(20, 20, 5, 5));
         },
         {kCmdScissor, 0, kCmdScissor, 1},
         {"SetScissor(0, 0, 10, 10)", "SetScissor(0, 0, 1, 1)"}},
        {"a push inside intersects, a pop restores",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.SetScissor(Rect(0, 0, 10, 10));
             b.CommitScissor();
             // The pushed rectangle reaches 15 on both axes and is cut at 10, which leaves (5, 5,
             // 5, 5).
             b.PushScissor(Rect(5, 5, 10, 10));
             b.DrawIndexed(4, 0, 3);
             // The pop goes back to entry 0 of the scissor table instead of adding the rectangle
             // again. With nothing left on the stack the second pop reports false and records
             // nothing.
             EXPECT_TRUE(b.PopScissor());
             EXPECT_FALSE(b.PopScissor());
         },
         {kCmdScissor, 0, kCmdScissor, 1, kCmdDrawIndexed, 4, 0, 3, kCmdScissor, 0},
         {"SetScissor(0, 0, 10, 10)", "SetScissor(5, 5, 5, 5)", "DrawIndexed(4, 0, 3)", "SetScissor(0, 0, 10, 10)"}},
        {"the same float twice records once, again under another program",
         [](CommandBufferBase& b, RenderProgram* p, RenderProgram* other) {
             b.SetProgram(p);
             EXPECT_TRUE(b.SetUniformFloat(3, 0.5f));
             EXPECT_TRUE(b.SetUniformFloat(3, 0.5f));
             // A uniform's value belongs to its program, so the change makes the cached 0.5
             // useless and the same number takes a second place, 1, in the side array.
             b.SetProgram(other);
             EXPECT_TRUE(b.SetUniformFloat(3, 0.5f));
         },
         {kCmdSetProgram, 0, kCmdUniformFloat, 3, 0, kCmdSetProgram, 1, kCmdUniformFloat, 3, 1},
         {"SetProgram(p0)", "SetUniformFloat(3, 0.5)", "SetProgram(p1)", "SetUniformFloat(3, 0.5)"}},
        {"an array write then a single write of one location record both",
         [](CommandBufferBase& b, RenderProgram* p, RenderProgram*) {
             const float values[4] = {1, 2, 3, 4};
             b.SetProgram(p);
             EXPECT_TRUE(b.SetUniformVec4(2, values));
             // Array and single writes share the side array, where the index counts whole vectors:
             // 0, 1, 2. The array write leaves the location's value unknown, so the next single
             // write is recorded although it is equal, and the one after that is skipped.
             EXPECT_TRUE(b.SetUniformVec4Array(2, values, 1));
             EXPECT_TRUE(b.SetUniformVec4(2, values));
             EXPECT_TRUE(b.SetUniformVec4(2, values));
         },
         {kCmdSetProgram, 0, kCmdUniformVec4, 2, 0, kCmdUniformVec4Array, 2, 1, 1, kCmdUniformVec4, 2, 2},
         {"SetProgram(p0)", "SetUniformVec4(2, [1, 2, 3, 4])", "SetUniformVec4Array(2, 1, [1, 2, 3, 4])",
          "SetUniformVec4(2, [1, 2, 3, 4])"}},
        {"a changed component records again; ints stay inline",
         [](CommandBufferBase& b, RenderProgram* p, RenderProgram*) {
             const float first[2] = {1, 2};
             const float second[2] = {1, 3};
             b.SetProgram(p);
             b.SetUniformVec2(1, first);
             b.SetUniformVec2(1, second);
             b.SetUniformInt(4, 7);
             b.SetUniformInt(4, 7);
             b.SetUniformInt(4, 8);
             // Location -1 means the program has no such uniform. A single write there counts as
             // done without recording, while an array write reports false.
             EXPECT_TRUE(b.SetUniformInt(-1, 8));
             EXPECT_FALSE(b.SetUniformFloatArray(-1, nullptr, 1));
         },
         {kCmdSetProgram, 0, kCmdUniformVec2, 1, 0, kCmdUniformVec2, 1, 1, kCmdUniformInt, 4, 7, kCmdUniformInt, 4,
          8},
         {"SetProgram(p0)", "SetUniformVec2(1, [1, 2])", "SetUniformVec2(1, [1, 3])", "SetUniformInt(4, 7)",
          "SetUniformInt(4, 8)"}},
        {"2 x 2 and 3 x 3 matrices and 3-vectors keep side arrays of their own",
         [](CommandBufferBase& b, RenderProgram* p, RenderProgram*) {
             const float m2[4] = {1, 2, 3, 4};
             const float m2b[4] = {1, 2, 3, 5};
             const float m3[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
             const float v3[3] = {0.5f, 0.25f, 2};
             b.SetProgram(p);
             // The index after the location counts values of that one type, so the first 2 x 2
             // matrix, 3 x 3 matrix and 3-vector all get 0 and the changed 2 x 2 matrix gets 1.
             EXPECT_TRUE(b.SetUniformMat2(1, m2));
             EXPECT_TRUE(b.SetUniformMat2(1, m2));
             EXPECT_TRUE(b.SetUniformMat3(2, m3));
             EXPECT_TRUE(b.SetUniformVec3(3, v3));
             EXPECT_TRUE(b.SetUniformMat2(1, m2b));
             // Writes at other locations in between do not disturb the cached vector, so this one
             // is skipped.
             EXPECT_TRUE(b.SetUniformVec3(3, v3));
         },
         {kCmdSetProgram, 0, kCmdUniformMat2, 1, 0, kCmdUniformMat3, 2, 0, kCmdUniformVec3, 3, 0, kCmdUniformMat2, 1,
          1},
         {"SetProgram(p0)", "SetUniformMat2(1, [1, 2, 3, 4])", "SetUniformMat3(2, [9, 8, 7, 6, 5, 4, 3, 2, 1])",
          "SetUniformVec3(3, [0.5, 0.25, 2])", "SetUniformMat2(1, [1, 2, 3, 5])"}},
        {"a count of zero still records; int arrays take the int side array",
         [](CommandBufferBase& b, RenderProgram* p, RenderProgram*) {
             const int32_t ints[3] = {4, 5, 6};
             b.SetProgram(p);
             // The words after the location are the index and the count, both 0 here. With no
             // elements to copy, null is accepted as the source.
             b.SetUniformMat4Array(6, nullptr, 0);
             b.SetUniformIntArray(7, ints, 3);
         },
         {kCmdSetProgram, 0, kCmdUniformMat4Array, 6, 0, 0, kCmdUniformIntArray, 7, 0, 3},
         {"SetProgram(p0)", "SetUniformMat4Array(6, 0, [])", "SetUniformIntArray(7, 3, [4, 5, 6])"}},
        {"uniform writers without a program record nothing",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             const float values[16] = {};
             EXPECT_FALSE(b.SetUniformFloat(1, 1.0f));
             EXPECT_FALSE(b.SetUniformInt(1, 1));
             EXPECT_FALSE(b.SetUniformMat4(1, values));
             EXPECT_FALSE(b.SetUniformVec4Array(1, values, 1));
             // The overload that takes a name has no program to look it up in, so it is refused
             // like the others.
             EXPECT_FALSE(b.SetUniformFloat(HashedName("u"), 1.0f));
         },
         {},
         {}},
        {"state writers skip unchanged values",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.SetCullMode(2);
             b.SetCullMode(2);
             // Neither mode 1 on a new buffer nor mode 99 records anything. The pair 5, 6 is
             // recorded twice over, for colour and for alpha.
             b.SetBlendMode(1);
             b.SetBlendMode(5, 6);
             b.SetBlendMode(99);
             b.SetDepthFunc(3);
             b.SetDepthFunc(3);
             // 0x1F and 15 together leave a single command, with 15.
             b.SetColorMask(0x1F);
             b.SetColorMask(15);
             b.SetLineWidth(2.0f);
             b.SetLineWidth(2.0f);
         },
         {kCmdCullMode, 2, kCmdBlend, 5, 6, 5, 6, kCmdDepthFunc, 3, kCmdColorMask, 15, kCmdLineWidth, Bits(2.0f)},
         {"SetCullMode(2)", "SetBlend(5, 6, 5, 6)", "SetDepthFunc(3)", "SetColorMask(15)", "SetLineWidth(2)"}},
        {"writers that never skip, and units above 15 ignored",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.SetActiveTextureUnit(1);
             b.SetActiveTextureUnit(1);
             // The units run from 0 to 15, so setting or unbinding unit 16 leaves no word.
             b.SetActiveTextureUnit(16);
             b.UnbindTexture(16);
             b.SetViewport(Rect(0, 0, 8, 8));
             b.SetViewport(Rect(0, 0, 8, 8));
             b.Clear(3);
             b.Clear(3);
             b.SetDepthRange(0.5f, 1.0f);
         },
         {kCmdActiveTextureUnit, 1, kCmdActiveTextureUnit, 1, kCmdViewport, 0, 0, 8, 8, kCmdViewport, 0, 0, 8, 8,
          kCmdClear, 3, kCmdClear, 3, kCmdDepthRange, Bits(0.5f), Bits(1.0f)},
         {"SetActiveTextureUnit(1)", "SetActiveTextureUnit(1)", "SetViewport(0, 0, 8, 8)",
          "SetViewport(0, 0, 8, 8)", "Clear(3)", "Clear(3)", "SetDepthRange(0.5, 1)"}},
        {"viewports pushed and popped in the replay",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             // The pop has no operands: the replay asks the device for its viewport at the push
             // and sets that again at the pop. It is 640 x 480 here because the loop below gives
             // it to the device.
             b.PushViewport(Rect(1, 1, 2, 2));
             b.PopViewport();
         },
         {kCmdPushViewport, 1, 1, 2, 2, kCmdPopViewport},
         {"GetViewport()", "SetViewport(1, 1, 2, 2)", "SetViewport(0, 0, 640, 480)"}},
        {"draws and multi draws",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             const int32_t firsts[2] = {0, 6};
             const int32_t counts[2] = {3, 6};
             // The value returned is the number of instances, the last operand.
             EXPECT_EQ(b.DrawIndexedInstanced(4, 0, 3, 5), 5);
             // A multi draw of no draws leaves no words. The second one stores the type, the
             // number of draws, then all firsts and after them all counts.
             b.MultiDrawIndexed(4, firsts, counts, 0);
             b.MultiDrawIndexed(4, firsts, counts, 2);
         },
         {kCmdDrawIndexedInstanced, 4, 0, 3, 5, kCmdMultiDraw, 4, 2, 0, 6, 3, 6},
         {"DrawIndexedInstanced(4, 0, 3, 5)", "MultiDrawIndexed(4, [0+3, 6+6])"}},
        {"texture parameters and copies keep their operands, whatever follows",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             b.GenerateMipmaps();
             b.SetTextureWrap(true, false);
             b.SetTextureFilter(true, 2);
             b.SetTextureFilter(false, 5);
             b.CopyToTexture(1, 3);
             // This draw shows a wrong operand count in the commands before it: the replay looks
             // for the next opcode where the last operands end, so an error would shift it.
             b.DrawIndexed(4, 0, 3);
         },
         {kCmdGenerateMipmaps, kCmdTextureWrap, 1, 0, kCmdTextureFilter, 1, 2, kCmdTextureFilter, 0, 5,
          kCmdCopyToTexture, 1, 3, kCmdDrawIndexed, 4, 0, 3},
         {"GenerateMipmaps()", "SetTextureWrap(true, false)", "SetTextureFilter(true, 2)",
          "SetTextureFilter(false, 5)", "CopyToTexture(1, 3)", "DrawIndexed(4, 0, 3)"}},
        {"clear values by bit pattern and colour bytes",
         [](CommandBufferBase& b, RenderProgram*, RenderProgram*) {
             // The four bytes are packed into one word with the first one lowest, hence
             // 0x04030201.
             const uint8_t rgba[4] = {1, 2, 3, 4};
             b.SetClearColor(rgba);
             b.SetClearDepth(0.25f);
             b.SetClearStencil(9);
         },
         {kCmdClearColor, 0x04030201, kCmdClearDepth, Bits(0.25f), kCmdClearStencil, 9},
         {"SetClearColor(1, 2, 3, 4)", "SetClearDepth(0.25)", "SetClearStencil(9)"}},
    };
    for (const CommandRecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer starts with an empty cache and empty side tables, so the indices in the
        // expected words count from 0 whatever ran before.
        BareCommandBuffer fresh;
        fresh.SetDevice(&device, false);
        // Set again for each case, since a replay may have changed it.
        device.viewport = Rect(0, 0, 640, 480);
        c.record(fresh, program.Get(), otherProgram.Get());
        const Array<int32_t>& stream = fresh.Stream();
        EXPECT_EQ(std::vector<int32_t>(stream.begin(), stream.end()), c.words);
        device.calls.clear();
        EXPECT_TRUE(fresh.Flush(true));
        EXPECT_EQ(device.TakeCalls(), c.replay);
        fresh.SetDevice(nullptr, false);
    }
}

TEST_F(CommandBufferTest, FlushWithoutDeviceIsFalseAndAnEmptyStreamCallsNothing)
{
    // A flush of an empty stream still succeeds, but it runs neither hook and is not counted.
    int32_t hooks = 0;
    buffer.beforeFlush.BindLambda([&hooks] { ++hooks; });
    buffer.afterFlush.BindLambda([&hooks] { ++hooks; });
    EXPECT_TRUE(buffer.Flush(false));
    EXPECT_EQ(hooks, 0);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(buffer.TakeFlushCount(), 0);

    BareCommandBuffer detached;
    // Something has to be recorded here; it is the missing device that makes the flush fail.
    detached.Clear(1);
    EXPECT_FALSE(detached.Flush(false));
}

TEST_F(CommandBufferTest, NonKeepingFlushSetsDefaultsInStepOrderAndForgetsTheCache)
{
    // The hooks write into the device's own list, which shows their place among the calls.
    buffer.beforeFlush.BindLambda([this] { device.calls.push_back("before"); });
    buffer.afterFlush.BindLambda([this] { device.calls.push_back("after"); });
    buffer.SetLineWidth(3.0f);
    buffer.SetDepthTest(true);
    // The defaults come first, from the unbinding of all units (4294967295 has all 32 bits set) to
    // the colour mask. The two recorded commands follow, and then the buffers, the program and the
    // blend mode are reset. The depth test appears twice because one call is a default and the
    // other was recorded.
    const std::vector<std::string> expected = {
        "before", "UnbindTextures(4294967295)", "SetBlendMode(1)", "SetProgram(null)", "SetDepthTest(true)",
        "SetDepthWrite(true)", "SetCullMode(0)", "SetDepthFunc(1)", "SetPolygonOffset(0, 0)", "SetColorMask(15)",
        "SetLineWidth(3)", "SetDepthTest(true)", "SetVertexBuffer(null)", "SetIndexBuffer(null)",
        "SetProgram(null)", "SetBlendMode(1)", "after"};
    EXPECT_EQ(FlushedCalls(false), expected);

    // Forgotten: recorded again though the device default is the same.
    buffer.SetDepthTest(true);
    // Polygon offset is forgotten as (0, 0), the line width kept.
    buffer.SetPolygonOffset(0.0f, 0.0f);
    buffer.SetLineWidth(3.0f);
    // Just the depth test leaves words: an offset of (0, 0) matches what the cache was reset to,
    // and the width of 3 is still known.
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdDepthTest, 1}));
    EXPECT_EQ(buffer.TakeFlushCount(), 1);
    // Taking the count also sets it back to zero.
    EXPECT_EQ(buffer.TakeFlushCount(), 0);
}

TEST_F(CommandBufferTest, ANonKeepingFlushAfterAKeepingOneReplaysOnTheKeptState)
{
    // As when a full vertex storage flushes in the middle of a frame.
    buffer.SetProgram(program.Get());
    buffer.BindTexture(0, 0, texture.Get());
    buffer.DrawIndexed(4, 0, 6);
    // The device keeps the program and the texture bound, and the cache still knows them, so
    // setting them again below records nothing.
    FlushedCalls(true);
    buffer.SetProgram(program.Get());
    buffer.BindTexture(0, 0, texture.Get());
    buffer.DrawIndexed(4, 6, 6);
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdDrawIndexed, 4, 6, 6}));
    // Defaults before the replay would unbind the program and texture the draw relies on.
    EXPECT_EQ(FlushedCalls(false), (std::vector<std::string>{"DrawIndexed(4, 6, 6)", "SetVertexBuffer(null)",
                                                             "SetIndexBuffer(null)", "SetProgram(null)",
                                                             "SetBlendMode(1)"}));
    // The next stream was recorded from the defaults: it gets them first again.
    buffer.SetCullMode(1);
    // The flush above ended without keeping state, so this one starts from the defaults again,
    // with the unbinding of the textures.
    EXPECT_EQ(FlushedCalls(false).front(), "UnbindTextures(4294967295)");
}

TEST_F(CommandBufferTest, KeepingFlushKeepsTheCache)
{
    buffer.SetDepthTest(true);
    buffer.SetLineWidth(2.0f);
    buffer.SetProgram(program.Get());
    // Kept state means no defaults before the recorded calls and no resets after them.
    EXPECT_EQ(FlushedCalls(true),
              (std::vector<std::string>{"SetDepthTest(true)", "SetLineWidth(2)", "SetProgram(p0)"}));
    buffer.SetDepthTest(true);
    buffer.SetLineWidth(2.0f);
    buffer.SetProgram(program.Get());
    // The device still has all three values, so setting them again leaves the stream empty.
    EXPECT_TRUE(buffer.Stream().IsEmpty());
    // The uniform cache is emptied by every flush.
    EXPECT_TRUE(buffer.SetUniformInt(1, 5));
    EXPECT_TRUE(buffer.SetUniformInt(1, 5));
    // The two equal writes above became one call; the second was skipped within the same stream.
    EXPECT_EQ(FlushedCalls(true), (std::vector<std::string>{"SetUniformInt(1, 5)"}));
    // Unlike the render state, the uniform is recorded again after the flush, with the value
    // unchanged.
    EXPECT_TRUE(buffer.SetUniformInt(1, 5));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdUniformInt, 1, 5}));
}

TEST_F(CommandBufferTest, TexturesAndBuffersSkipWhatIsBound)
{
    Ref<RenderVertexBuffer> vertices(device.CreateVertexBuffer(4, 0, VertexFormat()));
    buffer.BindTexture(0, 2, texture.Get());
    buffer.BindTexture(0, 2, texture.Get());
    buffer.BindTexture(0, 16, texture.Get());
    buffer.SetVertexBuffer(vertices.Get());
    buffer.SetVertexBuffer(vertices.Get());
    // Unbinding changes the cached unit, so the bind after it is recorded even though the texture
    // is the one from before.
    buffer.UnbindTexture(2);
    buffer.BindTexture(0, 2, texture.Get());
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdBindTexture, 0, 2, 0, kCmdSetVertexBuffer, 1, kCmdUnbindTexture, 2,
                                             kCmdBindTexture, 0, 2, 0}));
    // The stream names the texture twice but the table has it once: entry 0 is the texture and
    // entry 1 the vertex buffer.
    EXPECT_EQ(buffer.ResourceTableCount(), 2);
    EXPECT_EQ(FlushedCalls(true), (std::vector<std::string>{"BindTexture(0, 2, t2)", "SetVertexBuffer(vb5)",
                                                            "UnbindTexture(2)", "BindTexture(0, 2, t2)"}));
}

TEST_F(CommandBufferTest, AResourceDestroyedBeforeTheFlushReachesTheDeviceAsNull)
{
    Ref<RenderTexture> doomed(device.CreateTexture(0, 2, 2, 1));
    buffer.BindTexture(0, 0, doomed.Get());
    buffer.BindTexture(0, 1, texture.Get());
    buffer.SetProgram(program.Get());
    // The buffer does not keep its resources alive. The table entry of the dead texture turns to
    // null and stays in place, so the indices of the others in the stream remain right.
    doomed.Reset();
    // The cache forgot it too: binding unit 0 again records.
    EXPECT_EQ(FlushedCalls(true), (std::vector<std::string>{"BindTexture(0, 0, null)", "BindTexture(0, 1, t2)",
                                                            "SetProgram(p0)"}));
    program.Reset();
    // The flush has already emptied the stream; the program's death adds no command to it.
    EXPECT_TRUE(buffer.Stream().IsEmpty());
    // A dying program leaves no program cached: uniforms are refused.
    EXPECT_FALSE(buffer.SetUniformInt(1, 1));
}

TEST_F(CommandBufferTest, MatricesCompareEveryComponentAsFloatsAtEachLocation)
{
    float first[16];
    for (int32_t i = 0; i < 16; ++i)
        first[i] = float(i);
    float signedZero[16], lastChanged[16], withNan[16];
    std::memcpy(signedZero, first, sizeof(first));
    // Negative zero differs from zero in its bits but equals it as a float, so a bytewise
    // comparison would record this matrix.
    signedZero[0] = -0.0f;
    std::memcpy(lastChanged, first, sizeof(first));
    // Just the last of the 16 components differs, which a comparison that stops early would miss.
    lastChanged[15] = 99.0f;
    std::memcpy(withNan, lastChanged, sizeof(first));
    // NaN is not equal to itself, so a matrix that holds one is recorded however often it is set.
    withNan[5] = std::nanf("");
    buffer.SetProgram(program.Get());
    EXPECT_TRUE(buffer.SetUniformMat4(1, first));
    // The cache is kept by location: the same matrix at location 2 is new there and is recorded as
    // entry 1.
    EXPECT_TRUE(buffer.SetUniformMat4(2, first));
    EXPECT_TRUE(buffer.SetUniformMat4(1, signedZero));   // equal as floats
    EXPECT_TRUE(buffer.SetUniformMat4(2, lastChanged));
    EXPECT_TRUE(buffer.SetUniformMat4(1, lastChanged));
    EXPECT_TRUE(buffer.SetUniformMat4(1, lastChanged));
    EXPECT_TRUE(buffer.SetUniformMat4(1, withNan));
    EXPECT_TRUE(buffer.SetUniformMat4(1, withNan));      // NaN equals nothing
    // The array goes into the same side array as the single matrices, as entry 6, so the matrix
    // after it is entry 7.
    EXPECT_TRUE(buffer.SetUniformMat4Array(2, first, 1));
    EXPECT_TRUE(buffer.SetUniformMat4(2, first));        // the array made it unknown
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdSetProgram, 0, kCmdUniformMat4, 1, 0, kCmdUniformMat4, 2, 1,
                                             kCmdUniformMat4, 2, 2, kCmdUniformMat4, 1, 3, kCmdUniformMat4, 1, 4,
                                             kCmdUniformMat4, 1, 5, kCmdUniformMat4Array, 2, 6, 1, kCmdUniformMat4,
                                             2, 7}));
}

// The matrix set again at the last location set is compared without the
// table: only under the program and in the stream it was recorded for.
TEST_F(CommandBufferTest, AMatrixAtTheLastLocationIsSkippedOnlyWhileItsProgramAndStreamLast)
{
    float matrix[16];
    for (int32_t i = 0; i < 16; ++i)
        matrix[i] = float(i) * 0.5f;
    buffer.SetProgram(program.Get());
    EXPECT_TRUE(buffer.SetUniformMat4(3, matrix));
    EXPECT_TRUE(buffer.SetUniformMat4(3, matrix));
    // The name is one letter long and the recording program answers with the length, so this is
    // location 1. The last location set was 3, so the equal matrix is recorded.
    EXPECT_TRUE(buffer.SetUniformMat4(HashedName("m"), matrix));   // the recording program's location 1
    EXPECT_TRUE(buffer.SetUniformMat4(HashedName("m"), matrix));
    buffer.SetProgram(otherProgram.Get());
    // Location and matrix are those of the last write, but the program is another one, so this has
    // to be recorded.
    EXPECT_TRUE(buffer.SetUniformMat4(1, matrix));
    buffer.SetProgram(program.Get());
    // The return to the first program does not bring its old values back; the matrix is recorded
    // again, as entry 3.
    EXPECT_TRUE(buffer.SetUniformMat4(HashedName("m"), matrix));
    // Changes the caller's own array in place. The next call has to compare with the recorded
    // copy, since comparing with this memory would find no difference.
    matrix[15] = -1.0f;
    EXPECT_TRUE(buffer.SetUniformMat4(HashedName("m"), matrix));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdSetProgram, 0, kCmdUniformMat4, 3, 0, kCmdUniformMat4, 1, 1,
                                             kCmdSetProgram, 1, kCmdUniformMat4, 1, 2, kCmdSetProgram, 0,
                                             kCmdUniformMat4, 1, 3, kCmdUniformMat4, 1, 4}));
    FlushedCalls(true);
    // The side arrays were emptied by the flush, so an index from the old stream would point to
    // nothing. The matrix is stored again as entry 0.
    EXPECT_TRUE(buffer.SetUniformMat4(1, matrix));       // a new stream
    EXPECT_TRUE(buffer.SetUniformMat4(1, matrix));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdUniformMat4, 1, 0}));
    program.Reset();
    EXPECT_FALSE(buffer.SetUniformMat4(1, matrix));      // its program died
    // The refused call left the stream as it was.
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdUniformMat4, 1, 0}));
}

// A program whose every uniform answers one location, which a relink may move.
class OneLocationProgram : public RenderProgram {
public:
    explicit OneLocationProgram(int32_t where) : location(where) {}
    bool AttachShader(RenderShader*) override { return true; }
    bool DetachShader(RenderShader*) override { return true; }
    bool Link() override { return true; }
    int32_t GetAttributeLocation(const HashedName&) const override { return -1; }
    // Ignores the name, so the location in the stream shows which program was asked.
    int32_t GetUniformLocation(const HashedName&) const override { return location; }
    // Can be changed from outside, so that a test can move the uniform between two streams.
    int32_t location;
};

TEST_F(CommandBufferTest, AUniformNameIsLookedUpInTheBoundProgramOfTheStream)
{
    Ref<OneLocationProgram> five(new OneLocationProgram(5));
    Ref<OneLocationProgram> nine(new OneLocationProgram(9));
    buffer.SetProgram(five.Get());
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("u"), 1.0f));
    buffer.SetProgram(nine.Get());
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("u"), 1.0f));
    buffer.SetProgram(five.Get());
    // The same name is now looked up in the first program again and has to give 5, not the 9 found
    // last.
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("u"), 2.0f));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdSetProgram, 0, kCmdUniformFloat, 5, 0, kCmdSetProgram, 1,
                                             kCmdUniformFloat, 9, 1, kCmdSetProgram, 0, kCmdUniformFloat, 5, 2}));
    // A new stream asks the program again.
    FlushedCalls(true);
    // Moved after the flush: the next write must use 6, and a lookup remembered from the old
    // stream would still say 5.
    five->location = 6;
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("u"), 3.0f));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdUniformFloat, 6, 0}));
    buffer.SetProgram(nullptr);
    EXPECT_FALSE(buffer.SetUniformFloat(HashedName("u"), 3.0f));

    // Run-time text at one address may name another uniform each time (the
    // recording program's location is the name's length).
    FlushedCalls(true);
    buffer.SetProgram(program.Get());
    // Both names below start at the same address and differ in length. A lookup remembered by
    // address alone would give location 2 for the second one, which belongs at 1.
    char text[] = "uv";
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName(text, 2), 1.0f));
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName(text, 1), 1.0f));
    // A literal at another address with the same text has to reach the same location, 2.
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("uv"), 2.0f));
    EXPECT_TRUE(buffer.SetUniformFloat(HashedName("u"), 2.0f));
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdSetProgram, 0, kCmdUniformFloat, 2, 0, kCmdUniformFloat, 1, 1,
                                             kCmdUniformFloat, 2, 2, kCmdUniformFloat, 1, 3}));
}

TEST_F(CommandBufferTest, UnknownOpcodesAreSkippedOneWordEachAtReplay)
{
    buffer.SetCullMode(1);
    // The first value past the known opcodes. The words after it are negative or far too large, so
    // both ends of the range are tried.
    buffer.Record(kCmdOpcodeCount);
    buffer.Record(-1);
    buffer.Record(1000);
    buffer.Record(INT32_MIN);
    // Read as operands, the unknown words would swallow or change the commands after them.
    buffer.SetDepthFunc(3);
    // Unknown words directly before a command with three operands: the draw must still be read
    // from its own opcode.
    buffer.Record(kCmdOpcodeCount + 1);
    buffer.DrawIndexed(4, 0, 6);
    EXPECT_EQ(FlushedCalls(true), (std::vector<std::string>{"SetCullMode(1)", "SetDepthFunc(3)",
                                                            "DrawIndexed(4, 0, 6)"}));
}

TEST_F(CommandBufferTest, DrawsMergeOnlyWithNothingBetween)
{
    buffer.DrawIndexed(4, 0, 6);
    buffer.SetCullMode(1);
    // This draw continues the first one, 0 + 6 = 6, and would extend it if the cull mode were not
    // between them.
    buffer.DrawIndexed(4, 6, 6);
    // Stops a later draw from merging but leaves no word in the stream.
    buffer.BreakDrawMerge();
    EXPECT_EQ(Words(), (std::vector<int32_t>{kCmdDrawIndexed, 4, 0, 6, kCmdCullMode, 1, kCmdDrawIndexed, 4, 6, 6}));
}

TEST_F(CommandBufferTest, ApplyStatePushesTheCacheToTheDevice)
{
    buffer.SetProgram(program.Get());
    buffer.BindTexture(0, 1, texture.Get());
    buffer.SetBlendMode(2, 2);
    buffer.SetDepthFunc(3);
    buffer.SetScissor(Rect(1, 1, 4, 4));
    device.calls.clear();
    // Sends the cached state straight to the device, without a flush and whatever the stream
    // holds.
    buffer.ApplyState();
    const std::vector<std::string> calls = device.TakeCalls();
    // Four calls for what was set above, one for the polygon offset and one for each of the 16
    // texture units.
    ASSERT_EQ(calls.size(), 4u + 1u + 16u);
    EXPECT_EQ(calls[0], "SetScissor(1, 1, 4, 4)");
    EXPECT_EQ(calls[1], "SetProgram(p0)");
    EXPECT_EQ(calls[2], "SetBlend(2, 2, 2, 2)");
    EXPECT_EQ(calls[3], "SetDepthFunc(3)");
    EXPECT_EQ(calls[4], "SetPolygonOffset(0, 0)");
    // Units without a texture are sent too, as null, so nothing the device had bound there
    // remains.
    EXPECT_EQ(calls[5], "BindTexture(0, 0, null)");
    EXPECT_EQ(calls[6], "BindTexture(0, 1, t2)");
}

TEST_F(CommandBufferTest, SteadyStateRecordingReusesTheStreamAndTables)
{
    // The scissor before each draw keeps consecutive ranges such as 0 to 5 and 6 to 11 from
    // merging, so every frame records the same number of words.
    auto recordFrame = [this] {
        const float values[4] = {1, 2, 3, 4};
        buffer.SetProgram(program.Get());
        buffer.BindTexture(0, 0, texture.Get());
        for (int32_t i = 0; i < 50; ++i) {
            buffer.SetUniformVec4(i, values);
            buffer.SetScissor(Rect(i, 0, 4, 4));
            buffer.DrawIndexed(3, i * 6, 6);
        }
    };
    recordFrame();
    EXPECT_EQ(buffer.ResourceAt(0), program.Get());
    EXPECT_EQ(buffer.ResourceAt(1), texture.Get());
    ASSERT_TRUE(buffer.Flush(false));
    recordFrame();
    // Taken in the second frame, after the first one has made the stream grow. The third frame has
    // to run in the same memory with the same number of slots.
    const int32_t* stream = buffer.Stream().items;
    const int32_t slots = buffer.Stream().SlotCount();
    ASSERT_TRUE(buffer.Flush(false));
    recordFrame();
    EXPECT_EQ(buffer.Stream().items, stream);
    EXPECT_EQ(buffer.Stream().SlotCount(), slots);
    // Each frame adds 50 rectangles. Finding the last one at 49 shows that the table starts again
    // from 0 after a flush.
    EXPECT_EQ(buffer.ScissorAt(49), Rect(49, 0, 4, 4));
}

// A long random recording, far past the first allocation of the stream, the
// side arrays and the resource and scissor tables, replays exactly the calls
// it stands for. Every value is new, so no writer skips; each call is made on
// the device directly as well to give the expected lines.
TEST_F(CommandBufferTest, ALongRecordingReplaysEveryCallInOrder)
{
    // These references keep the textures alive until the replay; a texture that died earlier would
    // be replayed as null.
    std::vector<Ref<RenderTexture>> textures;
    for (int32_t i = 0; i < 300; ++i)
        textures.emplace_back(device.CreateTexture(0, 1, 1, 1));
    // Mirrors the buffer's cache of bound textures, because a repeated texture on a unit is the
    // one thing in this test that can be skipped.
    RenderTexture* bound[16] = {};
    // The fixed seed makes each run record the same sequence, so a failure can be repeated.
    std::mt19937 random(5112);
    float next = 0.0f;
    // Counts up in floats, which are exact for whole numbers to 16777216. At most 304 values in
    // each of 4000 steps stay far below that, so no value repeats.
    auto fresh = [&next](float* values, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            values[i] = next++;
    };
    device.calls.clear();
    buffer.SetProgram(program.Get());
    device.SetProgram(program.Get());
    for (int32_t step = 0; step < 4000; ++step) {
        const int32_t location = int32_t(random() % 40);
        // Has room for 20 matrices; the largest count drawn below is 19.
        float values[16 * 20];
        switch (random() % 7) {
        case 0: {
            const int32_t unit = int32_t(random() % 16);
            RenderTexture* texture = textures[random() % textures.size()].Get();
            buffer.BindTexture(0, unit, texture);
            if (bound[unit] != texture)
                device.BindTexture(0, unit, texture);
            bound[unit] = texture;
            break;
        }
        case 1:
            fresh(values, 4);
            ASSERT_TRUE(buffer.SetUniformVec4(location, values));
            device.SetUniformVec4(location, values);
            break;
        case 2:
            fresh(values, 16);
            ASSERT_TRUE(buffer.SetUniformMat4(location, values));
            device.SetUniformMat4(location, values, false);
            break;
        case 3: {
            // The count may be 0. Such an array is still recorded, so the device gets the direct
            // call as well.
            const int32_t count = int32_t(random() % 20);
            fresh(values, count * 16);
            ASSERT_TRUE(buffer.SetUniformMat4Array(location, values, count));
            device.SetUniformMat4Array(location, count, values, false);
            break;
        }
        case 4: {
            const int32_t count = int32_t(random() % 20);
            int32_t ints[20];
            for (int32_t i = 0; i < count; ++i)
                ints[i] = int32_t(next++);
            ASSERT_TRUE(buffer.SetUniformIntArray(location, ints, count));
            device.SetUniformIntArray(location, count, ints);
            break;
        }
        case 5: {
            // The step is the x position, which makes every rectangle new, and adding 1 keeps the
            // sizes above zero. The draw after it keeps this scissor from being merged with the
            // next one.
            const Rect scissor(step, int32_t(random() % 100), 1 + int32_t(random() % 50), 1 + int32_t(random() % 50));
            buffer.SetScissor(scissor);
            buffer.DrawIndexed(4, step, 3);
            device.SetScissor(scissor);
            device.DrawIndexed(4, step, 3);
            break;
        }
        default: {
            // At least one draw, since a multi draw of none records nothing while the direct call
            // would be listed.
            const int32_t n = 1 + int32_t(random() % 10);
            int32_t firsts[10], counts[10];
            for (int32_t i = 0; i < n; ++i) {
                firsts[i] = step + i;
                counts[i] = 3 * (i + 1);
            }
            buffer.MultiDrawIndexed(4, firsts, counts, n);
            device.MultiDrawIndexed(4, firsts, counts, n);
            break;
        }
        }
    }
    // Has to be taken before the flush, which clears the device's list first.
    const std::vector<std::string> expected = device.TakeCalls();
    const std::vector<std::string> replayed = FlushedCalls(true);
    // Equal sizes keep the index in the loop within both lists. Comparing call by call then names
    // the first one that differs.
    ASSERT_EQ(replayed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(replayed[i], expected[i]) << "call " << i;
}
