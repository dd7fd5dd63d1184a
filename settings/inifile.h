#pragma once

// A profile (INI) file of 8-bit text, read and written by the rules of the
// Windows profile-string services: names match without regard to case,
// a value is everything after the first "=", and a write touches only the
// one value, keeping every other byte of the file.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

// Longest value a read gives; longer values are cut to this length.
inline constexpr std::size_t kMaxIniValue = 2047;

// The value of `key` in the first section named `section`, with blanks and
// tabs around it and one pair of matching quotes removed; `fallback` when
// the section or key is missing.
std::string IniReadString(std::string_view content, std::string_view section, std::string_view key,
                          const std::string& fallback);

// Sets `key` to `value`: in place where the key stands, else after the last
// key of its section, else in a new section at the end. Added lines use the
// content's own line ending ("\n" for content without one). A line break in
// `value` ends it there, so a value can never add lines of its own.
void IniWriteString(std::string& content, std::string_view section, std::string_view key,
                    std::string_view value);

// Writes `size` bytes to `fd`; returns the count written or -1 (errno set).
using FileWriter = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// An INI file on disk: loaded whole when opened, changed in memory, saved
// whole. Reads of a missing or unreadable file give the fallbacks.
class IniFile {
public:
    explicit IniFile(std::string path);

    std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Replaces the file with the changed content through a flushed temporary
    // file in the same folder, so the file is always wholly old or wholly
    // new. Throws std::runtime_error("Unable to write to <path>") when the
    // file or its folder is not writable or any step fails; the file is then
    // unchanged. `writer` is for tests that make the writing fail.
    void Save(const FileWriter& writer = {}) const;

    const std::string& Content() const { return m_content; }

private:
    std::string m_path;
    std::string m_content;
    bool m_loaded = false;   // false when an existing file could not be read
};
