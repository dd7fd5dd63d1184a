#pragma once

// A profile (INI) file of 8-bit text, read and written by the rules of the
// Windows profile-string services: names match without regard to case,
// a value is everything after the first "=", and a write touches only the
// one value, keeping every other byte of the file.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Longest value a read gives; longer values are cut to this length.
inline constexpr std::size_t kMaxIniValue = 2047;

// Largest file that is read at all. Settings fit in a few hundred bytes; a
// bigger file is treated as unreadable, so it is neither loaded whole nor
// overwritten.
inline constexpr std::size_t kMaxIniFileSize = 4u << 20;

// The value of `key` in the first section named `section`, with blanks and
// tabs around it and one pair of matching quotes removed; `fallback` when
// the section or key is missing.
std::string IniReadString(std::string_view content, std::string_view section, std::string_view key,
                          const std::string& fallback);

// The values of several keys of the same section, read the same way in one
// pass over the content; an entry is empty where its key is missing.
std::vector<std::optional<std::string>> IniReadStrings(std::string_view content, std::string_view section,
                                                       std::span<const std::string_view> keys);

// Sets `key` to `value`: in place where the key stands, else after the last
// key of its section, else in a new section at the end. Added lines use the
// content's own line ending ("\n" for content without one). A line break in
// `value` ends it there, so a value can never add lines of its own.
void IniWriteString(std::string& content, std::string_view section, std::string_view key, std::string_view value);

struct IniValue {
    std::string_view key;
    std::string_view value;
};

// Sets several keys of one section in one pass, as IniWriteString one after
// the other would; missing keys are added in the order given.
void IniWriteStrings(std::string& content, std::string_view section, std::span<const IniValue> values);

// Whether a section of that name stands in the content.
bool IniHasSection(std::string_view content, std::string_view section);

// Takes out the first section of that name: its header and every line up to
// the next section's header.
void IniRemoveSection(std::string& content, std::string_view section);

// An INI file on disk: loaded whole when opened, changed in memory, saved
// whole. Reads of a missing or unreadable file give the fallbacks; a FIFO,
// device or folder in its place, or a file over kMaxIniFileSize, counts as
// unreadable, and opening it never blocks.
class IniFile {
public:
    explicit IniFile(std::string path);

    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
    std::vector<std::optional<std::string>> ReadStrings(std::string_view section,
                                                        std::span<const std::string_view> keys) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteStrings(std::string_view section, std::span<const IniValue> values);
    bool HasSection(std::string_view section) const;
    void RemoveSection(std::string_view section);

    // The content as loaded and changed; empty for a missing or unreadable file.
    const std::string& Content() const { return FContent; }
    bool Readable() const { return FLoaded; }   // missing counts as readable

    // Saves the changed content by ReplaceFile (settings/safefile.h). Throws
    // std::runtime_error("Unable to write to <path>") also when the file
    // could not be read, so a save never drops lines it did not see.
    void Save() const;

private:
    std::string FPath;
    std::string FContent;
    bool FLoaded = false;   // false when an existing file could not be read
};
