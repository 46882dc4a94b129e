#pragma once
// Who may reach the script debugger. Its protocol lets a client read files,
// freeze every script thread and steer the game, so the server listens on a
// loopback address only and serves a connection only when the peer's address
// is loopback and its socket belongs to the user running the game.
//
// Ownership comes from the system's TCP table (/proc/net/tcp): a header line,
// then one line per socket whose second and third fields are the local and
// remote address as "AAAAAAAA:PPPP" (the address as the 32-bit number its
// bytes make in this little-endian process, the port as a number, both in
// hexadecimal) and whose eighth field is the owner's user id.
#include <cstdint>

#include "app/net/NetAddress.h"
#include "core/text/StringView.h"

class NetSocket;

namespace ScriptDebugPeer {

bool IsLoopback(const NetAddress& address);          // 127.0.0.0/8
// True when the dotted address, or every address the name resolves to, is
// loopback; address is then the first of them. False when it gives none.
bool ResolveLoopbackHost(const char* host, NetAddress& address);
// The owner of the socket bound to `local` and connected to `remote` in a
// TCP table's text; -1 when no line matches.
int64_t FindSocketOwner(StringView table, const NetAddress& local, const NetAddress& remote);
// An accepted connection comes from loopback, from a socket of the user the
// process runs as.
bool IsTrusted(const NetSocket& accepted);

}  // namespace ScriptDebugPeer
