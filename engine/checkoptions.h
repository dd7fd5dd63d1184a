#pragma once

#include <cstddef>
#include <memory>

class TlsSessions;

// How long a check's exchanges may take and what they trust.
struct CheckOptions {
    long connectTimeoutSeconds = 20;
    long totalTimeoutSeconds = 60;   // per exchange
    std::size_t maxBodyBytes = 1 << 20;
    // TLS sessions to resume and keep (engine/tlssessions.h); none: full
    // handshakes. Held by every check that runs, so it outlives them all.
    std::shared_ptr<TlsSessions> tlsSessions;
};
