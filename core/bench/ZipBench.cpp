// Opening an archive of 10,000 deflated script-like entries and reading every
// entry whole, from a file and from memory, against Python's zipfile on the
// same file in the same run (its own processor time for the same work,
// without the interpreter's start-up, reported as the manual time of its
// benchmark: compare it with the CPU column of the others).
//
// The engine runs as built for 32-bit x86, under the emulator where the
// machine cannot run that natively; Python runs natively.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/io/File.h"
#include "core/io/MemoryStream.h"
#include "core/zip/ZipArchive.h"

namespace {

constexpr int32_t kEntries = 10000;

// The archive, written once per run by the engine's writer at level 6.
struct BenchArchive {
    std::string path;
    std::string bytes;
    int64_t plainBytes = 0;
    bool ok = false;

    BenchArchive()
    {
        path = (std::filesystem::temp_directory_path() / ("engine-zip-bench-" + std::to_string(std::random_device()()) + ".zip")).string();
        ZipArchive archive;
        if (!archive.Create(String(path.c_str())))
            return;
        archive.SetLevel(6);
        std::mt19937 random(17);
        std::string text;
        char line[160];
        for (int32_t i = 0; i < kEntries; ++i) {
            text.clear();
            const int lines = 4 + int(random() % 40);
            for (int n = 0; n < lines; ++n) {
                std::snprintf(line, sizeof(line), "    local v%u = Vector3(%u, %u.%02u) + m_item%d; // step %d\n",
                              unsigned(random() % 50), unsigned(random() % 1000), unsigned(random() % 10),
                              unsigned(random() % 100), i, n);
                text += line;
            }
            plainBytes += int64_t(text.size());
            MemoryStream source = MemoryStream::FromBuffer(text.data(), int32_t(text.size()));
            const std::string name = "Plugins/Pack" + std::to_string(i / 100) + "/Item" + std::to_string(i) + ".script";
            if (!archive.AddFile(String(name.c_str()), 1700000000, source, false))
                return;
        }
        if (!archive.Close())
            return;
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = true;
    }
    ~BenchArchive() { std::remove(path.c_str()); }
};

const BenchArchive& Archive()
{
    static const BenchArchive archive;
    return archive;
}

// Opens the archive on the stream and reads each entry to its end.
bool OpenAndReadAll(Stream& source)
{
    ZipArchive archive;
    if (!archive.Open(source))
        return false;
    static char piece[65536];
    for (int32_t i = 0; i < archive.GetEntryCount(); ++i) {
        Ref<Stream> entry = archive.OpenEntry(archive.GetEntryKey(i), nullptr);
        if (!entry)
            return false;
        int32_t got = 0;
        do {
            if (!entry->Read(piece, sizeof(piece), got))
                return false;
        } while (got > 0);
    }
    return archive.GetEntryCount() == kEntries;
}

void Report(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * Archive().plainBytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}

void BM_ZipOpenAndReadAllFromFile(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    for (auto _ : state) {
        File file(String(Archive().path.c_str()), "r");
        if (!OpenAndReadAll(file))
            state.SkipWithError("read failed");
    }
    Report(state);
}

void BM_ZipOpenAndReadAllFromMemory(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    const std::string& bytes = Archive().bytes;
    for (auto _ : state) {
        MemoryStream memory = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        if (!OpenAndReadAll(memory))
            state.SkipWithError("read failed");
    }
    Report(state);
}

// The same work in Python's zipfile: one pass per iteration, timed by Python.
void BM_PythonZipfileOpenAndReadAll(benchmark::State& state)
{
    if (!Archive().ok) {
        state.SkipWithError("could not write the archive");
        return;
    }
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
        state.SkipWithError("python3 is not installed");
        return;
    }
    const std::string output = Archive().path + ".python";
    const std::string command = "python3 -c \"import sys, time, zipfile\n"
                                "start = time.process_time()\n"
                                "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                "    for info in z.infolist():\n"
                                "        z.read(info)\n"
                                "print(time.process_time() - start)\" '" +
                                Archive().path + "' > '" + output + "'";
    for (auto _ : state) {
        double seconds = -1;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(output);
            in >> seconds;
        }
        if (seconds < 0) {
            state.SkipWithError("python3 failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(output.c_str());
    Report(state);
}

}  // namespace

BENCHMARK(BM_ZipOpenAndReadAllFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipOpenAndReadAllFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonZipfileOpenAndReadAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
