// The INI reader and writer on any file content: reading never fails, a write
// reads back as written, and writing the eight settings keeps every line it
// does not own, byte for byte and in order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "settings/inifile.h"

namespace {

constexpr std::array<const char*, 8> kKeys{"uselog",  "autostart", "background", "lastip",
                                           "address", "username",  "webip",      "password"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What a read gives for a value written as `value`: the first line, blanks
// around it dropped, one pair of matching quotes dropped, at most 2047 bytes.
std::string Expected(std::string_view value)
{
    value = value.substr(0, value.find_first_of("\r\n"));
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && IsBlank(value.back()))
        value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kMaxIniValue));
}

// Line texts, split at "\n", one "\r" at the end dropped.
std::vector<std::string> Lines(std::string_view content)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? content.size() : nl;
        std::string_view text = content.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        lines.emplace_back(text);
        pos = nl == std::string_view::npos ? content.size() : nl + 1;
    }
    return lines;
}

std::string Marker(std::size_t k) { return "<<k" + std::to_string(k) + ">>"; }

// The line as an in-place write of `marker` would leave it.
std::string Replaced(const std::string& line, const std::string& marker)
{
    std::size_t p = line.find('=');
    if (p == std::string::npos)
        return {};
    ++p;
    while (p < line.size() && IsBlank(line[p]))
        ++p;
    return line.substr(0, p) + marker;
}

int MarkerIn(const std::string& line)
{
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        const std::string m = Marker(k);
        if (line.size() >= m.size() && line.compare(line.size() - m.size(), m.size(), m) == 0)
            return static_cast<int>(k);
    }
    return -1;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file's content, then optionally "\xff\xff" and the eight values
    // and a section name, each ended by "\xff": plain INI files are seeds.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\xff\xff");
    const std::string original = input.substr(0, split);
    std::array<std::string, 8> values{"1", "0", "1", "192.0.2.1", "host.example.org", "user", "http://x/", "ab=="};
    std::string anyName = "Main";
    if (split != std::string::npos) {
        std::size_t pos = split + 2;
        for (std::size_t k = 0; k <= values.size() && pos <= input.size(); ++k) {
            std::size_t end = input.find('\xff', pos);
            if (end == std::string::npos)
                end = input.size();
            (k < values.size() ? values[k] : anyName) = input.substr(pos, end - pos);
            pos = end + 1;
        }
    }

    // Reading anything is safe, with any names.
    (void)IniReadString(original, anyName, anyName, "");
    for (const char* key : kKeys)
        FUZZ_CHECK(IniReadString(original, "main", key, "").size() <= kMaxIniValue);

    if (original.find("<<k") != std::string::npos)
        return 0;

    // 1. Markers show which lines the writes own.
    std::string marked = original;
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        IniWriteString(marked, "main", kKeys[k], Marker(k));
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        FUZZ_CHECK(IniReadString(marked, "main", kKeys[k], "?") == Marker(k));

    // An editor's UTF-8 mark stays in front; the lines follow it.
    const std::string_view bom = "\xEF\xBB\xBF";
    const bool hasBom = std::string_view(original).starts_with(bom);
    FUZZ_CHECK(!hasBom || std::string_view(marked).starts_with(bom));
    const std::vector<std::string> before = Lines(std::string_view(original).substr(hasBom ? bom.size() : 0));
    const std::vector<std::string> after = Lines(std::string_view(marked).substr(hasBom ? bom.size() : 0));
    std::size_t i = 0;
    std::array<int, 8> seen{};
    bool addedSection = false;
    for (const std::string& line : after) {
        const int k = MarkerIn(line);
        if (k < 0) {
            if (i < before.size() && line == before[i]) {
                ++i;
                continue;
            }
            // A missing section goes at the end of the file.
            FUZZ_CHECK(i == before.size() && !addedSection && line == "[main]");
            addedSection = true;
            continue;
        }
        ++seen[static_cast<std::size_t>(k)];
        if (i < before.size() && before[i].find('=') != std::string::npos
            && line == Replaced(before[i], Marker(static_cast<std::size_t>(k)))) {
            ++i;   // replaced where the key stands
            continue;
        }
        FUZZ_CHECK(line == std::string(kKeys[static_cast<std::size_t>(k)]) + "=" + Marker(static_cast<std::size_t>(k)));
    }
    FUZZ_CHECK(i == before.size());   // no line of the old file lost
    for (int n : seen)
        FUZZ_CHECK(n == 1);   // each key written once, none duplicated

    // 2. Real values read back by the reading rules.
    std::string written = original;
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        IniWriteString(written, "main", kKeys[k], values[k]);
    for (std::size_t k = 0; k < kKeys.size(); ++k)
        FUZZ_CHECK(IniReadString(written, "main", kKeys[k], "?") == Expected(values[k]));

    return 0;
}
