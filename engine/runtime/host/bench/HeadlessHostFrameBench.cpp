// One host frame of the "room" fixture at 160 x 120 (the clear, the room as
// the renderer draws it, the flush and the read-back) beside the same clear,
// flush and glReadPixels issued straight through the entry-point table on
// the same context. The goal was set while the renderer drew nothing: the
// host's frame within 1.2 times the direct calls, so that renderer
// benchmarks measure the renderer; the ratio now includes the room. The
// context's creation and the fixture's Runtime::LoadMap are timed once and
// printed with each run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlTypes.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr GLenum kFramebufferBinding = 0x8CA6;

struct BenchHost {
    std::unique_ptr<HeadlessHost> host;
    double contextMicroseconds = 0.0;                // Start: the modules and the context
    double loadMicroseconds = 0.0;
    String failure;
};

double MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

BenchHost* g_bench = nullptr;

// The host and the context go before the static objects the driver still uses.
void StopBenchHost()
{
    if (g_bench && g_bench->host)
        g_bench->host->Stop();
    HostGlContext::Drop();
}

// Started once for the program, stopped at its exit.
BenchHost& Shared()
{
    static BenchHost* const shared = [] {
        g_bench = new BenchHost;
        BenchHost* bench = g_bench;
        HostSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        bench->host = std::make_unique<HeadlessHost>(settings);
        const auto started = std::chrono::steady_clock::now();
        if (!bench->host->Start(bench->failure)) {
            bench->host.reset();
            return bench;
        }
        bench->contextMicroseconds = MicrosecondsSince(started);
        std::atexit(&StopBenchHost);
        const std::string path = (std::filesystem::temp_directory_path() / "maphost-bench-room.cmap").string();
        if (!FixtureMaps::Write(String("room"), String(path.c_str()))) {
            bench->failure = String("the fixture cannot be written");
            return bench;
        }
        const auto loading = std::chrono::steady_clock::now();
        if (!bench->host->LoadMap(String(path.c_str())))
            bench->failure = String("the fixture does not load");
        bench->loadMicroseconds = MicrosecondsSince(loading);
        std::filesystem::remove(path);
        return bench;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchHost& bench = Shared();
    if (bench.host && bench.failure.IsEmpty())
        return true;
    state.SkipWithError(bench.failure.CStr());
    return false;
}

void Report(benchmark::State& state)
{
    state.counters["context_us"] = Shared().contextMicroseconds;
    state.counters["load_us"] = Shared().loadMicroseconds;
}

void BM_HostFrame(benchmark::State& state)
{
    if (!Ready(state))
        return;
    HeadlessHost& host = *Shared().host;
    const HostCamera camera = FixtureMaps::DefaultCamera();
    uint32_t checksum = 0;
    for (auto _ : state) {
        host.RunFrame(camera, 1.0f / 60.0f);
        const Bitmap pixels = host.ReadPixels(0);
        checksum += pixels.Row(kHeight / 2)[kWidth / 2];
    }
    benchmark::DoNotOptimize(checksum);
    Report(state);
}
BENCHMARK(BM_HostFrame)->Unit(benchmark::kMicrosecond);

// The same work without the host, on the host's frame buffer (four colour
// attachments and a depth texture): bound, all four cleared with the depth,
// flushed, attachment 0 read back, all through the table.
void BM_DirectFrame(benchmark::State& state)
{
    if (!Ready(state))
        return;
    HeadlessHost& host = *Shared().host;
    host.GetDevice()->BindFrameBuffer(host.GetFrameBuffer());
    GLint frameBuffer = 0;
    gl.glGetIntegerv(kFramebufferBinding, &frameBuffer);
    const GLenum all[4] = {Gl::kColorAttachment0, Gl::kColorAttachment0 + 1, Gl::kColorAttachment0 + 2,
                           Gl::kColorAttachment0 + 3};
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    uint32_t checksum = 0;
    for (auto _ : state) {
        gl.glBindFramebuffer(Gl::kFramebuffer, GLuint(frameBuffer));
        gl.glDrawBuffers(4, all);
        gl.glViewport(0, 0, kWidth, kHeight);
        gl.glClearColor(10.0f / 255.0f, 20.0f / 255.0f, 30.0f / 255.0f, 1.0f);
        gl.glClearDepthf(1.0f);
        gl.glClear(Gl::kColorBufferBit | Gl::kDepthBufferBit);
        gl.glFlush();
        gl.glDrawBuffers(1, all);
        gl.glReadBuffer(Gl::kColorAttachment0);
        gl.glReadPixels(0, 0, kWidth, kHeight, Gl::kRgba, Gl::kUnsignedByte, pixels.data());
        checksum += pixels[size_t(kHeight / 2) * kWidth + kWidth / 2];
    }
    benchmark::DoNotOptimize(checksum);
    host.GetDevice()->ResetState();
    Report(state);
}
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
