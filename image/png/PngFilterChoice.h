#pragma once
// The PNG writer's choice of filter per row (internal to image/png/).
//
// Each row becomes a line: its filter-type byte and the filtered bytes.
// A fixed filter (0..4) filters with that type alone. The adaptive choice
// (a negative filter) makes all five candidates and keeps:
//   - by default, the one with the fewest distinct 3-byte sequences (the key
//     byte0 | byte1 << 8 | byte2 << 16 for each start from 0 to n - 3, in a
//     HashSet emptied per candidate); a row under 3 bytes counts 0 for all;
//   - with compression trials, the one whose line, added to a running raw
//     DEFLATE stream of the lines chosen so far (PushInput, one call per
//     line), gives the fewest bytes once a copy of that stream is finished.
//     The copies write to a stream that discards; the winner's unfinished
//     compressor goes on as the running one.
// Ties go to the lower filter type.
#include <cstdint>
#include <memory>

#include "core/compression/Deflate.h"
#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/io/Stream.h"

// Accepts and drops every byte: the trials need only the compressed sizes.
class PngDiscardStream : public Stream {
public:
    bool Write(const void*, int32_t size, int32_t& transferred) override
    {
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }
};

class PngFilterChoice {
public:
    // filter: 0..4 fixed, negative adaptive; rowBytes > 0.
    PngFilterChoice(int32_t filter, bool trials, int32_t level, int32_t rowBytes, int32_t bpp);
    ~PngFilterChoice();
    PngFilterChoice(const PngFilterChoice&) = delete;
    PngFilterChoice& operator=(const PngFilterChoice&) = delete;

    bool Init();                                          // storage; false when it cannot be had
    // The line chosen for a raw row (1 + rowBytes bytes, valid until the next
    // call), with previous the raw row above (zeros for the first); null when
    // a trial compression fails.
    const uint8_t* ChooseLine(const uint8_t* raw, const uint8_t* previous);

    static int32_t CountDistinctTriples(const uint8_t* bytes, int32_t n, HashSet<uint32_t>& seen);

private:
    static constexpr int32_t kTrialCompressors = 4;

    uint8_t* Line(int32_t type) { return lines_.items + type * lineBytes_; }
    int32_t ChooseByTriples();
    int32_t ChooseByTrials();                             // -1 on a compression failure

    int32_t filter_;
    bool trials_;
    int32_t level_;
    int32_t rowBytes_;
    int32_t lineBytes_;
    int32_t bpp_;
    Array<uint8_t> lines_;                                // five candidate lines
    HashSet<uint32_t> triples_;
    PngDiscardStream discard_;
    // The trials' compressors, made only for trials and used by pointer, so
    // the winner becomes the running one without a copy: the running one, the
    // best candidate so far, the candidate and its finished copy.
    std::unique_ptr<Deflate[]> compressors_;
    Deflate* running_ = nullptr;
    Deflate* best_ = nullptr;
    Deflate* trial_ = nullptr;
    Deflate* finishing_ = nullptr;
};
