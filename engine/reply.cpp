#include "engine/reply.h"

#include <array>
#include <string_view>

namespace {

// Compared in this order; the first equal one decides.
constexpr std::array<std::string_view, 10> kRefusalCodes{
    "!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys", "!donator", "numhost",
};

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at
// text[i], with its code point; 0 when none starts there (a stray or
// overlong byte, a surrogate, a sequence cut short).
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

// Characters that tools split lines on (C1 controls, NEL among them, the
// line and paragraph separators), that turn the order of what follows
// (bidi controls), or that show nothing (zero-width characters).
bool IsHiddenControl(char32_t code)
{
    return (code >= 0x80 && code <= 0x9f) || code == 0x2028 || code == 0x2029 || code == 0x061c
        || (code >= 0x200b && code <= 0x200f) || (code >= 0x202a && code <= 0x202e) || code == 0x2060
        || (code >= 0x2066 && code <= 0x2069) || code == 0xfeff;
}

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
