#pragma once

// The home router's own answer to "what is my address": UPnP IGD's
// GetExternalIPAddress, else NAT-PMP's public address request. Read only:
// nothing is ever mapped or opened on the router.

#include <optional>
#include <string>

// The word in "webip" that names the router as a source.
inline constexpr const char* kRouterSource = "router";

// The router's external IPv4 address as it reports it, or none when no
// router answers within about timeoutMs per protocol, which holds whatever
// the network does; an answer that is not an address as a whole is
// refused. The router's control URL found by discovery is kept for later
// calls of this run (in memory; no socket stays open), and found again when
// it stops answering.
std::optional<std::string> ReadRouterAddress(int timeoutMs = 2000);

// Forgets the router found, as at start.
void ForgetRouter();
