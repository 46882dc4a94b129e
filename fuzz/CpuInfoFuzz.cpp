// Fuzz target: arbitrary bytes as the text of the system's processor list,
// given at their exact length with nothing after them (the file's text has
// no terminator). A list that names processors counts at least one core and
// no more cores than hardware threads, and one thread per entry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/os/OsProcessors.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that a read past it is reported.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    ProcessorCounts counts{-1, -1};
    if (!OsProcessors::ParseCpuInfo(text.get(), size, &counts)) {
        FuzzCheck(counts.physical == -1 && counts.logical == -1);
        return 0;
    }
    FuzzCheck(counts.logical >= 1 && counts.physical >= 1 && counts.physical <= counts.logical);
    return 0;
}
