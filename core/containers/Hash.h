#pragma once
// Bucket hashes of the hash tables. None is a checksum or a cryptographic hash.
//
// All arithmetic is on unsigned 32-bit words with wrap-around. The byte hash
// mixes whole little-endian 4-byte blocks in order, then the 1 to 3 tail bytes
// packed low-first with the tail length folded in, then finalises; the length
// enters only through the tail, so no bytes hash to HashFinalize(kHashBlockXor).
// HashedName literals and String::Hash must agree, so every variant below gives
// the same value for the same bytes whatever their address.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr uint32_t kHashBlockXor = 0x53a28fc9;   // also the start value (seed 0)
inline constexpr uint32_t kHashMul1 = 0xdb91908d;
inline constexpr uint32_t kHashMul2 = 0x6be5be6f;

// One mixing step of the byte hash for the 32-bit block k.
constexpr uint32_t HashMix(uint32_t h, uint32_t k)
{
    k = std::rotl(k * kHashMul1, 15) * kHashMul2 ^ kHashBlockXor;
    return std::rotl(h - k, 16) * 3;
}

// Mixing step of the 1 to 3 tail bytes already packed low-first into k.
constexpr uint32_t HashMixTail(uint32_t h, uint32_t k, uint32_t tailLength)
{
    return HashMix(h, k ^ tailLength * kHashBlockXor);
}

constexpr uint32_t HashFinalize(uint32_t h)
{
    h = (h ^ h >> 15) * kHashMul1;
    h = (h ^ h >> 16) * kHashMul2;
    return h ^ h >> 17;
}

uint32_t HashBytes(const void* data, size_t size);
uint32_t HashBytesUnaligned(const void* data, size_t size);  // 32-bit loads when 4-aligned, 16-bit when 2-aligned, else bytes
uint32_t HashBytesAnyAlign(const void* data, size_t size);   // 32-bit loads when 4-aligned, else 16-bit

constexpr uint32_t HashInt(uint32_t x) { return HashFinalize(x); }  // HashInt(0) == 0
uint32_t HashInt64(uint64_t x);                                     // the finaliser on 64 bits, low word kept

constexpr uint32_t HashCombine(uint32_t a, uint32_t b) { return b ^ std::rotl(a, 23) * 7; }
constexpr uint32_t HashCombine3(uint32_t a, uint32_t b, uint32_t c) { return HashCombine(HashCombine(a, b), c); }
constexpr uint32_t HashCombine4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return HashCombine(HashCombine3(a, b, c), d); }

// Key traits of the hash tables: Hash gives the bucket hash, Equal the key
// match. Keys that are ints, enums, Names or pointers hash with HashInt
// (HashInt64 for 64-bit ints); fixed-size records hash their bytes.
//
// Class keys (String, Name, HashedName, geometry values) bring their own
// Hash() and operator==.
template <class K>
struct Hasher {
    static uint32_t Hash(const K& key) { return key.Hash(); }
    static bool Equal(const K& a, const K& b) { return a == b; }
};

template <class K>
    requires std::is_integral_v<K> || std::is_enum_v<K>
struct Hasher<K> {
    static uint32_t Hash(K key)
    {
        if constexpr (sizeof(K) > 4)
            return HashInt64(static_cast<uint64_t>(key));
        else
            return HashInt(static_cast<uint32_t>(key));
    }
    static bool Equal(K a, K b) { return a == b; }
};

template <class T>
struct Hasher<T*> {
    static uint32_t Hash(T* key)
    {
        auto bits = reinterpret_cast<uintptr_t>(key);
        if constexpr (sizeof(bits) > 4)
            return HashInt64(bits);
        else
            return HashInt(static_cast<uint32_t>(bits));
    }
    static bool Equal(T* a, T* b) { return a == b; }
};

// Keys hashed and compared as their raw bytes. Padding bytes take part, so a
// record key must have none or keep it zeroed.
template <class K>
struct BytewiseHasher {
    static_assert(std::is_trivially_copyable_v<K>);
    static uint32_t Hash(const K& key) { return HashBytes(&key, sizeof(K)); }
    static bool Equal(const K& a, const K& b) { return std::memcmp(&a, &b, sizeof(K)) == 0; }
};

// Floating-point keys match by bit pattern, in line with their byte hash: 0.0
// and -0.0 stay apart (a constant pool must not turn one into the other) and a
// NaN finds itself.
template <>
struct Hasher<float> : BytewiseHasher<float> {};
template <>
struct Hasher<double> : BytewiseHasher<double> {};
