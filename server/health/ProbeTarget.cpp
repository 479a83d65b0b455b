/*
 * Decides whether a resolved socket address may be probed. refusedTarget() formats the address and
 * first rejects ports in targets.forbiddenPorts. It then rejects addresses in local, private or
 * special ranges, unless their text is listed in targets.allowedAddresses. IPv6 addresses that
 * carry an IPv4 address are judged by the IPv4 table. An empty result means the target may be
 * probed; otherwise the string holds the reason.
 */
#include "ProbeTarget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace {

// A refused IPv4 range's name, or nullptr.
const char *refusedV4(std::uint32_t a)
{
    struct Range {
        std::uint32_t net;
        int bits;
        const char *what;
    };
    static const Range ranges[] = {
        { 0x00000000, 8, "unbestimmt" }, // 0.0.0.0/8
        { 0x0A000000, 8, "privat" }, // 10/8
        { 0x64400000, 10, "Provider-NAT" }, // 100.64/10
        { 0x7F000000, 8, "Loopback" }, // 127/8
        { 0xA9FE0000, 16, "link-lokal" }, // 169.254/16
        { 0xAC100000, 12, "privat" }, // 172.16/12
        { 0xC0000000, 24, "reserviert" }, // 192.0.0/24
        { 0xC0A80000, 16, "privat" }, // 192.168/16
        { 0xC6120000, 15, "Testnetz" }, // 198.18/15
        { 0xE0000000, 4, "Multicast" }, // 224/4
        { 0xF0000000, 4, "reserviert" }, // 240/4, also 255.255.255.255
    };
    for (const Range &r : ranges) {
        const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t(0) << (32 - r.bits);
        if ((a & mask) == r.net)
            return r.what;
    }
    return nullptr;
}

std::uint32_t v4At(const unsigned char *bytes)
{
    // The first byte becomes the top eight bits, the same order ntohl gives refusedV4.
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16
            | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

const char *refusedV6(const unsigned char *b)
{
    static const unsigned char zero[16] = {};
    // This runs before the twelve-zero-byte rule below, so :: and ::1 get their own names.
    if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1))
        return b[15] == 0 ? "unbestimmt" : "Loopback";
    static const unsigned char mapped[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    static const unsigned char nat64[12] = { 0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0 };
    // Addresses with these prefixes carry an IPv4 address in their last four bytes, and that
    // address decides.
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, nat64, 12) == 0)
        return refusedV4(v4At(b + 12));
    if (std::memcmp(b, zero, 12) == 0) // IPv4-compatible, long deprecated
        return "reserviert";
    if ((b[0] & 0xfe) == 0xfc)
        return "unique-lokal"; // fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)
        return "link-lokal"; // fe80::/10
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)
        return "site-lokal"; // fec0::/10, deprecated
    if (b[0] == 0xff)
        return "Multicast";
    return nullptr;
}

} // namespace

const std::set<int> &defaultForbiddenPorts()
{
    // Port 0 is listed too, so a target with port 0 is refused.
    static const std::set<int> ports { 0, 22, 23, 25, 110, 143, 465, 587, 993, 995, 2049, 3306,
        5432, 6379, 11211, 27017 };
    return ports;
}

std::string refusedTarget(
        const sockaddr *address, const ProbeTargets &targets, std::string *numeric)
{
    char text[INET6_ADDRSTRLEN] = {};
    const char *range = nullptr;
    int port = -1;
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        range = refusedV4(ntohl(in->sin_addr.s_addr));
        port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        range = refusedV6(in6->sin6_addr.s6_addr);
        port = ntohs(in6->sin6_port);
    } else {
        return "keine IP-Adresse";
    }
    // numeric is filled before any check, so the caller also gets the text of refused targets; it
    // is left untouched for non-IP families.
    if (numeric)
        *numeric = text;
    // The port is checked first, and allowedAddresses cannot lift it.
    if (targets.forbiddenPorts.count(port))
        return "gesperrter Port " + std::to_string(port);
    // The allow list is matched against the exact inet_ntop text of the address.
    if (range && !targets.allowedAddresses.count(text))
        return std::string("Adresse im eigenen Netz (") + range + ")";
    return {};
}
