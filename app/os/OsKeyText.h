#pragma once
// The characters a key press types, from the bytes X's lookup calls write.
// Holds no Xlib types, so that it runs without a server.
//
// The input method's lookup writes UTF-8. When its buffer is too small it
// writes nothing and reports overflow with the byte count the text needs (a
// long input-method commit exceeds any fixed buffer): the text is read once
// more into a buffer of that length. Without an input method the core lookup
// writes Latin-1, whose bytes are the first 256 code points. UTF-8 decoding
// stops at the first invalid sequence, keeping the characters before it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace OsKeyText {

enum class Encoding : uint8_t { kUtf8, kLatin1 };

// What one lookup call reports.
struct LookupResult {
    int32_t length = 0;                          // bytes written; with overflow, the bytes the text needs
    bool overflow = false;
};

constexpr int32_t kLookupBufferBytes = 64;       // the first read's buffer: one key's text fits

// The code points of bytes, in order.
std::vector<int32_t> DecodeCharacters(std::span<const char> bytes, Encoding encoding);

// Reads the text with lookup(std::span<char> buffer) -> LookupResult, first
// into kLookupBufferBytes, and on overflow into a buffer of the reported
// length; a second overflow gives no characters.
template <typename Lookup>
std::vector<int32_t> ReadCharacters(Lookup&& lookup, Encoding encoding)
{
    char first[kLookupBufferBytes];
    std::vector<char> larger;
    std::span<char> buffer(first);
    LookupResult result = lookup(buffer);
    if (result.overflow && result.length > kLookupBufferBytes) {
        larger.resize(size_t(result.length));
        buffer = std::span<char>(larger);
        result = lookup(buffer);
    }
    if (result.overflow)
        return {};
    const size_t length = size_t(std::clamp(result.length, 0, int32_t(buffer.size())));
    return DecodeCharacters(buffer.first(length), encoding);
}

}  // namespace OsKeyText
