#pragma once

#include <optional>
#include <string>

#include "engine/checkstatus.h"

// What one check hands back to the main thread.
struct CheckOutcome {
    // The recorded address after the check (replaced when the service took
    // the new address); none after a test, which never changes the recorded address.
    std::optional<std::string> LastIP;
    std::string Reply;   // empty when the check found no change
    CheckStatus Status = stUnchanged;
};
