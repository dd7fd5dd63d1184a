// ExtractIP on a 1 MiB page built to be its worst case: a dot every few
// characters and no valid address, so every dot yields a candidate that
// fails. Compared with a plain memchr scan for the dots of the same page.

#include <cstdio>
#include <cstring>
#include <string>

#include "best_seconds.h"
#include "engine/net.h"

namespace {

void Run(const char* pattern)
{
    const std::size_t size = 1 << 20;
    const std::size_t period = std::strlen(pattern);
    std::string page;
    page.reserve(size);
    while (page.size() < size)
        page += pattern[page.size() % period];

    std::string result;
    const double extract = BestSeconds(5, [&] { result = ExtractIP(page); });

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
    std::printf("page \"%s...\": %zu bytes, %zu dots, result \"%s\"\n", pattern, page.size(), dots, result.c_str());
    std::printf("  ExtractIP:   %8.3f ms  %8.1f MiB/s\n", extract * 1e3, mib / extract);
    std::printf("  memchr scan: %8.3f ms  %8.1f MiB/s\n", scan * 1e3, mib / scan);
    std::printf("  ratio ExtractIP / memchr: %.1fx\n", extract / scan);
}

}   // namespace

int main()
{
    // Every dot gives a candidate that fails the shape test.
    Run("12.3a");    // a dot every 5 characters, candidates of 4 characters
    Run("a.");       // a dot every 2 characters
    Run("1.2.3 ");   // two dots per window, candidates of 5 characters
    return 0;
}
