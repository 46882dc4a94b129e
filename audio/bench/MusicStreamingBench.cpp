// The streaming reader against a plain copy, and sixteen streams at real-time
// pace. No library streams this way, so the reference is what the design
// promises: a read costs a memcpy of the same frames plus the same gain loop.
//
//   BM_ReadStream/0, /1     512-frame reads of a stereo stream from a full
//                           queue, at gain 1 (/0) and in a fade (/1)
//   BM_CopyWithGain/0, /1   memcpy of the same frames, then the same gain walk
//   BM_SixteenStreams       8 WAV and 8 kwl stereo streams at 44.1 kHz read
//                           every 10 ms for 30 s on two cores: short reads and
//                           the streaming thread's share of a core
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback/MusicStreaming.h"
#include "audio/tests/KwlTestSupport.h"
#include "audio/tests/MusicStreamingTestSupport.h"
#include "core/threads/Thread.h"

using namespace StreamingTest;

namespace {

constexpr int32_t kStreamBenchReadFrames = 512;
constexpr int32_t kStreamBenchRate = 44100;

const Bytes& StereoSineWav()
{
    static const Bytes file = WavOf(AudioTest::SineInt16(440, kStreamBenchRate, kStreamBenchRate * 4, 0.5, 2), 2, kStreamBenchRate);
    return file;
}

// A looping stream whose queue is refilled, outside the timing, whenever it
// runs short: reopened (which prefills) with the thread stopped.
struct FullQueueStream {
    explicit FullQueueStream(bool fading) : fading(fading) { Reopen(); }
    void Reopen()
    {
        if (handle >= 0)
            streaming.Close(handle, 0);
        handle = streaming.Open(SourceOf(StereoSineWav()), 2, true, fading ? 1000.0f : 0.0f, 1, kStreamMusic);
        streaming.StopThread();
    }
    MusicStreaming streaming;
    bool fading;
    int32_t handle = -1;
};

// Each iteration drains one prefilled queue (43 reads of 512 frames from 87
// blocks), timed by hand: the refill between iterations stays outside, and
// no per-read pause of the timer (costly under emulation) distorts the read.
constexpr int32_t kStreamBenchReadsPerQueue = 87 * 256 / kStreamBenchReadFrames;

void BM_ReadStream(benchmark::State& state)
{
    FullQueueStream stream(state.range(0) != 0);
    std::vector<int16_t> out(kStreamBenchReadFrames * 2);
    StreamInfo info;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kStreamBenchReadsPerQueue; ++i) {
            frames += stream.streaming.ReadStream(0, out.data(), kStreamBenchReadFrames, info);
            benchmark::DoNotOptimize(out.data());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        stream.Reopen();
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

inline int16_t StreamBenchScale(int16_t sample, double gain)
{
    const double scaled = std::round(double(sample) * gain);
    return int16_t(scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : int32_t(scaled));
}

void BM_CopyWithGain(benchmark::State& state)
{
    const bool fading = state.range(0) != 0;
    const std::vector<int16_t> source = AudioTest::SineInt16(440, kStreamBenchRate, 87 * 256, 0.5, 2);
    std::vector<int16_t> out(kStreamBenchReadFrames * 2);
    double gain = 0, step = fading ? 1.0 / (kStreamBenchRate * 1000.0) : 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kStreamBenchReadsPerQueue; ++i) {
            memcpy(out.data(), source.data() + size_t(i) * out.size(), out.size() * sizeof(int16_t));
            if (fading) {
                for (int32_t frame = 0; frame < kStreamBenchReadFrames; ++frame) {
                    out[size_t(frame * 2)] = StreamBenchScale(out[size_t(frame * 2)], gain);
                    out[size_t(frame * 2 + 1)] = StreamBenchScale(out[size_t(frame * 2 + 1)], gain);
                    gain += step;
                    if (gain >= 1) {
                        gain = 1;
                        step = 0;
                    }
                }
            }
            frames += kStreamBenchReadFrames;
            benchmark::DoNotOptimize(out.data());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// User plus system time of a thread of this process, in seconds.
double ThreadCpuSeconds(int32_t osId)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(osId) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    // utime and stime are the 14th and 15th fields of the line, 12th and 13th after the name.
    if (fields.size() < 13)
        return 0;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

int32_t StreamingThreadId()
{
    int32_t id = 0;
    Thread::ForEachRegistered(Delegate<void(Thread*)>::FromLambda([&](Thread* thread) {
        if (thread->GetName() == String("audio streaming"))
            id = thread->OsId();
    }));
    return id;
}

void BM_SixteenStreams(benchmark::State& state)
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(0, &cores);
    CPU_SET(1, &cores);
    sched_setaffinity(0, sizeof(cores), &cores);

    const Bytes kwl = KwlTest::KwlEncode(AudioTest::SineInt16(440, kStreamBenchRate, kStreamBenchRate * 4, 0.5, 2), 2, kStreamBenchRate, 8, 256);
    const int32_t piece = kStreamBenchRate / 100;
    for (auto _ : state) {
        MusicStreaming streaming;
        for (int32_t i = 0; i < 16; ++i)
            streaming.Open(SourceOf(i < 8 ? StereoSineWav() : kwl), 2, true, 0, 1, kStreamMusic);
        const int32_t threadId = StreamingThreadId();
        const double cpuBefore = ThreadCpuSeconds(threadId);
        std::vector<int16_t> out(size_t(piece) * 2);
        StreamInfo info;
        int64_t reads = 0, shortReads = 0;
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int32_t tick = 0; tick < 3000; ++tick) {
            for (int32_t slot = 0;; ++slot) {
                const int32_t got = streaming.ReadStream(slot, out.data(), piece, info);
                if (got < 0)
                    break;
                ++reads;
                shortReads += got < piece ? 1 : 0;
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double threadShare = (ThreadCpuSeconds(threadId) - cpuBefore) / wall;
        state.counters["short reads"] = double(shortReads);
        state.counters["reads"] = double(reads);
        state.counters["thread share of a core"] = threadShare;
    }
}

}  // namespace

BENCHMARK(BM_ReadStream)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_CopyWithGain)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_SixteenStreams)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
