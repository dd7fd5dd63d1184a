#pragma once

// The services with APIs of their own, beside dyndns2 (engine/net.cpp): one
// class per service behind one interface, from the addresses to send to what
// the service made of them, in the meanings of CheckStatus.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/checkrequest.h"
#include "engine/checkstatus.h"
#include "engine/secrets.h"   // HideSecrets

class HttpClient;
struct HttpFailure;
struct HttpReply;

// nuvari.ini's "provider": empty or "dyndns2", "cloudflare", "duckdns", "porkbun", "namecheap"; none for any other.
std::optional<Provider> ParseProvider(const std::string& text);

// Where the service's API is when nuvari.ini names no update server; empty for dyndns2.
std::string DefaultServer(Provider provider);

// What an update request came to.
struct ServiceReply {
    CheckStatus status = stReplyUnknown;
    std::string text;              // for the list: the service's words or what failed, never a key
    std::int64_t retryAfter = 0;   // with stServiceDown: the seconds the service asked to wait, 0: none named
};

// The settings a service works with, as the options view holds them.
struct ServiceAccount {
    std::string server;     // scheme, host and port; https only
    std::string address;    // the record's name
    std::string userName;   // the zone, the API key or the domain, as the service needs
    std::string password;   // the token, the secret key or the password
};

class UpdateService {
public:
    virtual ~UpdateService() = default;
    // One request names both families; else each family is a record of its own, sent alone.
    virtual bool BothInOne() const { return false; }
    virtual bool TakesIPv6() const { return true; }
    // ip4, ip6: what to send, either empty when it is not sent.
    virtual ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string& ip6) = 0;
};

// Never for dyndns2. Keys in the account are hidden from every text the service's reply gives.
std::unique_ptr<UpdateService> MakeService(Provider provider, ServiceAccount account);

// --- shared by the services ---

// value with every byte but letters, digits and "-._~" as %XX.
std::string QueryValue(const std::string& value);

// No answer: the next check tries again, unless the request could not be sent at all.
ServiceReply NoAnswer(const HttpFailure& failure);

// A reply that is not a success: message is what the service said, if it said anything.
//   429: the service asks for a pause, as does a 503 that names how long;
//   other 5xx: its own trouble, tried again;
//   3xx or a Location: not the service's answer;  401, 403 and other 4xx with
//   a message: refused;  any other 4xx: an answer that will not mend itself.
ServiceReply ByStatus(const HttpReply& reply, const std::string& message);

// True for 2xx without a Location.
bool IsSuccess(const HttpReply& reply);
