// ExtractIP and IsValidIP on any page text: IsValidIP agrees with
// inet_pton, which reads four decimal parts 0 to 255 without leading zeros;
// ExtractIP gives "error" or the first run of digits and dots in the page
// that, its outer dots aside, is such an address.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/net.h"
#include "fuzzcheck.h"

namespace {

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool Pton(const std::string& text)
{
    in_addr address{};
    return text.find('\0') == std::string::npos && ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

std::string FirstAddressRun(const std::string& page)
{
    std::size_t i = 0;
    while (i < page.size()) {
        if (!IsAddressChar(page[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < page.size() && IsAddressChar(page[end]))
            ++end;
        std::string run = page.substr(i, end - i);
        i = end;
        run.erase(0, run.find_first_not_of('.'));
        run.erase(run.find_last_not_of('.') + 1);
        if (Pton(run))
            return run;
    }
    return "error";
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string copy = page;
    const std::string ip = ExtractIP(page);

    FUZZ_CHECK(page == copy);   // taken by value: the caller's text stays
    FUZZ_CHECK(ip == FirstAddressRun(page));
    FUZZ_CHECK(ip == "error" || (IsValidIP(ip) && ip.size() <= 15 && page.find(ip) != std::string::npos));
    FUZZ_CHECK(!IsValidIP("error"));
    FUZZ_CHECK(IsValidIP(ip) == Pton(ip));
    if (IsValidIP(ip))
        FUZZ_CHECK(ExtractIP(ip) == ip);

    // The address test on the raw text as well.
    FUZZ_CHECK(IsValidIP(page) == Pton(page));
    return 0;
}
