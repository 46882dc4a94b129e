// fuzz-libraries: app
// Fuzz target: arbitrary bytes as the stream a peer sends, read back as
// framed messages over a local socket pair until a receive fails. Traps when
// the messages hold more bytes than were sent or a message passes the size
// limit.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/net/NetSocket.h"
#include "app/os/OsSocket.h"

namespace {

void CheckFramed(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Within one socket buffer, so that the whole input is written before reading.
constexpr size_t kNetFuzzMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kNetFuzzMaxInput)
        return 0;
    OsSocket::Handle reader;
    OsSocket::Handle writer;
    if (!OsSocket::OpenPair(reader, writer))
        return 0;
    const bool written = size == 0 || OsSocket::Send(writer, data, int32_t(size)) == int32_t(size);
    OsSocket::Close(writer);
    if (!written) {
        OsSocket::Close(reader);
        return 0;
    }
    std::unique_ptr<NetSocket> socket = NetSocket::Adopt(reader, NetAddress());
    // Messages alternate between the two receive forms, which frame alike.
    size_t consumed = 0;
    for (bool asArray = false;; asArray = !asArray) {
        int32_t length = 0;
        if (asArray) {
            Array<uint8_t> bytes;
            if (!socket->ReceiveArray(bytes))
                break;
            length = bytes.count;
        } else {
            String block;
            if (!socket->ReceiveBlock(block))
                break;
            length = block.Length();
        }
        CheckFramed(length <= NetSocket::kMaxBlockSize);
        consumed += 4 + size_t(length);
        CheckFramed(consumed <= size);
    }
    return 0;
}
