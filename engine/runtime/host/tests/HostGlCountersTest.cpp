// The host's GL counters: the shims sort calls into draws (by kind, with
// instances), state calls and uploads (with bytes); a frame of "room"
// counts its draws, and each frame's counts start from zero.
#include <cstdint>
#include <vector>

#include "app/opengl/GlTypes.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/tests/HeadlessHostTestSupport.h"

namespace {

bool SameCounts(const GlCallCounts& a, const GlCallCounts& b)
{
    for (int32_t kind = 0; kind < GlCallCounts::kDrawKindCount; ++kind)
        if (a.draws[kind].calls != b.draws[kind].calls || a.draws[kind].instances != b.draws[kind].instances)
            return false;
    return a.calls == b.calls && a.stateCalls == b.stateCalls && a.uploads == b.uploads &&
           a.uploadBytes == b.uploadBytes;
}

}  // namespace

class HostGlCountersTest : public HeadlessHostTest {
protected:
    TestFolder folder;
};

// Each kind once, straight through the table (errors of the empty draws
// drained after).
TEST_F(HostGlCountersTest, TheShimsSortCallsByKind)
{
    StartHost();
    if (!host)
        return;
    HostGlCounters& counters = host->CountGlCalls();
    counters.BeginFrame();
    gl.glEnable(0x0BE2);                             // GL_BLEND
    gl.glDisable(0x0BE2);
    GLuint buffer = 0;
    gl.glGenBuffers(1, &buffer);
    gl.glBindBuffer(Gl::kArrayBuffer, buffer);
    const std::vector<uint8_t> bytes(48, 7);
    gl.glBufferData(Gl::kArrayBuffer, 48, bytes.data(), 0x88E4);   // GL_STATIC_DRAW
    gl.glBufferSubData(Gl::kArrayBuffer, 8, 16, bytes.data());
    gl.glBufferData(Gl::kArrayBuffer, 64, nullptr, 0x88E4);        // storage only: no upload
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(Gl::kTexture2D, texture);
    gl.glTexImage2D(Gl::kTexture2D, 0, GLint(Gl::kRgba), 4, 2, 0, Gl::kRgba, Gl::kUnsignedByte, bytes.data());
    gl.glTexSubImage2D(Gl::kTexture2D, 0, 0, 0, 2, 2, Gl::kRgba, Gl::kUnsignedByte, bytes.data());
    gl.glDrawArrays(Gl::kTriangles, 0, 0);
    gl.glDrawElementsInstanced(Gl::kTriangles, 0, Gl::kUnsignedShort, nullptr, 7);
    gl.glDeleteTextures(1, &texture);
    gl.glDeleteBuffers(1, &buffer);
    gl.glBindBuffer(Gl::kArrayBuffer, 0);
    gl.glBindTexture(Gl::kTexture2D, 0);
    const GlCallCounts counts = counters.Running();
    host->TakeGlErrors();

    EXPECT_EQ(counts.calls, 17);
    EXPECT_EQ(counts.stateCalls, 2 + 2 + 2);         // enable, disable and four binds
    EXPECT_EQ(counts.uploads, 4);
    EXPECT_EQ(counts.uploadBytes, 48 + 16 + 4 * 2 * 4 + 2 * 2 * 4);
    EXPECT_EQ(counts.draws[GlCallCounts::kDrawArrays].calls, 1);
    EXPECT_EQ(counts.draws[GlCallCounts::kDrawArrays].instances, 1);
    EXPECT_EQ(counts.draws[GlCallCounts::kDrawElementsInstanced].calls, 1);
    EXPECT_EQ(counts.draws[GlCallCounts::kDrawElementsInstanced].instances, 7);
    EXPECT_EQ(counts.draws[GlCallCounts::kDrawElements].calls, 0);
    EXPECT_EQ(counts.DrawCalls(), 2);
}

// The room with its six flat materials: at least one draw of elements per
// wall; a second frame of the same view counts the same from zero, not
// on top of the first.
TEST_F(HostGlCountersTest, AFrameOfTheRoomCountsItsDrawsAndEachFrameStartsFromZero)
{
    host = std::make_unique<HeadlessHost>(settings);
    ASSERT_TRUE(host->MountContent());
    String failure;
    if (!host->Start(failure)) {
        host.reset();
        GTEST_SKIP() << failure.CStr();
    }
    ASSERT_TRUE(host->LoadMaterials());
    const String path = folder.Path("room.cmap");
    ASSERT_TRUE(FixtureMaps::Write(String("room"), path));
    ASSERT_TRUE(host->LoadMap(path));
    const HostCamera camera = FixtureMaps::DefaultCamera();
    host->RunFrame(camera, 1.0f / 60.0f);            // the first frame makes what the map needs
    HostGlCounters& counters = host->CountGlCalls();
    host->RunFrame(camera, 1.0f / 60.0f);
    const GlCallCounts first = counters.Frame();
    host->RunFrame(camera, 1.0f / 60.0f);
    const GlCallCounts second = counters.Frame();

    EXPECT_GE(first.draws[GlCallCounts::kDrawElements].calls + first.draws[GlCallCounts::kMultiDrawElements].calls,
              6);
    EXPECT_GT(first.stateCalls, first.DrawCalls());
    EXPECT_GT(first.calls, first.stateCalls + first.DrawCalls());
    EXPECT_TRUE(SameCounts(first, second)) << first.calls << " then " << second.calls;
    EXPECT_EQ(host->TakeGlErrors().count, 0);

    // Without the room's walls there is less to draw.
    host->LoadMap(folder.Path("absent.cmap"));
    host->RunFrame(camera, 1.0f / 60.0f);
    EXPECT_LT(counters.Frame().DrawCalls(), first.DrawCalls());
}
