#pragma once
// What the audio tests and benchmarks share: WAV files built byte by byte,
// SoundFile read to its end, test signals, and the THD+N of a sine.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "core/tests/LogCapture.h"

namespace AudioTest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v);
    Put16(out, v >> 16);
}

inline void PutText(Bytes& out, const char* text) { out.insert(out.end(), text, text + strlen(text)); }

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A chunk: id, size (the body's unless given) and body, no pad byte.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t statedSize = -1)
{
    Bytes out;
    PutText(out, id);
    Put32(out, uint32_t(statedSize >= 0 ? statedSize : int64_t(body.size())));
    Append(out, body);
    return out;
}

// The 16 bytes of a "fmt " body without the extra size.
inline Bytes FormatFields(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t blockAlign, uint32_t bits)
{
    Bytes out;
    Put16(out, tag);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * blockAlign);
    Put16(out, blockAlign);
    Put16(out, bits);
    return out;
}

// A plain "fmt " chunk of 16 bytes.
inline Bytes FormatChunk(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    const uint32_t blockAlign = channels * (bits / 8);
    return Chunk("fmt ", FormatFields(tag, channels, rate, blockAlign, bits));
}

// WAVE_FORMAT_EXTENSIBLE with the standard sub-format base and subFormat in its byte 0.
inline Bytes ExtensibleFormatChunk(uint32_t subFormat, uint32_t channels, uint32_t rate, uint32_t bits)
{
    Bytes body = FormatFields(0xFFFE, channels, rate, channels * (bits / 8), bits);
    Put16(body, 22);
    Put16(body, bits);
    Put32(body, channels == 1 ? 4 : 3);
    static const uint8_t kBaseTail[15] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.push_back(uint8_t(subFormat));
    body.insert(body.end(), kBaseTail, kBaseTail + 15);
    return Chunk("fmt ", body);
}

// "RIFF", size (the rest's unless given), "WAVE", then the chunks.
inline Bytes RiffFile(const std::vector<Bytes>& chunks, int64_t statedSize = -1)
{
    Bytes body;
    PutText(body, "WAVE");
    for (const Bytes& chunk : chunks)
        Append(body, chunk);
    Bytes out;
    PutText(out, "RIFF");
    Put32(out, uint32_t(statedSize >= 0 ? statedSize : int64_t(body.size())));
    Append(out, body);
    return out;
}

inline Bytes Samples16(const std::vector<int16_t>& samples)
{
    Bytes out;
    for (int16_t s : samples)
        Put16(out, uint16_t(s));
    return out;
}

// Everything a file gives in format and channels, read in pieces of the given size.
struct ReadResult {
    bool ok = false;
    Bytes data;
    int64_t frames = 0;
};

inline ReadResult ReadWhole(SoundFile& file, int32_t channels, SampleFormat format, int32_t piece = 1000)
{
    ReadResult result;
    const int32_t frameBytes = channels * BytesPerSample(format);
    Bytes buffer(size_t(piece) * frameBytes);
    for (;;) {
        int32_t got = 0;
        const bool ok = file.Read(buffer.data(), piece, channels, got, format);
        result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + int64_t(got) * frameBytes);
        result.frames += got;
        if (!ok)
            return result;
        if (got < piece) {
            result.ok = true;
            return result;
        }
    }
}

inline ReadResult ReadBytes(const Bytes& file, int32_t channels, SampleFormat format, int32_t piece = 1000)
{
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundFile sound;
    if (!sound.Open(&stream))
        return {};
    return ReadWhole(sound, channels, format, piece);
}

template <typename T>
std::vector<T> As(const Bytes& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty())
        memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

inline std::vector<float> Sine(double frequency, double rate, int64_t frames, double amplitude)
{
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        out[size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    return out;
}

// The residual of the least-squares fit of a sin + b cos + c at angular
// frequency w (radians per sample) over [first, end), with the fitted sine's energy.
struct SineFit {
    double residual;
    double signal;
};

inline SineFit FitSine(const std::vector<double>& x, double w, size_t first, size_t end)
{
    // sin and cos of w i by rotation (in double, drift far below what is measured).
    const double stepCos = std::cos(w), stepSin = std::sin(w);
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    double sine = std::sin(w * double(first)), cosine = std::cos(w * double(first));
    std::vector<double> sines, cosines;
    sines.reserve(end - first);
    cosines.reserve(end - first);
    for (size_t i = first; i < end; ++i) {
        sines.push_back(sine);
        cosines.push_back(cosine);
        ss += sine * sine, sc += sine * cosine, s1 += sine, cc += cosine * cosine, c1 += cosine, n += 1;
        xs += x[i] * sine, xc += x[i] * cosine, x1 += x[i];
        const double nextSine = sine * stepCos + cosine * stepSin;
        cosine = cosine * stepCos - sine * stepSin;
        sine = nextSine;
    }
    // The 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    const auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double coefficients[3];
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = j == k ? r[i] : m[i][j];
        coefficients[k] = det(a) / det(m);
    }
    SineFit fit{0, 0};
    for (size_t i = first; i < end; ++i) {
        const double wave = coefficients[0] * sines[i - first] + coefficients[1] * cosines[i - first];
        fit.signal += wave * wave;
        const double e = x[i] - wave - coefficients[2];
        fit.residual += e * e;
    }
    return fit;
}

// THD+N of a sine near the given frequency, in dB: the best-fitting sine over
// [first, end) is the signal, everything else distortion and noise. The
// frequency is fitted within 0.1 %: 16.16 steps shift the pitch by up to a few
// parts in 10^5, which is no distortion. Windows of a second or less keep that
// range within the main lobe of a 1 kHz fit (longer ones find side lobes).
inline double ThdPlusNoiseDb(const std::vector<double>& x, double frequency, double rate, size_t first, size_t end)
{
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    double low = w0 * 0.999, high = w0 * 1.001;
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double fa = FitSine(x, a, first, end).residual, fb = FitSine(x, b, first, end).residual;
    for (int32_t i = 0; i < 40; ++i) {
        if (fa < fb) {
            high = b, b = a, fb = fa;
            a = high - golden * (high - low);
            fa = FitSine(x, a, first, end).residual;
        } else {
            low = a, a = b, fa = fb;
            b = low + golden * (high - low);
            fb = FitSine(x, b, first, end).residual;
        }
    }
    const SineFit fit = FitSine(x, (low + high) / 2, first, end);
    return 10.0 * std::log10(fit.residual / fit.signal);
}

// The amplitude of the component at frequency over [first, end) (one DFT bin).
inline double ToneAmplitude(const std::vector<double>& x, double frequency, double rate, size_t first, size_t end)
{
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0;
    for (size_t i = first; i < end; ++i) {
        re += x[i] * std::cos(w * double(i));
        im -= x[i] * std::sin(w * double(i));
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(end - first);
}

// Channel c of interleaved 16-bit samples, in the nominal range.
inline std::vector<double> ChannelAsDouble(const std::vector<int16_t>& samples, int32_t channels, int32_t c)
{
    std::vector<double> out;
    for (size_t i = size_t(c); i < samples.size(); i += size_t(channels))
        out.push_back(samples[i] / 32768.0);
    return out;
}

inline std::vector<int16_t> SineInt16(double frequency, double rate, int64_t frames, double amplitude, int32_t channels)
{
    const std::vector<float> sine = Sine(frequency, rate, frames, amplitude);
    std::vector<int16_t> out;
    out.reserve(sine.size() * size_t(channels));
    for (float x : sine)
        for (int32_t c = 0; c < channels; ++c)
            out.push_back(int16_t(std::lround(x * 32767.0f)));
    return out;
}

// The suites name it AudioTest::LogCapture.
using ::LogCapture;

}  // namespace AudioTest
