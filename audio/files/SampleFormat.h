#pragma once
// Sample formats: the plain integer code that every audio reader, writer and
// converter passes around. The low three bits are the bytes per sample:
//
//   code  samples                                      bytes
//   1     signed 8-bit                                 1
//   2     signed 16-bit, little-endian                 2
//   3     signed 24-bit, little-endian, three bytes    3
//   4     32-bit IEEE float, nominal range -1 to 1     4
//   9     unsigned 8-bit (1 with the flag 8)           1
//
// 9 occurs only as the format of 8-bit PCM WAV files. A frame is one sample
// per channel, channels interleaved in ascending order.
//
// ConvertSamples converts frames between formats and channel counts. Integer
// samples meet as floats in the nominal range: 8-bit x 2^-7, 16-bit x 2^-15,
// 24-bit x 2^-23; back x 128, x 32768, x 8388608, to the nearest integer with
// halves away from zero, clamped to the format's range. NaN becomes 0 and
// values beyond the range saturate (clamped as floats, before the rounding).
// Channels: the first min(source, target) channels convert; a surplus target
// channel 1 repeats channel 0 (a mono source plays on both sides), other
// surplus target channels are zero, surplus source channels are dropped.
#include <cstdint>

using SampleFormat = int32_t;

constexpr SampleFormat kSampleS8 = 1;
constexpr SampleFormat kSampleS16 = 2;
constexpr SampleFormat kSampleS24 = 3;
constexpr SampleFormat kSampleFloat = 4;
constexpr SampleFormat kSampleUnsignedFlag = 8;
constexpr SampleFormat kSampleU8 = kSampleS8 | kSampleUnsignedFlag;

constexpr int32_t BytesPerSample(SampleFormat format) { return format & 7; }
// The four formats readers hand out and resamplers work in (not 9).
constexpr bool IsSignedOrFloatFormat(SampleFormat format) { return format >= kSampleS8 && format <= kSampleFloat; }

// Same format and channel count: a byte copy. Otherwise per frame as above; a
// source format other than 1..4 reads as 0, a target format other than 1..4
// gets zero bytes. source and target must not overlap.
void ConvertSamples(SampleFormat sourceFormat, int32_t sourceChannels, SampleFormat targetFormat,
                    int32_t targetChannels, const void* source, void* target, int32_t frames);
