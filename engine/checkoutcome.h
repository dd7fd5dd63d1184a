#pragma once

#include <optional>
#include <string>

#include "engine/checkstatus.h"

// What one check hands back to the main thread.
struct CheckOutcome {
    // The recorded address after the check (replaced when the service took
    // the new address); none after a test, which never changes the recorded address.
    std::optional<std::string> LastIP;
    std::optional<std::string> LastIP6;   // the same for the IPv6 address
    // The addresses an update request named, as its myip value ("V4" or
    // "V4,V6"); empty when none went out.
    std::string Sent;
    std::string Reply;   // empty when the check found no change
    CheckStatus Status = stUnchanged;
};
