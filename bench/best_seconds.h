#pragma once

// The shortest of a few runs of a piece of work, in seconds: the figure least
// disturbed by whatever else the machine does.

#include <algorithm>
#include <chrono>

template <class F>
double BestSeconds(int rounds, F&& run)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}
