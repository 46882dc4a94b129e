#pragma once
// AudioSample: decoded PCM that voices play (the sound-effect mixer's sources
// and the module player's channels), shared through counted references.
//
// A plain record behind a counted reference: it is filled once, by
// LoadFromStream or by SetData followed by Prepare, and only read afterwards,
// by any number of voices at once. The kernels (audio/mixer/MixVoice.h)
// refuse a sample that is not ready.
//
// Data: frames of channels interleaved values, 16-bit signed (SetData and
// LoadFromStream store nothing else; a caller that fills the record itself
// may store 8-bit signed values, read through kMixSigned8Table), followed by
// one guard frame that lets a kernel read the value after the last playable
// frame without a bounds test. A two-channel sample plays as one value per
// frame, the mean of both channels (rounded down), at its own pitch.
//
// Loops: Prepare leaves loop mode 0 (one-shot) or 1 (forward, from loop start
// to loop end, which is then also the length); ping-pong loops (modes 2 and 3)
// are unrolled into forward ones.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"

class SoundStream;
class Stream;

inline constexpr int32_t kAudioLoopNone = 0;
inline constexpr int32_t kAudioLoopForward = 1;
inline constexpr int32_t kAudioLoopPingPong = 2;          // the turning frames played twice
inline constexpr int32_t kAudioLoopPingPongOnce = 3;      // the turning frames played once
inline constexpr int32_t kAudioByteOrderBigEndian = 2;    // SetData's byte order of 16-bit data
// LoadFromStream gives up past this much data (over six minutes of 44.1 kHz
// stereo): longer sounds are streamed, and a file's header may promise
// billions of silent frames.
inline constexpr int64_t kAudioSampleMaxBytes = int64_t(64) << 20;
inline constexpr int32_t kAudioSampleReadFrames = 1024;   // LoadFromStream's decoding step

// The format handed to SetData.
struct AudioSampleInfo {
    int32_t sampleRate = 44100;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    int32_t length = 0;                          // frames
    uint8_t bits = 16;                           // 8 or 16
    uint8_t channels = 1;                        // 1 or 2
    int32_t loopMode = kAudioLoopNone;
};

class AudioSample : public RefCounted {
public:
    // A whole sound file through a SoundStream at the file's own rate, 16-bit,
    // at most two channels; loop: the whole file loops. False (the sample left
    // empty and not ready) when the stream is no sound file, has no channels,
    // holds more than maxBytes of data or storage fails.
    bool LoadFromStream(Stream* stream, bool loop, int64_t maxBytes = kAudioSampleMaxBytes);
    // Raw PCM: 8-bit data becomes 16-bit through kMixSigned8Table (unsigned
    // through b ^ 0x80); 16-bit data is little-endian unless byteOrder is
    // kAudioByteOrderBigEndian, unsigned with the high byte ^ 0x80. The length
    // becomes min(info length, whole frames given). Not ready until Prepare.
    // No data: true when bytes is 0. False for bits other than 8 and 16,
    // channels other than 1 and 2, a negative length, or failed storage.
    bool SetData(const AudioSampleInfo& info, const void* bytes, int32_t size, int32_t byteOrder, bool isSigned);
    // Clamps the loop, unrolls ping-pong loops, cuts the data at the loop end
    // (or the length) and adds the guard frame: a copy of the loop start for a
    // looping sample, silence after a one-shot one, whose last min(length, 16)
    // frames fade to a silent last frame. Then ready. False only when storage
    // fails (the sample stays not ready).
    bool Prepare();
    // Folds a position at or past the loop end back into the loop; a one-shot
    // sample limits it to the length.
    void WrapPosition(int32_t* position) const;
    int64_t WrappedPosition(int64_t position) const;

    bool Loops() const { return loopMode != kAudioLoopNone; }
    int32_t FrameBytes() const { return int32_t(channels) * (bits / 8); }
    int32_t FramesHeld() const;                  // whole frames in data, the guard included

    int32_t sampleRate = 44100;                  // frames per second
    int32_t loopStart = 0;                       // first frame of the loop
    int32_t loopEnd = 0;                         // the frame after the loop
    int32_t length = 0;                          // frames the kernels may play
    uint8_t bits = 16;
    uint8_t channels = 1;
    int32_t loopMode = kAudioLoopNone;
    bool ready = false;
    AlignedArray<uint8_t> data;                  // frames, then the guard frame

private:
    void Empty();                                // no data, not ready, length 0
    bool DecodeStream(SoundStream& stream, int64_t maxBytes);   // appends frames until the stream ends
    bool UnrollPingPong();
    bool CutWithGuard();
    void FadeOut();
};
