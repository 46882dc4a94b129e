#pragma once
// SoundStream: a sound file (SoundFile, audio/files/SoundFile.h) as a pull
// source of PCM frames at a chosen output rate, sample format (1..4) and
// channel count. It decodes on demand, converts the rate with one of two
// resamplers (LinearResampler by default, CubicResampler for high quality),
// loops at the end of the file when asked and otherwise pads with silence.
//
// Reads at the file's own rate go straight from the file into the caller's
// buffer; otherwise into the resampler's input. The resampler in use is
// configured at the first read that needs it after any change (input rate,
// output rate, then format and channels), which empties its input. A read
// rewinds a looping file at most once. The position counts the file frames
// decoded since the file was opened or rewound.
//
// Errors: false results (a closed stream, a failing decoder: the destination
// is then partly written); rates and channel counts below 1, and formats
// other than 1..4, are refused and leave the old values.
//
// Threads: with thread safe set at construction every operation takes the
// stream's lock; without it the caller serialises (every user in the engine
// guards its streams itself).
#include <cstdint>

#include "audio/dsp/CubicResampler.h"
#include "audio/dsp/LinearResampler.h"
#include "audio/files/SoundFile.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/threads/Mutex.h"

class SoundStream : public RefCounted {
public:
    explicit SoundStream(bool threadSafe);
    ~SoundStream() override;

    bool Open(Stream* stream);                   // true when the file opened
    bool Open(const Ref<Stream>& stream);
    bool Close();                                // SoundFile::Close's result

    void SetHighQuality(bool enabled);           // the cubic resampler instead of the linear one
    void SetFilter(bool enabled);                // on the resampler in use
    void SetLooping(bool enabled);
    bool SetOutputRate(int32_t rate);
    bool SetOutputFormat(SampleFormat format, int32_t channels);

    // Fills frames frames into destination, always whole: framesRead counts
    // those that came from the file (at the file's rate; a resampled read
    // reports frames), the rest is silence.
    bool Read(void* destination, int32_t frames, int32_t& framesRead);
    bool Rewind();                               // clears at-end; false while closed
    // To the nearest whole second (file rate x seconds), decoding and
    // discarding from the position (from the start when seeking back). False
    // when the file ends first: the position is then the file's end.
    bool Seek(double seconds);

    int32_t GetChannels();                       // the file's; 0 while closed
    int32_t GetSampleRate();
    double GetDuration();                        // SoundFile::GetDuration
    double GetPosition();                        // seconds decoded (not heard)
    int64_t GetFramePosition();
    bool IsAtEnd();
    bool IsLooping();
    bool IsOpen();

private:
    bool Opened(bool opened);                    // the state after an open; returns opened
    // frames file frames into out, with the end, loop and silence handling of
    // a read; got counts the frames that came from the file.
    bool ReadFile(uint8_t* out, int32_t frames, int32_t& got);
    void Configure();                            // the resampler in use, for the file and the output
    Resampler& ResamplerInUse();

    Mutex lock_;                                 // enabled only when thread safe
    int64_t position_ = 0;
    SoundFile file_;
    bool highQuality_ = false;                   // which resampler is in use
    LinearResampler linear_;
    CubicResampler cubic_;
    int32_t outputRate_ = 44100;
    SampleFormat outputFormat_ = kSampleS16;
    int32_t outputChannels_ = 2;
    bool configured_ = false;                    // the resampler in use matches rates and format
    bool looping_ = false;
    bool open_ = false;
    bool atEnd_ = false;
    Array<uint8_t> seekScratch_;
};
