#include "settings/config.h"

#include <cstdint>
#include <optional>

#include "settings/inifile.h"

namespace {

constexpr const char* kSection = "main";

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

} // namespace

Settings ReadSettings(const std::string& path)
{
    const IniFile ini(path);
    const auto readBool = [&ini](const char* key, bool fallback) {
        return ParseIniBool(ini.ReadString(kSection, key, ""), fallback);
    };
    Settings s;
    s.LastIP = ini.ReadString(kSection, "lastip", "");
    s.Address = ini.ReadString(kSection, "address", "");
    s.UserName = ini.ReadString(kSection, "username", "");
    s.Password = ini.ReadString(kSection, "password", "");
    s.WebIP = ini.ReadString(kSection, "webip", "");
    s.AutoStart = readBool("autostart", false);
    s.ShowImages = readBool("background", true);
    s.UseLog = readBool("uselog", false);
    s.UpdateServer = ini.ReadString(kSection, "updateserver", "");
    return s;
}

void WriteSettings(const std::string& path, const Settings& settings)
{
    IniFile ini(path);
    const auto boolText = [](bool b) { return b ? "1" : "0"; };
    ini.WriteString(kSection, "uselog", boolText(settings.UseLog));
    ini.WriteString(kSection, "autostart", boolText(settings.AutoStart));
    ini.WriteString(kSection, "background", boolText(settings.ShowImages));
    ini.WriteString(kSection, "lastip", settings.LastIP);
    ini.WriteString(kSection, "address", settings.Address);
    ini.WriteString(kSection, "username", settings.UserName);
    ini.WriteString(kSection, "webip", settings.WebIP);
    ini.WriteString(kSection, "password", settings.Password);
    ini.Save();
}
