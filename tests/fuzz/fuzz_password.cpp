// The stored password: decoding takes any text without failing, and every
// password comes back byte for byte from its stored text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzcheck.h"
#include "settings/password.h"

namespace {
const std::string kPassphrase = "Obscure42(%s)";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As a stored text, hand-edited or foreign.
    const std::string decoded = DecodePassword(input, kPassphrase);
    FUZZ_CHECK(decoded.size() <= input.size() / 4 * 3);
    const std::string stored = EncodePassword(decoded, kPassphrase);
    FUZZ_CHECK(stored.size() == (decoded.size() + 2) / 3 * 4);
    FUZZ_CHECK(DecodePassword(stored, kPassphrase) == decoded);

    // As a password.
    const std::string mine = EncodePassword(input, kPassphrase);
    FUZZ_CHECK(mine.size() == (input.size() + 2) / 3 * 4);
    FUZZ_CHECK(DecodePassword(mine, kPassphrase) == input);
    // One to three stray characters after a stored text are ignored.
    const std::string tail = input.substr(0, size % 4);
    FUZZ_CHECK(DecodePassword(mine + tail, kPassphrase) == input);
    return 0;
}
