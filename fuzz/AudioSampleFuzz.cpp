// fuzz-libraries: audio
// Arbitrary bytes as a sample, two ways: a sound file through
// AudioSample::LoadFromStream (looping when the last byte is odd), and a
// format record (the first 16 bytes) with raw PCM after it through
// AudioSample::SetData and AudioSample::Prepare. Each ready sample is then
// played by MixVoice on one and two output channels from positions and steps
// the bytes choose, and advanced by SkipVoice. Nothing may read or write
// outside its buffers (AddressSanitizer watches the guard frame's bounds),
// write past the block in the accumulator, or leave memory allocated.
//
// Loading stops at kLoadBound bytes of data: a "slnt" chunk may promise
// billions of frames, and the real bound is only a larger number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixVoice.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int64_t kLoadBound = int64_t(1) << 20;
constexpr int32_t kBlockFrames = 700;
constexpr int32_t kAccumulatorGuard = 16;
constexpr int32_t kGuardValue = 0x13579BDF;
constexpr size_t kRecordBytes = 16;

const bool g_tablesReady = [] {
    Audio::BuildTables();
    return true;
}();

uint32_t Word(const uint8_t* data, size_t size, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(at + i < size ? data[at + i] : 0) << (8 * i);
    return value;
}

void PlaySample(const AudioSample& sample, const uint8_t* data, size_t size)
{
    if (!sample.ready)
        return;
    if (sample.length > 0 && int64_t(sample.FramesHeld()) < int64_t(sample.length) + 1)
        __builtin_trap();                        // the guard frame is missing
    std::vector<int32_t> accumulator(size_t(2 * kBlockFrames + kAccumulatorGuard), kGuardValue);
    for (int32_t channels = 1; channels <= 2; ++channels) {
        for (size_t round = 0; round < 3; ++round) {
            const uint32_t seed = Word(data, size, 4 * round) ^ Word(data, size, size / 2 + round);
            MixVoiceState state;
            state.position = int32_t(seed % uint32_t(sample.length + 2));
            state.step = int32_t((seed >> 8) % 5);
            state.stepFraction = uint16_t(seed * 2654435761u >> 16);
            state.positionFraction = uint16_t(seed);
            state.volume = (seed & 1) ? kMixUnityVolume : (seed >> 4) & 0xFFFFFF;
            state.volumeDelta = int32_t(seed % 7) - 3;
            state.pan = (seed >> 3) & 0xFFFFFF;
            state.panDelta = int32_t(seed % 5) - 2;
            state.linearPan = uint8_t((seed >> 2) & 1);
            const int32_t start = state.position;
            if (!MixVoice(kBlockFrames, accumulator.data(), channels, &sample, &state) ||
                !SkipVoice(kBlockFrames, &sample, &state))
                __builtin_trap();
            // A looping voice stays inside its loop, a one-shot one stops within a step of its end.
            const int64_t limit = sample.Loops() ? sample.length : int64_t(sample.length) + state.step + 1;
            if (state.position < 0 || state.position > std::max<int64_t>(start, limit))
                __builtin_trap();
            for (size_t i = size_t(channels * kBlockFrames); i < accumulator.size(); ++i)
                if (accumulator[i] != kGuardValue)
                    __builtin_trap();
        }
    }
}

void FuzzLoad(const uint8_t* data, size_t size)
{
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    Ref<AudioSample> sample(new AudioSample);
    if (sample->LoadFromStream(&stream, data[size - 1] & 1, kLoadBound))
        PlaySample(*sample, data, size);
    else if (sample->ready || sample->data.count != 0)
        __builtin_trap();
}

void FuzzSetData(const uint8_t* data, size_t size)
{
    if (size < kRecordBytes)
        return;
    AudioSampleInfo info;
    info.sampleRate = int32_t(Word(data, size, 0) % 200000);
    info.loopStart = int32_t(Word(data, size, 4) & 0xFFFF) - 16;
    info.loopEnd = int32_t(Word(data, size, 8) & 0xFFFF);
    info.length = int32_t(int16_t(Word(data, size, 12) & 0xFFFF));
    info.bits = uint8_t(data[6] % 3 == 0 ? 8 : data[6] % 3 == 1 ? 16 : data[6]);
    info.channels = uint8_t(data[7] % 4);
    info.loopMode = data[10] % 5;
    Ref<AudioSample> sample(new AudioSample);
    const bool set = sample->SetData(info, data + kRecordBytes, int32_t(size - kRecordBytes), data[11] % 3,
                                     data[14] & 1);
    if (!set || sample->data.count == 0)
        return;
    if (!sample->Prepare())
        __builtin_trap();
    PlaySample(*sample, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    if (!g_tablesReady)
        __builtin_trap();
    FuzzTrapOnLeak([data, size] {
        FuzzLoad(data, size);
        FuzzSetData(data, size);
    });
    return 0;
}
