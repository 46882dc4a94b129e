// ObjReader::Parse on generated OBJ texts of about 10 MB (a grid of quads and
// a file of 5- to 8-corner polygons, both with "v/vt/vn" corners and several
// materials), in bytes per second, beside assimp's importer doing the same
// work (triangles, welding, smooth normals) and tinyobjloader (parsing and
// triangulation only) on the same bytes.
//
// Goal: faster than assimp on every file; tinyobjloader is the record to chase.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "core/io/MemoryStream.h"
#include "engine/resources/import/ObjReader.h"

#if defined(ENGINE_HAVE_ASSIMP)
#include <assimp/cimport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#if defined(ENGINE_HAVE_TINYOBJLOADER)
#include <tiny_obj_loader.h>
#endif

namespace {

// Only the polygon text is grown to this size, 10 * 1048576 = 10485760 bytes; the grid's size
// follows from its cell count.
constexpr size_t kObjBenchBytes = 10u << 20;

// Takes three numbers whatever the format asks for. printf evaluates and ignores surplus
// arguments, so a "vt" format with two conversions can be given 0.0 as its third.
void AppendFormatted(std::string& text, const char* format, double a, double b, double c)
{
    // snprintf cuts a longer line to 127 characters, which would lose its newline and join two OBJ
    // records. The coordinates written here stay within about 128 in magnitude, so their lines are
    // far shorter.
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    text += line;
}

// A height field of quads, each grid point with its own texcoord and normal.
std::string QuadGridText()
{
    // 256 cells a side need 257 points a side: 66049 points and 65536 quads.
    const int32_t cells = 256;
    const int32_t row = cells + 1;
    std::string text = "# quad grid\nmtllib grid.mtl\n";
    for (int32_t y = 0; y < row; ++y)
        for (int32_t x = 0; x < row; ++x) {
            const double h = std::sin(x * 0.1) * std::cos(y * 0.13);
            AppendFormatted(text, "v %.6f %.6f %.6f\n", x * 0.5, y * 0.5, h);
            AppendFormatted(text, "vt %.6f %.6f\n", double(x) / cells, double(y) / cells, 0.0);
            const double nx = -std::cos(x * 0.1) * 0.1, ny = std::sin(y * 0.13) * 0.13;
            // The 1.0 is the normal's z before scaling, so the length is at least 1 and the
            // divisions below cannot be by zero.
            const double length = std::sqrt(nx * nx + ny * ny + 1.0);
            AppendFormatted(text, "vn %.6f %.6f %.6f\n", nx / length, ny / length, 1.0 / length);
        }
    for (int32_t y = 0; y < cells; ++y) {
        // The material changes every 40 rows. Rows 0, 40, ... 240 select grid0, 1, 2, 3, 0, 1, 2,
        // so a parser also meets names it has already seen.
        if (y % 40 == 0)
            text += "usemtl grid" + std::to_string(y / 40 % 4) + "\n";
        for (int32_t x = 0; x < cells; ++x) {
            // OBJ indexes start at 1, hence the + 1. The first cell has a = 1, b = 2, c = 259, d =
            // 258, which goes round the quad. One number serves v, vt and vn because each point
            // wrote one of each.
            const int32_t a = y * row + x + 1, b = a + 1, c = a + row + 1, d = a + row;
            char face[128];
            std::snprintf(face, sizeof face, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d,
                          d, d);
            text += face;
        }
    }
    return text;
}

// Separate convex polygons of 5 to 8 corners on circles in random planes.
std::string PolygonSoupText()
{
    // The fixed seed repeats the same polygons on each run with the same standard library, so
    // timings stay comparable.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::string text = "# polygons\nmtllib soup.mtl\n";
    int32_t count = 0;
    // The size is tested between polygons, so the text ends slightly past the limit but with a
    // complete face.
    for (int32_t f = 0; text.size() < kObjBenchBytes; ++f) {
        if (f % 500 == 0)
            text += "usemtl soup" + std::to_string(f / 500 % 6) + "\n";
        // Corner counts cycle through 5, 6, 7, 8.
        const int32_t n = 5 + f % 4;
        const double cx = unit(random) * 100.0, cy = unit(random) * 100.0, cz = unit(random) * 100.0;
        const double tilt = unit(random);
        for (int32_t k = 0; k < n; ++k) {
            const double angle = 2.0 * std::numbers::pi * k / n;
            // The z offset is tilt times the x offset, which keeps the corners in one plane. That
            // plane's normal is (-tilt, 0, 1), scaled to unit length for the "vn" line below.
            AppendFormatted(text, "v %.6f %.6f %.6f\n", cx + std::cos(angle), cy + std::sin(angle), cz + tilt * std::cos(angle));
            AppendFormatted(text, "vt %.6f %.6f\n", 0.5 + 0.5 * std::cos(angle), 0.5 + 0.5 * std::sin(angle), 0.0);
            const double length = std::sqrt(tilt * tilt + 1.0);
            AppendFormatted(text, "vn %.6f %.6f %.6f\n", -tilt / length, 0.0, 1.0 / length);
        }
        text += "f";
        // count is the number of corners already written, so the first pentagon uses 1 to 5 and
        // the hexagon after it 6 to 11.
        for (int32_t k = 1; k <= n; ++k)
            text += " " + std::to_string(count + k) + "/" + std::to_string(count + k) + "/" + std::to_string(count + k);
        text += "\n";
        count += n;
    }
    return text;
}

// Both texts are built on the first call, whichever file is asked for, and live until the program
// ends. The benchmarks call this before their loops to keep generation out of the timing. file
// must be 0 or 1.
const std::string& ObjBenchText(int64_t file)
{
    static const std::string texts[] = {QuadGridText(), PolygonSoupText()};
    return texts[file];
}

// Call after the timing loop, when the iteration count is final. MB here means 1048576 bytes.
void SetObjBytes(benchmark::State& state, const std::string& text)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / double(1 << 20);
}

void BM_ObjReaderParse(benchmark::State& state)
{
    const std::string& text = ObjBenchText(state.range(0));
    // One reader serves all iterations, so each Parse after the first starts with a reader that
    // has been used before.
    ObjReader reader;
    for (auto _ : state) {
        // A new stream each pass makes the parse start again at the first byte; building it is
        // part of the measured time.
        MemoryStream stream = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
        if (!reader.Parse(stream, String("bench"), Geom::Vec3(1.0f, 1.0f, 1.0f), 0))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(reader.triangles.items);
    }
    state.counters["triangles"] = reader.triangles.count;
    SetObjBytes(state, text);
}

#if defined(ENGINE_HAVE_ASSIMP)
void BM_AssimpImport(benchmark::State& state)
{
    const std::string& text = ObjBenchText(state.range(0));
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals;
    for (auto _ : state) {
        // Memory has no file name, so the "obj" hint tells assimp which importer to choose.
        const aiScene* scene = aiImportFileFromMemory(text.data(), unsigned(text.size()), flags, "obj");
        if (!scene)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(scene);
        // Releasing inside the loop keeps scenes from piling up, and counts the release in the
        // measured time.
        aiReleaseImport(scene);
    }
    SetObjBytes(state, text);
}
#endif

#if defined(ENGINE_HAVE_TINYOBJLOADER)
void BM_TinyObjLoaderParse(benchmark::State& state)
{
    const std::string& text = ObjBenchText(state.range(0));
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    for (auto _ : state) {
        // Built and destroyed in each pass, so both costs are measured, unlike the single reader
        // in BM_ObjReaderParse.
        tinyobj::ObjReader reader;
        if (!reader.ParseFromString(text, std::string(), config))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(reader.GetShapes().data());
    }
    SetObjBytes(state, text);
}
#endif

// Arguments: 0 the quad grid, 1 the polygon soup.
void ObjFiles(benchmark::internal::Benchmark* b)
{
    // Each Arg registers a separate run, and its value reaches ObjBenchText through state.range(0)
    // as an array index. A new file needs both an Arg here and an entry there.
    b->ArgName("file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ObjReaderParse)->Apply(ObjFiles);
#if defined(ENGINE_HAVE_ASSIMP)
BENCHMARK(BM_AssimpImport)->Apply(ObjFiles);
#endif
#if defined(ENGINE_HAVE_TINYOBJLOADER)
BENCHMARK(BM_TinyObjLoaderParse)->Apply(ObjFiles);
#endif
