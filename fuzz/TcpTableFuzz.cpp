// fuzz-libraries: script_module
// Fuzz target: arbitrary bytes as the system's TCP table that decides whether
// a debugger connection is trusted. The first twelve bytes are the local and
// the remote address asked for (four address bytes and a port each), the
// rest the table's text at its exact length. The owner found is -1 or a user
// id of at most ten decimal digits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "script/module/ScriptDebugPeer.h"

namespace {

constexpr size_t kAddressBytes = 6;

NetAddress AddressAt(const uint8_t* data)
{
    const uint8_t ip[4] = {data[0], data[1], data[2], data[3]};
    return NetAddress::Ipv4(ip, uint16_t(data[4] | data[5] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 * kAddressBytes || size - 2 * kAddressBytes > size_t(INT32_MAX))
        return 0;
    const NetAddress local = AddressAt(data);
    const NetAddress remote = AddressAt(data + kAddressBytes);
    const size_t length = size - 2 * kAddressBytes;
    // A copy of exactly the table's size, so that a read past it is reported.
    std::unique_ptr<char[]> table(new char[length ? length : 1]);
    std::memcpy(table.get(), data + 2 * kAddressBytes, length);
    const int64_t owner = ScriptDebugPeer::FindSocketOwner(StringView(table.get(), int32_t(length)), local, remote);
    FuzzCheck(owner == -1 || (owner >= 0 && owner <= 9999999999LL));
    return 0;
}
