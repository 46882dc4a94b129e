/*
 * Delivers decoded PCM at the requested rate and format, with silence for whatever the file cannot
 * supply. Read either lets ReadFile decode straight into the caller's buffer or has it fill the
 * input of the resampler in use; ReadFile handles the end, the loop and the padding for both
 * paths. Changes of rate, format or quality only mark the resampler as unconfigured, and the next
 * read that needs it applies them. Public operations take the lock, and the private helpers rely
 * on their caller holding it.
 */
#include "audio/playback/SoundStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Seeking decodes and discards in reads of at most this many frames, in a
// scratch buffer of at most kSeekScratchBytes (a header may claim 65535
// channels).
constexpr int32_t kSeekReadFrames = 4096;
constexpr int32_t kSeekScratchBytes = 256 * 1024;
// Seeks beyond this many seconds stop here (and so at the end of any file
// whose header passes SoundFile's rate check).
constexpr double kSeekMaxSeconds = 1e12;

}  // namespace

SoundStream::SoundStream(bool threadSafe) : lock_(threadSafe) {}

SoundStream::~SoundStream() = default;

bool SoundStream::Open(Stream* stream)
{
    MutexLock guard(lock_);
    return Opened(file_.Open(stream));
}

bool SoundStream::Open(const Ref<Stream>& stream)
{
    MutexLock guard(lock_);
    return Opened(file_.Open(stream));
}

// A failed open leaves the stream closed and at its end. The resampler is marked unconfigured
// because the new file may have another rate.
bool SoundStream::Opened(bool opened)
{
    open_ = opened;
    atEnd_ = !opened;
    configured_ = false;
    position_ = 0;
    return opened;
}

bool SoundStream::Close()
{
    MutexLock guard(lock_);
    open_ = false;
    atEnd_ = true;
    position_ = 0;
    return file_.Close();
}

void SoundStream::SetHighQuality(bool enabled)
{
    MutexLock guard(lock_);
    // configured_ speaks only for the resampler in use, so switching to the other one must clear
    // it.
    if (enabled != highQuality_)
        configured_ = false;
    highQuality_ = enabled;
}

void SoundStream::SetFilter(bool enabled)
{
    MutexLock guard(lock_);
    // Acts on the resampler selected at the time of the call, so the quality has to be chosen
    // first.
    ResamplerInUse().SetFilter(enabled);
    configured_ = false;
}

void SoundStream::SetLooping(bool enabled)
{
    MutexLock guard(lock_);
    looping_ = enabled;
}

bool SoundStream::SetOutputRate(int32_t rate)
{
    MutexLock guard(lock_);
    if (rate == outputRate_)
        return true;
    if (rate < 1)
        return false;
    outputRate_ = rate;
    configured_ = false;
    return true;
}

bool SoundStream::SetOutputFormat(SampleFormat format, int32_t channels)
{
    MutexLock guard(lock_);
    if (format == outputFormat_ && channels == outputChannels_)
        return true;
    // ReadFile pads with zero bytes, which are silence in signed and float samples but not in
    // unsigned ones.
    if (channels < 1 || !IsSignedOrFloatFormat(format))
        return false;
    outputFormat_ = format;
    outputChannels_ = channels;
    configured_ = false;
    return true;
}

Resampler& SoundStream::ResamplerInUse()
{
    if (highQuality_)
        return cubic_;
    return linear_;
}

bool SoundStream::Read(void* destination, int32_t frames, int32_t& framesRead)
{
    MutexLock guard(lock_);
    framesRead = 0;
    if (!open_ || frames < 0)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (file_.GetSampleRate() == outputRate_)
        return ReadFile(out, frames, framesRead);
    if (!configured_)
        Configure();
    Resampler& resampler = ResamplerInUse();
    // The resampler decides how many file frames this output takes, about half as many when going
    // from 22050 to 44100 Hz. ReadFile pads a short read, so Process gets its full input, and
    // framesRead reports frames even if part of that was padding.
    const int32_t needed = resampler.InputFramesFor(frames);
    uint8_t* input = resampler.PrepareInput(needed);
    int32_t got = 0;
    if (!input || !ReadFile(input, needed, got))
        return false;
    resampler.Process(out, frames);
    framesRead = frames;
    return true;
}

void SoundStream::Configure()
{
    Resampler& resampler = ResamplerInUse();
    resampler.SetInputRate(file_.GetSampleRate());
    resampler.SetOutputRate(outputRate_);
    resampler.SetFormat(outputFormat_, outputChannels_);
    configured_ = true;
}

bool SoundStream::ReadFile(uint8_t* out, int32_t frames, int32_t& got)
{
    got = 0;
    const bool read = file_.Read(out, frames, outputChannels_, got, outputFormat_);
    // Counted before the result is checked, so frames decoded ahead of a failure still move the
    // position.
    position_ += got;
    if (!read)
        return false;
    const int64_t frameBytes = int64_t(outputChannels_) * BytesPerSample(outputFormat_);
    // Only a short read sets at-end: a read that takes exactly the last frame leaves it clear
    // until the next one. Looping files set it too, so a caller must also test IsLooping before
    // treating the stream as finished.
    if (got < frames) {
        atEnd_ = true;
        // With 1000 frames wanted and 300 left, the rewound file supplies 700 and the position
        // becomes 700. If the whole file is shorter than the gap, the remainder is silence.
        if (looping_ && file_.Rewind()) {
            position_ = 0;
            int32_t more = 0;
            const bool readMore =
                file_.Read(out + got * frameBytes, frames - got, outputChannels_, more, outputFormat_);
            position_ += more;
            got += more;
            if (!readMore)
                return false;
        }
        memset(out + got * frameBytes, 0, size_t((frames - got) * frameBytes));
    }
    return true;
}

bool SoundStream::Rewind()
{
    MutexLock guard(lock_);
    atEnd_ = false;
    if (!open_)
        return false;
    position_ = 0;
    return file_.Rewind();
}

bool SoundStream::Seek(double seconds)
{
    MutexLock guard(lock_);
    if (!open_)
        return false;
    // 2.4 s becomes 2 and 2.5 s becomes 3; negative values and NaN go to the start.
    const double wholeSeconds = seconds > 0.0 ? std::floor(std::min(seconds, kSeekMaxSeconds) + 0.5) : 0.0;
    const int64_t target = int64_t(wholeSeconds) * file_.GetSampleRate();
    // Decoding only moves forwards here, so a target behind the position is reached by starting
    // again from frame 0.
    if (target < position_) {
        position_ = 0;
        atEnd_ = false;
        if (!file_.Rewind())
            return false;
    }
    const int32_t channels = file_.GetChannels();
    const int32_t frameBytes = channels * BytesPerSample(kSampleS16);
    // Stereo takes 4 bytes a frame and reaches the 4096-frame limit, while 65535 channels leave
    // room for 2 frames.
    const int32_t readFrames = std::clamp(kSeekScratchBytes / frameBytes, 1, kSeekReadFrames);
    if (position_ < target && !seekScratch_.SetCount(readFrames * frameBytes))
        return false;
    while (position_ < target) {
        const int32_t frames = int32_t(std::min<int64_t>(readFrames, target - position_));
        int32_t got = 0;
        const bool read = file_.Read(seekScratch_.items, frames, channels, got, kSampleS16);
        position_ += got;
        if (!read)
            return false;
        // A read that succeeds without frames means the file is exhausted; without this exit the
        // loop would not end.
        if (got == 0) {
            atEnd_ = true;
            return false;
        }
    }
    return true;
}

int32_t SoundStream::GetChannels()
{
    MutexLock guard(lock_);
    return file_.GetChannels();
}

int32_t SoundStream::GetSampleRate()
{
    MutexLock guard(lock_);
    return file_.GetSampleRate();
}

double SoundStream::GetDuration()
{
    MutexLock guard(lock_);
    return file_.GetDuration();
}

double SoundStream::GetPosition()
{
    MutexLock guard(lock_);
    const int32_t rate = file_.GetSampleRate();
    // Frames cannot be converted to seconds without a positive rate, so the answer is then 0.
    return rate > 0 ? double(position_) / rate : 0.0;
}

int64_t SoundStream::GetFramePosition()
{
    MutexLock guard(lock_);
    return position_;
}

bool SoundStream::IsAtEnd()
{
    MutexLock guard(lock_);
    return atEnd_;
}

bool SoundStream::IsLooping()
{
    MutexLock guard(lock_);
    return looping_;
}

bool SoundStream::IsOpen()
{
    MutexLock guard(lock_);
    return open_;
}
