#pragma once

#include <set>
#include <string>

struct sockaddr;

// Where the station check may connect. A station's address is outside input: it, a
// redirect or its name's DNS answer could point the check into the operator's own
// network (the service itself, a router, cloud metadata). So every connection is judged
// by the numeric address it is about to reach, after name resolution and on every hop.
struct ProbeTargets {
    // Numeric addresses allowed even in a refused range (tests on 127.0.0.1).
    std::set<std::string> allowedAddresses;
    // Ports never connected to (mail, shell, databases).
    std::set<int> forbiddenPorts;
};

// The ports refused unless the settings name others.
const std::set<int> &defaultForbiddenPorts();

// Why the check may not connect there ("" when it may): loopback, private, shared
// (carrier NAT), link-local, unique-local, multicast, reserved or unspecified
// addresses, IPv4 ones also inside IPv6 (mapped or NAT64), and forbidden ports.
// `numeric` gets the address as text.
std::string refusedTarget(
        const sockaddr *address, const ProbeTargets &targets, std::string *numeric);
