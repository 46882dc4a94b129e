/*
 * Wraps one system socket handle and adds length-prefixed messages on top of it. Two flags steer
 * the calls: stream_ gates the operations that suit one kind of socket, and datagramTarget_
 * chooses between calls that carry an address and calls on a connected socket. Framed sends pass
 * through SendFramed to SendPart; framed receives read the length with ReceiveLength, then the
 * body with ReceiveAll. address_ is the peer or target after Connect, SetTarget or Adopt, and the
 * local address after Bind.
 */
#include "app/net/NetSocket.h"


#include "app/os/OsSocket.h"
#include "core/system/Log.h"

namespace {

constexpr uint8_t kAnyIpv4[4] = {0, 0, 0, 0};

}  // namespace

NetSocket::NetSocket(bool stream) : handle_(OsSocket::Open(stream)), stream_(stream) {}

std::unique_ptr<NetSocket> NetSocket::Adopt(int32_t handle, const NetAddress& peer)
{
    // The private constructor opens no handle, so the adopted one is the only one to close. With
    // datagramTarget_ false, transfers use the connected calls.
    std::unique_ptr<NetSocket> socket(new NetSocket());
    socket->handle_ = handle;
    socket->address_ = peer;
    return socket;
}

NetSocket::~NetSocket()
{
    Close();
}

void NetSocket::Close()
{
    OsSocket::Close(handle_);
}

void NetSocket::Shutdown()
{
    OsSocket::Shutdown(handle_);
}

bool NetSocket::Bind(const char* host, uint16_t port)
{
    // Cleared first, so a wrong socket kind or an unresolved host leaves a zero address; a bind
    // the system refuses leaves the address that was tried.
    address_ = NetAddress();
    if (!stream_)
        return false;
    uint8_t ip[4];
    if (!OsSocket::ResolveIpv4(host, ip))
        return false;
    address_ = NetAddress::Ipv4(ip, port);
    return OsSocket::Bind(handle_, address_);
}

bool NetSocket::BindAnyPort(uint16_t port, NetAddress& bound)
{
    bound = NetAddress::Ipv4(kAnyIpv4, port);
    // Must precede the bind, which is when the system looks at the option.
    OsSocket::SetReuseAddress(handle_);
    if (OsSocket::Bind(handle_, bound))
        return true;
    LogLine::Print("Bind socket failed (any)");
    return false;
}

bool NetSocket::BindAny(uint16_t port, bool keepAddress)
{
    datagramTarget_ = true;
    NetAddress bound;
    const bool ok = BindAnyPort(port, bound);
    // With keepAddress, a target set earlier stays the destination of Send. Otherwise the
    // any-address replaces it, even when the bind failed.
    if (!keepAddress)
        address_ = bound;
    return ok;
}

bool NetSocket::Connect(const char* host, uint16_t port)
{
    uint8_t ip[4];
    if (!OsSocket::ResolveIpv4(host, ip))
        return false;
    address_ = NetAddress::Ipv4(ip, port);
    if (stream_) {
        if (!OsSocket::Connect(handle_, address_))
            return false;
        // SendFramed sends length and body in separate calls; without this option the system may
        // hold back a small body until the length is acknowledged.
        OsSocket::SetNoDelay(handle_);
        return true;
    }
    // No system connect for datagrams: the target is only remembered for SendTo, and the local
    // side is bound to the same port number.
    datagramTarget_ = true;
    NetAddress bound;
    BindAnyPort(port, bound);                        // logged; sends still go to the target
    return true;
}

bool NetSocket::SetTarget(const NetAddress& target)
{
    if (stream_)
        return false;
    address_ = target;
    datagramTarget_ = true;
    return true;
}

bool NetSocket::Listen()
{
    return stream_ && OsSocket::Listen(handle_, kListenBacklog);
}

std::unique_ptr<NetSocket> NetSocket::Accept()
{
    if (!stream_)
        return nullptr;
    NetAddress peer;
    const OsSocket::Handle accepted = OsSocket::Accept(handle_, peer);
    if (accepted == OsSocket::kNone)
        return nullptr;
    OsSocket::SetNoDelay(accepted);
    return Adopt(accepted, peer);
}

bool NetSocket::SendPart(const void* bytes, int32_t count)
{
    // A short send counts as failure and the rest is not sent, so after false part of the data may
    // already be on its way.
    const int32_t sent = datagramTarget_ ? OsSocket::SendTo(handle_, bytes, count, address_)
                                         : OsSocket::Send(handle_, bytes, count);
    return sent == count;
}

bool NetSocket::Send(const void* bytes, int32_t count)
{
    return SendPart(bytes, count);
}

int32_t NetSocket::Receive(void* buffer, int32_t size, NetAddress& from)
{
    if (datagramTarget_)
        return OsSocket::ReceiveFrom(handle_, buffer, size, from);
    // The connected receive reports no sender, so the stored peer stands in.
    from = address_;
    return OsSocket::Receive(handle_, buffer, size);
}

int32_t NetSocket::ReceiveSome(void* buffer, int32_t size)
{
    return OsSocket::Receive(handle_, buffer, size);
}

// A count of 300 goes out as the bytes 44, 1, 0, 0, then the 300 bytes. An empty message is the
// length alone.
bool NetSocket::SendFramed(const void* bytes, int32_t count)
{
    // The length goes little-endian whatever the host's order.
    const uint8_t length[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    if (!SendPart(length, 4))
        return false;
    return count == 0 || SendPart(bytes, count);
}

bool NetSocket::SendBlock(StringView block)
{
    return SendFramed(block.text, block.length);
}

bool NetSocket::SendArray(const Array<uint8_t>& bytes)
{
    return SendFramed(bytes.items, bytes.count);
}

bool NetSocket::ReceiveAll(void* buffer, int32_t size)
{
    uint8_t* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const int32_t received = OsSocket::Receive(handle_, at, size);
        // 0 means the peer closed the connection, a negative count an error. Bytes already read
        // are not put back, so the stream may be left inside a message.
        if (received <= 0)
            return false;
        at += received;
        size -= received;
    }
    return true;
}

bool NetSocket::ReceiveLength(int32_t& length, int32_t maxLength)
{
    uint8_t bytes[4];
    if (!ReceiveAll(bytes, 4))
        return false;
    // Unsigned shifts keep a high fourth byte out of the sign bit until the final conversion: 44,
    // 1, 0, 0 gives 300, and four 0xFF bytes give -1, which becomes 0.
    length = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    if (length < 0)
        length = 0;
    // A caller's limit can lower kMaxBlockSize but not raise it.
    return length <= maxLength && length <= kMaxBlockSize;
}

bool NetSocket::ReceiveBlock(String& block, int32_t maxLength)
{
    block.Clear();
    int32_t length = 0;
    if (!ReceiveLength(length, maxLength))
        return false;
    if (length == 0)
        return true;
    if (!receiveBuffer_.SetCount(length))
        return false;
    // The result is held, not returned at once, so that a failed receive also reaches the release
    // of an oversized buffer below.
    const bool received = ReceiveAll(receiveBuffer_.items, length);
    if (received)
        block = String(receiveBuffer_.items, length);
    // Kept for the next message unless a large one would stay held.
    if (receiveBuffer_.SlotCount() > kKeptReceiveBufferSize)
        receiveBuffer_.Free();
    return received;
}

bool NetSocket::ReceiveArray(Array<uint8_t>& bytes)
{
    bytes.Clear();
    int32_t length = 0;
    if (!ReceiveLength(length, kMaxBlockSize))
        return false;
    if (!bytes.SetCount(length))
        return false;
    // Reads straight into the caller's array; clearing it on failure keeps a partial message from
    // being taken for a whole one.
    if (!ReceiveAll(bytes.items, length)) {
        bytes.Clear();
        return false;
    }
    return true;
}

bool NetSocket::GetLocalAddress(NetAddress& address) const
{
    return OsSocket::LocalAddress(handle_, address);
}

bool NetSocket::HasNoDelay() const
{
    return OsSocket::HasNoDelay(handle_);
}

Array<NetAddress> NetSocket::ResolveAll(const char* host)
{
    return OsSocket::ResolveAllIpv4(host);
}

bool NetSocket::ReadTcpTable(String& text)
{
    return OsSocket::ReadTcpTable(text);
}
