// Handing decoded frames out: the planar float output of a frame into the
// caller's interleaved frames. Every format goes through ConvertSamples;
// 16-bit stereo, the music streams' format, has a fast path
// (audio/kwl/KwlStereoOutput.h).
#include <emmintrin.h>

#include <algorithm>

#include "audio/files/SampleValues.h"
#include "audio/kwl/KwlFile.h"
#include "audio/kwl/KwlStereoOutput.h"

namespace {

constexpr int32_t kKwlOutputPieceFloats = 2048;

// x 32768, NaN to 0, clamped, rounded half away from zero: FloatToSampleInt<16>
// four at a time, in the same single-precision steps.
inline __m128i KwlFloatsToInt32(__m128 x)
{
    const __m128 v = _mm_and_ps(_mm_mul_ps(x, _mm_set1_ps(32768.0f)), _mm_cmpord_ps(x, x));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    const __m128 half = _mm_or_ps(_mm_set1_ps(0.5f), _mm_and_ps(clamped, _mm_set1_ps(-0.0f)));
    return _mm_cvttps_epi32(_mm_add_ps(clamped, half));
}

}  // namespace

void KwlFile::DeliverFrames(uint8_t* out, int32_t n, int32_t channels, SampleFormat format) const
{
    const int32_t fileChannels = header_.channels;
    if (format == kSampleS16 && channels == 2) {
        // Channels 0 and 1, or channel 0 twice from a mono file.
        const float* left = decoded_.items + framePosition_;
        const float* right = fileChannels > 1 ? left + header_.frameLength : left;
        InterleaveStereo16(left, right, reinterpret_cast<int16_t*>(out), n);
        return;
    }
    const int32_t used = std::min(fileChannels, channels);
    const int32_t frameLength = header_.frameLength;
    const int32_t pieceFrames = kKwlOutputPieceFloats / used;
    const int32_t outFrameBytes = channels * BytesPerSample(format);
    float piece[kKwlOutputPieceFloats];
    for (int32_t done = 0; done < n;) {
        const int32_t frames = std::min(pieceFrames, n - done);
        for (int32_t c = 0; c < used; ++c) {
            const float* decoded = decoded_.items + int64_t(c) * frameLength + framePosition_ + done;
            for (int32_t i = 0; i < frames; ++i)
                piece[i * used + c] = decoded[i];
        }
        ConvertSamples(kSampleFloat, used, format, channels, piece, out + int64_t(done) * outFrameBytes, frames);
        done += frames;
    }
}

void InterleaveStereo16(const float* left, const float* right, int16_t* out, int32_t frames)
{
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        const __m128i low = KwlFloatsToInt32(_mm_unpacklo_ps(l, r));
        const __m128i high = KwlFloatsToInt32(_mm_unpackhi_ps(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(low, high));
    }
    for (; i < frames; ++i) {
        out[2 * i] = int16_t(FloatToSampleInt<16>(left[i]));
        out[2 * i + 1] = int16_t(FloatToSampleInt<16>(right[i]));
    }
}
