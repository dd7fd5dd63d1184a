// Porkbun's JSON reader on any bytes: only an object with a "status" text
// counts as read, and only "SUCCESS" as a success; what it hands on is
// well-formed UTF-8, and the list shows its message on one line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/providers/porkbun.h"
#include "engine/reply.h"
#include "fuzzcheck.h"
#include "provider_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const PorkbunAnswer answer = ReadPorkbunAnswer(body);
    if (!answer.parsed) {
        FUZZ_CHECK(!answer.success && answer.message.empty() && answer.records.empty());
        return 0;
    }
    if (answer.success)
        FUZZ_CHECK(body.find("SUCCESS") != std::string::npos);
    FUZZ_CHECK(WellFormed(answer.message));
    FUZZ_CHECK(OneLine(VisibleText(answer.message)));
    for (const PorkbunRecord& r : answer.records)
        FUZZ_CHECK(WellFormed(r.content) && WellFormed(r.ttl));
    return 0;
}
