#pragma once

// The eight settings kept in nuvari.ini, section "main".

#include <string>

struct Settings {
    std::string LastIP;
    std::string Address;
    std::string UserName;
    std::string Password;   // as stored in the file: the encoded text, not the password
    std::string WebIP;
    bool AutoStart = false;
    bool ShowImages = true;
    bool UseLog = false;
    // Optional key "updateserver": read, never written, so a file without it
    // stays as it is. Empty: the update server the program was built with.
    std::string UpdateServer;
    // Optional key "webip6": the IPv6 source, read, never written. Empty: IPv4 alone.
    std::string WebIP6;
    // Optional key "lastip6": the IPv6 address the service took; written
    // only while "webip6" is set, so an IPv4-only file stays as it is.
    std::string LastIP6;
    // Optional key "ip6form": how an update names the IPv6 address (empty or
    // "myip", "myipv6", "split"); read, never written.
    std::string IP6Form;
    // Optional key "provider": who takes the update (empty or "dyndns2",
    // "cloudflare", "duckdns", "porkbun", "namecheap"); read, never written.
    std::string Provider;
};

// How the program names its settings file in paths and messages.
inline constexpr const char* kSettingsFile = "./nuvari.ini";

// Reads the thirteen keys (lastip, address, username, password, webip, autostart,
// background, uselog, updateserver, webip6, lastip6, ip6form, provider) in one pass; a missing file, section or key
// gives the defaults, and so does a file that cannot be read: a FIFO, a device,
// or one over the size limit (IniFile).
Settings ReadSettings(const std::string& path);

// Writes in the order uselog, autostart, background, lastip, address,
// username, webip, password, and lastip6 when WebIP6 is set; other lines of the file stay as they are. The
// file ends up either wholly old or wholly new: the new content goes to a
// temporary file beside it that then replaces it; only where the folder takes
// no new file is the file rewritten in place. A new file gets mode 0600.
// Throws std::runtime_error("Unable to write to <path>") when the file could
// not be read at the start of the save, cannot be written, is reached through
// someone else's link, or the writing fails; the file is then unchanged.
void WriteSettings(const std::string& path, const Settings& settings);
