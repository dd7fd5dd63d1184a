// Cloudflare's JSON reader on any bytes: it never fails on them; only an
// object with a boolean "success" counts as read; what it hands on is
// well-formed UTF-8, and the list shows it on one line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/providers/cloudflare.h"
#include "engine/reply.h"
#include "fuzzcheck.h"
#include "provider_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const CloudflareAnswer answer = ReadCloudflareAnswer(body);
    if (!answer.parsed) {
        FUZZ_CHECK(!answer.success && answer.codes.empty() && answer.message.empty() && answer.result.empty());
        return 0;
    }
    FUZZ_CHECK(WellFormed(answer.message));
    FUZZ_CHECK(OneLine(VisibleText(answer.message)));
    for (const CloudflareRecord& r : answer.result)
        FUZZ_CHECK(WellFormed(r.id) && WellFormed(r.name) && WellFormed(r.type) && WellFormed(r.content));
    return 0;
}
