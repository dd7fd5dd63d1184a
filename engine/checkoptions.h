#pragma once

#include <cstddef>

// How long a check's exchanges may take and what they trust.
struct CheckOptions {
    long connectTimeoutSeconds = 20;
    long totalTimeoutSeconds = 60;   // per exchange
    std::size_t maxBodyBytes = 1 << 20;
};
