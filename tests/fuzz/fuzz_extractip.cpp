// ExtractIP and IsValidIP on any page text, against a literal rendering of
// the original algorithm: cut the page's front off at every dot, window of
// 18 characters from four before the dot, positions counted from 1.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/net.h"
#include "fuzzcheck.h"

namespace {

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool ShapeOk(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), IsAddressChar) && std::count(text.begin(), text.end(), '.') == 3;
}

// Copy(s, index, count) with 1-based index; an index below 1 counts as 1.
std::string Copy(const std::string& s, long index, std::size_t count)
{
    const std::size_t from = index < 1 ? 0 : static_cast<std::size_t>(index - 1);
    return from >= s.size() ? std::string() : s.substr(from, count);
}

std::string LiteralExtractIP(std::string page)
{
    std::string candidate = "error";
    std::size_t found = page.find('.');
    long p = found == std::string::npos ? 0 : static_cast<long>(found) + 1;
    while (p > 0) {
        candidate = Copy(page, p - 4, 18);
        const auto first = std::find_if(candidate.begin(), candidate.end(), IsAddressChar);
        candidate.erase(candidate.begin(), first);
        candidate.erase(std::find_if_not(candidate.begin(), candidate.end(), IsAddressChar), candidate.end());
        page.erase(0, std::min(page.size(), static_cast<std::size_t>(p) + 1));
        if (ShapeOk(candidate))
            break;
        found = page.find('.');
        p = found == std::string::npos ? 0 : static_cast<long>(found) + 1;
    }
    return candidate;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string page(reinterpret_cast<const char*>(data), size);
    const std::string copy = page;
    const std::string ip = ExtractIP(page);

    FUZZ_CHECK(page == copy);   // taken by value: the caller's text stays
    FUZZ_CHECK((ip == "error") == (page.find('.') == std::string::npos));
    FUZZ_CHECK(ip == LiteralExtractIP(page));
    FUZZ_CHECK(ip == "error" || ip.size() <= 18);
    FUZZ_CHECK(IsValidIP(ip) == ShapeOk(ip));
    if (IsValidIP(ip))
        FUZZ_CHECK(page.find(ip) != std::string::npos);

    // The shape test on the raw text as well.
    FUZZ_CHECK(IsValidIP(page) == ShapeOk(page));
    return 0;
}
