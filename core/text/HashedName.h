#pragma once
// HashedName: a text key with its hash attached, {text, length, hash}.
//
// Made from a string literal, the hash is computed when the program is built
// and equals HashBytes of the literal's bytes (without the NUL), which is also
// String::Hash of a String with those bytes: a HashedName finds String keys in
// a table without building a String. Made from run-time text, it carries hash
// 0 until a table look-up computes it (CacheHash).
//
// Keyword tests (operator== with a StringView) compare length and bytes only.
// The text is not owned: a literal, or text the caller keeps alive.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/containers/Hash.h"
#include "core/text/StringView.h"

struct HashedName {
    const char* text;
    int32_t length;
    uint32_t hash;        // 0 while not computed

    // Only literals and other constant arrays: the whole array but its NUL is the text.
    template <size_t N>
    consteval HashedName(const char (&literal)[N]) : text(literal), length(int32_t(N - 1)), hash(LiteralHash(literal))
    {
    }
    HashedName(const char* runTimeText, int32_t byteCount) : text(runTimeText), length(byteCount), hash(0) {}

    StringView View() const { return StringView(text, length); }
    uint32_t Hash() const { return hash ? hash : HashBytesUnaligned(text, size_t(length)); }
    uint32_t CacheHash()                                   // computes and stores a missing hash
    {
        if (!hash)
            hash = HashBytesUnaligned(text, size_t(length));
        return hash;
    }

private:
    // The steps of HashBytes: whole little-endian blocks, then the tail.
    template <size_t N>
    static consteval uint32_t LiteralHash(const char (&literal)[N])
    {
        constexpr size_t kLength = N - 1;
        uint32_t h = kHashBlockXor;
        size_t i = 0;
        for (; i + 4 <= kLength; i += 4)
            h = HashMix(h, uint32_t(uint8_t(literal[i])) | uint32_t(uint8_t(literal[i + 1])) << 8 |
                               uint32_t(uint8_t(literal[i + 2])) << 16 | uint32_t(uint8_t(literal[i + 3])) << 24);
        if (const uint32_t tail = uint32_t(kLength - i)) {
            uint32_t k = 0;
            for (uint32_t j = 0; j < tail; ++j)
                k |= uint32_t(uint8_t(literal[i + j])) << (8 * j);
            h = HashMixTail(h, k, tail);
        }
        return HashFinalize(h);
    }
};

// Length first, so most mismatches cost one comparison; case-sensitive.
inline bool operator==(StringView view, const HashedName& name)
{
    return view.length == name.length && (name.length == 0 || std::memcmp(view.text, name.text, size_t(name.length)) == 0);
}
