/*
 * Counts processors and tests CPU features from three sources: sysconf, the CPUID instruction and
 * the text of /proc/cpuinfo. ReadTopology loads that text whole and passes it to ParseCpuInfo,
 * which splits it into lines and feeds one entry per processor into a CoreTally. Distinct id pairs
 * there become cores, while entries lacking an id are counted apart. The counts are written only
 * on success, so a caller must check the result before using them.
 */
#include "core/os/OsProcessors.h"

#include <cpuid.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/containers/Array.h"

namespace {

constexpr unsigned kHyperThreadingBit = 1u << 28;
constexpr int64_t kNoId = -1;

// The key of one "key<tabs> : value" line, trimmed; value points past ": ".
bool SplitLine(const char* line, const char* end, const char** keyEnd, const char** value)
{
    const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(end - line)));
    if (!colon)
        return false;
    // The blanks before the colon are padding; cutting them off lets KeyIs compare the bare key,
    // so "core id\t\t: 3" yields "core id".
    const char* trimmed = colon;
    while (trimmed > line && (trimmed[-1] == ' ' || trimmed[-1] == '\t'))
        --trimmed;
    *keyEnd = trimmed;
    *value = colon + 1;
    return true;
}

// The decimal id at the start of a value, read as strtol reads it (blanks,
// a sign, digits; none gives 0; clamped to 32 bits) but never past the line:
// the file's text carries no terminator, and its last line no newline.
int64_t ParseId(const char* value, const char* lineEnd)
{
    while (value < lineEnd && (*value == ' ' || *value == '\t'))
        ++value;
    bool negative = false;
    if (value < lineEnd && (*value == '-' || *value == '+'))
        negative = *value++ == '-';
    int64_t magnitude = 0;
    // Digits past the 32-bit range are skipped but not added. The last one added can bring the
    // value to at most 21474836479, which fits 64 bits, so the clamp below sees a true overflow
    // and not a wrapped number.
    for (; value < lineEnd && *value >= '0' && *value <= '9'; ++value)
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (*value - '0');
    // A value of -1 comes out equal to kNoId, so its entry is tallied as one without ids.
    if (negative)
        return magnitude > int64_t(INT32_MAX) + 1 ? INT32_MIN : -magnitude;
    return magnitude > INT32_MAX ? INT32_MAX : magnitude;
}

bool KeyIs(const char* key, const char* keyEnd, const char* name)
{
    size_t length = std::strlen(name);
    return size_t(keyEnd - key) == length && std::memcmp(key, name, length) == 0;
}

struct CoreTally {
    Array<uint64_t> cores;                           // distinct (physical id, core id) pairs
    int32_t unidentified = 0;                        // entries without ids, each a core
    int32_t logical = 0;

    // The pair is packed into one key, package above and core below: package 1 with core 2 gives
    // 0x100000002. Narrowing core to 32 bits first keeps a negative id's sign bits out of the
    // package half.
    void AddEntry(int64_t package, int64_t core)
    {
        if (package == kNoId || core == kNoId)
            ++unidentified;
        else
            cores.AddUnique(uint64_t(package) << 32 | uint32_t(core));
    }
};

}  // namespace

namespace OsProcessors {

ProcessorCounts OnlineProcessors()
{
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    int32_t count = online > 0 ? int32_t(online) : 1;
    return {count, count};
}

bool CpuReportsHyperThreading()
{
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 2 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & kHyperThreadingBit) != 0;
}

bool CpuHasCarrylessMultiply()
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_PCLMUL) != 0;
}

int32_t CpuPopcntSupport()
{
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 2 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return -1;
    return (ecx & bit_POPCNT) != 0 ? 1 : 0;
}

bool ParseCpuInfo(const char* text, size_t length, ProcessorCounts* counts)
{
    CoreTally tally;
    bool inEntry = false;
    int64_t package = kNoId, core = kNoId;
    const char* end = text + length;
    for (const char* line = text; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const char *keyEnd, *value;
        if (SplitLine(line, lineEnd, &keyEnd, &value)) {
            if (KeyIs(line, keyEnd, "processor")) {
                // An entry has no end marker, so the next "processor" line closes the one before
                // it, and the last is closed after the loop. Resetting the ids then keeps them
                // from leaking into an entry that lists none.
                if (inEntry)
                    tally.AddEntry(package, core);
                inEntry = true;
                package = core = kNoId;
                ++tally.logical;
            } else if (KeyIs(line, keyEnd, "physical id")) {
                package = ParseId(value, lineEnd);
            } else if (KeyIs(line, keyEnd, "core id")) {
                core = ParseId(value, lineEnd);
            }
        }
        line = lineEnd < end ? lineEnd + 1 : end;
    }
    if (!inEntry)
        return false;
    tally.AddEntry(package, core);
    counts->logical = tally.logical;
    // Four entries with the pairs (0,0), (0,1), (0,0) and (0,1) give 4 logical processors and 2
    // cores.
    counts->physical = tally.cores.count + tally.unidentified;
    return true;
}

bool ReadTopology(ProcessorCounts* counts)
{
    int file = open("/proc/cpuinfo", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    // The file reports no size: read until the end.
    Array<char> text;
    bool complete = false;
    for (;;) {
        // At least 4096 free slots are kept for each read; a failed reservation leaves the text
        // incomplete.
        if (text.count + 4096 > text.SlotCount() && !text.Reserve(text.count * 2 + 4096))
            break;
        ssize_t got = read(file, text.items + text.count, size_t(text.SlotCount() - text.count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // Only a clean end of file counts as complete, since a truncated text would parse well
            // and give too few processors.
            complete = got == 0;
            break;
        }
        text.count += int32_t(got);
    }
    close(file);
    return complete && ParseCpuInfo(text.items, size_t(text.count), counts);
}

}  // namespace OsProcessors
