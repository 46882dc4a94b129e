// Loading 200 materials that name 400 PNG textures of 256 x 256 and ten
// shader pairs with one define list, on Mesa's OpenGL with two job workers:
// MaterialCache::LoadAll, then RunDeferredCalls and MaterialCache::Tick each
// frame until every texture is uploaded. Against it, a straight loop over the
// same files with libpng decoding each and RenderDevice::SetTextureData
// uploading it. Both report total time; the material load also the time the
// main thread spent in its own calls, and its compiles and links.
//
// The 3.2 context where one can be made, else 2.1.
#include <benchmark/benchmark.h>

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application/MainThreadQueue.h"
#include "app/opengl/HeadlessGlContext.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/io/AppPaths.h"
#include "core/io/MemoryStream.h"
#include "core/os/OsProcessId.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/TextureLoadRecord.h"
#include "image/Image.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngWrite.h"

namespace {

// Each material takes two textures of its own, so there must be at least twice as many textures as
// materials. Each of the ten shader pairs serves 20 materials.
constexpr int kLoadMaterials = 200;
constexpr int kLoadTextures = 400;
constexpr int kLoadShaderPairs = 10;
constexpr int kLoadTextureSide = 256;

using LoadClock = std::chrono::steady_clock;

// What both benchmarks share. The deferred-call hooks are bound to this scene's queue, so the
// scene must keep its address for as long as calls can be posted.
struct MaterialLoadScene {
    std::unique_ptr<HeadlessGlContext> context;
    std::unique_ptr<RenderDeviceGLES20> device;
    std::filesystem::path folder;
    std::string definitions;
    std::vector<std::string> textureNames;
    MainThreadQueue queue;
    String failure;
};

// Made at the first benchmark and kept to the process's end: torn down from
// an exit handler, the device crashes inside Mesa under the emulator (the
// driver registers exit handlers of its own after the context exists). Only
// the texture folder is removed at exit.
MaterialLoadScene* gLoadScene = nullptr;

MaterialLoadScene& LoadScene()
{
    if (!gLoadScene)
        gLoadScene = new MaterialLoadScene();
    return *gLoadScene;
}

void RemoveLoadSceneFolder()
{
    // The overload with an error code does not throw on a file system error, which matters in an
    // exit handler. If no context could be made, the folder is still an empty path and there is
    // nothing to remove.
    std::error_code ignored;
    if (gLoadScene)
        std::filesystem::remove_all(gLoadScene->folder, ignored);
}

void WriteLoadFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Smooth gradients with a little noise: pictures that compress as photos do.
std::string LoadTexturePng(int index)
{
    Bitmap bitmap(kLoadTextureSide, kLoadTextureSide);
    // The texture's number seeds the noise, so each picture differs and is the same in each run.
    // The unsigned arithmetic wraps by design.
    uint32_t noise = uint32_t(index) * 2654435761u + 1;
    for (int y = 0; y < kLoadTextureSide; ++y) {
        uint32_t* row = bitmap.Row(y);
        for (int x = 0; x < kLoadTextureSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t r = uint32_t(x + index) & 255;
            const uint32_t g = uint32_t(y * 2 + index) & 255;
            // The top three bits add 0 to 7 to the gradient. The high bits of such a generator
            // vary better than its low ones.
            const uint32_t b = ((uint32_t(x + y) >> 1) + (noise >> 29)) & 255;
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    MemoryStream stream;
    PngWrite(6).Write(stream, bitmap, 0);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

bool BuildLoadScene()
{
    Core::Init(nullptr);
    MaterialLoadScene& scene = LoadScene();
    Image::Init();
    // Has to be set before the context is created, since Mesa reads it when it chooses a driver.
    // The final 0 leaves a value already set in the environment alone.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    String failure;
    scene.context = HeadlessGlContext::Create(3, 2, failure);
    if (!scene.context)
        scene.context = HeadlessGlContext::Create(2, 1, failure);
    std::atexit(&RemoveLoadSceneFolder);
    if (!scene.context) {
        // The reason is kept in the scene, so that each benchmark can report it when it is
        // skipped.
        scene.failure = String::FromFormat("no OpenGL: %s", failure.CStr());
        return false;
    }
    // The device issues OpenGL calls, so it is made after the context.
    scene.device = std::make_unique<RenderDeviceGLES20>();
    // The process id keeps two runs at the same time out of each other's folder.
    scene.folder = std::filesystem::temp_directory_path() /
                   ("material-load-bench-" + std::to_string(OsProcessId::Current()));
    for (int i = 0; i < kLoadTextures; ++i) {
        scene.textureNames.push_back("t" + std::to_string(i) + ".png");
        WriteLoadFile(scene.folder / "Textures" / scene.textureNames.back(), LoadTexturePng(i));
    }
    for (int i = 0; i < kLoadShaderPairs; ++i) {
        const std::string name = "Shaders/s" + std::to_string(i);
        // The factor i + 1 makes each vertex shader's text different. The ten fragment shaders
        // differ by file name alone.
        WriteLoadFile(scene.folder / (name + ".vs"),
                      "#version 120\nattribute vec2 pos;\nvarying vec2 coord;\n"
                      "void main() { coord = pos * " + std::to_string(i + 1) + ".0; gl_Position = vec4(pos, 0.0, 1.0); }\n");
        WriteLoadFile(scene.folder / (name + ".fs"),
                      "#version 120\nuniform sampler2D tex;\nuniform sampler2D tex2;\nvarying vec2 coord;\n"
                      "void main() { gl_FragColor = texture2D(tex, coord) * texture2D(tex2, coord.yx); }\n");
    }
    for (int i = 0; i < kLoadMaterials; ++i) {
        const std::string shader = "s" + std::to_string(i % kLoadShaderPairs);
        // Material i uses textures 2 * i and 2 * i + 1, so material 3 takes shader pair s3 with
        // t6.png and t7.png, and material 199 ends at t399.png.
        scene.definitions += "material m" + std::to_string(i) + " { vertex \"" + shader + ".vs\" fragment \"" + shader +
                             ".fs\" define \"LIT,DETAIL\" unit 0 \"" + scene.textureNames[size_t(2 * i)] +
                             "\" unit 1 \"" + scene.textureNames[size_t(2 * i + 1)] + "\" }\n";
    }
    // The definitions name their files without a path, so the application folder must point at the
    // generated one before anything is loaded.
    AppPaths::SetAppFolder(String(scene.folder.string().c_str()));
    JobSystem::Global()->Start(2);
    // Calls posted from now on wait in the scene's queue until RunDeferredCalls drains it. The
    // benchmark does that on its own thread, the one that made the context.
    PostDeferredCall.BindLambda([](const DeferredCall& call) { LoadScene().queue.Post(call); });
    RunDeferredCalls.BindMethod(&scene.queue, &MainThreadQueue::Drain);
    return true;
}

bool PrepareLoadScene(benchmark::State& state)
{
    // The static runs the build once, even when it fails. A second benchmark is then skipped with
    // the same message without another attempt.
    static const bool built = BuildLoadScene();
    if (!built)
        state.SkipWithError(LoadScene().failure.CStr());
    return built;
}

double SecondsSince(LoadClock::time_point start)
{
    return std::chrono::duration<double>(LoadClock::now() - start).count();
}

// Every level, format and face the textures' jobs hand to the upload, bit for
// bit, so that a faster decode can show it changed nothing.
uint64_t DecodedTexturesChecksum(MaterialCache& cache, const std::vector<std::string>& names)
{
    uint64_t sum = 0;
    // Multiplying before adding makes the sum depend on order, so swapped pixels or levels change
    // it as well.
    const auto fold = [&sum](uint64_t value) { sum = sum * 1099511628211ull + value; };
    for (const std::string& name : names) {
        TextureLoadRecord record;
        const MatTexture* texture = cache.FindTexture(String(name.c_str()));
        // A texture that is absent or does not load folds in 0, so a failure also shows in the
        // checksum.
        fold(texture && texture->LoadTexFile(record, -1) ? 1 : 0);
        fold(uint64_t(uint32_t(record.format)));
        fold(uint64_t(uint32_t(record.face)));
        fold(record.hasAlpha ? 1 : 2);
        for (const Bitmap& level : record.levels) {
            // Width goes into the upper 32 bits and height into the lower, so 256 x 128 and 128 x
            // 256 count as different.
            fold(uint64_t(level.Width()) << 32 | uint32_t(level.Height()));
            for (int32_t y = 0; y < level.Height(); ++y)
                for (int32_t x = 0; x < level.Width(); ++x)
                    fold(level.Row(y)[x]);
        }
    }
    return sum;
}

bool AnyTextureLoading(const std::vector<MatTexture*>& textures)
{
    for (const MatTexture* texture : textures)
        if (texture->IsUploadPending())
            return true;
    return false;
}

void BM_MaterialLoadAllAsync(benchmark::State& state)
{
    if (!PrepareLoadScene(state))
        return;
    MaterialLoadScene& scene = LoadScene();
    double mainSeconds = 0.0;
    double loadAllSeconds = 0.0;
    double totalSeconds = 0.0;
    int compiles = 0;
    int links = 0;
    uint64_t checksum = 0;
    for (auto _ : state) {
        // A new cache for each iteration, so textures and shaders are loaded again. The
        // definitions are parsed before the clock starts and are not part of the result.
        MaterialCache cache;
        MemoryStream stream = MemoryStream::FromBuffer(scene.definitions.data(), int32_t(scene.definitions.size()));
        cache.LoadFile(String("bench.mat"), &stream);
        const LoadClock::time_point start = LoadClock::now();
        double main = 0.0;
        LoadClock::time_point step = LoadClock::now();
        if (!cache.LoadAll(*scene.device, false))
            state.SkipWithError("a material did not load");
        const double loadAll = SecondsSince(step);
        main += loadAll;
        loadAllSeconds += loadAll;
        std::vector<MatTexture*> textures;           // the benchmark's own bookkeeping, not timed as main-thread work
        for (const std::string& name : scene.textureNames)
            textures.push_back(cache.FindTexture(String(name.c_str())));
        // One pass stands for a frame: deferred calls first, then the tick, then the check for
        // pending uploads. The loop ends when no texture is pending. The sleep counts towards the
        // total but not towards the main thread's own time.
        for (;;) {
            step = LoadClock::now();
            RunDeferredCalls.Invoke();
            cache.Tick(0.016f);
            main += SecondsSince(step);
            if (!AnyTextureLoading(textures))
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));   // the rest of a frame
        }
        const double total = SecondsSince(start);
        // The benchmark is registered with manual time, so this value is the one reported. The
        // checksum's second decode further down is not in it.
        state.SetIterationTime(total);
        mainSeconds += main;
        totalSeconds += total;
        // Overwritten in each iteration, so the counters show the last one, while the times are
        // averages over all iterations.
        compiles = cache.Shaders().VertexShaderCount() + cache.Shaders().FragmentShaderCount();
        links = cache.Shaders().ProgramCount();
        state.PauseTiming();
        // Needs the cache, so it runs before the end of the iteration destroys it.
        checksum = DecodedTexturesChecksum(cache, scene.textureNames);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["total_ms"] = totalSeconds * 1000.0 / n;
    state.counters["main_thread_ms"] = mainSeconds * 1000.0 / n;
    state.counters["load_all_ms"] = loadAllSeconds * 1000.0 / n;     // compiles, links, job starts
    state.counters["compiles"] = compiles;
    state.counters["links"] = links;
    state.SetLabel(String::FromFormat("textures %016llx", static_cast<unsigned long long>(checksum)).CStr());
}

// libpng's simplified reader into BGRA words, one texture upload per file.
void BM_LibpngDecodeAndUpload(benchmark::State& state)
{
    if (!PrepareLoadScene(state))
        return;
    MaterialLoadScene& scene = LoadScene();
    RenderDeviceGLES20& device = *scene.device;
    double totalSeconds = 0.0;
    for (auto _ : state) {
        const LoadClock::time_point start = LoadClock::now();
        // Holds the textures until the iteration ends. They are released after the time has been
        // taken, so their destruction is not counted.
        std::vector<Ref<RenderTexture>> textures;
        for (const std::string& name : scene.textureNames) {
            // The simplified reader expects a zeroed structure with its version set before the
            // first call.
            png_image image = {};
            image.version = PNG_IMAGE_VERSION;
            const std::string path = (scene.folder / "Textures" / name).string();
            if (!png_image_begin_read_from_file(&image, path.c_str())) {
                state.SkipWithError("libpng could not read a texture");
                return;
            }
            // Set between the two calls: beginning the read fills in the file's own format, and
            // changing it here makes the finishing call convert the pixels to BGRA.
            image.format = PNG_FORMAT_BGRA;
            Bitmap bitmap(int32_t(image.width), int32_t(image.height));
            // A stride of 0 tells libpng that the rows follow each other without gaps, which the
            // bitmap's memory has to match. Finishing also frees what the first call allocated.
            png_image_finish_read(&image, nullptr, bitmap.Row(0), 0, nullptr);
            textures.emplace_back(device.CreateTexture(Render::kTexture2D, bitmap.Width(), bitmap.Height(),
                                                       bitmap.HasAlpha() ? 1 : 2));
            // The call names no texture, so it has to follow the creation of the one it fills.
            device.SetTextureData(0, bitmap, Render::kFace2D);
        }
        const double total = SecondsSince(start);
        state.SetIterationTime(total);
        totalSeconds += total;
    }
    state.counters["total_ms"] = totalSeconds * 1000.0 / double(state.iterations());
}

}  // namespace

// Both run twice with manual time in milliseconds, so the two totals can be set side by side.
BENCHMARK(BM_MaterialLoadAllAsync)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecodeAndUpload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
