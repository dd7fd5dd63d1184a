// DuckDNS's reply reader on any bytes: "KO" alone is a refusal; a reply
// taken starts with the line "OK"; and a reply refused or taken never
// becomes another by blanks, CRs or empty lines added around its lines; nor
// do the addresses a verbose reply names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/providers/duckdns.h"
#include "fuzzcheck.h"

namespace {

std::string FirstLine(const std::string& body)
{
    std::size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = body.find_first_of(" \t\r\n", start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const DuckDnsAnswer answer = ReadDuckDnsAnswer(body);
    if (answer == DuckDnsAnswer::Refused)
        FUZZ_CHECK(FirstLine(body) == "KO");
    if (answer == DuckDnsAnswer::Updated || answer == DuckDnsAnswer::NoChange)
        FUZZ_CHECK(FirstLine(body) == "OK");
    std::string spaced;
    for (const char c : body)
        spaced += c == '\n' ? std::string("\r\n\n ") : std::string(1, c);
    FUZZ_CHECK(ReadDuckDnsAnswer("\n " + spaced + " \r\n") == answer);
    // The addresses a verbose reply names: only after "OK", each on a line of
    // its own, the same whatever blanks and empty lines are added.
    const std::vector<std::string> held = DuckDnsAddresses(body);
    if (!held.empty())
        FUZZ_CHECK(FirstLine(body) == "OK" && answer != DuckDnsAnswer::Refused);
    for (const std::string& address : held)
        FUZZ_CHECK(address.find('\n') == std::string::npos && !address.empty());
    FUZZ_CHECK(DuckDnsAddresses("\n " + spaced + " \r\n") == held);
    return 0;
}
