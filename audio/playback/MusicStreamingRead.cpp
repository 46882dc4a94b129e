// The reader side: copying queued blocks out of a record and scaling them by
// its gain, on the mixing thread.
#include <cmath>
#include <cstring>

#include "audio/playback/MusicStreaming.h"
#include "audio/playback/StreamRecord.h"

namespace {

// sample x gain to the nearest integer, halves away from zero, saturated.
inline int16_t ScaleStreamSample(int16_t sample, double gain)
{
    // Clamped as a double before the narrowing cast, so a large product cannot wrap round. A
    // sample of -3 at gain 0.5 gives -1.5 and becomes -2.
    const double scaled = std::round(double(sample) * gain);
    return int16_t(scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : int32_t(scaled));
}

// Copies up to frames frames of the record's leftover and queued blocks to
// out; returns the frames written.
int32_t CopyQueuedFrames(StreamRecord& record, int16_t* out, int32_t frames)
{
    const int32_t channels = record.channels;
    const size_t frameBytes = size_t(channels) * sizeof(int16_t);
    int32_t written = 0;
    // The leftover is the unread end of a block taken earlier, so it has to go out before anything
    // queued. For 600 frames with 100 left over, the call copies 100, then 256, then 244, and
    // keeps the last 12 for the next call.
    const int32_t fromLeftover = frames < record.leftoverFrames ? frames : record.leftoverFrames;
    if (fromLeftover > 0) {
        memcpy(out, &record.leftover[record.leftoverPosition * channels], size_t(fromLeftover) * frameBytes);
        record.leftoverPosition += fromLeftover;
        AtomicStore(&record.leftoverFrames, record.leftoverFrames - fromLeftover);
        written = fromLeftover;
    }
    // The indices count blocks and are not wrapped themselves; their difference is the number
    // queued, and the mask turns one into a queue position. With 256 blocks, index 300 reads entry
    // 44. Blocks queued after this load wait for the next call.
    const uint32_t queueMask = uint32_t(record.blockCount - 1);
    const int32_t firstRead = AtomicLoad(&record.readIndex);
    const int32_t queued = AtomicLoad(&record.writeIndex) - firstRead;
    int32_t taken = 0;
    for (; written < frames && taken < queued; ++taken) {
        const int32_t block = record.queue[int32_t(uint32_t(firstRead + taken) & queueMask)];
        const int16_t* samples = record.Block(block);
        const int32_t owed = frames - written;
        const int32_t used = owed < MusicStreaming::kBlockFrames ? owed : MusicStreaming::kBlockFrames;
        memcpy(out + written * channels, samples, size_t(used) * frameBytes);
        written += used;
        // Happens only on the last block of a call, when the old leftover is already used up, so
        // overwriting it loses nothing. Copying the rest aside lets the whole block go back to the
        // writer.
        if (used < MusicStreaming::kBlockFrames) {
            const int32_t rest = MusicStreaming::kBlockFrames - used;
            memcpy(record.leftover.items, samples + used * channels, size_t(rest) * frameBytes);
            record.leftoverPosition = 0;
            AtomicStore(&record.leftoverFrames, rest);
        }
    }
    // Only now may the writer reuse the blocks taken.
    if (taken > 0)
        AtomicFetchAdd(&record.readIndex, taken);
    return written;
}

void ApplyStreamGain(StreamGain& gains, int16_t* samples, int32_t frames, int32_t channels)
{
    if (gains.step == 0) {
        if (gains.gain != 1)
            for (int32_t i = 0; i < frames * channels; ++i)
                samples[i] = ScaleStreamSample(samples[i], gains.gain);
        return;
    }
    for (int32_t frame = 0; frame < frames; ++frame) {
        for (int32_t c = 0; c < channels; ++c)
            samples[frame * channels + c] = ScaleStreamSample(samples[frame * channels + c], gains.gain);
        if (gains.step == 0)
            continue;
        gains.gain += gains.step;
        // The direction of the step decides which side counts as arrival. Setting the target
        // exactly removes rounding drift, and the zero step makes the remaining frames use that
        // gain unchanged.
        if (gains.step < 0 ? gains.gain <= gains.target : gains.gain >= gains.target) {
            gains.gain = gains.target;
            gains.step = 0;
        }
    }
}

}  // namespace

int32_t MusicStreaming::ReadStream(int32_t slot, int16_t* out, int32_t frames, StreamInfo& info)
{
    // This reference outlives the lock scope, so a stream closed during the copy stays valid until
    // the function returns.
    Ref<StreamRecord> record;
    {
        SpinLockScope scope(lock_);
        if (slot < 0 || slot >= table_.count)
            return -1;
        record = table_[slot];
        if (!record) {
            info = {};
            return 0;
        }
        info = {record->volume, record->kind};
    }
    const int32_t written = frames > 0 ? CopyQueuedFrames(*record, out, frames) : 0;
    // Streams without a gain to apply skip the mutex altogether. A fade moves on only by the
    // frames written, so it stands still while the queue is dry.
    if (AtomicLoad(&record->scaling) != 0) {
        MutexLock gainLock(record->mutex);
        ApplyStreamGain(record->gains, out, written, record->channels);
        if (record->gains.IsUnity())
            AtomicStore(&record->scaling, 0);
    }
    return written;
}
