#pragma once
// BSD sockets for the network module: IPv4 TCP and UDP.
//
// Every call retries on EINTR. Sends never raise SIGPIPE (MSG_NOSIGNAL): a
// peer that went away makes the send fail instead of ending the process.
// Closing shuts both directions down first, so a thread blocked in a receive
// on the same socket wakes up. A handle is -1 when there is none.
#include <cstdint>

#include "app/net/NetAddress.h"
#include "core/containers/Array.h"
#include "core/text/String.h"

namespace OsSocket {

using Handle = int32_t;
constexpr Handle kNone = -1;

Handle Open(bool stream);                            // TCP or UDP; kNone on failure
void Close(Handle& handle);                          // then kNone; nothing for kNone
// Both directions shut down, the handle kept: a thread blocked in an accept
// or a receive on it wakes up, and the handle stays valid until Close.
void Shutdown(Handle handle);
// A connected pair of local stream sockets (for feeding a reader in tests and
// fuzzing); false: both stay kNone.
bool OpenPair(Handle& first, Handle& second);

bool SetReuseAddress(Handle socket);
bool SetNoDelay(Handle socket);
bool HasNoDelay(Handle socket);
bool Bind(Handle socket, const NetAddress& address);
bool Connect(Handle socket, const NetAddress& address);
bool Listen(Handle socket, int32_t backlog);
Handle Accept(Handle socket, NetAddress& peer);      // blocks; kNone on failure
bool LocalAddress(Handle socket, NetAddress& address);

// Byte counts as the system gives them: -1 on failure, 0 for a receive at the
// end of a stream.
int32_t Send(Handle socket, const void* bytes, int32_t size);
int32_t SendTo(Handle socket, const void* bytes, int32_t size, const NetAddress& target);
int32_t Receive(Handle socket, void* buffer, int32_t size);
int32_t ReceiveFrom(Handle socket, void* buffer, int32_t size, NetAddress& from);

// Dotted IPv4 text (inet_addr's forms) into 4 bytes in network order; false
// (ip untouched) for anything else.
bool ParseDottedIpv4(const char* text, uint8_t (&ip)[4]);
// Dotted text first, then a name look-up (getaddrinfo, safe on any thread):
// the first IPv4 address found. False when neither gives one.
bool ResolveIpv4(const char* host, uint8_t (&ip)[4]);
// Every IPv4 address the dotted text or the name look-up gives (family and
// port 0), in the system's order; empty when neither gives one.
Array<NetAddress> ResolveAllIpv4(const char* host);

// The system's table of IPv4 TCP sockets as text (Linux: /proc/net/tcp, a
// header line, then one line per socket with its local and remote address
// and the user id that owns it); false when it cannot be read.
bool ReadTcpTable(String& text);

}  // namespace OsSocket
