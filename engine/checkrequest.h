#pragma once

#include <string>

// How an update names the IPv6 address; nuvari.ini's "ip6form".
enum class IP6Form {
    Comma,    // "myip=V4,V6" (absent or "myip")
    MyIPv6,   // "myip=V4&myipv6=V6" ("myipv6")
    Split,    // one request per address family, each with its own myip ("split")
};

// Who takes the update; nuvari.ini's "provider" (engine/providers/service.h).
enum class Provider {
    DynDns2,   // the update request of engine/net.cpp
    Cloudflare,
    DuckDns,
    Porkbun,
    Namecheap,
};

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
    std::string LastIP6;   // the recorded IPv6 address
    IP6Form Form6 = IP6Form::Comma;
    Provider Service = Provider::DynDns2;
    bool HoldUpdate = false;   // the service asked for a pause: fetch and compare only
};
