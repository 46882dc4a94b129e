#pragma once
// SoundFile: the one reader of sound data, and the writer of WAV files.
//
// Reading hands back interleaved frames in whatever sample format (1..4) and
// channel count the caller asks for, converting on the way (ConvertSamples,
// audio/files/SampleFormat.h). Opening sniffs the stream: RIFF WAVE files of
// PCM (8, 16 and 24 bits), IEEE float (32 bits) and IMA ADPCM (4 bits,
// audio/files/ImaAdpcm.h) are read here; a stream that starts with "kwl" is
// the engine's compressed format, read, rewound and timed by its decoder
// (KwlFile, audio/kwl/KwlFile.h, which takes the stream from its start); any
// other stream (one that starts with neither "RIFF" nor "kwl") is parsed as a
// mood text (MoodFile, audio/mood/MoodFile.h) named "*mood*", and the stream is
// detached once parsed: the mood reads its chunk files itself, plays 16-bit
// frames only and cannot be rewound.
//
// The WAV reader walks the RIFF chunks as it goes. Opening reads the 12-byte
// RIFF header and the chunks up to the first "fmt ", which ends the parse (so
// "fmt " must come before "data"); reading then hands out, in file order,
// the silence of "slnt" chunks (a frame count), the frames of "data" chunks,
// and skips every other chunk by its stated size (no pad byte after an odd
// size). Every byte consumed counts against the RIFF size; a file whose RIFF
// size claims more than the stream holds reads to the end of its data and
// then fails at the next chunk header. A trailing partial frame of a "data"
// chunk is consumed and dropped. IMA ADPCM reads only as 16-bit samples in
// the file's own channel count.
//
// Sizes from a header never drive a large allocation: PCM converts through a
// raw buffer of at most 64 KiB (one frame when a frame is larger), and every
// size is computed in 64 bits. Rates of 0 and above 768000 frames per second
// fail the open with a log line, in WAV and kwl files alike (the cost of
// converting a rate grows with it); so does an IMA ADPCM block align below 4
// x channels.
//
// Writing (Create, Write, Close) makes a plain 44-byte-header WAV file of
// 8-, 16-, 24-bit PCM or float; Close rewinds and writes the header again
// with the final counts. The data never passes 0xFFFFFFFF - 36 bytes, so the
// header always describes the whole file.
//
// Errors: false results. A failed open leaves the stream attached until the
// next close, and reads fail; a failed read keeps the frames already
// delivered counted. Nothing is logged except the refused rates.
// Not thread-safe: one thread at a time per object.
#include <cstdint>
#include <optional>

#include "audio/files/ImaAdpcm.h"
#include "audio/files/SampleFormat.h"
#include "audio/kwl/KwlFile.h"
#include "audio/mood/MoodFile.h"
#include "core/containers/Array.h"
#include "core/io/Stream.h"
#include "core/object/RefCounted.h"

// The WAVE format block as the "fmt " chunk stores it (18 bytes there).
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

constexpr uint16_t kWaveTagPcm = 1;
constexpr uint16_t kWaveTagFloat = 3;
constexpr uint16_t kWaveTagImaAdpcm = 0x11;
constexpr uint16_t kWaveTagExtensible = 0xFFFE;

constexpr uint32_t kSoundFileMaxSampleRate = 768000;   // frames per second; the highest rate in common use

class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();                                // closes
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Closes what is open (false when that fails), attaches the stream and
    // parses the header. The first form does not own the stream; the second
    // holds a reference until the file is closed.
    bool Open(Stream* stream);
    bool Open(const Ref<Stream>& stream);
    // A WAV file for writing: format 1..4 (no unsigned format), formatTag 1 or
    // 3 (the tag written follows the format: 3 for float, else 1), channels
    // and rate within what the header can hold. Writes the header.
    bool Create(Stream* stream, SampleFormat format, int32_t sampleRate, int32_t channels, int32_t formatTag);
    bool Create(const Ref<Stream>& stream, SampleFormat format, int32_t sampleRate, int32_t channels,
                int32_t formatTag);

    // Up to frames frames of channels channels in format into out. True with
    // framesRead below frames at the end of the data.
    bool Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format);
    // Appends frames given in format with channels channels, converted to the
    // file's. Past the data limit: false, with the frames that fit written.
    bool Write(const void* data, int32_t frames, int32_t channels, int32_t& framesWritten, SampleFormat format);
    // Back to the first frame: rewinds the stream and parses the header again.
    // False while nothing is open or while writing.
    bool Rewind();
    // Finishes a file being written (rewind, header, flush: true only when all
    // three succeed) and detaches the stream; closed in any case. True when
    // nothing was open.
    bool Close();

    double GetDuration() const;                  // in seconds: a kwl file's (KwlFile::GetDuration), else 0
    int32_t GetChannels() const { return format_.channels; }
    int32_t GetSampleRate() const { return int32_t(format_.sampleRate); }
    // 0 while no format is parsed; float for kwl files, whose decoder works in floats.
    SampleFormat GetSampleFormat() const { return sampleFormat_; }
    const WaveFormat& GetWaveFormat() const { return format_; }
    bool IsOpen() const { return stream_ != nullptr || encoding_ == Encoding::Mood; }
    // The seed of the next mood opened; without one the millisecond clock seeds it.
    void SetMoodSeed(std::optional<int64_t> seed) { moodSeed_ = seed; }

private:
    enum class Encoding { None, Pcm, ImaAdpcm, Kwl, Mood };
    struct ChunkHeader {
        uint32_t id;
        uint32_t size;
    };

    // Opening (SoundFile.cpp, WavHeader.cpp).
    bool ParseHeader();
    bool OpenKwl();
    bool OpenMood();
    bool CheckSampleRate() const;                // logs a rate of 0 or above the limit
    bool ParseRiffHeader(const uint8_t* header);   // the first 12 bytes
    bool ParseFormatChunk(uint32_t size);
    bool ReadFormatExtension(uint32_t& consumed);
    bool SelectEncoding();
    bool SetUpImaAdpcm();
    bool ReadChunkHeader(ChunkHeader& chunk);    // counts its 8 bytes
    bool ConsumeRiffBytes(int64_t n);            // false when the RIFF size is exceeded
    bool SkipChunkBytes(int64_t n);

    // Reading (WavRead.cpp).
    bool EnterNextChunk();
    bool ReadDataChunk(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format, int32_t& framesRead);
    bool ReadPcm(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format, int32_t& framesRead);
    bool ReadPcmDirect(uint8_t*& out, int64_t bytes, int32_t& wanted, int32_t& framesRead);
    bool ReadPcmConverted(uint8_t*& out, int64_t frames, int32_t channels, SampleFormat format,
                          int32_t& wanted, int32_t& framesRead);
    bool ReadImaAdpcm(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format, int32_t& framesRead);
    bool DecodeImaBlock();

    // Writing (WavWrite.cpp).
    bool WriteHeader();
    // direct: the caller's frames are the file's bytes as they are.
    bool WritePiece(const uint8_t* data, int32_t frames, int32_t channels, SampleFormat format, bool direct);

    void ClearState();                           // everything but the stream and its reference

    Stream* stream_ = nullptr;                   // not owned
    Ref<Stream> streamReference_;                // set when opened on a counted stream
    WaveFormat format_;
    int64_t pendingSilence_ = 0;                 // frames of "slnt" still to hand out
    int64_t riffBytesLeft_ = 0;
    int64_t dataBytesLeft_ = 0;                  // of the current "data" chunk
    Array<ImaAdpcmChannel> imaChannels_;
    Array<uint8_t> raw_;                         // one IMA ADPCM block, or a piece of PCM to convert
    Array<int16_t> decodedBlock_;                // the current IMA ADPCM block, interleaved frames
    int32_t blockPosition_ = 0;                  // next frame of the decoded block
    int32_t blockLength_ = 0;                    // frames in it
    Ref<KwlFile> kwl_;                           // the decoder of a kwl file
    Ref<MoodFile> mood_;                         // the player of a mood
    std::optional<int64_t> moodSeed_;
    Encoding encoding_ = Encoding::None;
    SampleFormat sampleFormat_ = 0;              // of the file's samples (9 for 8-bit PCM)
    int64_t framesWritten_ = 0;
    bool writing_ = false;
};
