#pragma once
// NetAddress: an IPv4 socket address laid out as the system's sockaddr_in, so
// the socket layer hands it to the system as it is: family (2, AF_INET), port
// and address in network byte order, then 8 zero bytes.
#include <cstddef>
#include <cstdint>

#include "core/text/String.h"

struct NetAddress {
    static constexpr uint16_t kFamilyIpv4 = 2;

    uint16_t family = 0;
    uint16_t port = 0;                           // network byte order
    uint8_t ip[4] = {};                          // network byte order: ip[0] is the first number of the dotted text
    uint8_t zero[8] = {};

    static NetAddress Ipv4(const uint8_t (&ip)[4], uint16_t hostOrderPort);
    // A zeroed address holding the dotted text's value (family and port 0);
    // an address of 0 when the text is not dotted IPv4.
    static NetAddress FromString(const char* text);

    String ToString() const;                     // "%d.%d.%d.%d"
    uint16_t GetPort() const { return port; }    // as stored, network byte order
    uint16_t GetHostOrderPort() const;
    void SetPort(uint16_t hostOrderPort);
    bool operator==(const NetAddress& other) const;  // the IPv4 addresses only
};

static_assert(sizeof(NetAddress) == 16);
static_assert(offsetof(NetAddress, port) == 2);
static_assert(offsetof(NetAddress, ip) == 4);
static_assert(offsetof(NetAddress, zero) == 8);
