#include "audio/mixer/AudioSample.h"

#include <algorithm>
#include <cstring>

#include "audio/mixer/MixTables.h"

namespace {

constexpr int32_t kSampleFadeFrames = 16;                 // a one-shot sample's fade-out, at most
constexpr int32_t kSampleUnityGain = 65536;

// 8-bit PCM as 16-bit values through the signed-8 table; unsigned bytes are
// offset by 0x80 first.
void WidenSampleBytes(const uint8_t* in, int64_t values, bool isSigned, int16_t* out)
{
    const uint8_t offset = isSigned ? 0 : 0x80;
    for (int64_t i = 0; i < values; ++i)
        out[i] = kMixSigned8Table[in[i] ^ offset];
}

// 16-bit PCM in either byte order, unsigned values offset by 0x8000.
void CopySampleWords(const uint8_t* in, int64_t values, bool bigEndian, bool isSigned, int16_t* out)
{
    const uint8_t offset = isSigned ? 0 : 0x80;
    const int32_t low = bigEndian ? 1 : 0;
    for (int64_t i = 0; i < values; ++i) {
        const uint8_t* pair = in + 2 * i;
        out[i] = int16_t(uint16_t(pair[low] | uint16_t(pair[1 - low] ^ offset) << 8));
    }
}

// Each value of one frame times gain / 65536, toward zero, at either width.
void ScaleSampleFrame(uint8_t* frame, int32_t values, int32_t bits, int32_t gain)
{
    for (int32_t v = 0; v < values; ++v) {
        if (bits == 16) {
            int16_t* value = reinterpret_cast<int16_t*>(frame) + v;
            *value = int16_t(int64_t(*value) * gain / kSampleUnityGain);
        } else {
            int8_t* value = reinterpret_cast<int8_t*>(frame) + v;
            *value = int8_t(int64_t(*value) * gain / kSampleUnityGain);
        }
    }
}

}  // namespace

int32_t AudioSample::FramesHeld() const
{
    const int32_t frameBytes = FrameBytes();
    return frameBytes > 0 ? data.count / frameBytes : 0;
}

void AudioSample::Empty()
{
    data.Free();
    ready = false;
    loopStart = loopEnd = length = 0;
}

bool AudioSample::SetData(const AudioSampleInfo& info, const void* bytes, int32_t size, int32_t byteOrder,
                          bool isSigned)
{
    ready = false;
    data.Clear();
    sampleRate = info.sampleRate;
    loopStart = info.loopStart;
    loopEnd = info.loopEnd;
    length = info.length;
    bits = info.bits;
    channels = info.channels;
    loopMode = info.loopMode;
    if (!bytes || size <= 0) {
        length = 0;
        return size == 0;
    }
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || length < 0) {
        length = 0;
        return false;
    }
    // Only the frames that can play are kept: the length never passes the data.
    const int32_t inFrameBytes = channels * (bits / 8);
    length = std::min(length, size / inFrameBytes);
    const int64_t values = int64_t(length) * channels;
    if (values * 2 > INT32_MAX || !data.SetCount(int32_t(values * 2))) {
        length = 0;
        return false;
    }
    int16_t* out = reinterpret_cast<int16_t*>(data.items);
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (bits == 8)
        WidenSampleBytes(in, values, isSigned, out);
    else
        CopySampleWords(in, values, byteOrder == kAudioByteOrderBigEndian, isSigned, out);
    bits = 16;
    return true;
}

bool AudioSample::Prepare()
{
    ready = false;
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2))
        return false;
    length = std::clamp(length, 0, FramesHeld());
    loopEnd = std::min(loopEnd, length);
    loopStart = std::max(loopStart, 0);
    if (loopStart >= loopEnd || length == 0)
        loopMode = kAudioLoopNone;
    if (loopMode == kAudioLoopPingPong || loopMode == kAudioLoopPingPongOnce) {
        if (!UnrollPingPong())
            return false;
    } else if (length > 0 && !CutWithGuard()) {
        return false;
    }
    if (Loops()) {
        loopMode = kAudioLoopForward;
        length = loopEnd;
    } else if (length > 0) {
        FadeOut();
    }
    ready = true;
    return true;
}

// Frames 0 .. loop end - 1, the loop backwards (mode 2 from loop end - 1 down
// to loop start, mode 3 without both turning frames), then the guard frame.
bool AudioSample::UnrollPingPong()
{
    const int32_t frameBytes = FrameBytes();
    const int32_t span = loopEnd - loopStart;
    const bool repeatEnds = loopMode == kAudioLoopPingPong;
    const int32_t backFirst = repeatEnds ? loopEnd - 1 : loopEnd - 2;
    const int32_t backLast = repeatEnds ? loopStart : loopStart + 1;
    const int32_t backFrames = std::max(backFirst - backLast + 1, 0);
    const int32_t guardFrame = repeatEnds && span > 1 ? loopStart + 1 : loopStart;
    const int64_t frames = int64_t(loopEnd) + backFrames + 1;
    AlignedArray<uint8_t> unrolled;
    if (frames * frameBytes > INT32_MAX || !unrolled.SetCount(int32_t(frames * frameBytes)))
        return false;
    memcpy(unrolled.items, data.items, size_t(loopEnd) * size_t(frameBytes));
    uint8_t* out = unrolled.items + size_t(loopEnd) * size_t(frameBytes);
    for (int32_t f = backFirst; f >= backLast; --f, out += frameBytes)
        memcpy(out, data.items + size_t(f) * size_t(frameBytes), size_t(frameBytes));
    memcpy(out, data.items + size_t(guardFrame) * size_t(frameBytes), size_t(frameBytes));
    data.Swap(unrolled);
    loopEnd = int32_t(frames - 1);
    length = loopEnd;
    return true;
}

// The frames that can play (up to the loop end of a looping sample) and the
// guard frame: the loop start's copy, or silence.
bool AudioSample::CutWithGuard()
{
    const int32_t frameBytes = FrameBytes();
    const int32_t kept = Loops() ? loopEnd : length;
    if (!data.SetCount((kept + 1) * frameBytes))
        return false;
    uint8_t* guard = data.items + size_t(kept) * size_t(frameBytes);
    if (Loops())
        memcpy(guard, data.items + size_t(loopStart) * size_t(frameBytes), size_t(frameBytes));
    else
        memset(guard, 0, size_t(frameBytes));
    data.ShrinkToFit();
    return true;
}

// The last m = min(length, 16) frames and the guard: frame j (from 0) times
// 65536 - (j + 1) x (65536 / m) while j + 1 is below m, silent from then on.
void AudioSample::FadeOut()
{
    const int32_t frameBytes = FrameBytes();
    const int32_t m = std::min(length, kSampleFadeFrames);
    const int32_t d = kSampleUnityGain / m;
    for (int32_t j = 0; j <= m; ++j) {
        const int32_t gain = j + 1 < m ? kSampleUnityGain - (j + 1) * d : 0;
        ScaleSampleFrame(data.items + size_t(length - m + j) * size_t(frameBytes), channels, bits, gain);
    }
}

int64_t AudioSample::WrappedPosition(int64_t position) const
{
    if (!Loops())
        return std::min<int64_t>(position, length);
    if (position < loopEnd)
        return position;
    const int64_t span = int64_t(loopEnd) - loopStart;
    if (span <= 0)
        return loopEnd;
    const int64_t folded = position + loopStart - loopEnd;
    return folded < loopEnd ? folded : loopStart + (position - loopEnd) % span;
}

void AudioSample::WrapPosition(int32_t* position) const
{
    *position = int32_t(WrappedPosition(*position));
}
