/*
 * Decodes a whole sound into one sample's memory. The format fields are set first because the
 * decoding loop sizes its frames from them. The loop appends pieces and sets the length, then
 * Prepare trims the data, adds the guard frame and marks the sample ready. A failure leaves no
 * data behind.
 */
#include <algorithm>

#include "audio/mixer/AudioSample.h"
#include "audio/playback/SoundStream.h"
#include "core/system/Log.h"

bool AudioSample::LoadFromStream(Stream* stream, bool loop, int64_t maxBytes)
{
    Empty();
    SoundStream sound(false);
    if (!stream || !sound.Open(stream) || sound.GetChannels() < 1)
        return false;
    sampleRate = sound.GetSampleRate();
    loopMode = loop ? kAudioLoopForward : kAudioLoopNone;
    bits = 16;
    channels = uint8_t(std::min(sound.GetChannels(), 2));
    // The file's own rate: frames come straight from the decoder.
    sound.SetOutputRate(sampleRate);
    sound.SetOutputFormat(kSampleS16, channels);
    const bool decoded = DecodeStream(sound, maxBytes);
    sound.Close();
    if (!decoded || !Prepare()) {
        Empty();
        return false;
    }
    return true;
}

bool AudioSample::DecodeStream(SoundStream& sound, int64_t maxBytes)
{
    const int32_t frameBytes = FrameBytes();
    int16_t piece[kAudioSampleReadFrames * 2];
    for (;;) {
        int32_t got = 0;
        const bool read = sound.Read(piece, kAudioSampleReadFrames, got);
        if (got <= 0)
            break;
        const int32_t bytes = got * frameBytes;
        if (data.count + int64_t(bytes) > maxBytes) {
            LogLine::Printf("error: sound data over %lld bytes, not loaded", (long long)maxBytes);
            return false;
        }
        if (data.Append(reinterpret_cast<const uint8_t*>(piece), bytes) < 0)
            return false;
        // Tested after the append, so frames delivered along with a false result are kept.
        if (!read)
            break;
    }
    length = FramesHeld();
    // Empty left loopStart at 0, so the loop spans the whole sound.
    if (Loops())
        loopEnd = length;
    return true;
}
