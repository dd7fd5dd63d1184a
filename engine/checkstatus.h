#pragma once

#include <cstdint>

// Outcome of one check.
enum CheckStatus : std::int32_t {
    stUnchanged = 0,
    stTestResult = 1,
    stUpdated = 2,
    stFatal = 3,
    stNoWebIP = 4,
};
