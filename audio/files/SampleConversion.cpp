/*
 * Converts interleaved audio frames from one sample format and channel count to another.
 * ConvertSamples settles the simple cases itself, a plain copy or a zero fill, and sends the rest
 * through a table of function pointers to a loop compiled for that one pair of formats. The format
 * is thus chosen once per call, not once per sample. Nothing is kept between calls.
 */
#include <algorithm>
#include <cstring>

#include "audio/files/SampleFormat.h"
#include "audio/files/SampleValues.h"

namespace {

// Integer pairs take the integer shift, which equals the float route
// (audio/files/SampleValues.h; SampleConversionTest holds them equal).
template <SampleFormat From, SampleFormat To>
inline void ConvertOneSample(const uint8_t* in, uint8_t* out)
{
    using In = SampleTraits<From>;
    using Out = SampleTraits<To>;
    // These tests must stay compile-time: the float traits have no kBits, Load or Store, so the
    // integer branch would not compile for a pair with float in it.
    if constexpr (From == To)
        memcpy(out, in, size_t(BytesPerSample(From)));
    else if constexpr (In::kIsInteger && Out::kIsInteger)
        Out::Store(out, ShiftSampleInt<In::kBits, Out::kBits>(In::Load(in)));
    else
        Out::StoreFloat(out, In::LoadFloat(in));
}

template <SampleFormat From, SampleFormat To>
void ConvertSampleFrames(int32_t sourceChannels, int32_t targetChannels, const uint8_t* in, uint8_t* out,
                         int32_t frames)
{
    constexpr int32_t kInBytes = BytesPerSample(From);
    constexpr int32_t kOutBytes = BytesPerSample(To);
    if (sourceChannels == targetChannels) {
        // Counted in 64 bits, since frames times channels can pass the int32_t range.
        const int64_t samples = int64_t(frames) * sourceChannels;
        for (int64_t i = 0; i < samples; ++i)
            ConvertOneSample<From, To>(in + i * kInBytes, out + i * kOutBytes);
        return;
    }
    const int32_t common = std::min(sourceChannels, targetChannels);
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (int32_t c = 0; c < common; ++c)
            ConvertOneSample<From, To>(in + c * kInBytes, out + c * kOutBytes);
        for (int32_t c = common; c < targetChannels; ++c) {
            // Reached with c == 1 only for a mono source, as common is at least 1. It copies the
            // already converted channel 0, so it must follow the loop above: mono to four channels
            // gives x, x, 0, 0.
            if (c == 1)
                memcpy(out + kOutBytes, out, kOutBytes);
            else
                memset(out + c * kOutBytes, 0, kOutBytes);
        }
        in += sourceChannels * kInBytes;
        out += targetChannels * kOutBytes;
    }
}

using SampleFrameConverter = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t);

// Entries stand in the order of the format codes 1 to 4, because the lookup uses code - 1.
template <SampleFormat From>
constexpr SampleFrameConverter kSampleConvertersFrom[4] = {
    &ConvertSampleFrames<From, kSampleS8>, &ConvertSampleFrames<From, kSampleS16>,
    &ConvertSampleFrames<From, kSampleS24>, &ConvertSampleFrames<From, kSampleFloat>};

// Indexed [source format - 1][target format - 1].
constexpr const SampleFrameConverter* kSampleConverters[4] = {
    kSampleConvertersFrom<kSampleS8>, kSampleConvertersFrom<kSampleS16>, kSampleConvertersFrom<kSampleS24>,
    kSampleConvertersFrom<kSampleFloat>};

}  // namespace

void ConvertSamples(SampleFormat sourceFormat, int32_t sourceChannels, SampleFormat targetFormat,
                    int32_t targetChannels, const void* source, void* target, int32_t frames)
{
    // A negative count would become a huge size_t in the copy and fill below.
    if (frames <= 0 || sourceChannels <= 0 || targetChannels <= 0)
        return;
    // Tested before the format check, so unsigned 8-bit (9) to itself is copied, not zeroed; 9 & 7
    // gives its one byte per sample.
    if (sourceFormat == targetFormat && sourceChannels == targetChannels) {
        memcpy(target, source, size_t(int64_t(frames) * sourceChannels * BytesPerSample(sourceFormat)));
        return;
    }
    // An unknown source reads as 0, and 0 is zero bytes in every format.
    if (!IsSignedOrFloatFormat(sourceFormat) || !IsSignedOrFloatFormat(targetFormat)) {
        memset(target, 0, size_t(int64_t(frames) * targetChannels * BytesPerSample(targetFormat)));
        return;
    }
    // The check above keeps both indexes within 0..3; 24-bit to 16-bit, for example, takes [2][1].
    kSampleConverters[sourceFormat - 1][targetFormat - 1](sourceChannels, targetChannels,
                                                          static_cast<const uint8_t*>(source),
                                                          static_cast<uint8_t*>(target), frames);
}
