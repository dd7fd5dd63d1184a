#include "engine/secrets.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QChar>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

// A byte that starts no UTF-8 character stands for itself, past the code points.
constexpr char32_t kByte = 0x110000;

// One way to read the text at a place: a character and the bytes it takes.
struct Reading {
    char32_t code = 0;
    std::size_t length = 0;
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the count hexadecimal digits at text[at], or -1.
long HexNumber(std::string_view text, std::size_t at, std::size_t count)
{
    if (at > text.size() || text.size() - at < count)
        return -1;
    long value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int digit = HexValue(text[at + k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The UTF-8 character at bytes[at] and its length in bytes; a byte that
// starts none, alone.
Reading Utf8At(const std::string& bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    char32_t code = lead;
    if (lead < 0x80)
        return {code, 1};
    const std::size_t length = Utf8Sequence(bytes, at, code);
    return length > 0 ? Reading{code, length} : Reading{kByte + lead, 1};
}

// "%HH" runs read as the UTF-8 character their bytes make.
Reading PercentAt(const std::string& text, std::size_t at)
{
    std::string bytes;
    for (std::size_t p = at; bytes.size() < 4 && p < text.size() && text[p] == '%'; p += 3) {
        const long value = HexNumber(text, p + 1, 2);
        if (value < 0)
            break;
        bytes += static_cast<char>(value);
    }
    if (bytes.empty())
        return {};
    const Reading character = Utf8At(bytes, 0);
    return {character.code, 3 * character.length};
}

// JSON's escapes: "\u0041", a surrogate pair, "\/", "\n", ...
Reading JsonEscapeAt(std::string_view text, std::size_t at)
{
    if (text.size() - at < 2 || text[at] != '\\')
        return {};
    switch (text[at + 1]) {
    case '"':
    case '\\':
    case '/':
        return {static_cast<char32_t>(text[at + 1]), 2};
    case 'b':
        return {'\b', 2};
    case 'f':
        return {'\f', 2};
    case 'n':
        return {'\n', 2};
    case 'r':
        return {'\r', 2};
    case 't':
        return {'\t', 2};
    case 'u':
        break;
    default:
        return {};
    }
    const long unit = HexNumber(text, at + 2, 4);
    if (unit < 0)
        return {};
    if (unit >= 0xd800 && unit <= 0xdbff && text.size() - at >= 12 && text.substr(at + 6, 2) == "\\u") {
        const long low = HexNumber(text, at + 8, 4);
        if (low >= 0xdc00 && low <= 0xdfff)
            return {0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(low) - 0xdc00), 12};
    }
    return {char32_t(unit), 6};
}

// XML's character references: "&#65;", "&#x41;", "&amp;", ...
Reading ReferenceAt(std::string_view text, std::size_t at)
{
    if (text[at] != '&')
        return {};
    const std::size_t semicolon = text.substr(at, 12).find(';');
    if (semicolon == std::string_view::npos)
        return {};
    const std::size_t end = at + semicolon;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    const std::size_t length = end - at + 1;
    static constexpr std::array<std::pair<std::string_view, char32_t>, 5> kNamed{
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (const auto& [named, code] : kNamed)
        if (name == named)
            return {code, length};
    if (name.size() < 2 || name[0] != '#')
        return {};
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return {};
    char32_t code = 0;
    for (const char c : digits) {
        const int digit = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return {};
        code = code * (hex ? 16 : 10) + char32_t(digit);
    }
    return {code, length};
}

// Every way the text at `at` may be read as one character.
std::array<Reading, 5> ReadingsAt(const std::string& text, std::size_t at)
{
    return {Utf8At(text, at), text[at] == '+' ? Reading{' ', 1} : Reading{}, PercentAt(text, at),
            JsonEscapeAt(text, at), ReferenceAt(text, at)};
}

char32_t Folded(char32_t code) { return code < kByte ? QChar::toCaseFolded(code) : code; }

std::vector<char32_t> FoldedCharacters(const std::string& secret)
{
    std::vector<char32_t> characters;
    for (std::size_t at = 0; at < secret.size();) {
        const Reading character = Utf8At(secret, at);
        characters.push_back(Folded(character.code));
        at += character.length;
    }
    return characters;
}

// The end of the longest spelling of the secret that starts at `at`; 0 when none does.
std::size_t SpelledUntil(const std::string& text, std::size_t at, const std::vector<char32_t>& secret)
{
    // Readings may differ in length, so every place a spelling may have got to is followed.
    std::vector<std::size_t> ends{at};
    std::vector<std::size_t> next;
    for (const char32_t character : secret) {
        next.clear();
        for (const std::size_t end : ends) {
            if (end >= text.size())
                continue;
            for (const Reading& reading : ReadingsAt(text, end))
                if (reading.length > 0 && Folded(reading.code) == character)
                    next.push_back(end + reading.length);
        }
        if (next.empty())
            return 0;
        std::sort(next.begin(), next.end());
        next.erase(std::unique(next.begin(), next.end()), next.end());
        ends.swap(next);
    }
    return ends.back();
}

}   // namespace

std::string HideSecrets(std::string text, const std::vector<std::string>& secrets,
                        const std::vector<std::pair<std::size_t, std::size_t>>& kept)
{
    std::vector<std::vector<char32_t>> spelled;
    for (const std::string& secret : secrets)
        if (!secret.empty())
            spelled.push_back(FoldedCharacters(secret));
    if (spelled.empty())
        return text;
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto span = std::find_if(kept.begin(), kept.end(), [at](const auto& k) { return k.first == at; });
        if (span != kept.end() && span->second > at) {
            shown.append(text, at, span->second - at);
            at = span->second;
            continue;
        }
        std::size_t end = 0;
        for (const std::vector<char32_t>& secret : spelled)
            end = std::max(end, SpelledUntil(text, at, secret));
        if (end > at) {
            shown += "***";
            at = end;
        } else {
            shown += text[at++];
        }
    }
    return shown;
}

std::vector<std::string> BasicSecrets(const std::string& userName, const std::string& password)
{
    if (password.empty())
        return {};
    const std::string header = BasicAuthorization(userName, password);
    return {password, header.substr(header.find(' ') + 1)};
}
