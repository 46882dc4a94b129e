// The writer side: decoding blocks into a record's ring and the "audio
// streaming" thread that keeps every record filled and removes finished ones.
#include <cstring>

#include "audio/playback/MusicStreaming.h"
#include "audio/playback/StreamRecord.h"
#include "core/system/Profiler.h"
#include "core/threads/Thread.h"

void MusicStreaming::Fill(StreamRecord& record, int32_t blocks)
{
    const uint32_t blockMask = uint32_t(record.blockCount - 1);
    const int32_t blockSamples = record.channels * kBlockFrames;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t block = int32_t(record.writeCounter & blockMask);
        int16_t* samples = record.Block(block);
        int32_t decoded = 0;
        // A block that fails to decode plays as silence; the stream goes on.
        if (!record.decoder->Read(samples, kBlockFrames, decoded))
            memset(samples, 0, size_t(blockSamples) * sizeof(int16_t));
        {
            MutexLock publish(record.mutex);
            record.queue[int32_t(uint32_t(AtomicLoad(&record.writeIndex)) & blockMask)] = block;
            AtomicIncrement(&record.writeIndex);
        }
        ++record.writeCounter;
    }
}

void MusicStreaming::StreamingThreadWork()
{
    ProfileScope work("MusicStreaming::StreamingThreadWork");
    Array<Ref<StreamRecord>> snapshot;
    while (AtomicLoad(&stopRequest_) == 0) {
        ProfileScope pass("MusicStreaming::StreamingThreadWork [Loop]");
        {
            SpinLockScope scope(lock_);
            snapshot.Assign(table_);
        }
        StreamingPass(snapshot);
        snapshot.Clear();
        Thread::Sleep(kPassMilliseconds);
    }
}

void MusicStreaming::StreamingPass(Array<Ref<StreamRecord>>& snapshot)
{
    for (Ref<StreamRecord>& entry : snapshot) {
        StreamRecord* record = entry.Get();
        if (!record)
            continue;
        const bool ended = record->decoder->IsAtEnd() && !record->decoder->IsLooping();
        bool fadedOut = false;
        if (AtomicLoad(&record->scaling) != 0) {
            MutexLock gainLock(record->mutex);
            fadedOut = record->gains.IsFadedOut();
        }
        const int32_t queued = record->Queued();
        // A stream that ended is removed only once the reader has taken every
        // frame, its last partly read block included.
        if (fadedOut || (ended && queued == 0 && AtomicLoad(&record->leftoverFrames) == 0)) {
            Remove(record);
            continue;
        }
        if (!ended && queued < record->target)
            Fill(*record, record->target - queued);
    }
}
