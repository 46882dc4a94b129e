/*
 * Wraps IPv4 sockets, name look-up and the kernel's TCP table in functions that report failure
 * through their results. A server goes through Open, Bind, Listen and Accept, a client through
 * Open and Connect, and the caller owns each handle until Close. NetAddress has the system's own
 * layout, so addresses pass to and from the kernel without conversion.
 */
#include "app/os/OsSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The casts in SystemAddress rest on these two checks. NetAddress must keep sockaddr_in's field
// order as well as its size.
static_assert(sizeof(sockaddr_in) == sizeof(NetAddress));
static_assert(AF_INET == NetAddress::kFamilyIpv4);

namespace OsSocket {

namespace {

const sockaddr* SystemAddress(const NetAddress& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

sockaddr* SystemAddress(NetAddress& address)
{
    return reinterpret_cast<sockaddr*>(&address);
}

// The system's result, retried while a signal interrupts the call.
template <typename Call>
auto RetryOnInterrupt(Call call)
{
    for (;;) {
        auto result = call();
        // errno means something only after a failure, so the result is tested first.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

bool SetIntOption(Handle socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, &value, sizeof(value)) == 0;
}

}  // namespace

Handle Open(bool stream)
{
    // SOCK_CLOEXEC keeps a program started by this process from inheriting the socket.
    const int handle = stream ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                              : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return handle < 0 ? kNone : Handle(handle);
}

void Close(Handle& handle)
{
    if (handle == kNone)
        return;
    // On a socket that was never connected this call fails, which does no harm: the result is
    // ignored and the close follows.
    shutdown(handle, SHUT_RDWR);
    ::close(handle);                                 // no retry on EINTR: the descriptor is gone either way
    handle = kNone;
}

void Shutdown(Handle handle)
{
    if (handle != kNone)
        shutdown(handle, SHUT_RDWR);
}

bool OpenPair(Handle& first, Handle& second)
{
    int ends[2];
    // These are AF_UNIX sockets, so TCP options such as SetNoDelay do not apply to them.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        first = second = kNone;
        return false;
    }
    first = ends[0];
    second = ends[1];
    return true;
}

bool SetReuseAddress(Handle socket)
{
    return SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool SetNoDelay(Handle socket)
{
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

bool HasNoDelay(Handle socket)
{
    int value = 0;
    socklen_t size = sizeof(value);
    return getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 && value != 0;
}

bool Bind(Handle socket, const NetAddress& address)
{
    return ::bind(socket, SystemAddress(address), sizeof(NetAddress)) == 0;
}

bool Connect(Handle socket, const NetAddress& address)
{
    // An interrupted connect goes on in the background; it is not restarted.
    return ::connect(socket, SystemAddress(address), sizeof(NetAddress)) == 0;
}

bool Listen(Handle socket, int32_t backlog)
{
    return ::listen(socket, backlog) == 0;
}

Handle Accept(Handle socket, NetAddress& peer)
{
    peer = NetAddress();
    // Goes in as the room available and comes back as the length of the peer's address.
    socklen_t size = sizeof(NetAddress);
    const int handle = RetryOnInterrupt([&] { return accept4(socket, SystemAddress(peer), &size, SOCK_CLOEXEC); });
    return handle < 0 ? kNone : Handle(handle);
}

bool LocalAddress(Handle socket, NetAddress& address)
{
    socklen_t size = sizeof(NetAddress);
    // The system writes back the real address length, so a socket of another family, such as one
    // from OpenPair, fails the size check.
    return getsockname(socket, SystemAddress(address), &size) == 0 && size == sizeof(NetAddress);
}

int32_t Send(Handle socket, const void* bytes, int32_t size)
{
    // The count may be smaller than size on a stream, so a caller with more to send must go on
    // from there.
    return int32_t(RetryOnInterrupt([&] { return ::send(socket, bytes, size_t(size), MSG_NOSIGNAL); }));
}

int32_t SendTo(Handle socket, const void* bytes, int32_t size, const NetAddress& target)
{
    return int32_t(RetryOnInterrupt(
        [&] { return ::sendto(socket, bytes, size_t(size), MSG_NOSIGNAL, SystemAddress(target), sizeof(NetAddress)); }));
}

int32_t Receive(Handle socket, void* buffer, int32_t size)
{
    return int32_t(RetryOnInterrupt([&] { return ::recv(socket, buffer, size_t(size), 0); }));
}

int32_t ReceiveFrom(Handle socket, void* buffer, int32_t size, NetAddress& from)
{
    from = NetAddress();
    socklen_t addressSize = sizeof(NetAddress);
    // For UDP, 0 is an empty datagram rather than an end, and the part of a datagram beyond size
    // is lost.
    return int32_t(
        RetryOnInterrupt([&] { return ::recvfrom(socket, buffer, size_t(size), 0, SystemAddress(from), &addressSize); }));
}

bool ParseDottedIpv4(const char* text, uint8_t (&ip)[4])
{
    const in_addr_t value = inet_addr(text);
    if (value == INADDR_NONE)
        return false;
    std::memcpy(ip, &value, 4);
    return true;
}

bool ResolveIpv4(const char* host, uint8_t (&ip)[4])
{
    const Array<NetAddress> found = ResolveAllIpv4(host);
    if (found.count == 0)
        return false;
    std::memcpy(ip, found[0].ip, 4);
    return true;
}

Array<NetAddress> ResolveAllIpv4(const char* host)
{
    Array<NetAddress> addresses;
    NetAddress address;
    if (ParseDottedIpv4(host, address.ip)) {
        addresses.Add(address);
        return addresses;
    }
    // No socket type is asked for, so the system may list one address once per type. Such repeats
    // are kept in the result.
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in))
            continue;
        std::memcpy(address.ip, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, 4);
        addresses.Add(address);
    }
    freeaddrinfo(found);
    return addresses;
}

bool ReadTcpTable(String& text)
{
    text.Clear();
    const int file = RetryOnInterrupt([] { return open("/proc/net/tcp", O_RDONLY | O_CLOEXEC); });
    if (file < 0)
        return false;
    Array<char> bytes;
    char piece[4096];
    bool complete = false;
    for (;;) {
        const ssize_t got = RetryOnInterrupt([&] { return read(file, piece, sizeof piece); });
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        // A failed append leaves complete false, so a table that was cut short is never returned.
        // text then stays empty from the Clear above.
        if (bytes.Append(piece, int32_t(got)) < 0)
            break;
    }
    ::close(file);
    if (complete)
        text = String(bytes.items, bytes.count);
    return complete;
}

}  // namespace OsSocket
