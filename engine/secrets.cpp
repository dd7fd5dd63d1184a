#include "engine/secrets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include <QChar>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

// A byte that starts no UTF-8 character stands for itself, past the code points.
constexpr char32_t kByte = 0x110000;

// The ways a reply may carry a text: as it is, or escaped for one of the
// places it was sent or echoed in. Each is read on its own, one level deep.
enum class Form { AsItIs, Url, Json, Xml };

// The value of the count hexadecimal digits at text[at], or -1.
long HexNumber(std::string_view text, std::size_t at, std::size_t count)
{
    if (at > text.size() || text.size() - at < count)
        return -1;
    unsigned long value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + count, value, 16);
    return error == std::errc() && end == first + count ? long(value) : -1;
}

void AppendUtf8(std::string& bytes, char32_t code)
{
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xc0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xe0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        bytes += static_cast<char>(0xf0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        bytes += static_cast<char>(0x80 | (code & 0x3f));
    }
}

using Escape = std::pair<char32_t, std::size_t>;

char32_t AsciiFolded(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool IsCharacter(long code) { return code >= 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff); }

// JSON's escape at text[at] ("\u0041", a surrogate pair, "\/", "\n", ...):
// its character and length, or a length of 0.
Escape JsonEscape(std::string_view text, std::size_t at)
{
    static constexpr std::string_view kShort = "\"\\/bfnrt";
    static constexpr std::string_view kMeans = "\"\\/\b\f\n\r\t";
    if (text.size() - at < 2)
        return {};
    if (const std::size_t k = kShort.find(text[at + 1]); k != std::string_view::npos)
        return {kMeans[k], 2};
    const long unit = text[at + 1] == 'u' ? HexNumber(text, at + 2, 4) : -1;
    if (unit >= 0xd800 && unit <= 0xdbff && text.substr(at + 6, 2) == "\\u") {
        const long low = HexNumber(text, at + 8, 4);
        if (low >= 0xdc00 && low <= 0xdfff)
            return {0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(low) - 0xdc00), 12};
    }
    return IsCharacter(unit) ? Escape{char32_t(unit), 6} : Escape{};
}

// XML's reference at text[at] ("&#65;", "&#x41;", "&amp;", ...): its character
// and length, or a length of 0.
Escape XmlReference(std::string_view text, std::size_t at)
{
    const std::size_t semicolon = text.substr(at, 12).find(';');
    if (semicolon == std::string_view::npos)
        return {};
    const std::string_view name = text.substr(at + 1, semicolon - 1);
    static constexpr std::array<std::pair<std::string_view, char32_t>, 5> kNamed{
        {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};
    for (const auto& [named, code] : kNamed)
        if (name == named)
            return {code, semicolon + 1};
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    const std::string_view digits = name.substr(std::min<std::size_t>(name.size(), hex ? 2 : 1));
    if (name.empty() || name[0] != '#' || digits.empty())
        return {};
    unsigned long code = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size())
        return {};
    return code <= 0x10ffff && IsCharacter(long(code)) ? Escape{char32_t(code), semicolon + 1} : Escape{};
}

// The text read in one form, case-folded, with where in the text each
// character starts (and, last, the text's end).
struct Reading {
    std::vector<char32_t> codes;
    std::vector<std::uint32_t> starts;
};

// The bytes the text stands for in an escaped form, each with where in the text it came from.
void Unescape(const std::string& text, Form form, std::string& bytes, std::vector<std::uint32_t>& from)
{
    bytes.reserve(text.size());
    from.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t before = bytes.size();
        std::size_t used = 1;
        const char c = text[at];
        if (form == Form::Url && c == '%' && HexNumber(text, at + 1, 2) >= 0) {
            bytes += static_cast<char>(HexNumber(text, at + 1, 2));
            used = 3;
        } else if (form == Form::Url && c == '+') {
            bytes += ' ';
        } else if ((form == Form::Json && c == '\\') || (form == Form::Xml && c == '&')) {
            const auto [code, length] = form == Form::Json ? JsonEscape(text, at) : XmlReference(text, at);
            if (length > 0) {
                AppendUtf8(bytes, code);
                used = length;
            } else {
                bytes += c;
            }
        } else {
            bytes += c;
        }
        from.insert(from.end(), bytes.size() - before, static_cast<std::uint32_t>(at));
        at += used;
    }
}

Reading Read(const std::string& text, Form form)
{
    std::string unescaped;
    std::vector<std::uint32_t> from;
    if (form != Form::AsItIs)
        Unescape(text, form, unescaped, from);
    const std::string& bytes = form == Form::AsItIs ? text : unescaped;
    Reading reading;
    reading.codes.reserve(bytes.size());
    reading.starts.reserve(bytes.size() + 1);
    for (std::size_t k = 0; k < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[k]);
        char32_t code = lead;
        const std::size_t length = lead < 0x80 ? 1 : Utf8Sequence(bytes, k, code);
        reading.codes.push_back(length == 0       ? kByte + lead
                                    : lead < 0x80 ? AsciiFolded(char(lead))
                                                  : QChar::toCaseFolded(code));
        reading.starts.push_back(form == Form::AsItIs ? static_cast<std::uint32_t>(k) : from[k]);
        k += std::max<std::size_t>(length, 1);
    }
    reading.starts.push_back(static_cast<std::uint32_t>(text.size()));
    return reading;
}

// A secret that starts in a kept span is the span's own text.
bool InKept(const std::vector<std::pair<std::size_t, std::size_t>>& kept, std::size_t at)
{
    const auto after = std::upper_bound(kept.begin(), kept.end(), at,
                                        [](std::size_t value, const auto& span) { return value < span.first; });
    return after != kept.begin() && at < std::prev(after)->second;
}

}   // namespace

std::string HideSecrets(std::string text, const std::vector<std::string>& secrets,
                        const std::vector<std::pair<std::size_t, std::size_t>>& kept)
{
    std::vector<std::vector<char32_t>> spelled;
    for (const std::string& secret : secrets)
        if (!secret.empty())
            spelled.push_back(Read(secret, Form::AsItIs).codes);
    if (spelled.empty())
        return text;
    // Where a secret stands, in any of the forms; a form's marks only when the text has them.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // Its bytes as they are, first: a secret that is no well-formed UTF-8
    // may end inside a character of the text, where the readings never look.
    for (const std::string& secret : secrets) {
        if (secret.empty())
            continue;
        for (std::size_t at = 0; text.size() - at >= secret.size() && at < text.size();) {
            const bool same = std::equal(secret.begin(), secret.end(), text.begin() + std::ptrdiff_t(at),
                                         [](char a, char b) { return AsciiFolded(a) == AsciiFolded(b); });
            if (!same || InKept(kept, at)) {
                ++at;
                continue;
            }
            found.emplace_back(at, at + secret.size());
            at += secret.size();
        }
    }
    for (const Form form : {Form::AsItIs, Form::Url, Form::Json, Form::Xml}) {
        static constexpr std::array<std::string_view, 4> kMarks{"", "%+", "\\", "&"};
        if (form != Form::AsItIs && text.find_first_of(kMarks[std::size_t(form)]) == std::string::npos)
            continue;
        const Reading reading = Read(text, form);
        for (const std::vector<char32_t>& secret : spelled) {
            for (auto at = reading.codes.begin(); reading.codes.end() - at >= std::ptrdiff_t(secret.size());) {
                if (*at != secret.front() || !std::equal(secret.begin(), secret.end(), at)) {
                    ++at;
                    continue;
                }
                const std::size_t k = std::size_t(at - reading.codes.begin());
                if (InKept(kept, reading.starts[k])) {
                    ++at;
                    continue;
                }
                found.emplace_back(reading.starts[k], reading.starts[k + secret.size()]);
                at += std::ptrdiff_t(secret.size());
            }
        }
    }
    if (found.empty())
        return text;
    std::sort(found.begin(), found.end());
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t i = 0; i < found.size();) {
        // Overlapping spellings are hidden as one.
        std::size_t end = found[i].second;
        const std::size_t first = std::max(found[i].first, at);
        for (++i; i < found.size() && found[i].first < end; ++i)
            end = std::max(end, found[i].second);
        shown.append(text, at, first - at);
        shown += "***";
        at = std::max(at, end);
    }
    shown.append(text, at, std::string::npos);
    return shown;
}

std::vector<std::string> BasicSecrets(const std::string& userName, const std::string& password)
{
    if (password.empty())
        return {};
    const std::string header = BasicAuthorization(userName, password);
    return {password, header.substr(header.find(' ') + 1)};
}
