// String representation: blocks, sharing, growth, caches and the serialised form.
#include "core/text/String.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/threads/Atomic.h"
#include "core/containers/Hash.h"
#include "core/memory/Memory.h"
#include "core/io/Stream.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"

namespace {

std::atomic<StringReleaseObserver> g_releaseObserver{nullptr};
std::atomic<int32_t> g_liveStringBlocks{0};

const char16_t kEmptyWide[1] = {0};

// Below this length String::Read keeps the text on the stack.
constexpr int32_t kReadScratchSize = 4096;
// The first heap piece of a long read; each later piece at most doubles what
// arrived, so a corrupt length cannot make the read allocate far beyond the
// bytes the stream really holds.
constexpr int32_t kReadFirstPiece = 65536;

int32_t Utf16Length(const char16_t* text)
{
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// A block for at least needed bytes, grown by at least half of capacity, so
// that a text built up piece by piece is copied a logarithmic number of times.
StringData* AllocateGrown(int32_t capacity, int32_t needed)
{
    const int64_t grown = int64_t(capacity) * 3 / 2;
    return StringData::Allocate(int32_t(std::clamp<int64_t>(grown, needed, StringData::kMaxCapacity)));
}

bool LiesIn(const char* bytes, const StringData* block)
{
    const uintptr_t at = uintptr_t(bytes);
    return block && at >= uintptr_t(block->text) && at < uintptr_t(block->text + block->capacity + 4);
}

// Reads n bytes (n >= kReadScratchSize) into buffer with a terminating NUL.
bool ReadLongText(Stream& stream, int32_t n, Array<char>& buffer)
{
    int32_t have = 0;
    while (have < n) {
        const int32_t piece = std::min(n - have, std::max(have, kReadFirstPiece));
        // have + piece <= n < INT32_MAX, so the count cannot overflow.
        if (!buffer.SetCount(have + piece + 1) || !stream.ReadExact(buffer.items + have, piece))
            return false;
        have += piece;
    }
    buffer[n] = 0;
    return true;
}

// A new block holding just the text and its NUL, or null when out of memory.
StringData* StringExactCopy(const StringData& source)
{
    StringData* block = StringData::Allocate(source.length);
    if (!block)
        return nullptr;
    std::memcpy(block->text, source.text, size_t(source.length) + 1);
    block->length = source.length;
    return block;
}

}  // namespace

void SetStringReleaseObserver(StringReleaseObserver observer) { g_releaseObserver.store(observer); }

int32_t StringLiveBlockCount() { return g_liveStringBlocks.load(std::memory_order_relaxed); }

StringData* StringData::Allocate(int32_t capacity)
{
    if (capacity < 0 || capacity > kMaxCapacity)
        return nullptr;
    auto* block = static_cast<StringData*>(Memory::Alloc(size_t(capacity) + kOverhead));
    if (!block)
        return nullptr;
    block->capacity = capacity;
    block->length = 0;
    block->hash = 0;
    block->refCount = 1;
    block->charCount = 0;
    block->text[0] = 0;
    g_liveStringBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void StringData::Release(StringData* block)
{
    if (!block || AtomicDecrement(&block->refCount) != 0)
        return;
    const int32_t bytes = block->capacity + kOverhead;
    std::memset(block, 0, size_t(bytes));
    // The wipe is the point: keep the compiler from dropping stores to memory
    // that is about to be freed.
    __asm__ __volatile__("" : : "r"(block) : "memory");
    if (StringReleaseObserver observer = g_releaseObserver.load(std::memory_order_relaxed))
        observer(block, bytes);
    g_liveStringBlocks.fetch_sub(1, std::memory_order_relaxed);
    Memory::Free(block);
}

String::String(const char* text) { AssignBytes(text, -1, CodePageDefault); }

String::String(const char* text, int32_t byteCount) { AssignBytes(text, byteCount, CodePageDefault); }

String::String(const char* begin, const char* end)
{
    AssignBytes(begin, end ? int32_t(std::max<ptrdiff_t>(end - begin, 0)) : -1, CodePageDefault);
}

String::String(const char* text, const char* end, int32_t codePage)
{
    AssignBytes(text, end ? int32_t(std::max<ptrdiff_t>(end - text, 0)) : -1, codePage);
}

String::String(StringView view) { AssignBytes(view.text, view.length, CodePageDefault); }

String::String(const char16_t* text) { AssignUtf16(text, -1); }

String::String(const char16_t* begin, const char16_t* end)
{
    AssignUtf16(begin, end ? int32_t(std::max<ptrdiff_t>(end - begin, 0)) : -1);
}

String::String(const char16_t* text, int32_t unitCount) { AssignUtf16(text, unitCount); }

String::String(const String& other) : data_(other.data_)
{
    if (data_)
        AtomicIncrement(&data_->refCount);
}

String::String(String&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }

String::~String() { Clear(); }

String& String::operator=(const char* text)
{
    AssignBytes(text, -1, CodePageDefault);
    return *this;
}

String& String::operator=(StringView view)
{
    AssignBytes(view.text, view.length, CodePageDefault);
    return *this;
}

String& String::operator=(const char16_t* text)
{
    AssignUtf16(text, -1);
    return *this;
}

void String::Share(const String& other)
{
    if (other.data_)
        AtomicIncrement(&other.data_->refCount);
    Adopt(other.data_);
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        StringData* taken = other.data_;
        other.data_ = nullptr;
        Adopt(taken);
    }
    return *this;
}

void String::AssignChar16(char16_t unit)
{
    if (unit == 0)
        Clear();
    else
        AssignUtf16(&unit, 1);
}

void String::Clear()
{
    StringData* old = data_;
    data_ = nullptr;
    StringData::Release(old);
}

void String::Swap(String& other) { std::swap(data_, other.data_); }

void String::Adopt(StringData* block)
{
    StringData* old = data_;
    data_ = block;
    StringData::Release(old);
}

void String::Refill(const char* text)
{
    const int32_t n = text ? int32_t(std::strlen(text)) : 0;
    if (n == 0 || !data_ || !IsUnique() || LiesIn(text, data_) || DefaultCodePage() != CodePageUtf8) {
        AssignBytes(text, n, CodePageDefault);
        return;
    }
    if (n > data_->capacity) {
        // A kept buffer grows as appending grows it, so that it soon holds the
        // longer texts as well.
        StringData* block = AllocateGrown(data_->capacity, n);
        if (!block) {
            AssignBytes(text, n, CodePageDefault);
            return;
        }
        Adopt(block);
    }
    std::memcpy(data_->text, text, size_t(n) + 1);
    data_->length = n;
    data_->ResetCaches();
}

void String::AssignBytes(const char* bytes, int32_t byteCount, int32_t codePage)
{
    if (bytes && byteCount < 0)
        byteCount = int32_t(std::strlen(bytes));
    if (!bytes || byteCount <= 0) {
        Clear();
        return;
    }
    if (codePage == CodePageDefault)
        codePage = DefaultCodePage();
    const int32_t capacity =
        codePage == CodePageUtf8 ? byteCount : CodePageToUtf8(bytes, byteCount, nullptr, 0, codePage);
    StringData* block = StringData::Allocate(capacity);
    if (block) {
        if (codePage == CodePageUtf8) {
            std::memcpy(block->text, bytes, size_t(byteCount));
            block->length = byteCount;
        } else {
            block->length = CodePageToUtf8(bytes, byteCount, block->text, capacity, codePage);
        }
        block->text[block->length] = 0;
    }
    Adopt(block);
}

void String::AssignUtf16(const char16_t* units, int32_t unitCount)
{
    if (units && unitCount < 0)
        unitCount = Utf16Length(units);
    const int32_t capacity = units && unitCount > 0 ? Utf16ToCodePage(units, unitCount, nullptr, 0, CodePageUtf8) : 0;
    StringData* block = capacity > 0 ? StringData::Allocate(capacity) : nullptr;
    if (block) {
        block->length = Utf16ToCodePage(units, unitCount, block->text, capacity, CodePageUtf8);
        block->text[block->length] = 0;
    }
    Adopt(block);
}

String String::FromBytes(const char* bytes, int32_t n)
{
    String result;
    result.AssignBytes(bytes, n, CodePageUtf8);
    return result;
}

String String::Concat(const char* a, int32_t aLength, const char* b, int32_t bLength)
{
    String result;
    if (bLength > StringData::kMaxCapacity - aLength)
        return result;
    StringData* block = StringData::Allocate(aLength + bLength);
    if (!block)
        return result;
    std::memcpy(block->text, a, size_t(aLength));
    std::memcpy(block->text + aLength, b, size_t(bLength));
    block->length = aLength + bLength;
    block->text[block->length] = 0;
    result.data_ = block;
    return result;
}

char String::At(int32_t index) const { return data_->text[index]; }

int32_t String::Capacity() const { return data_ ? data_->capacity : 0; }

int32_t String::RefCount() const { return data_ ? AtomicLoad(&data_->refCount) : 0; }

const char16_t* String::ToWide(Array<char16_t>& out) const
{
    const int32_t units = IsEmpty() ? 0 : CodePageToUtf16(data_->text, data_->length, nullptr, 0, CodePageDefault);
    if (units == 0 || !out.SetCount(units + 1)) {
        out.Clear();
        const char16_t terminator = 0;
        out.Append(&terminator, 1);
        return kEmptyWide;
    }
    const int32_t written = CodePageToUtf16(data_->text, data_->length, out.items, units, CodePageDefault);
    out[written] = 0;
    out.SetCount(written + 1);
    return out.items;
}

void String::ConvertToCodePage(int32_t codePage)
{
    if (IsEmpty())
        return;
    if (codePage == CodePageDefault)
        codePage = DefaultCodePage();
    if (codePage == CodePageUtf8)
        return;
    // For the 8-bit code pages the measure is the UTF-8 byte count, an upper
    // bound: the block keeps spare room when the text had multi-byte characters.
    const int32_t capacity = Utf8ToCodePage(data_->text, data_->length, nullptr, 0, codePage);
    StringData* block = StringData::Allocate(capacity);
    if (!block)
        return;
    block->length = Utf8ToCodePage(data_->text, data_->length, block->text, capacity, codePage);
    block->text[block->length] = 0;
    Adopt(block);
}

uint32_t String::ComputeHash() const
{
    if (!data_)
        return HashBytes("", 0);
    const uint32_t hash = HashBytes(data_->text, size_t(data_->length));
    std::atomic_ref<uint32_t>(data_->hash).exchange(hash);
    return hash;
}

void String::MakeUnique()
{
    if (IsUnique())
        return;
    if (StringData* block = StringExactCopy(*data_))
        Adopt(block);
}

bool String::IsUnique() const { return !data_ || AtomicLoad(&data_->refCount) == 1; }

void String::ShrinkToFit()
{
    if (!data_ || data_->capacity == data_->length)
        return;
    if (StringData* block = StringExactCopy(*data_))
        Adopt(block);
}

void String::InvalidateCache()
{
    if (!data_)
        return;
    std::atomic_ref<uint32_t>(data_->hash).store(0);
    data_->charCount = 0;
}

bool String::InsertBytes(int32_t position, const char* bytes, int32_t n)
{
    if (n <= 0)
        return true;
    const int32_t length = Length();
    if (n > StringData::kMaxCapacity - length)
        return false;
    position = std::clamp(position, 0, length);
    const int32_t newLength = length + n;
    // A shared block is first copied tight, so its growth starts from the length.
    const int32_t capacity = IsUnique() ? Capacity() : length;
    if (data_ && IsUnique() && newLength <= capacity) {
        char* text = data_->text;
        // The source may be this very text: the part of it at or after the
        // insertion point moves up with the tail.
        const int32_t unmoved =
            LiesIn(bytes, data_) ? int32_t(std::clamp<ptrdiff_t>(text + position - bytes, 0, n)) : n;
        std::memmove(text + position + n, text + position, size_t(length - position));
        std::memcpy(text + position, bytes, size_t(unmoved));
        if (unmoved < n)
            std::memcpy(text + position + unmoved, bytes + unmoved + n, size_t(n - unmoved));
    } else {
        StringData* block = AllocateGrown(capacity, newLength);
        if (!block)
            return false;
        if (data_) {
            std::memcpy(block->text, data_->text, size_t(position));
            std::memcpy(block->text + position + n, data_->text + position, size_t(length - position));
        }
        std::memcpy(block->text + position, bytes, size_t(n));
        Adopt(block);
    }
    data_->length = newLength;
    data_->text[newLength] = 0;
    data_->ResetCaches();
    return true;
}

void String::EraseBytes(int32_t position, int32_t count)
{
    char* text = data_->text;
    // The NUL moves down with the tail.
    std::memmove(text + position, text + position + count, size_t(data_->length - position - count) + 1);
    data_->length -= count;
    data_->ResetCaches();
}

bool String::Write(Stream& stream) const
{
    const int32_t length = Length();
    return stream.WriteValue(length) && (length == 0 || stream.WriteAll(data_->text, length));
}

bool String::Read(Stream& stream)
{
    int32_t length = 0;
    if (!stream.ReadValue(length))
        return false;
    if (length == 0) {
        Clear();
        return true;
    }
    // A stored length is not trusted: it must be positive, leave room for the
    // NUL, and fit in what a stream of known size still holds.
    if (length < 0 || length == INT32_MAX)
        return false;
    bool sizeChecked = false;
    if (stream.GetCaps() & Stream::CapSeek) {
        const int64_t position = stream.Tell();
        const int64_t size = stream.Size();
        if (position >= 0 && size >= 0) {
            if (length > size - position)
                return false;
            sizeChecked = true;
        }
    }
    char scratch[kReadScratchSize];
    Array<char> buffer;
    const char* bytes = scratch;
    if (length < kReadScratchSize) {
        if (!stream.ReadExact(scratch, length))
            return false;
        scratch[length] = 0;
    } else {
        // Once the stream is known to hold the text, the buffer is taken whole.
        if ((sizeChecked && !buffer.Reserve(length + 1)) || !ReadLongText(stream, length, buffer))
            return false;
        bytes = buffer.items;
    }
    // The text ends at its first NUL. Empty text from a non-empty start means
    // the block could not be had.
    String text(bytes);
    if (text.IsEmpty() && bytes[0] != 0)
        return false;
    Swap(text);
    return true;
}

bool String::Serialize(Stream& stream)
{
    return (stream.GetCaps() & Stream::CapWrite) ? Write(stream) : Read(stream);
}
