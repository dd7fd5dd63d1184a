#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checkstatus.h"

// What one check hands back to the main thread.
struct CheckOutcome {
    // The recorded address after the check (replaced when the service took
    // the new address); none after a test, which never changes the recorded address.
    std::optional<std::string> LastIP;
    std::optional<std::string> LastIP6;   // the same for the IPv6 address
    // The addresses the last update request named, comma-separated ("V4",
    // "V4,V6", or "V6" alone with one request per family); empty when none went out.
    std::string Sent;
    bool SentIP6 = false;   // Sent names an IPv6 address: the reply alone may not tell what went out
    std::string Reply;      // empty when the check found no change
    // With one request per family, when both went out: the IPv4 request's;
    // Sent and Reply are then the IPv6 request's.
    std::string FirstSent;
    std::string FirstReply;
    CheckStatus Status = stUnchanged;
    // Seconds the service asked to be left alone (its Retry-After) with a
    // pause; 0 when it named none.
    std::int64_t RetryAfter = 0;
    // With several sources, when the address differs from the record: the
    // address and the source that gave it.
    std::string FoundIP;
    std::string FoundBy;
    // Sources passed over for what they gave (a private address...), one
    // line each; on the first outcome of a check alone.
    std::vector<std::string> SourceNotes;
};
