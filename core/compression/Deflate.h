#pragma once
// Deflate: the DEFLATE encoder (RFC 1951), raw or wrapped as zlib (RFC 1950)
// or gzip (RFC 1952), writing through a BitBuffer to a destination stream.
//
//   format  output
//   0       raw DEFLATE
//   1       raw DEFLATE, CRC-32 of the input kept (ZIP)
//   2       zlib body without its 2-byte header, Adler-32 trailer
//   3       zlib: header 0x78 0xDA, Adler-32 trailer (big-endian)
//   4       gzip: header, CRC-32 and size trailer (little-endian)
//
// LZ77 over hash chains with one-step lazy matching; per block, dynamic
// Huffman codes from HuffmanEncodeTable, matches that cost more than their
// bytes turned back into literals, a run-length code for the code lengths
// and the cheapest of stored, fixed and dynamic block types. Levels 0..10
// shorten the reach of matches below 9 (level 0 reaches 112/256 of the
// window) and lift the chain bound to 65536 candidates at 10.
//
// Input is pulled from a source stream by Process, or pushed by PushInput
// (DeflateStream). The window holds 32 KB of history and up to 32 KB of new
// input; the parse keeps 258 bytes of lookahead until the input ends.
//
// Copies are deep and independent: window, history, pending items, bit
// writer and byte counts all duplicate; both share the (unowned) streams.
//
// Errors: a failed or short stream transfer, or a missing destination, gives
// false; the output is then incomplete and the object should be reset.
// Nothing logs.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/compression/BitBuffer.h"
#include "core/compression/Huffman.h"
#include "core/text/String.h"

class Stream;

class Deflate {
public:
    using ChecksumFunction = uint32_t (*)(const void* data, uint32_t length, uint32_t previous);

    enum Format : int32_t {
        FormatRaw = 0,
        FormatRawCrc = 1,
        FormatZlibBody = 2,
        FormatZlib = 3,
        FormatGzip = 4,
    };
    // Process flags.
    static constexpr uint32_t kContinue = 1;         // keep the current stream (no Reset)
    static constexpr uint32_t kNoFinish = 2;         // more input follows later
    static constexpr int32_t kMaxLevel = 10;
    static constexpr int32_t kDefaultLevel = 9;

    Deflate();
    Deflate(Stream* source, Stream* destination, int32_t level);
    Deflate(const Deflate& other) = default;
    Deflate& operator=(const Deflate& other) = default;
    ~Deflate();                                      // Finish unless finished or discarded

    void Init();                                     // format 0, fixed codes, buffers; Reset
    void Reset();                                    // a new stream; format, checksum and level kept
    bool SetSource(Stream* source);
    bool SetOutput(Stream* destination);             // attaches the bit writer
    int32_t SetLevel(int32_t level);                 // clamped to 0..10; returns the stored level
    void SetFormat(Format format);
    void SetGzipHeader(const String& name, const String& comment, uint32_t time);

    bool Process(uint32_t flags);                    // the whole source; see kContinue, kNoFinish
    int32_t ProcessInput(int32_t available);         // 1 parsed, -1 fewer than 259 bytes (end), 0 failure
    bool PushInput(const void* bytes, int32_t n);    // copies into the window; parses every 32 KB
    bool Finish();                                   // the rest, the last block and the trailer
    void Discard();                                  // finished; nothing more is written

    int32_t GetLevel() const { return level_; }
    Format GetFormat() const { return format_; }
    bool IsFinished() const { return finished_; }
    uint32_t GetChecksum() const { return checksum_; }  // of the input so far
    uint64_t TotalIn() const { return totalIn_; }
    uint64_t BytesWritten() const { return bits_.ByteCount(); }

private:
    // An item of the run-length coded code lengths.
    struct LengthRun {
        uint8_t symbol;                              // 0..18
        uint8_t extra;                               // value of the extra bits of 16, 17, 18
        uint8_t expandedLength;                      // with expandedCount: sent as that many plain lengths
        uint8_t expandedCount;
    };
    static_assert(sizeof(LengthRun) == 4);
    struct PendingMatch {
        uint16_t distance;
        uint16_t length;
        uint8_t firstByte;
        bool present;
    };
    struct Match {
        int32_t length;                              // 0: none
        int32_t distance;
    };
    class Replay;                                    // the block's bytes rebuilt in the replay ring

    // Input and parsing (Deflate.cpp).
    int32_t FetchInput();                            // bytes read; -1 on failure
    bool ParseInput(int32_t count, int32_t extraLookahead, int32_t& consumed);
    bool WriteHeader();
    // The longest match at pos beating a pending match (0: none), nearest
    // first; pos is hashed already.
    Match FindMatch(int32_t pos, int32_t pendingLength, int32_t maxDistance, int32_t maxLength);
    void EmitPending();                              // the pending match as an item; its positions hashed
    void Slide();
    void ClearPastData(int32_t end);                 // the bytes a hash near the end may read
    bool WriteTrailer();

    // Blocks (DeflateBlock.cpp).
    bool FlushBlock();
    void BuildBlockCodes();                          // counts the items, then the codes
    void CountFrequencies();                         // of the items, none literalized
    void BuildCodesFromFrequencies();                // the dynamic codes and the code-length code
    void BuildLengthRuns();
    void BuildCodeLengthCode();
    int32_t ChooseBlockType() const;
    uint64_t HuffmanCost(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances) const;
    void LiteralizeMatches(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances);
    bool WriteHuffmanBlock(const HuffmanEncodeTable& literals, const HuffmanEncodeTable& distances, int32_t type);
    bool WriteStoredBlock();
    void StartBlock();
    bool IsLiteralized(int32_t item) const { return (literalize_[item >> 5] >> (item & 31)) & 1; }

    uint64_t totalIn_ = 0;
    Stream* source_ = nullptr;
    Stream* destination_ = nullptr;
    BitBuffer bits_;
    Array<uint8_t> window_;                          // 65536 bytes and 2 of padding for the hash
    Array<uint8_t> blockSnapshot_;                   // the history before the block, once the window slid past it
    int32_t blockStart_ = 0;                         // first byte of the current block, as the window was then
    int32_t blockSlide_ = 0;                         // how far the window slid since; 0: the snapshot is not taken
    Array<uint8_t> replay_;                          // ring of 65536: the block's bytes rebuilt
    Array<uint8_t> blockBits_;                       // a Huffman block, packed before it goes out
    int32_t lookahead_ = 0;                          // bytes beyond pos not yet parsed
    int32_t pushed_ = 0;                             // pushed since the last ProcessInput
    uint8_t level_ = kDefaultLevel;
    bool finished_ = false;
    bool headerWritten_ = false;
    bool lastBlock_ = false;
    int32_t pos_ = 0;                                // parse position in window, at most 32768 after a slide
    Array<uint8_t> symbols_;                         // a flag byte before every 8 items; literal 1 byte, match 3
    int32_t flagIndex_ = 0;                          // the flag byte of the current group
    int32_t itemCount_ = 0;
    int32_t matchBytes_ = 0;
    int32_t literalCount_ = 0;
    PendingMatch pending_ = {};
    Array<uint32_t> literalize_;                     // one bit per item: write the match as its bytes
    int32_t litLenFreq_[288] = {};
    int32_t distFreq_[32] = {};
    int32_t codeLenFreq_[19] = {};
    HuffmanEncodeTable fixedLitLen_;
    HuffmanEncodeTable fixedDist_;
    HuffmanEncodeTable dynLitLen_;
    HuffmanEncodeTable dynDist_;
    HuffmanEncodeTable codeLenCode_;
    uint16_t hlit_ = 257;
    uint16_t hdist_ = 1;
    uint16_t hclen_ = 4;
    Array<LengthRun> lengthRuns_;
    Array<uint16_t> head_;                           // newest position per hash; 0xFFFF none
    // Per position: the previous position of its hash plus 1; 0 for none or
    // more than a window back. (Plus 1, so that 0 is free and every link is
    // the walk's next index as it is.)
    Array<uint16_t> chain_;
    Format format_ = FormatRaw;
    uint32_t checksum_ = 0;
    ChecksumFunction checksumFunction_ = nullptr;
    String gzipName_;
    String gzipComment_;
    uint32_t gzipTime_ = 0;
};
