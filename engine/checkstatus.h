#pragma once

#include <cstdint>

// Outcome of one check.
enum CheckStatus : std::int32_t {
    stUnchanged = 0,
    stTestResult = 1,
    stUpdated = 2,   // the service took the update; checking goes on
    stFatal = 3,
    stNoWebIP = 4,
    // The update got no answer of the service (no connection, time-out, TLS,
    // a 5xx status...): nothing recorded, the next tick tries again.
    stUpdateFailed = 5,
    // The service answered "911" or "dnserr": nothing recorded, updates wait.
    stServiceDown = 6,
    // The address differs but updates wait (after stServiceDown); nothing sent.
    stUpdateHeld = 7,
    // The service answered with a text no dyndns2 client knows (an empty
    // reply among them): nothing recorded, updates wait as after stServiceDown.
    stReplyUnknown = 8,
    // The service refused the update by a refusal code, or warned by "nochg"
    // alone (the address is recorded then): checking stops.
    stRefused = 9,
    // The service says it holds another address than the one sent: nothing
    // recorded, checking of the name stops (sent again, the update would
    // change nothing, and services block accounts that keep sending).
    stMismatch = 10,
};
