// Namecheap's XML reader on any bytes: a reply read has a count of errors
// of zero or more; its error text is well-formed UTF-8 and shows on one line,
// as does what the list says of the address it names.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/providers/namecheap.h"
#include "engine/reply.h"
#include "fuzzcheck.h"
#include "provider_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const NamecheapAnswer answer = ReadNamecheapAnswer(body);
    if (answer.parsed)
        FUZZ_CHECK(answer.errCount >= 0);
    FUZZ_CHECK(WellFormed(answer.error));
    FUZZ_CHECK(OneLine(VisibleText(answer.error)));
    // What the list says of the address it names is one plain line, or nothing.
    FUZZ_CHECK(WellFormed(answer.ip));
    FUZZ_CHECK(OneLine(AddressMismatch(answer.ip, "203.0.113.7", {})));
    return 0;
}
