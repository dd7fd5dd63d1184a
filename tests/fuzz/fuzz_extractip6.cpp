// ExtractIP6 and IsUsableIP6 on any page text: what comes out is nothing or
// a global unicast address (2000::/3), written in the page as a run of
// address characters (as it stands, or in another form of the same address).

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/net.h"
#include "fuzzcheck.h"

namespace {

bool IsIP6Char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

// The text inet_pton reads and inet_ntop writes back; empty when it reads none.
std::string Canonical(const std::string& text)
{
    in6_addr address{};
    char out[INET6_ADDRSTRLEN];
    if (text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string::npos
        || ::inet_pton(AF_INET6, text.c_str(), &address) != 1
        || ::inet_ntop(AF_INET6, &address, out, sizeof out) == nullptr)
        return {};
    return out;
}

bool GlobalUnicast(const std::string& text)
{
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1 && (address.s6_addr[0] & 0xe0) == 0x20;
}

// Some stretch of address characters in the page reads as this address.
bool WrittenInPage(const std::string& page, const std::string& ip)
{
    if (page.find(ip) != std::string::npos)
        return true;
    for (std::size_t i = 0; i < page.size(); ++i) {
        for (std::size_t n = 2; n < INET6_ADDRSTRLEN && i + n <= page.size() && IsIP6Char(page[i + n - 1]); ++n) {
            if (IsIP6Char(page[i]) && Canonical(page.substr(i, n)) == ip)
                return true;
        }
    }
    return false;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string ip = ExtractIP6(page);

    if (!ip.empty()) {
        FUZZ_CHECK(IsUsableIP6(ip));
        FUZZ_CHECK(GlobalUnicast(ip));
        FUZZ_CHECK(Canonical(ip) == ip);
        FUZZ_CHECK(std::all_of(ip.begin(), ip.end(), IsIP6Char));
        FUZZ_CHECK(WrittenInPage(page, ip));
        FUZZ_CHECK(ExtractIP6(ip) == ip);
    }
    // A page that is nothing but a usable address gives that address.
    if (IsUsableIP6(page))
        FUZZ_CHECK(ExtractIP6(page) == page);
    FUZZ_CHECK(!IsUsableIP6(page) || Canonical(page) == page);
    FUZZ_CHECK(!IsUsableIP6(page) || GlobalUnicast(page));
    return 0;
}
