#include "settings/config.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/inifile.h"

namespace {

constexpr const char* kSection = "main";

// A further host's keys, in the order a new section gets them; the first
// three always, the others when set or already there.
constexpr std::string_view kHostKeys[] = {"address", "username", "password", "provider",      "updateserver",
                                          "ip6form", "lastip",   "lastip6",  "passwordstore", "passwordid"};
constexpr std::size_t kAlwaysWritten = 3;

HostSettings ReadHost(const IniFile& ini, const std::string& section)
{
    auto values = ini.ReadStrings(section, kHostKeys);
    const auto text = [&values](std::size_t k) { return values[k] ? std::move(*values[k]) : std::string(); };
    HostSettings h;
    h.Address = text(0);
    h.UserName = text(1);
    h.Password = text(2);
    h.Provider = text(3);
    h.UpdateServer = text(4);
    h.IP6Form = text(5);
    h.LastIP = text(6);
    h.LastIP6 = text(7);
    h.PasswordStore = text(8);
    h.PasswordId = text(9);
    return h;
}

void WriteHost(IniFile& ini, const std::string& section, const HostSettings& h)
{
    const std::string_view texts[] = {h.Address, h.UserName, h.Password, h.Provider,      h.UpdateServer,
                                      h.IP6Form, h.LastIP,   h.LastIP6,  h.PasswordStore, h.PasswordId};
    // A key already there is set even when empty: a name moved up by a
    // removal must not keep the provider or record of the one it replaces.
    const auto present = ini.ReadStrings(section, kHostKeys);
    std::vector<IniValue> values;
    for (std::size_t k = 0; k < std::size(kHostKeys); ++k)
        if (k < kAlwaysWritten || !texts[k].empty() || present[k])
            values.push_back({kHostKeys[k], texts[k]});
    ini.WriteStrings(section, values);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Text to a signed 32-bit number the way the profile's booleans have always
// been read: leading blanks, then a signed decimal or "$"/"x"/"X" and hex
// digits, and nothing after. Hex may give any 32-bit pattern ("$FFFFFFFF"
// is -1); decimal must lie within the signed range.
std::optional<int32_t> ToInt32(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size())
        return std::nullopt;

    const char lead = text[i];
    if (lead == '$' || lead == 'x' || lead == 'X') {
        ++i;
        if (i == text.size())
            return std::nullopt;
        uint64_t value = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }

    bool negative = false;
    if (lead == '+' || lead == '-') {
        negative = lead == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Booleans are read as numbers: zero is false, any other number true, and a
// text that is no number gives the key's default.
bool ParseIniBool(std::string text, bool fallback)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    const auto value = ToInt32(text);
    return value ? *value != 0 : fallback;
}

}   // namespace

std::string HostSection(std::size_t index) { return "host" + std::to_string(index + 2); }

std::string SectionOfHost(std::size_t index) { return index == 0 ? "main" : HostSection(index - 1); }

bool SameHostName(const std::string& a, const std::string& b)
{
    const auto bare = [](std::string_view name) {
        if (!name.empty() && name.back() == '.')
            name.remove_suffix(1);
        return name;
    };
    const std::string_view x = bare(a);
    const std::string_view y = bare(b);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return !x.empty() && x.size() == y.size()
        && std::equal(x.begin(), x.end(), y.begin(), [&](char p, char q) { return lower(p) == lower(q); });
}

Settings ReadSettings(const std::string& path)
{
    // One pass over the file for every key.
    static constexpr std::string_view kKeys[] = {"lastip",    "address",    "username", "password",      "webip",
                                                 "autostart", "background", "uselog",   "updateserver",  "webip6",
                                                 "lastip6",   "ip6form",    "provider", "passwordstore", "passwordid"};
    const IniFile ini(path);
    auto values = ini.ReadStrings(kSection, kKeys);
    const auto text = [&values](std::size_t k) { return values[k] ? std::move(*values[k]) : std::string(); };
    Settings s;
    s.LastIP = text(0);
    s.Address = text(1);
    s.UserName = text(2);
    s.Password = text(3);
    s.WebIP = text(4);
    s.AutoStart = ParseIniBool(text(5), false);
    s.ShowImages = ParseIniBool(text(6), true);
    s.UseLog = ParseIniBool(text(7), false);
    s.UpdateServer = text(8);
    s.WebIP6 = text(9);
    s.LastIP6 = text(10);
    s.IP6Form = text(11);
    s.Provider = text(12);
    s.PasswordStore = text(13);
    s.PasswordId = text(14);
    for (std::size_t i = 0; ini.HasSection(HostSection(i)); ++i)
        s.MoreHosts.push_back(ReadHost(ini, HostSection(i)));
    return s;
}

void WriteSettings(const std::string& path, const Settings& settings)
{
    IniFile ini(path);
    const auto boolText = [](bool b) { return b ? "1" : "0"; };
    const IniValue values[] = {
        {"uselog", boolText(settings.UseLog)},
        {"autostart", boolText(settings.AutoStart)},
        {"background", boolText(settings.ShowImages)},
        {"lastip", settings.LastIP},
        {"address", settings.Address},
        {"username", settings.UserName},
        {"webip", settings.WebIP},
        {"password", settings.Password},
        {"lastip6", settings.LastIP6},
    };
    const std::size_t count = settings.WebIP6.empty() ? std::size(values) - 1 : std::size(values);
    ini.WriteStrings(kSection, std::span<const IniValue>(values, count));
    // A file that never held the password elsewhere stays as it was.
    static constexpr std::string_view kStoreKeys[] = {"passwordstore", "passwordid"};
    const auto present = ini.ReadStrings(kSection, kStoreKeys);
    const std::string* stores[] = {&settings.PasswordStore, &settings.PasswordId};
    for (std::size_t k = 0; k < std::size(kStoreKeys); ++k)
        if (!stores[k]->empty() || present[k])
            ini.WriteString(kSection, kStoreKeys[k], *stores[k]);
    for (std::size_t i = 0; i < settings.MoreHosts.size(); ++i)
        WriteHost(ini, HostSection(i), settings.MoreHosts[i]);
    // The sections of names removed, up to the first number missing as read.
    for (std::size_t i = settings.MoreHosts.size(); ini.HasSection(HostSection(i)); ++i)
        ini.RemoveSection(HostSection(i));
    ini.Save();
}
