#pragma once
// StreamRecord: one open stream of MusicStreaming, shared by the table, the
// streaming thread's snapshot and the reader (strong references; the last
// one frees it with its decoder and buffers).
//
// Blocks: a ring of blockCount blocks of 256 frames (a power of two). The
// queue lists the filled blocks in play order; its read and write indices
// only grow (queued = write - read), changed by atomic increments. One writer
// at a time fills (the opening thread for the prefill, then the streaming
// thread), and holds the mutex while it publishes a block; one reader takes
// blocks. The writer never queues more than target blocks, at most half the
// ring, so it never overwrites a block the reader is copying.
//
// Gains: gain, target gain and step change together, always under the mutex
// (the reader while it scales, Close when it asks for a fade-out, the thread
// when it looks for a finished fade), so a fade-out asked during a fade-in is
// never lost. scaling is 0 only while the gains are {1, 1, 0}: it is set under
// the mutex with any other value and cleared there by the reader, so a reader
// that sees 0 copies without taking the mutex.
#include <cstdint>

#include "audio/playback/MusicStreaming.h"
#include "audio/playback/SoundStream.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/threads/Mutex.h"

// In double precision, so that a fade of n frames ends after n frames (float
// steps of 1 / 44100 drift by a twentieth of a percent over a second).
struct StreamGain {
    double gain = 1;
    double target = 1;
    double step = 0;                                  // per frame; 0 when still

    bool IsFadedOut() const { return gain <= 0 && gain == target; }
    bool IsUnity() const { return gain == 1 && target == 1 && step == 0; }
};

struct StreamRecord : RefCountedRecord<StreamRecord> {
    StreamRecord(int32_t channelCount, int32_t rate, int32_t targetBlocks);

    bool HasStorage() const { return !blocks.IsEmpty() && !leftover.IsEmpty() && !queue.IsEmpty(); }
    int32_t Queued() const { return AtomicLoad(&writeIndex) - AtomicLoad(&readIndex); }
    int16_t* Block(int32_t block) { return &blocks[block * channels * MusicStreaming::kBlockFrames]; }

    Ref<SoundStream> decoder;                         // touched only by the writer
    Array<int16_t> blocks;                            // blockCount x channels x kBlockFrames, zero-filled
    Array<int16_t> leftover;                          // the unread rest of the reader's last block
    Array<int32_t> queue;                             // block numbers, blockCount entries
    volatile int32_t readIndex = 0;
    volatile int32_t writeIndex = 0;
    Mutex mutex;                                      // publishing blocks; the gains
    int32_t channels;
    int32_t blockCount;
    int32_t target;                                   // blocks kept ahead, fixed at open
    uint32_t writeCounter = 0;                        // the next block filled is writeCounter & (blockCount - 1)
    int32_t leftoverPosition = 0;                     // frames; the reader's
    volatile int32_t leftoverFrames = 0;              // the reader's; read by the thread before removing
    int32_t handle = 0;
    StreamGain gains;
    volatile int32_t scaling = 0;
    float volume = 1;                                 // volume and kind change under the table's lock
    int32_t kind = 0;
};
