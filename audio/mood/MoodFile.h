#pragma once
// MoodFile: endless music drawn at random from short kwl chunks
// (audio/kwl/KwlFile.h) under rules about which chunk may follow which.
//
// The text, tokenised in the command mode of the engine's lexer (its one
// keyword "if" counts as a plain word here):
//   chunk { file "music/a.kwl" mask 0, 2 exclude 1 }
//   start 0, 1
// "chunk" blocks hold "file", "mask" (the chunks allowed to follow; replaces
// the set) and "exclude" (removes from it) items in any order; "start" sets
// the chunks allowed first. Index lists are integer literals separated by
// ","; 0 to 63 set a bit, larger values are accepted and ignored. Words match
// case-sensitively. The first syntax error logs one of five messages with the
// line and the source name and ends the parse with false; the chunks read
// before it stay defined. Texts longer than kMaxTextBytes are refused before
// any copy (moods are a few hundred bytes).
//
// Playback: each chunk plays until half of it has sounded, then the next is
// drawn (uniformly among the chunk indices, repeated until one is allowed)
// and its start is mixed over the rest of the current one (sums clamped to
// 16 bits). The allowed set is computed before drawing: when it is empty the
// mood ends and reads deliver no more frames. A chunk whose file fails to
// open, or that delivers no frame, is left out of later draws, so no read
// can loop for ever.
//
// Not thread-safe: the sound stream that owns the reader serialises access.
#include <cstdint>
#include <optional>

#include "audio/files/SampleFormat.h"
#include "audio/kwl/KwlFile.h"
#include "core/containers/Array.h"
#include "core/io/Stream.h"
#include "core/object/RefCounted.h"
#include "core/random/Random.h"
#include "core/text/String.h"

struct MoodChunk {
    String file;                                 // empty until a "file" item sets it
    uint64_t followers = ~uint64_t(0);           // bit i: chunk i may follow this one
};

class MoodFile : public RefCounted {
public:
    static constexpr int32_t kMaxTextBytes = 1 << 20;
    static constexpr int32_t kBlockFrames = 256;         // one read pass at most
    static constexpr int32_t kMaxChunkIndex = 63;         // masks are 64 bits wide
    static constexpr int32_t kDefaultSampleRate = 44100;  // without a current chunk
    static constexpr int32_t kDefaultChannels = 2;

    MoodFile() = default;
    ~MoodFile() override;

    // Reads and parses the whole stream; with at least one chunk starts
    // playing, the draw seeded with seed or, without one, the millisecond
    // clock. False with a logged message on a syntax error; false without one
    // when the stream cannot be read, is too long or cannot be tokenised.
    bool Parse(Stream& stream, const String& sourceName, std::optional<int64_t> seed = std::nullopt);
    // 16-bit frames only (another format: false); channels 1..255.
    // framesRead below frames once the mood has ended.
    bool Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format);
    void Stop();                                 // releases both decoders

    int32_t GetSampleRate() const;               // the current chunk's
    int32_t GetChannels() const;
    int32_t GetChunkCount() const { return chunks_.count; }
    const MoodChunk& GetChunk(int32_t index) const { return chunks_[index]; }
    uint64_t GetStartMask() const { return startMask_; }
    int32_t GetCurrentChunk() const { return current_ ? currentIndex_ : -1; }   // -1 without a decoder

private:
    // MoodParse.cpp.
    bool ParseText(Stream& text, const String& sourceName);
    // MoodPlay.cpp.
    void Start(int64_t seed);
    void AdvanceToNextChunk(uint64_t allowed);
    bool DrawNextChunk(uint64_t allowed, int32_t& index);   // false when nothing may play
    void OpenChunk(int32_t index);
    void DropChunk(int32_t index);               // out of later draws
    int32_t ReadBlock(int16_t* out, int32_t frames, int32_t channels);
    void MixPrevious(int16_t* passOut, int32_t passFrames, int32_t channels);

    Random random_{};
    RandomIntRange draw_{random_};
    Ref<KwlFile> current_;
    Ref<KwlFile> previous_;
    Array<int16_t> mixBuffer_;
    Array<MoodChunk> chunks_;
    int64_t framesLeft_ = 0;
    uint64_t followerMask_ = ~uint64_t(0);
    uint64_t startMask_ = ~uint64_t(0);
    uint64_t playableMask_ = ~uint64_t(0);       // chunks not yet found silent or missing
    int32_t currentIndex_ = -1;
    bool currentDelivered_ = false;              // the current chunk gave a frame
    bool ended_ = true;                          // nothing more will play
};
