/*
 * Converts IPv4 addresses and ports between their usual forms and the network-order fields. Ports
 * are handled byte by byte, so the host's byte order does not matter.
 */
#include "app/net/NetAddress.h"

#include <cstdio>
#include <cstring>

#include "app/os/OsSocket.h"

NetAddress NetAddress::Ipv4(const uint8_t (&address)[4], uint16_t hostOrderPort)
{
    NetAddress result;
    result.family = kFamilyIpv4;
    std::memcpy(result.ip, address, 4);
    result.SetPort(hostOrderPort);
    return result;
}

NetAddress NetAddress::FromString(const char* text)
{
    NetAddress result;
    OsSocket::ParseDottedIpv4(text, result.ip);
    return result;
}

String NetAddress::ToString() const
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    return String(text);
}

uint16_t NetAddress::GetHostOrderPort() const
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&port);
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

void NetAddress::SetPort(uint16_t hostOrderPort)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&port);
    // High byte first: port 8080 (0x1F90) is stored as 0x1F, 0x90.
    bytes[0] = uint8_t(hostOrderPort >> 8);
    bytes[1] = uint8_t(hostOrderPort);
}

bool NetAddress::operator==(const NetAddress& other) const
{
    return std::memcmp(ip, other.ip, 4) == 0;
}
