#pragma once
// ModuleReader: what the three module readers share: exact reads, forward-only
// skips, sample data bounded by the bytes the stream still holds, the budget
// of pattern cells, and the byte-order helpers for header fields.
#include <cstdint>

#include "audio/module/ModuleData.h"
#include "core/containers/Array.h"

class Stream;

inline uint32_t ModuleLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ModuleLe32(const uint8_t* p) { return ModuleLe16(p) | ModuleLe16(p + 2) << 16; }
inline uint32_t ModuleBe16(const uint8_t* p) { return uint32_t(p[0]) << 8 | uint32_t(p[1]); }
inline uint8_t ModuleVolume(uint32_t fileVolume) { return uint8_t((fileVolume < 64 ? fileVolume : 64) * 255 >> 6); }
// A fixed-size text field up to its first NUL.
String ModuleText(const uint8_t* field, int32_t size);

class ModuleReader {
public:
    explicit ModuleReader(Stream& stream) : stream_(stream) {}

    bool Read(void* buffer, int32_t size);       // exactly size bytes
    // A size read off the file less what was read already: a negative count
    // skips nothing, as a skip back would read the same bytes again.
    bool SkipForward(int64_t count);
    // bytes of sample data, allocated only as the stream delivers them; false
    // when fewer come (or bytes is beyond what any sample can hold).
    bool ReadBounded(Array<uint8_t>& out, int64_t bytes);
    // A pattern of rows x channels empty cells, counted against kModuleMaxCells.
    bool AddPattern(ModuleData& module, int32_t rows, int32_t channels);

    Stream& GetStream() { return stream_; }

private:
    Stream& stream_;
    int64_t cells_ = 0;                          // cells of the patterns added so far
};
