#pragma once

#include <cstddef>
#include <string>

// Where a check sends its update and how long its exchanges may take.
struct CheckOptions {
    std::string updateServer;          // scheme and host, e.g. "http://members.dyndns.org"
    long connectTimeoutSeconds = 20;
    long totalTimeoutSeconds = 60;     // per exchange
    std::size_t maxBodyBytes = 1 << 20;
};
