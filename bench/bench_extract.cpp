// ExtractIP on a 1 MiB page built to be its worst case: a dot every few
// characters and no valid address, so every dot yields a candidate that
// fails. Compared with a plain memchr scan for the dots of the same page.

#include "engine/net.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double BestSeconds(int rounds, F&& run)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main()
{
    const std::size_t size = 1 << 20;
    std::string page;
    page.reserve(size);
    static const char pattern[] = "12.3a";   // "12.3a12.3a...": each candidate has one dot
    while (page.size() < size)
        page += pattern[page.size() % 5];

    std::string result;
    const double extract = BestSeconds(5, [&] { result = Internet::ExtractIP(page); });

    std::size_t dots = 0;
    const double scan = BestSeconds(5, [&] {
        dots = 0;
        const char* p = page.data();
        const char* end = p + page.size();
        while ((p = static_cast<const char*>(std::memchr(p, '.', end - p))) != nullptr) {
            ++dots;
            ++p;
        }
    });

    const double mib = double(size) / (1 << 20);
    std::printf("page: %zu bytes, %zu dots, result \"%s\"\n", page.size(), dots, result.c_str());
    std::printf("ExtractIP: %.3f ms, %.1f MiB/s\n", extract * 1e3, mib / extract);
    std::printf("memchr scan: %.3f ms, %.1f MiB/s\n", scan * 1e3, mib / scan);
    std::printf("ratio ExtractIP / memchr: %.1fx\n", extract / scan);
    return 0;
}
