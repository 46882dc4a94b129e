#pragma once
// Inflate: the DEFLATE decoder (RFC 1951) in six stream formats, reading a
// source Stream through a BitBuffer and decoding into its own ring.
//
//   format  header            check                                 trailer
//   0       none              none                                  none
//   1       none              CRC-32 of the output = expected value  none       (ZIP method 8)
//   2       none (zlib body)  Adler-32                              4 bytes, big-endian
//   3       zlib, 2 bytes     Adler-32                              4 bytes, big-endian
//   4       gzip              CRC-32                                CRC-32 and size, little-endian
//   5       none: storedSize stored bytes, not DEFLATE; CRC-32 = expected   (ZIP method 0)
//
// Two drivers take the bytes out of the ring: Process writes everything to a
// destination stream; InflateStream calls FillWindow and TakePending itself.
// A FillWindow caller takes out every pending byte before the next call.
//
// Deliberately lenient, unlike some decoders: a distance reaching before the
// first output byte copies zero bytes of the zero-filled window, and a zlib
// header with the preset-dictionary flag decodes (its identifier is skipped).
//
// Errors: any failure (truncated or corrupt input, a check mismatch, a failed
// write, an exhausted output limit) moves to the error state and returns
// false; the ring keeps what was decoded. Reset or Rewind starts over.
// Nothing logs.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/compression/BitBuffer.h"
#include "core/compression/HuffmanDecodeTable.h"
#include "core/text/String.h"

class Stream;

class Inflate {
public:
    using ChecksumFunction = uint32_t (*)(const void* data, uint32_t length, uint32_t previous);

    enum Format : int32_t {
        FormatRaw = 0,
        FormatRawCrc = 1,
        FormatZlibBody = 2,
        FormatZlib = 3,
        FormatGzip = 4,
        FormatStored = 5,
    };
    enum State : int32_t {
        StateStart = 0,
        StateZlibHeader = 1,
        StateGzipHeader = 2,
        StateBlockHeader = 3,
        StateHuffmanBlock = 4,
        StateStoredHeader = 5,
        StateStoredCopy = 6,
        StateTrailer = 7,
        StateDone = 8,
        StateError = 9,
    };

    static constexpr int32_t kWindowSize = 32768;    // the farthest a distance reaches back
    // The ring holds twice the window: the bytes just ahead of the write
    // position are then never history that a distance can reach, so copies
    // may move whole words past a match's end (into kRingSlack more bytes at
    // the ring's end).
    static constexpr int32_t kRingSize = 2 * kWindowSize;
    static constexpr int32_t kRingMask = kRingSize - 1;
    static constexpr int32_t kRingSlack = 16;
    // One more match of up to 258 bytes always fits in the window's worth of
    // pending bytes that a fill may leave.
    static constexpr int32_t kFillBudget = kWindowSize - 259;
    static constexpr int64_t kNoLimit = INT64_MAX;

    Inflate();
    explicit Inflate(Stream* source);
    Inflate(Stream* source, Stream* destination);
    Inflate(const Inflate&) = delete;
    Inflate& operator=(const Inflate&) = delete;

    // rememberPosition: Rewind returns the source to its present position.
    bool SetSource(Stream* source, bool rememberPosition);
    void SetOutput(Stream* destination);
    void SetFormat(Format format);                   // before decoding starts
    void SetStoredSize(int64_t size) { storedSize_ = size; }           // format 5 byte count, 2 GiB and more too
    void SetExpectedChecksum(uint32_t value) { expectedChecksum_ = value; }  // formats 1 and 5

    void Reset();                                    // back to the start state; streams and settings kept
    bool Rewind();                                   // Reset and move the source back
    void DetachSource();                             // the source is let go (not closed)

    bool FillWindow();                               // decodes up to a ring's worth of new bytes
    // Decodes the whole stream to the destination, writing at most outputLimit
    // bytes (kNoLimit for none); more output, or a negative limit, fails.
    bool Process(int64_t outputLimit);
    int32_t TakePending(uint8_t* out, int32_t n);    // copies and consumes up to n pending bytes

    int32_t GetState() const { return state_; }
    Format GetFormat() const { return format_; }
    int64_t GetStoredSize() const { return storedSize_; }
    int32_t PendingCount() const { return (writePos_ - readPos_) & kRingMask; }
    uint64_t TotalOut() const { return totalOut_; }
    const String& GzipName() const { return gzipName_; }
    const String& GzipComment() const { return gzipComment_; }
    uint32_t GzipTime() const { return gzipTime_; }

private:
    void Init();
    bool Fail();                                     // enters the error state; false
    void Start();
    void UpdateChecksum();                           // the bytes decoded since the last update
    bool WritePending();

    // Headers and tables (InflateHeaders.cpp).
    bool ReadZlibHeader();
    bool ReadGzipHeader();
    bool ReadBlockHeader();
    bool ReadDynamicTables();
    bool ReadCodeLengths(HuffmanDecodeTable& codeLengthCode, int32_t count, uint8_t* lengths);
    bool ReadTrailer();

    // Block bodies (InflateBlock.cpp).
    void PrepareLiteralSteps();                      // from literals_, when a Huffman block starts
    bool CompressedBlock(int32_t& budget);
    int32_t DecodeSymbolSlow(int32_t& budget);       // 1 decoded, 0 end of block, -1 error
    bool DecodeSlow(const HuffmanDecodeTable& table, int32_t& symbol);
    void CopyMatch(int32_t distance, int32_t length);
    bool StoredHeader();
    bool StoredCopy(int32_t& budget);

    Stream* source_ = nullptr;
    Stream* destination_ = nullptr;
    int64_t sourceStart_ = -1;
    BitBuffer bits_;
    int32_t state_ = StateStart;
    int32_t afterBlock_ = StateBlockHeader;          // 3 more blocks follow, 7 the last one ended
    Array<uint8_t> window_;                          // the ring, kRingSize bytes and the slack
    int32_t writePos_ = 0;
    int32_t readPos_ = 0;
    int32_t checkedPos_ = 0;                         // bytes before it are in totalOut and the checksum
    int64_t outputLimit_ = kNoLimit;
    uint64_t totalOut_ = 0;
    HuffmanDecodeTable literalTable_;                // of dynamic blocks
    HuffmanDecodeTable distanceTable_;               // also the code-length code of a dynamic header
    const HuffmanDecodeTable* literals_ = &literalTable_;  // the current block's: dynamic, or the shared fixed ones
    const HuffmanDecodeTable* distances_ = &distanceTable_;
    // literals_'s lookup for the fast path's literal loop: a literal's code
    // length in bits 0-4 (a shift count as it stands) and the byte in bits
    // 8-15; bit 31 alone for every other entry.
    uint32_t literalSteps_[HuffmanDecodeTable::kLookupSlots];
    int64_t storedLeft_ = 0;
    int64_t storedSize_ = 0;
    Format format_ = FormatRaw;
    uint32_t checksum_ = 0;
    uint32_t expectedChecksum_ = 0;
    ChecksumFunction checksumFunction_ = nullptr;
    String gzipName_;
    String gzipComment_;
    uint32_t gzipTime_ = 0;
};
