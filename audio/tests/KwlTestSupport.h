#pragma once
// Compressed audio files for the tests, built value by value (header fields,
// per-channel scales, exponents, codes and raw coefficients, the body
// compressed by the system's zlib), with the decoding that the format's
// definitions give for them in double precision (audio/tests/KwlReference.h),
// and files made by the engine's encoder.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "audio/kwl/KwlFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/KwlReference.h"
#include "core/io/MemoryStream.h"

namespace KwlTest {

using AudioTest::Bytes;

// Header fields, as written (nothing is checked).
struct KwlFields {
    uint8_t magic[4] = {'k', 'w', 'l', 0x1A};
    uint16_t version = 0x0101;
    uint16_t flags = 0x3F;
    uint32_t rate = 44100;
    uint8_t channels = 1;
    uint8_t codeBits = 8;
    uint16_t frameLength = 16;
    uint32_t frameCount = 0;
    uint16_t exponentField = 27853;             // x 65536; 0 means 0.2
    uint64_t total = 0;
};

// One channel of one frame.
struct KwlChannelValues {
    float scale = 1.0f;
    float exponent = 0.4f;                       // stored with flag 0x20
    std::vector<uint8_t> codes;                  // N; code 0 is not stored with flag 0x04
    float first = 0.0f;                          // coefficient 0, stored with flag 0x04
};
using KwlFrameValues = std::vector<KwlChannelValues>;   // one per channel

inline Bytes KwlHeaderBytes(const KwlFields& f)
{
    Bytes out(f.magic, f.magic + 4);
    AudioTest::Put16(out, f.version);
    AudioTest::Put16(out, f.flags);
    AudioTest::Put32(out, f.rate);
    out.push_back(f.channels);
    out.push_back(f.codeBits);
    AudioTest::Put16(out, f.frameLength);
    AudioTest::Put32(out, f.frameCount);
    AudioTest::Put16(out, f.frameLength);
    AudioTest::Put16(out, f.exponentField);
    AudioTest::Put32(out, uint32_t(f.total));
    AudioTest::Put32(out, uint32_t(f.total >> 32));
    return out;
}

// The half float of a value that has one (the tests pick such values), or
// the bits of any other: sign, 5-bit exponent, 10-bit mantissa.
inline uint16_t KwlExactHalf(float value)
{
    if (std::isnan(value))
        return 0x7E00;
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const float magnitude = std::fabs(value);
    if (std::isinf(magnitude))
        return sign | 0x7C00;
    if (magnitude == 0.0f)
        return sign;
    int exponent = 0;
    const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction x 2^exponent, fraction in [0.5, 1)
    const int32_t biased = exponent - 1 + 15;
    if (biased <= 0)
        return sign | uint16_t(std::ldexp(magnitude, 24));    // a subnormal half
    return sign | uint16_t(biased << 10) | uint16_t(std::ldexp(fraction, 11) - 1024.0f);
}

inline void KwlPutValue(Bytes& out, uint16_t flags, float value)
{
    if (flags & kKwlFlagHalfFloats) {
        AudioTest::Put16(out, KwlExactHalf(value));
    } else {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        AudioTest::Put32(out, bits);
    }
}

inline Bytes KwlBodyBytes(const KwlFields& f, const std::vector<KwlFrameValues>& frames)
{
    Bytes body;
    const int32_t first = (f.flags & kKwlFlagRawFirstCoefficient) ? 1 : 0;
    for (const KwlFrameValues& frame : frames) {
        for (const KwlChannelValues& channel : frame) {
            KwlPutValue(body, f.flags, channel.scale);
            if (f.flags & kKwlFlagChannelExponents)
                KwlPutValue(body, f.flags, channel.exponent);
            body.insert(body.end(), channel.codes.begin() + first, channel.codes.end());
            if (first)
                KwlPutValue(body, f.flags, channel.first);
        }
    }
    return body;
}

inline Bytes KwlZlib(const Bytes& body)
{
    uLongf size = compressBound(uLong(body.size()));
    Bytes out(size);
    compress2(out.data(), &size, body.data(), uLong(body.size()), 9);
    out.resize(size);
    return out;
}

inline Bytes KwlFileBytes(const KwlFields& f, const std::vector<KwlFrameValues>& frames)
{
    Bytes out = KwlHeaderBytes(f);
    AudioTest::Append(out, KwlZlib(KwlBodyBytes(f, frames)));
    return out;
}

// The default exponent as the decoder holds it (in single precision).
inline double KwlDefaultExponent(const KwlFields& f)
{
    return f.exponentField != 0 ? f.exponentField / 65536.0 : double(0.2f);
}

// Random frames whose values are exact half floats: scales m / 1024, m in
// 1..2047; exponents within 0.25..2.0 x the default, in steps of 1/1024;
// coefficient 0 within -2..2 in steps of 1/1024; codes over all 256 bytes
// (the decoder masks them).
inline std::vector<KwlFrameValues> KwlRandomFrames(const KwlFields& f, int32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> mantissa(1, 2047), signedMantissa(-2047, 2047), byte(0, 255);
    std::uniform_real_distribution<double> factor(0.25, 2.0);
    const double defaultExponent = KwlDefaultExponent(f);
    std::vector<KwlFrameValues> frames(size_t(count), KwlFrameValues(f.channels));
    for (KwlFrameValues& frame : frames) {
        for (KwlChannelValues& channel : frame) {
            channel.scale = float(mantissa(random)) / 1024.0f;
            channel.exponent = float(std::max(1.0, std::round(defaultExponent * factor(random) * 1024.0))) / 1024.0f;
            channel.first = float(signedMantissa(random)) / 1024.0f;
            channel.codes.resize(f.frameLength);
            for (uint8_t& code : channel.codes)
                code = uint8_t(byte(random));
        }
    }
    return frames;
}

// What the definitions make of such a file: per channel, planar, every
// frame after the priming one (all of them when the header counts none),
// trimmed to the total with flag 0x02. The largest table error of the
// exponents in use is returned beside it.
struct KwlDecoded {
    std::vector<std::vector<double>> channels;
    double tableError = 0.0;
};

inline KwlDecoded KwlReferenceDecode(const KwlFields& f, const std::vector<KwlFrameValues>& frames)
{
    const int32_t n = f.frameLength;
    const bool fullScale = f.flags & kKwlFlagFullScaleLevel;
    const double inverseScale = (f.flags & kKwlFlagScaledTransform) ? 0.5 : 1.0 / n;
    const int32_t mask = (1 << f.codeBits) - 1;
    const KwlReference::CosineKernel kernel(n);
    KwlDecoded out;
    out.channels.resize(f.channels);
    std::vector<std::vector<double>> previous(f.channels, std::vector<double>(size_t(2 * n), 0.0));
    for (size_t frame = 0; frame < frames.size(); ++frame) {
        for (int32_t c = 0; c < f.channels; ++c) {
            const KwlChannelValues& values = frames[frame][size_t(c)];
            const double exponent =
                (f.flags & kKwlFlagChannelExponents) ? double(values.exponent) : KwlDefaultExponent(f);
            const std::vector<double> table = KwlReference::DequantTable(f.codeBits, fullScale, exponent);
            out.tableError = std::max(out.tableError, KwlReference::TableError(f.codeBits, fullScale, exponent));
            std::vector<double> spectrum(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
                spectrum[size_t(k)] = table[size_t(values.codes[size_t(k)] & mask)] * values.scale;
            if (f.flags & kKwlFlagRawFirstCoefficient)
                spectrum[0] = values.first;
            const std::vector<double> current = KwlReference::Inverse(kernel, spectrum, inverseScale, true);
            if (frame > 0 || f.frameCount == 0) {
                for (int32_t j = 0; j < n; ++j)
                    out.channels[size_t(c)].push_back(current[size_t(j)] + previous[size_t(c)][size_t(n + j)]);
            }
            previous[size_t(c)] = current;
        }
    }
    if (f.flags & kKwlFlagHasTotal) {
        for (std::vector<double>& channel : out.channels)
            channel.resize(std::min<size_t>(channel.size(), size_t(f.total)));
    }
    return out;
}

// Everything a KwlFile gives, read in pieces of the given size.
struct KwlRead {
    bool opened = false;
    bool ok = false;
    Bytes data;
    int64_t frames = 0;
};

inline KwlRead KwlReadAll(KwlFile& file, int32_t channels, SampleFormat format, int32_t piece = 1000)
{
    KwlRead result;
    result.opened = true;
    const int32_t frameBytes = channels * BytesPerSample(format);
    Bytes buffer(size_t(piece) * size_t(frameBytes));
    for (;;) {
        int32_t got = 0;
        result.ok = file.Read(buffer.data(), piece, channels, got, format);
        result.data.insert(result.data.end(), buffer.begin(), buffer.begin() + int64_t(got) * frameBytes);
        result.frames += got;
        if (!result.ok || got < piece)
            return result;
    }
}

inline KwlRead KwlReadBytes(const Bytes& bytes, int32_t channels, SampleFormat format, int32_t piece = 1000)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<KwlFile> file(new KwlFile);
    if (!file->Open(&stream))
        return {};
    return KwlReadAll(*file, channels, format, piece);
}

// The engine's encoder over interleaved 16-bit frames, written in one piece.
inline Bytes KwlEncode(const std::vector<int16_t>& samples, int32_t channels, int32_t rate, int32_t codeBits,
                       int32_t frameLength, float qualityOffset = 0.0f)
{
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    int32_t written = 0;
    if (!file->Create(&stream, kSampleS16, rate, channels, codeBits, frameLength, qualityOffset) ||
        !file->Write(samples.data(), int32_t(samples.size() / size_t(channels)), channels, written, kSampleS16) ||
        !file->Close())
        return {};
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

}  // namespace KwlTest
