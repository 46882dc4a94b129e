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

// THD+N of a sine of known frequency, in dB: the least-squares fit of
// a sin + b cos + c over [first, end) taken as the signal, everything else
// as distortion and noise.
inline double ThdPlusNoiseDb(const std::vector<double>& x, double frequency, double rate, size_t first, size_t end)
{
    double ss = 0, sc = 0, s1 = 0, cc = 0, c1 = 0, n = 0, xs = 0, xc = 0, x1 = 0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    for (size_t i = first; i < end; ++i) {
        const double s = std::sin(w * double(i)), c = std::cos(w * double(i));
        ss += s * s, sc += s * c, s1 += s, cc += c * c, c1 += c, n += 1;
        xs += x[i] * s, xc += x[i] * c, x1 += x[i];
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
    double signal = 0, residual = 0;
    for (size_t i = first; i < end; ++i) {
        const double fit = coefficients[0] * std::sin(w * double(i)) + coefficients[1] * std::cos(w * double(i));
        signal += fit * fit;
        const double e = x[i] - fit - coefficients[2];
        residual += e * e;
    }
    return 10.0 * std::log10(residual / signal);
}

// The lines logged while it lives (the log made here when none exists).
class LogCapture {
public:
    LogCapture() : ownsLog_(Log::Get() == nullptr)
    {
        if (ownsLog_)
            Log::Create();
        Log::Get()->AddCallback(callback_);
    }
    ~LogCapture()
    {
        Log::Get()->RemoveCallback(callback_);
        if (ownsLog_)
            Log::Destroy();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    bool ownsLog_;
    LogCallback callback_ = LogCallback::FromLambda([this](const String& line) { lines.push_back(line.CStr()); });
};

}  // namespace AudioTest
