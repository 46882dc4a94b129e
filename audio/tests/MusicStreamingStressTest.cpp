// 16 streams (WAV and kwl, looping and not) opened and closed by two game
// threads while a reader reads every slot each 10 ms for 30 seconds. Each
// open carries its serial number as its volume, so the reader knows which
// file and which position every frame it gets must come from. At the end the
// service is destroyed and every record must have been freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback/MusicStreaming.h"
#include "audio/tests/KwlTestSupport.h"
#include "audio/tests/MusicStreamingTestSupport.h"
#include "core/tests/LiveBytes.h"

using namespace StreamingTest;

namespace {

struct StressSource {
    Bytes file;
    std::vector<int16_t> frames;                          // stereo, as the decoder delivers them
    bool loop;
};

// Stereo frames: left counts up from start, right counts down.
std::vector<int16_t> StereoCount(int32_t frames, int32_t start)
{
    std::vector<int16_t> samples;
    for (int32_t i = 0; i < frames; ++i) {
        samples.push_back(int16_t((start + i) % 30000 + 1));
        samples.push_back(int16_t(-((start + i) % 30000) - 1));
    }
    return samples;
}

std::vector<StressSource> MakeStressSources()
{
    std::vector<StressSource> sources;
    for (int32_t i = 0; i < 4; ++i) {
        const std::vector<int16_t> samples = StereoCount(2000 + 1500 * i, 1000 * i);
        sources.push_back({WavOf(samples, 2, 44100), samples, i % 2 == 0});
    }
    for (int32_t i = 0; i < 4; ++i) {
        const std::vector<int16_t> samples = AudioTest::SineInt16(300.0 + 200 * i, 44100, 3000 + 1024 * i, 0.5, 2);
        StressSource source{KwlTest::KwlEncode(samples, 2, 44100, 8, 256), {}, i % 2 == 0};
        const KwlTest::KwlRead decoded = KwlTest::KwlReadBytes(source.file, 2, kSampleS16);
        source.frames.resize(decoded.data.size() / sizeof(int16_t));
        memcpy(source.frames.data(), decoded.data.data(), decoded.data.size());
        sources.push_back(source);
    }
    return sources;
}

class StreamingStress {
public:
    static constexpr int32_t kMaxSerials = 1 << 20;

    StreamingStress(MusicStreaming& streaming, const std::vector<StressSource>& sources)
        : streaming_(streaming), sources_(sources), sourceOfSerial_(kMaxSerials), position_(kMaxSerials, 0)
    {
    }

    // Keeps eight streams of its own open, replacing one at random each few milliseconds.
    void Game(uint32_t seed, std::chrono::steady_clock::time_point end)
    {
        std::mt19937 random(seed);
        std::vector<int32_t> handles;
        while (std::chrono::steady_clock::now() < end) {
            if (handles.size() == 8) {
                const size_t victim = random() % handles.size();
                streaming_.Close(handles[victim], 0);
                handles.erase(handles.begin() + int64_t(victim));
            }
            const int32_t serial = nextSerial_.fetch_add(1) + 1;
            if (serial >= kMaxSerials)
                break;
            const int32_t source = int32_t(random() % sources_.size());
            sourceOfSerial_[size_t(serial)].store(source);
            const int32_t handle = streaming_.Open(SourceOf(sources_[size_t(source)].file), 2,
                                                   sources_[size_t(source)].loop, 0, float(serial), kStreamMusic);
            if (handle < 0) {
                Fail("open failed");
                continue;
            }
            handles.push_back(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        }
        for (int32_t handle : handles)
            streaming_.Close(handle, 0);
    }

    // Reads every slot each 10 ms and checks each frame against its file.
    void Reader(std::chrono::steady_clock::time_point end)
    {
        std::vector<int16_t> buffer(441 * 2);
        StreamInfo info;
        while (std::chrono::steady_clock::now() < end) {
            for (int32_t slot = 0;; ++slot) {
                const int32_t got = streaming_.ReadStream(slot, buffer.data(), 441, info);
                if (got < 0)
                    break;
                ++reads_;
                if (got < 441)
                    ++shortReads_;
                if (got > 0)
                    Check(int32_t(info.volume), buffer.data(), got);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    int64_t Frames() const { return frames_; }
    int64_t Reads() const { return reads_; }
    int64_t ShortReads() const { return shortReads_; }
    int32_t Serials() const { return nextSerial_.load(); }
    std::string FirstFailure() const { return failure_; }

private:
    void Check(int32_t serial, const int16_t* samples, int32_t frames)
    {
        if (serial <= 0 || serial >= kMaxSerials)
            return Fail("a read with an unknown serial " + std::to_string(serial));
        const StressSource& source = sources_[size_t(sourceOfSerial_[size_t(serial)].load())];
        const int64_t length = int64_t(source.frames.size() / 2);
        int64_t& position = position_[size_t(serial)];
        for (int32_t i = 0; i < frames; ++i, ++position) {
            const int64_t frame = source.loop ? position % length : position;
            for (int32_t c = 0; c < 2; ++c) {
                const int16_t expected = frame < length ? source.frames[size_t(frame * 2 + c)] : 0;
                if (samples[i * 2 + c] != expected)
                    return Fail("serial " + std::to_string(serial) + " frame " + std::to_string(position) +
                                ": " + std::to_string(samples[i * 2 + c]) + " instead of " + std::to_string(expected));
            }
        }
        frames_ += frames;
    }

    void Fail(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(failureLock_);
        if (failure_.empty())
            failure_ = what;
    }

    MusicStreaming& streaming_;
    const std::vector<StressSource>& sources_;
    std::vector<std::atomic<int32_t>> sourceOfSerial_;
    std::vector<int64_t> position_;                      // the reader's only
    std::atomic<int32_t> nextSerial_{0};
    int64_t frames_ = 0;
    int64_t reads_ = 0;
    int64_t shortReads_ = 0;
    std::mutex failureLock_;
    std::string failure_;
};

void RunStreamingStress(const std::vector<StressSource>& sources, std::chrono::milliseconds length,
                        StreamingStress*& result, std::unique_ptr<StreamingStress>& keep)
{
    auto streaming = std::make_unique<MusicStreaming>();
    keep = std::make_unique<StreamingStress>(*streaming, sources);
    result = keep.get();
    const auto end = std::chrono::steady_clock::now() + length;
    std::thread reader([&] { result->Reader(end); });
    std::thread first([&] { result->Game(1, end); });
    std::thread second([&] { result->Game(2, end); });
    first.join();
    second.join();
    reader.join();
    streaming.reset();
}

}  // namespace

TEST(MusicStreamingStress, EveryFrameIsTheNextOfItsFile)
{
    const std::vector<StressSource> sources = MakeStressSources();
    for (const StressSource& source : sources)
        ASSERT_FALSE(source.frames.empty());

    // A short first run makes the tables and pools that stay for the process.
    StreamingStress* stress = nullptr;
    std::unique_ptr<StreamingStress> keep;
    RunStreamingStress(sources, std::chrono::milliseconds(300), stress, keep);
    keep.reset();

    const int64_t before = LiveBytes();
    RunStreamingStress(sources, std::chrono::seconds(30), stress, keep);
    EXPECT_EQ(stress->FirstFailure(), "");
    EXPECT_GT(stress->Serials(), 100);
    EXPECT_GT(stress->Frames(), 44100 * 16);
    std::printf("%d opens, %lld frames checked, %lld short reads of %lld\n", stress->Serials(),
                static_cast<long long>(stress->Frames()), static_cast<long long>(stress->ShortReads()),
                static_cast<long long>(stress->Reads()));
    keep.reset();
    // Counted where the heap goes to the sanitizer's malloc; the engine heap
    // and the C runtime's per-thread arenas keep small blocks of their own.
    if (LiveHeapBytes() >= 0) {
        EXPECT_EQ(LiveBytes(), before);
    }
}
