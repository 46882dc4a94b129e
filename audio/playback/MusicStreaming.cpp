/*
 * Opens, closes and looks up streams, and starts and stops the thread that refills them. Open
 * builds and prefills a record outside the lock, then publishes it in the table under a handle;
 * calls that take a handle go from it to the slot and the record through RecordOf, under lock_.
 * Records taken out of the table are let go only after the lock is left. The thread is started
 * once a record is published, and is joined before the destructor empties the table or the rate
 * changes.
 */
#include "audio/playback/MusicStreaming.h"

#include <cstdint>
#include <utility>

#include "audio/playback/StreamRecord.h"
#include "core/system/Log.h"
#include "core/threads/Thread.h"

namespace {

// The most streams ever live at once in any MusicStreaming of the process.
volatile int32_t gMaxLiveStreams = 0;

// Raises the high-water mark to count; true when count passed it.
bool RaiseMaxLiveStreams(int32_t count)
{
    // Compare-and-exchange loop: if another thread changed the mark in between, its value becomes
    // the new seen and the test is repeated. Only the caller whose own exchange succeeded gets
    // true, so each raise is logged once.
    int32_t seen = AtomicLoad(&gMaxLiveStreams);
    while (count > seen) {
        const int32_t found = AtomicCompareExchange(&gMaxLiveStreams, count, seen);
        if (found == seen)
            return true;
        seen = found;
    }
    return false;
}

}  // namespace

StreamRecord::StreamRecord(int32_t channelCount, int32_t rate, int32_t targetBlocks)
    : channels(channelCount), blockCount(MusicStreaming::BlockCountForRate(rate))
{
    // The mended target: never more than half the ring, whatever the service's
    // rate becomes later, so the writer cannot lap the reader.
    target = targetBlocks < blockCount / 2 ? targetBlocks : blockCount / 2;
    // A ring of one block has a half of 0, and a target of 0 would queue nothing.
    if (target < 1)
        target = 1;
    // Storage that does not fit leaves the arrays empty (HasStorage).
    const int64_t samples = int64_t(blockCount) * channels * MusicStreaming::kBlockFrames;
    // Counted in 64 bits because the arrays are sized with int32_t. At 44100 Hz in stereo it is
    // 256 * 2 * 256 = 131072 samples.
    if (samples > INT32_MAX)
        return;
    blocks.Resize(int32_t(samples));
    leftover.Resize(channels * MusicStreaming::kBlockFrames);
    queue.Resize(blockCount);
}

MusicStreaming::MusicStreaming() : targetBlocks_(TargetBlocksForRate(rate_)) {}

MusicStreaming::~MusicStreaming()
{
    // The thread works on the records and the table, so it must be gone before they are.
    StopThread();
    CloseAll();
    slots_.Clear();
}

// Rounds one second of blocks up to a power of two, which lets the reader wrap its index with a
// mask. At 44100 Hz, 173 blocks are needed and the ring gets 256.
int32_t MusicStreaming::BlockCountForRate(int32_t rate)
{
    const int32_t needed = (rate + kBlockFrames - 1) / kBlockFrames;
    int32_t blocks = 1;
    while (blocks < needed)
        blocks *= 2;
    return blocks;
}

// Half of one second's blocks, rounded up at both divisions: 44100 Hz gives 173 blocks, then 87,
// or about 0.505 s.
int32_t MusicStreaming::TargetBlocksForRate(int32_t rate)
{
    return ((rate + kBlockFrames - 1) / kBlockFrames + 1) / 2;
}

int32_t MusicStreaming::MaxLiveStreams()
{
    return AtomicLoad(&gMaxLiveStreams);
}

int32_t MusicStreaming::Open(const Ref<Stream>& source, int32_t channels, bool loop, float fadeInSeconds,
                             float volume, int32_t kind)
{
    if (channels < 1 || !source)
        return -1;
    Ref<StreamRecord> record(new StreamRecord(channels, rate_, targetBlocks_));
    if (!record->HasStorage())
        return -1;
    if (fadeInSeconds > 0) {
        record->gains.gain = 0;
        // The gain grows by this much per frame: 0.5 s at 44100 Hz takes 22050 frames. An infinite
        // fade time gives a step of 0, which ApplyStreamGain reads as no fade and would hold the
        // gain at 0, so it becomes 1.
        record->gains.step = 1.0 / (double(rate_) * fadeInSeconds);
        if (record->gains.step == 0)
            record->gains.step = 1;
        record->scaling = 1;
    }
    record->volume = volume;
    record->kind = kind;
    record->decoder = Ref<SoundStream>(new SoundStream(false));
    SoundStream& decoder = *record->decoder;
    decoder.SetOutputRate(rate_);
    decoder.SetOutputFormat(kSampleS16, channels);
    decoder.SetLooping(loop);
    if (!decoder.Open(source))
        return -1;
    // Decoding happens before the lock is taken, so that no other thread spins while it runs.
    Fill(*record, record->target);

    int32_t handle;
    bool raised;
    int32_t live = 0;
    {
        SpinLockScope scope(lock_);
        const int32_t slot = slots_.Alloc();
        if (slot > kHandleMask)
            AssertionFailed("res <= HANDLE_MASK", __FILE__, __LINE__, 1);
        if (slot >= table_.count && !table_.Resize(slot + 1)) {
            slots_.Free(slot);
            return -1;
        }
        table_[slot] = record;
        for (const Ref<StreamRecord>& entry : table_)
            live += entry ? 1 : 0;
        raised = RaiseMaxLiveStreams(live);
        ++generation_;
        // Seven generation bits keep the sign bit clear, so a handle is never negative and cannot
        // be mistaken for -1. Generation 3 in slot 5 gives 0x03000005.
        handle = ((generation_ & 0x7F) << 24) | slot;
        record->handle = handle;
    }
    if (raised)
        LogLine::Printf("Maximum bg sound streaming handles: %d", live);
    StartThread();
    return handle;
}

// The slot alone is not enough: once slot 5 is reused as 0x02000005, the old 0x01000005 still
// leads there but no longer matches. The pointer holds no reference and is good only until the
// lock is left.
StreamRecord* MusicStreaming::RecordOf(int32_t handle)
{
    const int32_t slot = handle & kHandleMask;
    if (handle < 0 || slot >= table_.count)
        return nullptr;
    StreamRecord* record = table_[slot].Get();
    return record && record->handle == handle ? record : nullptr;
}

bool MusicStreaming::Close(int32_t handle, float fadeOutSeconds)
{
    Ref<StreamRecord> record;
    {
        SpinLockScope scope(lock_);
        const int32_t slot = handle & kHandleMask;
        if (handle < 0 || slot >= table_.count)
            return false;
        if (!RecordOf(handle))
            return true;
        // With a fade the record stays in the table, so that the reader goes on playing it; this
        // extra reference keeps it alive after the lock is left.
        record = fadeOutSeconds > 0 ? table_[slot] : TakeSlot(slot);
    }
    if (fadeOutSeconds <= 0)
        return true;                                   // the record is released here, outside the lock
    // The fade is set under the record's mutex, not under the spin lock: the
    // reader holds that mutex while it scales.
    double step = -1.0 / (double(rate_) * fadeOutSeconds);
    if (step == 0)
        step = -1;
    MutexLock gainLock(record->mutex);
    record->gains.target = 0;
    record->gains.step = step;
    // Set while the mutex is held, because ReadStream clears the flag under the same mutex; a
    // clear based on the gains before this fade cannot land after it.
    AtomicStore(&record->scaling, 1);
    return true;
}

// The table keeps its length, so the reader's walk still reaches the slots behind this one.
Ref<StreamRecord> MusicStreaming::TakeSlot(int32_t slot)
{
    Ref<StreamRecord> record(std::move(table_[slot]));
    slots_.Free(slot);
    return record;
}

bool MusicStreaming::IsValid(int32_t handle)
{
    SpinLockScope scope(lock_);
    return RecordOf(handle) != nullptr;
}

bool MusicStreaming::SetVolume(int32_t handle, float volume)
{
    SpinLockScope scope(lock_);
    StreamRecord* record = RecordOf(handle);
    if (record)
        record->volume = volume;
    return record != nullptr;
}

bool MusicStreaming::SetKind(int32_t handle, int32_t kind)
{
    SpinLockScope scope(lock_);
    StreamRecord* record = RecordOf(handle);
    if (record)
        record->kind = kind;
    return record != nullptr;
}

void MusicStreaming::CloseAllOfKind(int32_t kind)
{
    // Declared before the lock scope and so destroyed after it: the records are released once the
    // lock is free.
    Array<Ref<StreamRecord>> released;
    SpinLockScope scope(lock_);
    for (int32_t slot = 0; slot < table_.count; ++slot)
        if (table_[slot] && table_[slot]->kind == kind)
            released.Add(TakeSlot(slot));
}

void MusicStreaming::CloseAll()
{
    Array<Ref<StreamRecord>> released;
    {
        SpinLockScope scope(lock_);
        released.Swap(table_);
        slots_.Reset(0);
    }
}

void MusicStreaming::Remove(StreamRecord* record)
{
    Ref<StreamRecord> released;
    SpinLockScope scope(lock_);
    // The slot may have been closed and reused since the caller got hold of the record, so it is
    // emptied only if it still holds this very one.
    const int32_t slot = record->handle & kHandleMask;
    if (slot < table_.count && table_[slot] == record)
        released = TakeSlot(slot);
}

int32_t MusicStreaming::GetSlotCount()
{
    SpinLockScope scope(lock_);
    return table_.count;
}

bool MusicStreaming::SetSampleRate(int32_t rate)
{
    if (rate == rate_)
        return true;
    if (rate <= 0)
        return false;
    // The thread stays stopped until the next Open, so streams already open get no new blocks
    // before then.
    StopThread();
    rate_ = rate;
    targetBlocks_ = TargetBlocksForRate(rate);
    return true;
}

void MusicStreaming::StartThread()
{
    MutexLock scope(threadLock_);
    if (thread_)
        return;
    // A previous StopThread leaves the request at 1, so it is cleared before the new thread can
    // look at it.
    AtomicStore(&stopRequest_, 0);
    thread_ = new Thread;
    thread_->SetName(String("audio streaming"));
    thread_->SetBody(Thread::Body::FromMethod(this, &MusicStreaming::StreamingThreadWork));
    // A failed start leaves thread_ null, so the next Open tries again.
    if (!thread_->Start()) {
        delete thread_;
        thread_ = nullptr;
        LogLine::Print("error: cannot start the audio streaming thread");
    }
}

void MusicStreaming::StopThread()
{
    MutexLock scope(threadLock_);
    if (!thread_)
        return;
    AtomicStore(&stopRequest_, 1);
    // Joined with threadLock_ held, so a StartThread on another thread waits until the old one is
    // gone. The streaming thread itself must therefore never take this lock.
    thread_->JoinAndDelete();
    thread_ = nullptr;
}
