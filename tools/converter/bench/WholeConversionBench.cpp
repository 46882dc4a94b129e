// brushport's whole conversion as a user runs it: process start to exit, the
// CSG included, default options, no textures. Per map the wall time and the
// peak resident memory of the process, the phase times from its log and the
// counts (brushes read, world faces written), beside the reference of a T3D
// import add-on (import only, no CSG): about 1.1 to 1.6 s and 270 to 300 MB
// on the corpus maps. Goal: faster and leaner than that import alone.
//
// BM_CorpusMap: the maps of ENGINE_TESTDATA_DIR/t3d (none when it is absent),
// each copied to a scratch folder. BM_AssimpObjLoad: assimp's load of each
// converted corpus map, for information (where assimp is installed). BM_GeneratedMap: generated maps of 100 to
// 7,000 brushes; the last one reports the log-log slope of time against
// brushes over the sizes run (goal: at most 1.2; the add-on needs 6.16 s and
// 634 MB for 6,879 brushes). BM_KeywordScan: a plain C++ reading of the
// keyword grammar over each corpus map, the parse's lower bound, for
// information. Each corpus figure says whether it was measured natively or
// through the emulator (the runner CMake's probe chose); emulated ones carry
// the keyword scan's time of the same map beside them as the calibration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if ENGINE_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

#include "core/os/OsChildProcess.h"
#include "core/os/OsFile.h"
#include "core/tests/TestFolder.h"
#include "tools/converter/tests/GeneratedT3dMap.h"
#include "tools/converter/tests/RealT3dMaps.h"

namespace {

struct ConversionFigures {
    bool ran = false;
    int32_t exitCode = -1;
    double seconds = 0.0;
    double peakMiB = 0.0;
    double brushes = -1.0;
    double worldFaces = 0.0;
    double buildMs = 0.0;    // "brush built in" (absent when at most 16 ms)
    double csgMs = 0.0;      // "took"
    double exportMs = 0.0;   // "exported in"
};

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The number after prefix at the start of a log line, or fallback.
double LoggedNumber(const std::string& log, const std::string& prefix, double fallback)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::atof(line.c_str() + prefix.size());
    }
    return fallback;
}

double LoggedBrushes(const std::string& log)
{
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" brushes (") != std::string::npos)
            return std::atof(line.c_str());
    return -1.0;
}

// Faces of the "o world" object: up to the first mover object.
double WorldFaces(const std::string& obj)
{
    std::istringstream lines(obj);
    double faces = 0.0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("o mover", 0) == 0)
            break;
        if (line.rfind("f ", 0) == 0)
            faces += 1.0;
    }
    return faces;
}

// Runs brushport on folder/map.t3d with its standard output in log.txt.
ConversionFigures RunBrushport(const std::filesystem::path& folder)
{
    ConversionFigures figures;
    OsFile::OpenError error;
    const std::string logPath = (folder / "log.txt").string();
    const OsFile::Handle log = OsFile::Open(logPath.c_str(), OsFile::kWrite | OsFile::kCreate | OsFile::kTruncate, error);
    const OsFile::Handle nothing = OsFile::Open("/dev/null", OsFile::kRead | OsFile::kWrite, error);
    // Where i386 programs need an emulator, its command line goes first
    // (through env, which finds it on PATH).
    std::istringstream runnerWords(ENGINE_BENCH_RUNNER);
    std::vector<std::string> words;
    for (std::string word; runnerWords >> word;)
        words.push_back(word);
    std::vector<const char*> arguments;
    if (!words.empty())
        arguments.push_back("/usr/bin/env");
    for (const std::string& word : words)
        arguments.push_back(word.c_str());
    arguments.push_back(BRUSHPORT_PATH);
    arguments.push_back("map.t3d");
    arguments.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const OsChildProcess::Id child =
        OsChildProcess::Spawn(arguments[0], arguments.data(), folder.string().c_str(), {nothing, log, nothing});
    OsChildProcess::ExitUsage usage{-1, 0};
    figures.ran = child != 0 && OsChildProcess::WaitExitWithUsage(child, usage);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    OsFile::Close(log);
    OsFile::Close(nothing);

    const std::string text = ReadWhole(folder / "log.txt");
    figures.exitCode = usage.exitCode;
    figures.peakMiB = double(usage.peakResidentKiB) / 1024.0;
    figures.brushes = LoggedBrushes(text);
    figures.worldFaces = WorldFaces(ReadWhole(folder / "map.obj"));
    figures.buildMs = LoggedNumber(text, "brush built in ", 0.0);
    figures.csgMs = LoggedNumber(text, "took ", 0.0);
    figures.exportMs = LoggedNumber(text, "exported in ", 0.0);
    return figures;
}

void Report(benchmark::State& state, const ConversionFigures& figures)
{
    state.SetIterationTime(figures.seconds);
    state.counters["peak_MiB"] = figures.peakMiB;
    state.counters["brushes"] = figures.brushes;
    state.counters["world_faces"] = figures.worldFaces;
    state.counters["built_ms"] = figures.buildMs;
    state.counters["csg_ms"] = figures.csgMs;
    state.counters["exported_ms"] = figures.exportMs;
}

// Converts one map text per iteration in a fresh scratch folder; the copy
// is outside the time.
template <class WriteMap>
ConversionFigures ConvertEachIteration(benchmark::State& state, WriteMap writeMap)
{
    ConversionFigures last;
    for (auto _ : state) {
        TestFolder folder;
        writeMap(folder.Root() / "map.t3d");
        last = RunBrushport(folder.Root());
        if (!last.ran || last.exitCode != 0) {
            state.SkipWithError(("brushport failed, exit " + std::to_string(last.exitCode)).c_str());
            return last;
        }
        Report(state, last);
    }
    return last;
}

struct KeywordScanResult {
    double sum = 0.0;
    int64_t polygons = 0;
};

// A reading of the keyword grammar alone: each line's keyword tested, the
// numbers of vector lines converted.
KeywordScanResult ScanKeywords(const std::string& text)
{
    KeywordScanResult result;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const char* line = text.c_str() + at;
        while (*line == ' ' || *line == '\t')
            ++line;
        if (std::strncmp(line, "Begin Polygon", 13) == 0) {
            ++result.polygons;
        } else if (std::strncmp(line, "Vertex", 6) == 0 || std::strncmp(line, "Origin", 6) == 0 ||
                   std::strncmp(line, "Normal", 6) == 0 || std::strncmp(line, "Texture", 7) == 0) {
            const char* number = line + 8;
            for (int i = 0; i < 3 && number; i++) {
                char* next = nullptr;
                result.sum += std::strtod(number, &next);
                number = (next && *next == ',') ? next + 1 : nullptr;
            }
        }
        at = end + 1;
    }
    return result;
}

void BM_KeywordScan(benchmark::State& state, const std::filesystem::path& map)
{
    const std::string text = ReadWhole(map);
    for (auto _ : state) {
        const KeywordScanResult result = ScanKeywords(text);
        benchmark::DoNotOptimize(result.sum);
        state.counters["polygons"] = double(result.polygons);
    }
}

// Whether brushport and this program run through the emulator: the runner
// that CMake's probe chose is not empty then.
constexpr bool kEmulated = sizeof(ENGINE_BENCH_RUNNER) > 1;

// The fastest of a few keyword scans of the map, in milliseconds: under the
// emulator the scale between these figures and a native machine's.
double KeywordScanCalibrationMs(const std::filesystem::path& map)
{
    const std::string text = ReadWhole(map);
    double best = 0.0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ScanKeywords(text).sum);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? ms : std::min(best, ms);
    }
    return best;
}

// Reference figures of the import add-on, where the issue gives them per map.
struct ReferenceFigures {
    const char* map;
    const char* text;
};

constexpr ReferenceFigures kAddonReferences[] = {
    {"dx-nyc-hotel", "add-on import 1.35 s, 296 MB"},
    {"dx-unatco-island", "add-on import 1.63 s, 293 MB"},
};

std::string ReferenceLabel(const std::string& map)
{
    for (const ReferenceFigures& reference : kAddonReferences)
        if (map == reference.map)
            return reference.text;
    return "add-on import 1.1-1.6 s, 270-300 MB";
}

// Says whether the figures are native or emulated; emulated ones come with
// the keyword scan's time of the same map as their calibration.
std::string PlatformLabel(const std::filesystem::path& map)
{
    if (!kEmulated)
        return "native i386, no emulator factor";
    char text[160];
    std::snprintf(text, sizeof(text), "emulated i386 (%s), keyword scan %.1f ms here as calibration",
                  ENGINE_BENCH_RUNNER, KeywordScanCalibrationMs(map));
    return text;
}

void BM_CorpusMap(benchmark::State& state, const std::filesystem::path& map)
{
    ConvertEachIteration(state, [&](const std::filesystem::path& to) { std::filesystem::copy_file(map, to); });
    state.SetLabel(ReferenceLabel(map.stem().string()) + "; " + PlatformLabel(map));
}

#if ENGINE_HAVE_ASSIMP
// The map converted once, outside the time; each iteration is one load of
// its OBJ (and MTL) with assimp's structure validation.
void BM_AssimpObjLoad(benchmark::State& state, const std::filesystem::path& map)
{
    TestFolder folder;
    std::filesystem::copy_file(map, folder.Root() / "map.t3d");
    const ConversionFigures figures = RunBrushport(folder.Root());
    if (!figures.ran || figures.exitCode != 0) {
        state.SkipWithError("brushport failed");
        return;
    }
    if (figures.worldFaces == 0.0) {
        state.SkipWithError("no world faces: assimp's validation refuses an OBJ without meshes");
        return;
    }
    const std::string obj = (folder.Root() / "map.obj").string();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(obj, aiProcess_ValidateDataStructure);
        if (scene == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
        double faces = 0.0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            faces += double(scene->mMeshes[m]->mNumFaces);
        state.counters["faces"] = faces;
    }
}
#endif

// Seconds per generated size, in the order run, for the slope.
std::vector<std::pair<double, double>>& GrowthPoints()
{
    static std::vector<std::pair<double, double>> points;
    return points;
}

double LogLogSlope(const std::vector<std::pair<double, double>>& points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(points.size());
    for (const auto& [brushes, seconds] : points) {
        const double x = std::log(brushes);
        const double y = std::log(seconds);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void BM_GeneratedMap(benchmark::State& state)
{
    const int brushes = int(state.range(0));
    const std::string text = GeneratedT3dMap::Generate(brushes);
    const ConversionFigures figures = ConvertEachIteration(state, [&](const std::filesystem::path& to) {
        std::ofstream(to, std::ios::binary) << text;
    });
    if (!figures.ran || figures.exitCode != 0)
        return;
    GrowthPoints().emplace_back(double(brushes), figures.seconds);
    if (GrowthPoints().size() >= 2)
        state.counters["loglog_slope"] = LogLogSlope(GrowthPoints());
    state.SetLabel(brushes == 7000 ? "add-on import of 6,879 brushes: 6.16 s, 634 MB" : "");
}

const bool kWholeConversionBenchmarksRegistered = [] {
    for (const std::filesystem::path& map : RealT3dMaps()) {
        benchmark::RegisterBenchmark(("BM_CorpusMap/" + map.stem().string()).c_str(), BM_CorpusMap, map)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("BM_KeywordScan/" + map.stem().string()).c_str(), BM_KeywordScan, map)
            ->Unit(benchmark::kMillisecond);
#if ENGINE_HAVE_ASSIMP
        benchmark::RegisterBenchmark(("BM_AssimpObjLoad/" + map.stem().string()).c_str(), BM_AssimpObjLoad, map)
            ->Unit(benchmark::kMillisecond);
#endif
    }
    benchmark::RegisterBenchmark("BM_GeneratedMap", BM_GeneratedMap)
        ->Arg(100)
        ->Arg(300)
        ->Arg(1000)
        ->Arg(3000)
        ->Arg(7000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return true;
}();

}  // namespace
