#pragma once
// NetSocket: one IPv4 socket, TCP (stream) or UDP (datagram).
//
// Operations report failure by false (null for Accept; the raw receives give
// the system's byte count, -1 on failure) and never retry. Stream-only and
// datagram-only operations give false on the other kind. One thread uses a
// socket at a time; blocking calls block that thread.
//
// Messages are framed as a 32-bit little-endian length, then that many bytes.
// A received length above kMaxBlockSize fails the receive before anything is
// allocated (the peer chooses the length; the caller closes the connection);
// a negative one counts as 0. The length may arrive in pieces: TCP keeps no
// boundaries.
//
// A socket is open from construction to Close or destruction.
#include <cstdint>
#include <memory>

#include "app/net/NetAddress.h"
#include "core/containers/Array.h"
#include "core/text/String.h"
#include "core/text/StringView.h"

class NetSocket {
public:
    static constexpr int32_t kMaxBlockSize = 16 * 1024 * 1024;   // bytes of one received message
    static constexpr int32_t kListenBacklog = 10;

    explicit NetSocket(bool stream);
    // Takes over a connected stream handle (an accepted one, or one end of a
    // local pair): both flags clear.
    static std::unique_ptr<NetSocket> Adopt(int32_t handle, const NetAddress& peer);
    ~NetSocket();                                    // closes a socket still open
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    bool IsOpen() const { return handle_ != -1; }
    bool IsStream() const { return stream_; }
    bool HasDatagramTarget() const { return datagramTarget_; }
    void Close();                                    // idempotent
    // Both directions shut down, the socket kept open: another thread's
    // blocking Accept or receive on it returns with a failure.
    void Shutdown();

    bool Bind(const char* host, uint16_t port);      // stream only
    bool BindAny(uint16_t port, bool keepAddress);   // sets the datagram target; SO_REUSEADDR
    bool Connect(const char* host, uint16_t port);   // stream: TCP_NODELAY; datagram: local any-bind
    bool SetTarget(const NetAddress& target);        // datagram only
    bool Listen();                                   // stream only
    std::unique_ptr<NetSocket> Accept();             // stream only; blocks; TCP_NODELAY on the new one

    bool Send(const void* bytes, int32_t count);     // true when one call sent them all
    int32_t Receive(void* buffer, int32_t size, NetAddress& from);
    int32_t ReceiveSome(void* buffer, int32_t size);

    bool SendBlock(StringView block);
    bool SendArray(const Array<uint8_t>& bytes);
    // block emptied first; a length above maxLength (at most kMaxBlockSize)
    // fails before anything is allocated.
    bool ReceiveBlock(String& block, int32_t maxLength = kMaxBlockSize);
    bool ReceiveArray(Array<uint8_t>& bytes);        // bytes emptied first

    String GetAddressString() const { return address_.ToString(); }
    uint16_t GetPort() const { return address_.GetPort(); }   // network byte order
    const NetAddress& GetAddress() const { return address_; }
    // The address the system bound the socket to (the port it chose for port 0).
    bool GetLocalAddress(NetAddress& address) const;
    bool HasNoDelay() const;

    // Every IPv4 address a dotted text or host name gives; empty for none.
    static Array<NetAddress> ResolveAll(const char* host);
    // The system's table of TCP sockets with their owners (OsSocket::ReadTcpTable).
    static bool ReadTcpTable(String& text);

private:
    NetSocket() = default;

    bool SendPart(const void* bytes, int32_t count);
    bool SendFramed(const void* bytes, int32_t count);
    bool ReceiveAll(void* buffer, int32_t size);     // loops until size bytes are in
    bool ReceiveLength(int32_t& length, int32_t maxLength);
    bool BindAnyPort(uint16_t port, NetAddress& bound);

    static constexpr int32_t kKeptReceiveBufferSize = 1024 * 1024;

    int32_t handle_ = -1;
    NetAddress address_;
    bool stream_ = false;
    bool datagramTarget_ = false;
    Array<char> receiveBuffer_;                      // ReceiveBlock's bytes before they become the string
};
