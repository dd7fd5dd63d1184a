// SplitUrl on any text: what it accepts can be put back together into the
// URL it came from, and the request target never carries what would end the
// last path segment's fragment or start a new line.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/http.h"
#include "fuzzcheck.h"

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool PlainHost(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::string slashed = url;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const auto parts = SplitUrl(url);

    const bool secure = Lower(slashed.substr(0, 8)) == "https://";
    const bool httpScheme = secure || Lower(slashed.substr(0, 7)) == "http://";
    const std::size_t hostStart = secure ? 8 : 7;
    const std::size_t slash = httpScheme ? slashed.find('/', hostStart) : std::string::npos;
    const std::string hostPart =
        httpScheme ? slashed.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart) : "";
    std::string rest = slash == std::string::npos ? "/" : slashed.substr(slash);

    // The Basic credentials: Base64 of user ":" password, no line breaks.
    const std::size_t half = size / 2;
    const std::string user = url.substr(0, half), pass = url.substr(half);
    const std::string auth = BasicAuthorization(user, pass);
    FUZZ_CHECK(auth.starts_with("Basic "));
    FUZZ_CHECK(auth.size() == 6 + (user.size() + 1 + pass.size() + 2) / 3 * 4);

    // An update server the settings accept always makes a splittable update URL.
    if (const auto server = ParseUpdateServer(url)) {
        const auto update = SplitUrl(*server + "/nic/update?x");
        FUZZ_CHECK(update.has_value());
        FUZZ_CHECK(update->target == "/nic/update?x");
        FUZZ_CHECK(update->hostName.find_first_of("@/?# \r\n") == std::string::npos);
    }

    if (!parts) {
        // A plain host without a port always splits.
        FUZZ_CHECK(!(httpScheme && PlainHost(hostPart)));
        return 0;
    }
    FUZZ_CHECK(httpScheme);
    FUZZ_CHECK(parts->secure == secure);
    FUZZ_CHECK(!parts->hostName.empty());
    FUZZ_CHECK(parts->port >= 1 && parts->port <= 65535);
    FUZZ_CHECK(parts->hostName.find('/') == std::string::npos);

    // Host and port give back the host part.
    if (hostPart == parts->hostName)
        FUZZ_CHECK(parts->port == (secure ? 443 : 80));
    else
        FUZZ_CHECK(hostPart.starts_with(parts->hostName + ":"));

    // The target is the rest as written, cut at a "#" in its last segment.
    const std::size_t lastSegment = rest.rfind('/');
    const std::size_t hash = rest.find('#', lastSegment);
    if (hash != std::string::npos)
        rest.erase(hash);
    FUZZ_CHECK(parts->target == rest);
    FUZZ_CHECK(parts->target.front() == '/');
    FUZZ_CHECK(parts->target.find('\\') == std::string::npos);

    return 0;
}
