#include "engine/reply.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// A line with one of these codes refuses the whole reply. ("nochg" alone
// stops checking too, but says the service holds the address.)
constexpr std::array<std::string_view, 9> kRefusalCodes{
    "!yours", "notfqdn", "abuse", "nohost", "badagent", "badauth", "badsys", "!donator", "numhost",
};

}   // namespace

std::size_t Utf8Sequence(const std::string& text, std::size_t i, char32_t& code)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

namespace {

// Characters that tools split lines on (C1 controls, NEL among them, the
// line and paragraph separators), that turn the order of what follows
// (bidi controls), or that show nothing (zero-width characters).
bool IsHiddenControl(char32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 || code == 0x061c
        || (code >= 0x200b && code <= 0x200f) || (code >= 0x202a && code <= 0x202e) || code == 0x2060
        || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

// The address in its canonical form, with its family; empty when the text is none.
std::string Canonical(std::string_view text, int& family)
{
    char buffer[INET6_ADDRSTRLEN];
    if (text.empty() || text.size() >= sizeof buffer)
        return {};
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    unsigned char address[sizeof(in6_addr)];
    for (const int f : {AF_INET, AF_INET6}) {
        char shown[INET6_ADDRSTRLEN];
        if (::inet_pton(f, buffer, address) == 1 && ::inet_ntop(f, address, shown, sizeof shown) != nullptr) {
            family = f;
            return shown;
        }
    }
    return {};
}

bool IsReplyBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// One line of a reply that is not empty: its first word in lower case, and
// what follows it up to the line's end, blanks around the line aside.
struct ReplyLine {
    std::string code;
    std::string_view rest;
};

std::vector<ReplyLine> ReplyLines(const std::string& reply)
{
    std::vector<ReplyLine> lines;
    std::size_t start = 0;
    while (start <= reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        std::string_view line(reply.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && IsReplyBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsReplyBlank(line.back()))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        std::size_t length = 0;
        while (length < line.size() && !IsReplyBlank(line[length]))
            ++length;
        std::string code(line.substr(0, length));
        for (char& c : code)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lines.push_back({std::move(code), line.substr(length)});
    }
    return lines;
}

}   // namespace

std::string AddressMismatch(const std::string& named, const std::string& sent4, const std::string& sent6)
{
    int family = 0;
    const std::string held = Canonical(named, family);
    if (held.empty())
        return {};
    const std::string& sent = family == AF_INET ? sent4 : sent6;
    int sentFamily = 0;
    const std::string wanted = Canonical(sent, sentFamily);
    if (wanted.empty() || sentFamily != family || wanted == held)
        return {};
    return "service holds " + held + ", sent " + wanted;
}

std::string ReplyMismatch(const std::string& reply, const std::string& sent4, const std::string& sent6)
{
    for (const ReplyLine& line : ReplyLines(reply)) {
        if (line.code != "good" && line.code != "nochg")
            continue;
        // The words after the code, split at blanks and commas.
        std::string_view rest = line.rest;
        while (!rest.empty()) {
            std::size_t word = 0;
            while (word < rest.size() && !IsReplyBlank(rest[word]) && rest[word] != ',')
                ++word;
            const std::string mismatch = AddressMismatch(std::string(rest.substr(0, word)), sent4, sent6);
            if (!mismatch.empty())
                return mismatch;
            rest.remove_prefix(word < rest.size() ? word + 1 : word);
        }
    }
    return {};
}

ReplyMeaning ReadReply(const std::string& reply)
{
    const std::vector<ReplyLine> lines = ReplyLines(reply);
    bool stop = false, outage = false, unknown = false;
    for (const ReplyLine& line : lines) {
        const std::string& code = line.code;
        if (std::find(kRefusalCodes.begin(), kRefusalCodes.end(), code) != kRefusalCodes.end())
            return ReplyMeaning::Refused;
        if (code == "911" || code == "dnserr")
            outage = true;
        else if (code == "nochg")
            stop = stop || line.rest.empty();   // alone: as the service's refusal code of old
        else if (code != "good")
            unknown = true;
    }
    if (outage)
        return ReplyMeaning::Outage;
    if (unknown || lines.empty())
        return ReplyMeaning::Unknown;
    return stop ? ReplyMeaning::TakenStop : ReplyMeaning::Taken;
}

bool ValidReply(const std::string& reply) { return ReadReply(reply) == ReplyMeaning::Taken; }

bool ServiceTookAddress(const std::string& reply)
{
    const ReplyMeaning meaning = ReadReply(reply);
    return meaning == ReplyMeaning::Taken || meaning == ReplyMeaning::TakenStop;
}

bool IsServiceOutage(const std::string& reply) { return ReadReply(reply) == ReplyMeaning::Outage; }

std::string VisibleText(const std::string& text, std::size_t maxBytes)
{
    static const char kHex[] = "0123456789abcdef";
    const auto hex = [](std::string_view bytes) {
        std::string escaped;
        for (const char b : bytes) {
            const auto c = static_cast<unsigned char>(b);
            escaped += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        }
        return escaped;
    };
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        char32_t code = 0;
        std::size_t length = 0;
        if (c == '\r')
            piece = "\\r";
        else if (c == '\n')
            piece = "\\n";
        else if (c == '\t')
            piece = "\\t";
        else if (c < 0x20 || c == 0x7f)
            piece = hex(std::string_view(&text[i], 1));
        else if (c < 0x80)
            piece = std::string(1, static_cast<char>(c));
        else if ((length = Utf8Sequence(text, i, code)) > 0) {
            const std::string_view bytes(&text[i], length);
            piece = IsHiddenControl(code) ? hex(bytes) : std::string(bytes);
            i += length - 1;
        } else {
            // Not UTF-8: what a reader would make of it depends on its
            // guess (0x85 is a line break in 8-bit code pages).
            piece = hex(std::string_view(&text[i], 1));
        }
        if (shown.size() + piece.size() > maxBytes)
            return shown + "...";
        shown += piece;
    }
    return shown;
}

std::u32string ShownCharacters(const std::string& text)
{
    std::u32string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = 0;
        const std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 0 : Utf8Sequence(text, i, code);
        if (length > 0 && !IsHiddenControl(code)) {
            shown += code;
            i += length - 1;
        } else {
            shown += static_cast<char32_t>(static_cast<unsigned char>(text[i]));
        }
    }
    return shown;
}
