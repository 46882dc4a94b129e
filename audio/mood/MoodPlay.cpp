#include <algorithm>

#include "audio/mood/MoodFile.h"
#include "core/io/VfsFile.h"
#include "core/system/Timer.h"

namespace {

// Bits of the chunk indices a mood of count chunks can ever play.
uint64_t MoodIndexMask(int32_t count)
{
    return count > MoodFile::kMaxChunkIndex ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}

constexpr int32_t kMoodMaxChannels = 255;

// 2^63: frame counts from here up do not convert to 64 bits.
constexpr double kMoodFrameCountLimit = 9223372036854775808.0;

// Frames until the next chunk starts: half of the length the header states.
// A length beyond 64 bits (a header's claim) lies past any data: the chunk
// then plays until its data ends.
int64_t MoodHandOverFrames(double seconds, int32_t rate)
{
    const double frames = seconds * rate;
    return (frames < kMoodFrameCountLimit ? int64_t(frames) : INT64_MAX) / 2;
}

}  // namespace

MoodFile::~MoodFile() = default;

bool MoodFile::Parse(Stream& stream, const String& sourceName, std::optional<int64_t> seed)
{
    Stop();
    chunks_.Clear();
    startMask_ = ~uint64_t(0);
    ended_ = true;
    if (!ParseText(stream, sourceName))
        return false;
    if (chunks_.count > 0)
        Start(seed ? *seed : int64_t(Timer::Milliseconds()));
    return true;
}

void MoodFile::Stop()
{
    current_.Reset();
    previous_.Reset();
}

int32_t MoodFile::GetSampleRate() const { return current_ ? current_->GetSampleRate() : kDefaultSampleRate; }

int32_t MoodFile::GetChannels() const { return current_ ? current_->GetChannels() : kDefaultChannels; }

void MoodFile::Start(int64_t seed)
{
    random_.Seed(seed);
    draw_.Init(0, uint64_t(chunks_.count - 1));
    followerMask_ = ~uint64_t(0);
    playableMask_ = MoodIndexMask(chunks_.count);
    ended_ = false;
    AdvanceToNextChunk(startMask_);
}

void MoodFile::AdvanceToNextChunk(uint64_t allowed)
{
    previous_ = current_;
    current_.Reset();
    framesLeft_ = 0;
    currentDelivered_ = false;
    int32_t index = 0;
    if (!DrawNextChunk(allowed, index)) {
        ended_ = true;
        return;
    }
    currentIndex_ = index;
    followerMask_ = chunks_[index].followers;
    OpenChunk(index);
}

// The allowed set comes first, so that rules allowing nothing end the mood
// instead of drawing for ever; a valid mood draws as a plain repeated draw.
bool MoodFile::DrawNextChunk(uint64_t allowed, int32_t& index)
{
    const uint64_t candidates = allowed & followerMask_ & playableMask_;
    if (candidates == 0)
        return false;
    do
        index = int32_t(draw_.Next());
    while (index > kMaxChunkIndex || (candidates >> index & 1) == 0);
    return true;
}

void MoodFile::OpenChunk(int32_t index)
{
    VfsFile* opened = new VfsFile;
    Ref<Stream> file(opened);
    Ref<KwlFile> decoder(new KwlFile);
    if (!opened || !opened->Open(chunks_[index].file, "r") || !decoder->Open(file)) {
        DropChunk(index);
        return;
    }
    current_ = decoder;
    framesLeft_ = MoodHandOverFrames(double(decoder->GetDuration()), decoder->GetSampleRate());
}

void MoodFile::DropChunk(int32_t index) { playableMask_ &= ~(uint64_t(1) << index); }

bool MoodFile::Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format)
{
    framesRead = 0;
    if (format != kSampleS16 || frames < 0 || channels < 1 || channels > kMoodMaxChannels || (!out && frames > 0))
        return false;
    int16_t* samples = static_cast<int16_t*>(out);
    while (framesRead < frames) {
        const int32_t produced = ReadBlock(samples, std::min(frames - framesRead, kBlockFrames), channels);
        if (produced == 0)
            break;
        framesRead += produced;
        samples += int64_t(produced) * channels;
    }
    return true;
}

// Passes over the current chunk, each ending where it is half played and the
// next one starts. The previous chunk's tail sounds under every pass, also
// one that ends in a transition, so no part of it is lost between blocks.
int32_t MoodFile::ReadBlock(int16_t* out, int32_t frames, int32_t channels)
{
    int32_t produced = 0;
    int32_t wanted = frames;
    while (wanted > 0 && !ended_) {
        if (!current_) {
            AdvanceToNextChunk(~uint64_t(0));
            continue;
        }
        // The pass stops at the half, so the next chunk starts exactly there.
        const int32_t piece = framesLeft_ > 0 ? int32_t(std::min<int64_t>(wanted, framesLeft_)) : wanted;
        int32_t got = 0;
        if (!current_->Read(out, piece, channels, got, kSampleS16))
            got = 0;
        if (got > 0) {
            currentDelivered_ = true;
            MixPrevious(out, got, channels);
        } else if (!currentDelivered_) {
            // A chunk that never sounds would make every transition draw again.
            DropChunk(currentIndex_);
        }
        out += int64_t(got) * channels;
        produced += got;
        wanted -= got;
        framesLeft_ -= got;
        if (got > 0 && framesLeft_ > 0)
            break;
        // Half played, or cut short by its data: the next chunk starts.
        AdvanceToNextChunk(~uint64_t(0));
    }
    return produced;
}

// The previous chunk sounds on under the frames the last pass delivered.
void MoodFile::MixPrevious(int16_t* passOut, int32_t passFrames, int32_t channels)
{
    if (!previous_)
        return;
    mixBuffer_.Resize(passFrames * channels);
    int32_t got = 0;
    if (!previous_->Read(mixBuffer_.items, passFrames, channels, got, kSampleS16) || got <= 0) {
        previous_.Reset();
        return;
    }
    const int32_t samples = got * channels;
    for (int32_t i = 0; i < samples; ++i)
        passOut[i] = int16_t(std::clamp(int32_t(passOut[i]) + mixBuffer_.items[i], -32768, 32767));
}
