#pragma once

// The eight settings kept in nuvari.ini, section "main".

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What is kept for one host name: [main]'s own keys for the first, a
// section "host2", "host3", ... of its own for each further one.
struct HostSettings {
    std::string LastIP;
    std::string Address;
    std::string UserName;
    std::string Password;   // as stored in the file: the encoded text, not the password
    // Optional key "updateserver": read, never written in [main], so a file
    // without it stays as it is. Empty: the update server the program was built with.
    std::string UpdateServer;
    // Optional key "lastip6": the IPv6 address the service took; written in
    // [main] only while "webip6" is set, so an IPv4-only file stays as it is.
    std::string LastIP6;
    // Optional key "ip6form": how an update names the IPv6 address (empty or
    // "myip", "myipv6", "split"); read, never written in [main].
    std::string IP6Form;
    // Optional key "provider": who takes the update (empty or "dyndns2",
    // "cloudflare", "duckdns", "porkbun", "namecheap"); read, never written in [main].
    std::string Provider;
    // Optional key "lastipfor": what lastip and lastip6 were taken for (the
    // name, its provider and server, as the updater sums them up); a record
    // taken for something else does not count. Written only where the
    // section already has it or has "provider" or "updateserver", so a plain
    // file stays as it is.
    std::string LastIPFor;
    // Optional key "passwordstore": "keyring" while the password is in the
    // desktop's keyring, its item labelled "Nuvari: <address>", and the
    // "password" value empty, so a program that knows nothing of it sees no
    // password. Absent or anything else: the password is in the file.
    // Written only when set or already there.
    std::string PasswordStore;
    // Optional key "passwordid": the keyring item's own id, so that no two
    // names share one. Empty with "passwordstore": an item of a version that
    // found it by the address. Written only when set or already there.
    std::string PasswordId;
    bool PasswordInKeyring() const { return PasswordStore == kPasswordInKeyring; }
    static constexpr const char* kPasswordInKeyring = "keyring";
};

// The first host name and what all names share, kept in section "main".
struct Settings : HostSettings {
    std::string WebIP;
    bool AutoStart = false;
    bool ShowImages = true;
    bool UseLog = false;
    // Optional key "webip6": the IPv6 source, read, never written. Empty: IPv4 alone.
    std::string WebIP6;
    // The further host names, in the order the user sees them: sections
    // "host2", "host3", ... read up to the first number missing.
    std::vector<HostSettings> MoreHosts;
};

// The section of the further host name at index i of MoreHosts: "host2" for 0.
std::string HostSection(std::size_t index);
// The section of the host name at index i among all of them: "main" for 0.
std::string SectionOfHost(std::size_t index);

// Two host names that stand for the same name in DNS: letters compared
// without case, a trailing dot aside. Empty names are never the same.
bool SameHostName(const std::string& a, const std::string& b);

// How the program names its settings file in paths and messages.
inline constexpr const char* kSettingsFile = "./nuvari.ini";

// Reads the sixteen keys (lastip, address, username, password, webip, autostart,
// background, uselog, updateserver, webip6, lastip6, ip6form, provider, passwordstore,
// passwordid, lastipfor) in one pass; a missing file, section or key
// gives the defaults, and so does a file that cannot be read: a FIFO, a device,
// or one over the size limit (IniFile). Each further host section gives its
// address, username, password, provider, updateserver, ip6form, lastip, lastip6,
// passwordstore, passwordid and lastipfor.
Settings ReadSettings(const std::string& path);

// nuvari.ini as the program last read or wrote it, so that a save can tell
// whether someone edited it since.
struct SettingsFile {
    std::optional<std::string> content;   // none: it could not be read
    Settings settings;                    // the program's own, the passwords as stored
    bool editedByHand = false;            // some save of this run found it edited
};

// ReadSettings, remembering in `seen` what the file held.
Settings ReadSettings(const std::string& path, SettingsFile& seen);

// Saves `settings` (passwords as stored). A file that still holds what `seen`
// says is written as by WriteSettings. One edited by hand since (now or
// earlier in the run) keeps its edits: only the values that differ from
// `seen.settings`, the program's own changes, go into the file as it now is,
// a record only into a section that still names the name, provider and server
// it was taken for; a section removed by hand stays removed, a section added
// stays. Where the number of further names changed too, their sections are
// written as `settings` has them. A file removed or emptied meanwhile is
// written whole. Returns whether the file was edited since `seen`, which then
// becomes what was written. Throws as WriteSettings, `seen` unchanged.
bool SaveSettings(const std::string& path, const Settings& settings, SettingsFile& seen);

// Writes in the order uselog, autostart, background, lastip, address,
// username, webip, password, lastip6 when WebIP6 is set, passwordstore and
// passwordid each when set or already there, and lastipfor by its rule; other
// lines of the file stay as they are.
// Each further host's section is written in its place (a new one at the end),
// its keys in the order address, username, password, provider, updateserver,
// ip6form, lastip, lastip6, passwordstore, passwordid, lastipfor, the last eight
// only when set or already there (lastipfor by its rule); a
// host section beyond the list (a name removed) goes whole. A file without
// such sections and a list without further names: nothing of this is touched. The
// file ends up either wholly old or wholly new: the new content goes to a
// temporary file beside it that then replaces it; only where the folder takes
// no new file is the file rewritten in place. A new file gets mode 0600.
// Throws std::runtime_error("Unable to write to <path>") when the file could
// not be read at the start of the save, cannot be written, is reached through
// someone else's link, or the writing fails; the file is then unchanged.
void WriteSettings(const std::string& path, const Settings& settings);
