// Porkbun's JSON reader on any bytes: only an object with a "status" text
// counts as read, and only "SUCCESS" as a success; what it hands on is
// well-formed UTF-8, and the list shows its message on one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/providers/porkbun.h"
#include "engine/reply.h"
#include "fuzzcheck.h"
#include "provider_text.h"

namespace {

// The body with each backslash escape taken as the character it stands
// for: Qt's reader also takes an unknown escape as its letter.
std::string Unescaped(const std::string& body)
{
    std::string text;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 >= body.size()) {
            text += body[i];
        } else if (body[i + 1] == 'u' && i + 5 < body.size()) {
            const unsigned long code = std::strtoul(body.substr(i + 2, 4).c_str(), nullptr, 16);
            text += code < 0x80 ? static_cast<char>(code) : '?';
            i += 5;
        } else {
            text += body[++i];
        }
    }
    return text;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    const PorkbunAnswer answer = ReadPorkbunAnswer(body);
    if (!answer.parsed) {
        FUZZ_CHECK(!answer.success && answer.message.empty() && answer.records.empty());
        return 0;
    }
    if (answer.success)
        FUZZ_CHECK(Unescaped(body).find("SUCCESS") != std::string::npos);
    FUZZ_CHECK(WellFormed(answer.message));
    FUZZ_CHECK(OneLine(VisibleText(answer.message)));
    for (const PorkbunRecord& r : answer.records)
        FUZZ_CHECK(WellFormed(r.content) && WellFormed(r.ttl));
    return 0;
}
