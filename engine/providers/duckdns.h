#pragma once

// DuckDNS: one GET names the sub-domain, the token and both addresses; the
// address always goes along, or the service would take the request's source
// (a VPN's exit on a desktop). Address: the sub-domain ("myhome" or
// "myhome.duckdns.org"); User Name: unused; Password: the token.

#include <memory>
#include <string>
#include <vector>

#include "engine/providers/service.h"

// The verbose reply: "OK", the addresses, then "UPDATED" or "NOCHANGE"; "KO" for a refusal.
enum class DuckDnsAnswer { Updated, NoChange, Refused, Unknown };
DuckDnsAnswer ReadDuckDnsAnswer(const std::string& body);
// The lines of a verbose reply between "OK" and its last: the addresses the service holds.
std::vector<std::string> DuckDnsAddresses(const std::string& body);

std::unique_ptr<UpdateService> MakeDuckDns(ServiceAccount account);
