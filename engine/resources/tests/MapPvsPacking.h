#pragma once
// The map export's packing of a visible set, written again for the tests
// and benchmarks of the compiled map's PVS iterator: 0x00 and 0xFF runs as
// the byte and a count byte (copies - 1); a run longer than 256 bytes goes on
// as 0xFF and the run byte again; every other byte as itself.
#include <cstdint>
#include <vector>

namespace MapPvsPacking {

inline std::vector<uint8_t> PackPvs(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    int32_t previous = 1;
    int32_t run = 0;
    auto flush = [&]() {
        if (run == 0)
            return;
        while (run > 256) {
            out.push_back(0xFF);
            out.push_back(uint8_t(previous));
            run -= 256;
        }
        out.push_back(uint8_t(run - 1));
        run = 0;
    };
    for (uint8_t byte : bytes) {
        const bool runByte = byte == 0x00 || byte == 0xFF;
        if (runByte && byte == previous) {
            ++run;
            continue;
        }
        flush();
        out.push_back(byte);
        previous = byte;
        run = runByte ? 1 : 0;
    }
    flush();
    return out;
}

}  // namespace MapPvsPacking
