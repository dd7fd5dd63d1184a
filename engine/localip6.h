#pragma once

// webip6=local: the machine's own global IPv6 address, read from the
// kernel's address table instead of a web page.

#include <cstdint>
#include <string>
#include <vector>

#include <netinet/in.h>

// The webip6 value that names the machine's own address.
inline bool IsLocalIP6Source(const std::string& webIP6) { return webIP6 == "local"; }

// One IPv6 address as the kernel lists it.
struct LocalAddress6 {
    static constexpr std::uint32_t kForever = 0xffffffffu;
    in6_addr address{};
    unsigned interfaceIndex = 0;
    std::uint32_t flags = 0;                     // IFA_F_* (linux/if_addr.h)
    std::uint32_t preferredSeconds = kForever;   // what is left of it
    std::uint32_t validSeconds = kForever;
};

// The IPv6 addresses of every interface, read once over a netlink socket
// that is closed again before it returns; empty when the read fails.
std::vector<LocalAddress6> ReadLocalAddresses6();

// The address an update should name, in canonical form; empty when none is
// fit. The recorded one stays while it is still fit, so the record does not
// flap between addresses; else the longest preferred lifetime wins, ties
// going to the lowest interface index, then to the lowest address.
std::string PickLocalIP6(const std::vector<LocalAddress6>& table, const std::string& recorded);
