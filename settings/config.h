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
};

// How the program names its settings file in paths and messages.
inline constexpr const char* kSettingsFile = "./nuvari.ini";

// Reads the nine keys (lastip, address, username, password, webip, autostart,
// background, uselog, updateserver) in one pass; a missing file, section or key
// gives the defaults, and so does a file that cannot be read: a FIFO, a device,
// or one over the size limit (IniFile).
Settings ReadSettings(const std::string& path);

// Writes in the order uselog, autostart, background, lastip, address,
// username, webip, password; other lines of the file stay as they are. The
// file ends up either wholly old or wholly new: the new content goes to a
// temporary file beside it that then replaces it; only where the folder takes
// no new file is the file rewritten in place. A new file gets mode 0600.
// Throws std::runtime_error("Unable to write to <path>") when the file could
// not be read at the start of the save, cannot be written, is reached through
// someone else's link, or the writing fails; the file is then unchanged.
void WriteSettings(const std::string& path, const Settings& settings);
