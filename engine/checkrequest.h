#pragma once

#include <string>

// What one check works on: copies taken at its launch; nothing changes them
// while it runs. A test fills only WebIP, TestOnly and the IPv6 source.
struct CheckRequest {
    bool TestOnly = false;   // fetch and extract only; never sends, never records
    std::string LastIP;      // the recorded address
    std::string Address;     // the host name to keep updated
    std::string UserName;
    std::string Password;
    std::string WebIP;          // URL of the web IP page
    std::string UpdateServer;   // scheme, host and port, e.g. "https://members.dyndns.org"
    // Empty: IPv4 alone. Else the IPv6 page's URL, fetched over IPv6 only, or
    // "local": the machine's own address (engine/localip6.h).
    std::string WebIP6;
    std::string LastIP6;       // the recorded IPv6 address
    bool HoldUpdate = false;   // the service asked for a pause: fetch and compare only
};
