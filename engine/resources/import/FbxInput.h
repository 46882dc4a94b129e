#pragma once
// FbxInput: the stream one binary FBX read draws from. It counts the position
// itself (starting from the stream's own, or 0 when the stream cannot tell)
// and knows where the stream ends, so that every size the file claims is
// checked, in 64 bits, before anything is allocated for it:
//
//   claim                              refused when it exceeds
//   property count                     half the bytes left (a property takes 2 or more)
//   raw array, 'S' or 'R' payload      the bytes left
//   compressed block                   the bytes left
//   inflated array                     1032 times its compressed length (no
//                                      zlib stream inflates further)
//
// A stream that cannot tell its size admits kFbxUnsizedAllocationCap bytes per
// allocation in place of the bytes left, and its claims cost only what it
// delivers: payloads and compressed blocks grow piece by piece as their bytes
// arrive, and an inflated array is sized once its compressed block is in.
//
// Where the stream lends its bytes in place (Stream::PeekBytes, a memory
// stream), they are read from memory and handed back (SkipPeekedBytes) when
// the read ends or the stream is needed otherwise. It also keeps the read's
// one inflater, made at the first compressed array, and inflates each array
// straight into its final buffer.
#include <cstdint>
#include <memory>

#include <cstring>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/text/String.h"
#include "core/text/StringView.h"

class Inflate;
class Stream;

inline constexpr uint64_t kFbxUnsizedAllocationCap = uint64_t(256) << 20;
inline constexpr uint64_t kFbxMaxInflateRatio = 1032;
inline constexpr uint32_t kFbxUnsizedPiece = 64 * 1024;  // bytes read at a time from a stream of unknown size

class FbxInput {
public:
    explicit FbxInput(Stream& stream);
    FbxInput(const FbxInput&) = delete;
    FbxInput& operator=(const FbxInput&) = delete;
    ~FbxInput();

    bool Read(void* buffer, int32_t size);          // exactly size bytes
    template <typename T>
    bool ReadValue(T& value)                        // little-endian, as the machine
    {
        if (int32_t(sizeof(T)) > LentLeft())
            return Read(&value, int32_t(sizeof(T)));
        memcpy(&value, lent_ + lentUsed_, sizeof(T));
        lentUsed_ += int32_t(sizeof(T));
        position_ += int64_t(sizeof(T));
        return true;
    }
    // Node names repeat ("P", "C", "Model"): each text is kept once and shared.
    String InternName(StringView name);
    int64_t Position() const { return position_; }
    bool KnowsSize() const { return end_ >= 0; }

    // Whether streamBytes still to come from the stream, for which
    // allocationBytes are about to be allocated, can be there.
    bool Admits(uint64_t streamBytes, uint64_t allocationBytes) const;

    // The next n bytes into out (its count becomes n): sized once, exactly,
    // when the stream knows its size, else grown as the pieces arrive.
    bool ReadBytes(Array<uint8_t>& out, uint32_t n);

    // Inflates the next compressedLength bytes, one zlib stream, into out,
    // sized to outputLength once the compressed bytes are in; true only when
    // the stream yields exactly outputLength bytes.
    bool InflateInto(uint32_t compressedLength, Array<uint8_t>& out, uint32_t outputLength);

private:
    void Borrow();                                  // the bytes the stream lends from here on
    void ReturnLent();                              // the stream moves past those used
    int32_t LentLeft() const { return lentCount_ - lentUsed_; }

    Stream& stream_;
    int64_t position_ = 0;
    int64_t end_ = -1;                              // -1: the stream cannot tell
    const uint8_t* lent_ = nullptr;
    int32_t lentCount_ = 0;
    int32_t lentUsed_ = 0;
    std::unique_ptr<Inflate> inflater_;
    Array<uint8_t> compressed_;                     // a block the stream could not lend
    HashSet<String> names_;
};
