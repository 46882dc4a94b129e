// The map's vertex and index buffers made by MapRenderer::SetupMapVertexBuffers
// for a generated map of 200,000 polys in four vertex buffers, beside the
// same vertices and indices uploaded naively on the same context: one vertex
// buffer and one index buffer created and filled per poly, as code without
// the grouping by vertex buffer would. Each prints polys per second and,
// from one extra counted run, its GL calls, buffers made, uploads per map
// vertex buffer and the bytes they carried (upload_bytes; device_bytes is
// the device's own counter, which also counts the storage made with each
// buffer). Goals: one vertex and one index upload per map vertex buffer,
// and the set-up at least 5 times faster than the naive build (x_map_build,
// the naive time over the set-up's; the naive build duplicates the
// vertices that neighbouring polys share).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/bench/CountedGlCalls.h"
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/GlTypes.h"
#include "app/render/RenderDevice.h"
#include "app/render/VertexFormat.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/HostGlContext.h"

namespace {

constexpr int32_t kBuffers = 4;
constexpr int32_t kColumns = 250;                    // quads per row of a buffer's grid
constexpr int32_t kRows = 200;
constexpr int32_t kPolys = kBuffers * kColumns * kRows;
static_assert(kPolys == 200000 && (kColumns + 1) * (kRows + 1) <= MapFile::kMaxBufferVertices);

// Buffer k is a grid of quads, each a poly of two triangles sharing the
// grid's vertices; group 0 holds every poly, so every buffer is static.
void GenerateMap(MapFile& map)
{
    map.normals.Add(Geom::Vec3(0.0f, 0.0f, 1.0f));
    map.tangents.Add(Geom::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    for (int32_t k = 0; k < kBuffers; ++k) {
        const int32_t first = map.packedVertices.count;
        for (int32_t y = 0; y <= kRows; ++y)
            for (int32_t x = 0; x <= kColumns; ++x) {
                const int32_t position = map.positions.Add(Geom::Vec3(float(x), float(y), float(k)));
                const int32_t uv = map.uvs.Add(Geom::Vec2(float(x) / 64.0f, float(y) / 64.0f));
                map.packedVertices.Add(MapPackedVertex{position, 0, 0, uv, uv, 0xFFFFFFFFu, -1, 0});
            }
        map.vertexBufferSizes.Add(uint32_t(map.packedVertices.count - first));
        for (int32_t y = 0; y < kRows; ++y)
            for (int32_t x = 0; x < kColumns; ++x) {
                const int32_t v00 = first + y * (kColumns + 1) + x;
                const int32_t v10 = v00 + 1;
                const int32_t v01 = v00 + kColumns + 1;
                const int32_t v11 = v01 + 1;
                MapPoly poly{};
                poly.firstTriangle = map.triangles.count;
                poly.planeIndex = -1;
                poly.numTriangles = 2;
                poly.lightmapPage = -1;
                poly.vertexBuffer = uint16_t(k);
                const int32_t index = map.polys.Add(poly);
                map.triangles.Add(MapTriangle{{v00, v10, v11}, index, -1});
                map.triangles.Add(MapTriangle{{v00, v11, v01}, index, -1});
            }
    }
    MapGroup& world = map.groups[map.groups.Add(MapGroup())];
    world.polyCount = map.polys.count;
}

// What the buffer entries of the GL table saw during one counted run.
struct BufferCounts {
    int64_t buffersMade = 0;
    int64_t vertexUploads = 0;                       // data-carrying calls on GL_ARRAY_BUFFER
    int64_t indexUploads = 0;                        // and on GL_ELEMENT_ARRAY_BUFFER
    int64_t bytes = 0;                               // carried by those calls
};

BufferCounts g_counts;
decltype(GlEntryPoints::glGenBuffers) g_genBuffers = nullptr;
decltype(GlEntryPoints::glBufferData) g_bufferData = nullptr;
decltype(GlEntryPoints::glBufferSubData) g_bufferSubData = nullptr;

void CountUpload(GLenum target, GLsizeiptr size)
{
    (target == Gl::kArrayBuffer ? g_counts.vertexUploads : g_counts.indexUploads) += 1;
    g_counts.bytes += size;
}

// Wraps the three buffer entries (on top of CountedGlCalls' shims) while it lives.
class CountedBufferCalls {
public:
    CountedBufferCalls()
    {
        g_counts = BufferCounts{};
        g_genBuffers = gl.glGenBuffers;
        g_bufferData = gl.glBufferData;
        g_bufferSubData = gl.glBufferSubData;
        gl.glGenBuffers = [](GLsizei n, GLuint* buffers) {
            g_counts.buffersMade += n;
            g_genBuffers(n, buffers);
        };
        // Storage made without data (the device's allocation) is no upload.
        gl.glBufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
            if (data)
                CountUpload(target, size);
            g_bufferData(target, size, data, usage);
        };
        gl.glBufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
            CountUpload(target, size);
            g_bufferSubData(target, offset, size, data);
        };
    }
    ~CountedBufferCalls()
    {
        gl.glGenBuffers = g_genBuffers;
        gl.glBufferData = g_bufferData;
        gl.glBufferSubData = g_bufferSubData;
    }
};

struct BenchMap {
    std::unique_ptr<HeadlessHost> host;
    std::unique_ptr<MapFile> map;
    std::unique_ptr<MapRenderer> renderer;
    double mapBuildSeconds = 0.0;                    // per run of the grouped build, once measured
    String failure;
};

BenchMap* g_bench = nullptr;

// The map objects, the host and the context go before main returns: at exit
// the main thread's own storage would already be gone.
void StopBench()
{
    if (!g_bench)
        return;
    g_bench->renderer.reset();
    g_bench->map.reset();
    if (g_bench->host)
        g_bench->host->Stop();
    HostGlContext::Drop();
}

BenchMap& Shared()
{
    static BenchMap* const shared = [] {
        g_bench = new BenchMap;
        HostSettings settings;
        settings.width = 64;
        settings.height = 48;
        g_bench->host = std::make_unique<HeadlessHost>(settings);
        if (!g_bench->host->Start(g_bench->failure)) {
            g_bench->host.reset();
            return g_bench;
        }
        g_bench->map = std::make_unique<MapFile>();
        GenerateMap(*g_bench->map);
        g_bench->renderer = std::make_unique<MapRenderer>();
        g_bench->renderer->device = g_bench->host->GetDevice();
        g_bench->renderer->mapFile = g_bench->map.get();
        return g_bench;
    }();
    return *shared;
}

bool Ready(benchmark::State& state)
{
    BenchMap& bench = Shared();
    if (bench.host && bench.failure.IsEmpty())
        return true;
    state.SkipWithError(bench.failure.CStr());
    return false;
}

// One run of build under the counters, reported per map vertex buffer.
template <typename Build>
void ReportCounts(benchmark::State& state, Build&& build)
{
    RenderDevice& device = *Shared().host->GetDevice();
    RenderStats before;
    device.GetStats(before);
    int64_t glCalls = 0;
    {
        CountedGlCalls counted;
        CountedBufferCalls buffers;
        build();
        glCalls = counted.Count();
    }
    RenderStats after;
    device.GetStats(after);
    state.counters["gl_calls"] = double(glCalls);
    state.counters["buffers_made"] = double(g_counts.buffersMade);
    state.counters["vertex_uploads_per_buffer"] = double(g_counts.vertexUploads) / kBuffers;
    state.counters["index_uploads_per_buffer"] = double(g_counts.indexUploads) / kBuffers;
    state.counters["upload_bytes"] = double(g_counts.bytes);
    state.counters["device_bytes"] = double(after.bytesUploaded - before.bytesUploaded);
    state.counters["polys"] = benchmark::Counter(double(kPolys), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SetupMapVertexBuffers(benchmark::State& state)
{
    if (!Ready(state))
        return;
    MapRenderer& renderer = *Shared().renderer;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        renderer.SetupMapVertexBuffers();
        benchmark::DoNotOptimize(renderer.mapBuffers.items);
    }
    Shared().mapBuildSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    ReportCounts(state, [&renderer] { renderer.SetupMapVertexBuffers(); });
    renderer.mapBuffers.Clear();
}
BENCHMARK(BM_SetupMapVertexBuffers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Per poly: its own vertices (its triangles' packed vertices, each once, in
// order of use) and indices into them, each in a buffer of its own.
void UploadPerPoly(MapRenderer& renderer, const VertexFormat& format,
                   std::vector<Ref<RenderVertexBuffer>>& vertexBuffers, std::vector<Ref<RenderIndexBuffer>>& indexBuffers)
{
    RenderDevice& device = *renderer.device;
    const MapFile& map = *renderer.mapFile;
    for (const MapPoly& poly : map.polys) {
        MapVertex vertices[6];
        int32_t packed[6];
        uint16_t indices[6];
        int32_t vertexCount = 0;
        int32_t indexCount = 0;
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t)
            for (int32_t vertex : map.triangles[t].vertices) {
                int32_t local = 0;
                while (local < vertexCount && packed[local] != vertex)
                    ++local;
                if (local == vertexCount) {
                    packed[vertexCount] = vertex;
                    renderer.BuildMapVertex(vertex, vertices[vertexCount++]);
                }
                indices[indexCount++] = uint16_t(local);
            }
        RenderVertexBuffer* vertexBuffer = device.CreateVertexBuffer(vertexCount, Render::kUsageStatic, format);
        device.SetVertexBuffer(vertexBuffer);
        device.SetVertexBufferData(vertices, 0, vertexCount);
        RenderIndexBuffer* indexBuffer = device.CreateIndexBuffer(indexCount, Render::kUsageStatic, false);
        device.SetIndexBuffer(indexBuffer);
        device.SetIndexBufferData(indices, 0, indexCount);
        vertexBuffers.emplace_back(vertexBuffer);
        indexBuffers.emplace_back(indexBuffer);
    }
    device.SetVertexBuffer(nullptr);
    device.SetIndexBuffer(nullptr);
}

void BM_NaivePerPolyUpload(benchmark::State& state)
{
    if (!Ready(state))
        return;
    MapRenderer& renderer = *Shared().renderer;
    VertexFormat format;
    BuildMapVertexFormat(format);
    std::vector<Ref<RenderVertexBuffer>> vertexBuffers;
    std::vector<Ref<RenderIndexBuffer>> indexBuffers;
    vertexBuffers.reserve(kPolys);
    indexBuffers.reserve(kPolys);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        UploadPerPoly(renderer, format, vertexBuffers, indexBuffers);
        vertexBuffers.clear();
        indexBuffers.clear();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    ReportCounts(state, [&] { UploadPerPoly(renderer, format, vertexBuffers, indexBuffers); });
    vertexBuffers.clear();
    indexBuffers.clear();
    if (Shared().mapBuildSeconds > 0.0)
        state.counters["x_map_build"] = seconds / Shared().mapBuildSeconds;
}
BENCHMARK(BM_NaivePerPolyUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    StopBench();
    benchmark::Shutdown();
    return 0;
}
