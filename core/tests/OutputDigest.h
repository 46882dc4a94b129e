#pragma once
// A 64-bit FNV-1a digest of a sequence of outputs, for tests that pin down
// what an algorithm produces (bytes, indices, their order) while its speed
// changes. Independent of the engine's own hashes and checksums, which may
// be the code under test.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct OutputDigest {
    uint64_t value = 0xcbf29ce484222325ull;

    void Add(const void* data, size_t size)
    {
        auto p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 0x100000001b3ull;
    }
    void AddInt(int64_t v) { Add(&v, sizeof(v)); }
    void AddFloat(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        Add(&bits, sizeof(bits));
    }
};
