#pragma once
// MemoryStream: a stream over memory, either over external bytes that it only
// reads (capabilities open, readable, seekable) or over its own growable
// buffer (all four capabilities), whose first 64 bytes live in the object.
//
// The position may lie beyond the end: a write there, and any growth by
// SetSize or Truncate, fills the gap with zero bytes, so a saved stream never
// carries stale memory. Operations that change the own buffer fail (false)
// over external bytes; writing to external bytes fails too.
#include <cstdint>

#include "core/io/Stream.h"

class String;

class MemoryStream : public Stream {
public:
    MemoryStream() = default;                    // empty, over its own buffer
    static MemoryStream FromBuffer(const void* bytes, int32_t size);  // read-only, not owned
    static MemoryStream FromCString(const char* text);  // null: empty, over its own buffer

    void SetExternal(const void* bytes, int32_t size);  // empties the own buffer; the position is kept
    int32_t GetSize() const;
    const uint8_t* GetData() const;              // the external bytes, else the own buffer
    Array<uint8_t>& GetBytes() { return own_; }  // the own buffer itself
    bool Reserve(int32_t n);
    bool SetSize(int32_t n);                     // new bytes are zero; position = max(position, n)
    bool Clear();                                // count and position 0, storage kept
    bool ReleaseStorage();                       // frees the own storage, position 0
    String ToString() const;                     // all bytes

    bool Read(void* buffer, int32_t size, int32_t& transferred) override;   // short at the end, always true
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override;
    uint32_t GetCaps() const override;
    bool Seek(int64_t offset, int32_t origin) override;  // before the start clamps to 0; past the end is kept
    int64_t Tell() override { return position_; }
    int64_t Size() override { return GetSize(); }
    bool Truncate() override;                    // the own buffer ends at the position
    Stream* Clone() override;                    // same bytes and position; fresh context and unget buffer
    int32_t ReadByte() override;
    int32_t PeekBytes(const uint8_t*& bytes) override;
    void SkipPeekedBytes(int32_t n) override;

private:
    MemoryStream(const uint8_t* bytes, int32_t size) : external_(bytes), externalSize_(size) {}
    bool IsExternal() const { return external_ != nullptr; }
    bool ResizeOwn(int32_t n);                   // zero-fills bytes past the old end

    const uint8_t* external_ = nullptr;          // not owned; when set, the stream reads these
    StackArray<uint8_t, 64> own_;                // writes always go here
    int32_t position_ = 0;
    int32_t externalSize_ = 0;
};
