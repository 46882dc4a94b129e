#pragma once
// KwlFile: the reader and the writer of the engine's compressed audio format
// (audio/kwl/KwlFormat.h): an MDCT (audio/kwl/Mdct.h) with a sine-power
// window and 50 % overlap, a companding quantiser with a peak scale and an
// exponent per channel and frame, and one zlib stream for the whole body.
//
// Reading: Open parses the header and decodes the first frame (the priming
// frame, which carries only the first half of the signal's first window) when
// the header counts frames; its output is never delivered. Each later frame
// is dequantised (audio/kwl/KwlTables.h), inverse-transformed and
// overlap-added onto the previous frame's second half, giving N frames of
// output. The body ends at the first short read from the zlib stream, or at a
// frame whose scale or raw coefficient 0 is not finite or whose exponent is
// not a finite number above 0: either shows as a read that delivers fewer
// frames with a true result, and nothing after it is decoded. With flag 0x02
// the output stops at the header's total. 16-bit output is the decoded value
// x 32768, rounded half away from zero and clamped (NaN gives 0); float output
// is the decoded value; other formats convert through ConvertSamples. A mono
// file read as more channels repeats channel 0 in channel 1, further channels
// are zero; surplus file channels are dropped.
//
// Writing: Create writes a header with zero counts and starts the zlib
// writer; Write buffers 16-bit frames (other input converts to 16-bit with
// the file's channel count first) and codes a frame whenever N are buffered;
// Close codes the partial frame, then one silent frame (the overlap partner
// of the last samples), ends the zlib stream and writes the header again with
// the frame count and the total. A signal of T frames makes ceil(T / N) + 1
// frames. The encoder always writes flags 0x3F; see KwlEncode.cpp for its
// threshold curve and exponent search.
//
// Errors: false results, no messages. The header check refuses code bits
// outside 2..8, frame lengths below 2 and rates above INT32_MAX (besides what
// the format states).
// A failed open leaves the file attached and unreadable until the next close.
// One thread at a time per object.
#include <cstdint>

#include "audio/files/SampleFormat.h"
#include "audio/kwl/KwlFormat.h"
#include "audio/kwl/Mdct.h"
#include "core/compression/DeflateStream.h"
#include "core/compression/InflateStream.h"
#include "core/containers/Array.h"
#include "core/io/Stream.h"
#include "core/object/RefCounted.h"

class KwlFile : public RefCounted {
public:
    KwlFile() = default;
    ~KwlFile() override;                         // closes

    // Reading (KwlDecode.cpp). Open closes what is open (false when that
    // fails), attaches the stream (holding the counted one) and parses the
    // header, priming included.
    bool Open(Stream* stream);
    bool Open(const Ref<Stream>& stream);
    // Up to frames frames of channels channels in format 1..4 into out. False
    // only for a file not open for reading, frames < 0, channels < 1, another
    // format, or a null out with frames > 0; the end shows as framesRead < frames.
    bool Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format);
    // Back to the first frame: rewinds the stream and parses the header again.
    // False for a writer or when the stream cannot rewind.
    bool Rewind();
    // Seconds: total / rate with flag 0x02, else frame count x N / rate; 0 while closed.
    float GetDuration() const;

    // Writing (KwlEncode.cpp). format: any of 1..4, the format the caller
    // means to write (Write takes any of them all the same); rate > 0, channels 1..255, codeBits 2..8, frameLength a
    // power of two from 2 to 32768; qualityOffset in dB, added to the
    // threshold curve. Returns the header write's result.
    bool Create(Stream* stream, SampleFormat format, int32_t sampleRate, int32_t channels, int32_t codeBits,
                int32_t frameLength, float qualityOffset);
    bool Create(const Ref<Stream>& stream, SampleFormat format, int32_t sampleRate, int32_t channels,
                int32_t codeBits, int32_t frameLength, float qualityOffset);
    // Appends frames given in format 1..4 with channels channels.
    bool Write(const void* data, int32_t frames, int32_t channels, int32_t& framesWritten, SampleFormat format);
    void SetGain(float gain) { inputGain_ = gain; }   // multiplies every input sample (1 at first)

    // Finishes a writer (see above; the stream must rewind to its start), then
    // detaches the stream in any case. True when nothing was open.
    bool Close();

    // The companding tables, h = 2^b / 2, L = h - 1 with flag 0x08 else
    // h - 1/2, step = 1/L. logTable (h + 1 entries): ln(|(a - h) step|), a =
    // 0..h. table (2^b entries): entry h + k = sign(k) (|k| step)^(1/e), as
    // exp(logTable / e) in single precision, the positive half mirrored from
    // the negative one, entry h = 0.
    static void BuildLogTable(int32_t codeBits, uint16_t flags, float* logTable);
    static void BuildDequantTable(int32_t codeBits, const float* logTable, float exponent, float* table);

    const KwlHeader& GetHeader() const { return header_; }
    int32_t GetSampleRate() const { return int32_t(header_.sampleRate); }
    int32_t GetChannels() const { return header_.channels; }
    int32_t GetFrameLength() const { return header_.frameLength; }
    float GetDefaultExponent() const { return defaultExponent_; }
    const float* GetThresholdCurve() const { return threshold_.items; }   // a writer's, N values
    bool IsOpen() const { return stream_ != nullptr; }

private:
    bool Attach(Stream* stream);                 // after the close
    // Reading (KwlDecode.cpp).
    bool ParseHeader();
    bool CheckHeader() const;
    bool SetUpDecoder();
    bool DecompressFrame();
    bool DecodeChannel(float* current, const float* previous, float* output);
    bool ReadFrameValue(float& value);           // half or 32-bit float by flag 0x10
    // Output (KwlOutput.cpp): n decoded frames from the frame position.
    void DeliverFrames(uint8_t* out, int32_t n, int32_t channels, SampleFormat format) const;

    // Writing (KwlEncode.cpp).
    bool CheckCreate(SampleFormat format, int32_t sampleRate, int32_t channels, int32_t codeBits,
                     int32_t frameLength) const;
    bool SetUpEncoder(int32_t sampleRate, int32_t channels, int32_t codeBits, int32_t frameLength,
                      float qualityOffset);
    bool WriteHeader();
    bool BufferFrames(const int16_t* samples, int32_t frames);
    bool WriteConverted(const uint8_t* data, int32_t frames, int32_t channels, SampleFormat format,
                        int32_t& framesWritten);
    bool CompressFrame(bool force);
    bool EncodeChannel(const float* spectrum);
    bool WriteFrameValue(float value);           // as a half float
    bool FinishWriting();
    // The quantiser (KwlQuantize.cpp).
    void BuildThresholdCurve();
    // Fills codes_ for the exponent it returns; spectrum holds N coefficients.
    float ChooseExponent(const float* spectrum, float peak);
    // codes_ for one exponent from magnitudeLogs_ and the signs of spectrum;
    // returns the score, 256 minus the distinct codes used.
    int32_t QuantizeChannel(const float* spectrum, float exponent);

    bool SetUpTransform(int32_t frameLength, bool scaled);     // keeps a matching transform
    void Reset();

    Stream* stream_ = nullptr;                   // not owned
    Ref<Stream> streamReference_;                // set when opened on a counted stream
    KwlHeader header_{};
    float inputGain_ = 1.0f;
    float defaultExponent_ = kKwlFallbackExponent;
    int64_t totalFramesWritten_ = 0;
    int64_t framesLeft_ = 0;                     // to deliver, with flag 0x02
    Array<int16_t> frameBuffer_;                 // writer: N x channels samples, interleaved
    // Reader: per channel 4N floats, two 2N halves taking turns as the
    // current and the previous inverse output. Writer: per channel 2N floats,
    // the previous and the current N samples.
    AlignedArray<float> transformBuffers_;
    AlignedArray<float> spectrum_;               // reader: N; writer: N per channel
    AlignedArray<float> decoded_;                // reader: N per channel, planar
    Array<uint8_t> codes_;                       // N
    Ref<Mdct> mdct_;
    bool mdctScaled_ = false;                    // the scaling flag mdct_ was built with
    Ref<InflateStream> zlibReader_;
    Ref<DeflateStream> zlibWriter_;
    float defaultTable_[kKwlMaxCodes] = {};
    float channelTable_[kKwlMaxCodes] = {};      // the table of a channel's own exponent
    float logTable_[kKwlMaxCodes / 2 + 1] = {};
    int32_t framePosition_ = 0;                  // reader: next undelivered frame; writer: samples buffered
    int32_t currentHalf_ = 0;                    // offset of the current half in a channel's buffer
    bool reading_ = false;                       // the header parsed
    bool dataEnded_ = false;                     // a frame failed: nothing more is decoded
    bool writing_ = false;
    // Writer only.
    float qualityOffset_ = 0.0f;
    Array<float> threshold_;                     // N
    Array<float> maskingThreshold_;              // N: the smallest of the three thresholds around k
    Array<float> magnitudeLogs_;                 // N: ln |kept coefficient / peak|
    Array<uint8_t> bestCodes_;                   // N
};
