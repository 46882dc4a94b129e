#pragma once
// Stream: the one byte-stream interface of the engine. Files, archive entries,
// memory buffers, buffered, compressed and checksum streams all derive from it,
// and every binary format is read and written through it.
//
// Read and Write report how many bytes moved; a short transfer is not an error
// in itself (a stream returns true with fewer bytes at its end). Format code
// calls ReadExact, WriteAll, ReadValue and WriteValue instead, which treat any
// short transfer as failure of the whole load or save.
//
// Errors: every failure is a false result (or -1 from Tell, Size, ReadByte);
// nothing here logs.
//
// Streams are shared through Ref<Stream>; one that lives on the stack or in
// another object is simply never referenced.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/containers/StackArray.h"

class Name;
class SerializeContext;

class Stream : public RefCounted {
public:
    // Capability bits returned by GetCaps.
    static constexpr uint32_t CapOpen = 1;
    static constexpr uint32_t CapRead = 2;
    static constexpr uint32_t CapWrite = 4;
    static constexpr uint32_t CapSeek = 8;      // position and size are known

    // Seek origins.
    static constexpr int32_t FromStart = 0;
    static constexpr int32_t FromCurrent = 1;
    static constexpr int32_t FromEnd = 2;

    static constexpr int32_t PieceSize = 8192;  // stack buffer of the piecewise helpers

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    // Base behaviour in parentheses; a subclass replaces what it supports.
    virtual bool Read(void* buffer, int32_t size, int32_t& transferred);         // (false)
    virtual bool Write(const void* buffer, int32_t size, int32_t& transferred);  // (false)
    virtual bool Close();                                                        // (true)
    virtual uint32_t GetCaps() const;                                            // (0)
    virtual bool Rewind();                                                       // Seek(0, FromStart)
    virtual bool SeekToEnd();                                                    // Seek(0, FromEnd)
    virtual bool Seek(int64_t offset, int32_t origin);                           // (false)
    virtual int64_t Tell();                                                      // (-1)
    virtual int64_t Size();                      // seeks to the end and back; -1 when either fails
    virtual bool Flush();                                                        // (true)
    virtual bool Truncate();                     // cuts the stream at the position (false)
    virtual bool IsEof();                        // Tell() == Size(); false when Tell() < 0
    virtual Stream* Clone();                     // a new heap stream, or null (null)
    virtual int32_t ReadByte();                  // 0..255, or -1 at the end; ungotten bytes first
    virtual void UngetByte(int32_t byte);        // negative values are ignored
    // In-place reading for tokenizers: the bytes from the read position on
    // that can be read straight from memory, as ReadByte would give them;
    // none (0) when no memory lies behind the stream or bytes given back are
    // pending. They stay valid until the stream is used otherwise.
    virtual int32_t PeekBytes(const uint8_t*& bytes);                          // (0)
    // Moves over n of the bytes PeekBytes gave, as n ReadByte calls would.
    virtual void SkipPeekedBytes(int32_t n);                                   // (nothing)

    // Whole transfers: false unless exactly size bytes moved.
    bool ReadExact(void* buffer, int32_t size);
    bool WriteAll(const void* buffer, int32_t size);
    template <typename T> bool ReadValue(T& value);   // little-endian, 2-, 4- or 8-byte values
    template <typename T> bool WriteValue(const T& value);

    int64_t BytesLeft();                         // bytes the stream still holds, or -1 when it cannot tell
    bool Skip(int64_t n);                        // n < 0 seeks back; else reads and drops n bytes
    bool WriteZeros(int64_t n);                  // n < 0 seeks back; else writes n zero bytes
    bool CopyFrom(Stream& source, int64_t n);    // n < 0: everything up to the source's end
    // The whole stream (a seekable one from its start) into out, with room for
    // extra more bytes; false when extra < 0 or the data exceeds limit bytes.
    bool ReadAll(Array<uint8_t>& out, int32_t extra, int32_t limit);

    // Compact encodings shared by the object serialiser.
    bool ReadBool(bool& value);                  // any non-zero byte reads as true
    bool WriteBool(bool value);
    bool ReadVarUInt(uint32_t& value);           // 7-bit groups, most significant first
    bool WriteVarUInt(uint32_t value);
    // Through the dictionary of the stream's context (core/object/SerializeContext.h);
    // false without a context.
    bool ReadName(Name& name);
    bool WriteName(const Name& name);

    SerializeContext* GetContext() const { return context_; }
    void SetContext(SerializeContext* context) { context_ = context; }
    int32_t GetReadCount() const { return readCount_; }  // the tokenizer's token position

protected:
    // For subclasses that replace ReadByte: ungotten bytes come first, through
    // the base form, and every byte taken counts as a read.
    bool HasUngotBytes() const { return !unget_.IsEmpty(); }
    void CountByteRead() { ++readCount_; }
    void CountBytesRead(int32_t n) { readCount_ += n; }

private:
    SerializeContext* context_ = nullptr;        // set for the length of one package load or save
    StackArray<int32_t, 8> unget_;               // bytes given back, taken again last-in first-out
    int32_t readCount_ = 0;                      // +1 per ReadByte, -1 per miss and per UngetByte
};

template <typename T> bool Stream::ReadValue(T& value)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    return ReadExact(&value, sizeof(T));
}

template <typename T> bool Stream::WriteValue(const T& value)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    return WriteAll(&value, sizeof(T));
}
