#pragma once
// MusicStreaming: long sounds (streamed music and streamed sound effects)
// decoded while they play. Each open stream is a record with its own decoder
// (SoundStream) and a ring of decoded blocks of kBlockFrames frames; the
// "audio streaming" thread keeps about half a second decoded ahead for every
// stream and removes finished ones; the mixing thread only copies blocks out
// and applies a gain (ReadStream).
//
// Handles: ((generation & 0x7F) << 24) | slot. A handle names a live stream
// only while the record in its slot carries that same handle, so a stale
// handle (its slot reused) is refused.
//
// Threads: game threads open, close and change streams; one reader (the
// mixing thread) calls ReadStream for slots 0, 1, 2 ... until it answers -1;
// the streaming thread refills. The spin lock guards only the table and the
// slot allocator and is never held while decoding or copying; each record
// lives on while the thread or the reader holds it (StreamRecord.h).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/IndexAllocator.h"
#include "core/object/RefCounted.h"
#include "core/threads/Mutex.h"

class Stream;
class Thread;
struct StreamRecord;

// What the reader learns of a stream besides its frames.
struct StreamInfo {
    float volume = 0;                  // as given at open or by SetVolume; the caller applies it
    int32_t kind = 0;                  // StreamKind
};

enum StreamKind : int32_t {
    kStreamMusic = 0,
    kStreamSound = 1,
};

class MusicStreaming {
public:
    static constexpr int32_t kBlockFrames = 256;
    static constexpr int32_t kHandleMask = 0xFFFFFF;   // the slot part of a handle
    static constexpr uint32_t kPassMilliseconds = 10;   // the thread's sleep between passes

    MusicStreaming();
    ~MusicStreaming();                 // stops the thread, releases every record
    MusicStreaming(const MusicStreaming&) = delete;
    MusicStreaming& operator=(const MusicStreaming&) = delete;

    // A handle, or -1 (no slot taken) when channels < 1, source is null or
    // unreadable, or the blocks do not fit in memory. The stream is prefilled
    // here, before any other thread can see it.
    int32_t Open(const Ref<Stream>& source, int32_t channels, bool loop, float fadeInSeconds, float volume,
                 int32_t kind);
    // With fadeOutSeconds > 0 the stream fades out and the thread removes it;
    // otherwise its slot is emptied at once. True whenever the handle's slot
    // lies inside the table (a stale handle changes nothing).
    bool Close(int32_t handle, float fadeOutSeconds);
    bool IsValid(int32_t handle);
    bool SetVolume(int32_t handle, float volume);
    bool SetKind(int32_t handle, int32_t kind);
    void CloseAllOfKind(int32_t kind);
    void CloseAll();

    // Up to frames interleaved 16-bit frames of the stream in slot into out;
    // fewer when its queue runs dry. 0 with info {0, 0} for an empty slot, -1
    // past the end of the table. One reader at a time.
    int32_t ReadStream(int32_t slot, int16_t* out, int32_t frames, StreamInfo& info);

    // Stops the thread and sets the rate for later opens (the next open starts
    // a new thread); open streams keep the rate and target they were opened
    // with. False for rate <= 0.
    bool SetSampleRate(int32_t rate);
    void StopThread();

    int32_t GetSampleRate() const { return rate_; }
    int32_t GetTargetBlocks() const { return targetBlocks_; }
    int32_t GetSlotCount();                             // the table's length
    static int32_t MaxLiveStreams();                    // the process's high-water mark

    // Block counts for a rate: the ring (a power of two) and the target.
    static int32_t BlockCountForRate(int32_t rate);
    static int32_t TargetBlocksForRate(int32_t rate);

private:
    static void Fill(StreamRecord& record, int32_t blocks);   // decodes and queues blocks
    void StreamingThreadWork();                         // the "audio streaming" thread's body
    void StreamingPass(Array<Ref<StreamRecord>>& snapshot);
    void Remove(StreamRecord* record);                  // empties its slot when it still holds it
    // Under the spin lock: the slot emptied and freed; the caller releases the
    // record after leaving the lock (the last release frees its decoder).
    Ref<StreamRecord> TakeSlot(int32_t slot);
    StreamRecord* RecordOf(int32_t handle);             // under the spin lock; null when stale
    void StartThread();

    SpinLock lock_;                                     // the table and the allocator
    Mutex threadLock_;                                  // starting and stopping the thread
    Thread* thread_ = nullptr;                          // absent until the first open
    volatile int32_t stopRequest_ = 0;
    int32_t rate_ = 44100;
    int32_t targetBlocks_;
    int32_t generation_ = 0;
    IndexAllocator slots_;
    Array<Ref<StreamRecord>> table_;                    // null entries are empty slots
};
