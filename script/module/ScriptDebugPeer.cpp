/*
 * Decides whether an accepted connection comes from this machine and from the user running the
 * game. IsTrusted takes the peer's address from the socket, reads the system's TCP table as text
 * and has FindSocketOwner pick the line that runs from the peer to this end, whose user id must
 * equal the process's own. The field parsers accept an address or id only in its exact form, so a
 * malformed one counts as no match. ResolveLoopbackHost makes the loopback check on the address
 * the server is to listen on.
 */
#include "script/module/ScriptDebugPeer.h"

#include "app/net/NetSocket.h"
#include "core/os/OsProcessId.h"
#include "core/text/String.h"

namespace ScriptDebugPeer {

namespace {

constexpr uint8_t kLoopbackNet = 127;
// Indexes into the split line, counted from 0, so the table's second, third and eighth fields are
// 1, 2 and 7.
constexpr int32_t kLocalField = 1;
constexpr int32_t kRemoteField = 2;
constexpr int32_t kOwnerField = 7;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whitespace-separated fields of one line; false when it has fewer than count.
bool SplitFields(StringView line, StringView* fields, int32_t count)
{
    const char* at = line.begin();
    for (int32_t i = 0; i < count; ++i) {
        while (at < line.end() && IsSpace(*at))
            ++at;
        const char* start = at;
        while (at < line.end() && !IsSpace(*at))
            ++at;
        if (at == start)
            return false;
        fields[i] = StringView(start, int32_t(at - start));
    }
    return true;
}

bool ParseHex(StringView text, uint32_t& value)
{
    if (text.length == 0 || text.length > 8)
        return false;
    value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    return true;
}

// "AAAAAAAA:PPPP" against an address.
bool SameAddress(StringView field, const NetAddress& address)
{
    if (field.length != 13 || field.text[8] != ':')
        return false;
    uint32_t ip = 0;
    uint32_t port = 0;
    if (!ParseHex(StringView(field.text, 8), ip) || !ParseHex(StringView(field.text + 9, 4), port))
        return false;
    // The lowest byte of the number is the first byte of the address: "0100007F:1F90" gives
    // 0x0100007F, hence the bytes 127, 0, 0, 1, and port 0x1F90, which is 8080.
    const uint8_t bytes[4] = {uint8_t(ip), uint8_t(ip >> 8), uint8_t(ip >> 16), uint8_t(ip >> 24)};
    return bytes[0] == address.ip[0] && bytes[1] == address.ip[1] && bytes[2] == address.ip[2] &&
           bytes[3] == address.ip[3] && port == address.GetHostOrderPort();
}

bool ParseDecimal(StringView text, int64_t& value)
{
    // Ten digits hold any 32-bit id, and their largest value fits int64_t, so the sum cannot
    // overflow.
    if (text.length == 0 || text.length > 10)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

bool IsLoopback(const NetAddress& address)
{
    return address.ip[0] == kLoopbackNet;
}

bool ResolveLoopbackHost(const char* host, NetAddress& address)
{
    const Array<NetAddress> addresses = NetSocket::ResolveAll(host);
    if (addresses.count == 0)
        return false;
    for (const NetAddress& found : addresses)
        if (!IsLoopback(found))
            return false;
    address = addresses[0];
    return true;
}

int64_t FindSocketOwner(StringView table, const NetAddress& local, const NetAddress& remote)
{
    const char* at = table.begin();
    bool header = true;
    while (at < table.end()) {
        const char* lineEnd = at;
        while (lineEnd < table.end() && *lineEnd != '\n')
            ++lineEnd;
        const StringView line(at, int32_t(lineEnd - at));
        // Steps over the newline, or stays at the end when the last line has none, which ends the
        // loop.
        at = lineEnd < table.end() ? lineEnd + 1 : lineEnd;
        if (header) {
            header = false;
            continue;
        }
        StringView fields[kOwnerField + 1];
        int64_t owner = 0;
        if (SplitFields(line, fields, kOwnerField + 1) && SameAddress(fields[kLocalField], local) &&
            SameAddress(fields[kRemoteField], remote) && ParseDecimal(fields[kOwnerField], owner))
            return owner;
    }
    return -1;
}

bool IsTrusted(const NetSocket& accepted)
{
    // An accepted socket's address is its peer's; the peer's own socket is
    // the table's line from that address to this end.
    const NetAddress& peer = accepted.GetAddress();
    NetAddress server;
    String table;
    // The tests run from left to right: the table is read only for a loopback peer whose local end
    // is known.
    if (!IsLoopback(peer) || !accepted.GetLocalAddress(server) || !NetSocket::ReadTcpTable(table))
        return false;
    return FindSocketOwner(StringView(table.CStr(), table.Length()), peer, server) ==
           int64_t(OsProcessId::CurrentUser());
}

}  // namespace ScriptDebugPeer
