#pragma once
// The network module: IPv4 TCP and UDP sockets (NetSocket) and their
// addresses (NetAddress), with the length-prefixed message framing that the
// script debugger speaks.
//
// Reference-counted like the other modules: the first Init logs "Net
// initialized", the Shutdown that balances it logs "shutting down Net"; a
// Shutdown without a matching Init is ignored. BSD sockets need no start-up
// call, so nothing else happens.
#include <cstdint>

namespace Net {

void Init();
void Shutdown();
int32_t UserCount();

}  // namespace Net
