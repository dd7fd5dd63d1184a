// HideSecrets on any text and secret (the input up to its first NUL byte):
// the secret never stands in what it gives, as it is or in another letter
// case, and what is not hidden is the text's own, in order.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/secrets.h"
#include "fuzzcheck.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul == std::string::npos || nul == 0 || nul > 64)
        return 0;
    const std::string secret = input.substr(0, nul);
    const std::string text = input.substr(nul + 1);
    const std::string shown = HideSecrets(text, {secret});

    // "***" could make up a secret with stars in it, never reveal one.
    if (secret.find('*') == std::string::npos) {
        FUZZ_CHECK(shown.find(secret) == std::string::npos);
        FUZZ_CHECK(Lower(shown).find(Lower(secret)) == std::string::npos);
    }
    // Without the stars, what is left is a subsequence of the text.
    std::size_t at = 0;
    for (const char c : shown) {
        if (c == '*')
            continue;
        at = text.find(c, at);
        FUZZ_CHECK(at != std::string::npos);
        ++at;
    }
    FUZZ_CHECK(HideSecrets(text, {}) == text);
    return 0;
}
