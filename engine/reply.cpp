#include "engine/reply.h"

#include <array>
#include <string_view>

namespace {

// Compared in this order; the first equal one decides.
constexpr std::array<std::string_view, 10> kRefusalCodes{
    "!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys", "!donator", "numhost",
};

}   // namespace

bool ValidReply(const std::string& reply)
{
    for (const std::string_view code : kRefusalCodes)
        if (reply == code)
            return false;
    return true;
}

bool ServiceTookAddress(const std::string& reply) { return ValidReply(reply) || reply == "nochg"; }

bool IsServiceOutage(const std::string& reply)
{
    const std::string_view text(reply);
    return text.starts_with("911") || text.starts_with("dnserr");
}

std::string VisibleText(const std::string& text, std::size_t maxBytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string piece;
        if (c == '\r')
            piece = "\\r";
        else if (c == '\n')
            piece = "\\n";
        else if (c == '\t')
            piece = "\\t";
        else if (c < 0x20 || c == 0x7f)
            piece = std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else
            piece = std::string(1, static_cast<char>(c));
        if (shown.size() + piece.size() > maxBytes)
            return shown + "...";
        shown += piece;
    }
    return shown;
}
