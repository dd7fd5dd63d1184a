#include "settings/inifile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/writable.h"

namespace {

struct Line {
    std::string_view text;   // without its line ending
    std::string_view eol;    // "\r\n", "\n", or empty for a last line without one
    std::size_t start = 0;   // offset of the line in the content
};

std::vector<Line> SplitLines(std::string_view content)
{
    std::vector<Line> lines;
    std::size_t pos = 0;
    // An editor's UTF-8 mark must not hide the first section header.
    if (content.starts_with("\xEF\xBB\xBF"))
        pos = 3;
    while (pos < content.size()) {
        const std::size_t nl = content.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? content.size() : nl + 1;
        std::string_view whole = content.substr(pos, end - pos);
        std::size_t textLen = whole.size();
        if (textLen > 0 && whole[textLen - 1] == '\n')
            --textLen;
        if (textLen > 0 && whole[textLen - 1] == '\r')
            --textLen;
        lines.push_back({whole.substr(0, textLen), whole.substr(textLen), pos});
        pos = end;
    }
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// "[name]" after optional blanks; the name runs to the line's last "]".
std::optional<std::string_view> SectionName(std::string_view text)
{
    const std::string_view t = Trim(text);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    const std::size_t close = t.rfind(']');
    if (close == std::string_view::npos || close == 0)
        return std::nullopt;
    return t.substr(1, close - 1);
}

bool IsComment(std::string_view text)
{
    const std::string_view t = Trim(text);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// Lines that hold a key (or at least something a key could be): not blank,
// not a comment.
bool IsEntry(std::string_view text)
{
    return !Trim(text).empty() && !IsComment(text);
}

std::optional<std::string_view> KeyName(std::string_view text)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(0, eq));
}

// Where the lines of the first section of that name run: the header's
// index and one past the section's last line.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i].text);
        if (!name || !SameName(*name, section))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end].text))
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const SectionRange& range, std::string_view key)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        if (IsComment(lines[i].text))
            continue;
        const auto name = KeyName(lines[i].text);
        if (name && SameName(*name, key))
            return i;
    }
    return std::nullopt;
}

std::string_view NewLineOf(const std::vector<Line>& lines)
{
    for (const Line& line : lines)
        if (!line.eol.empty())
            return line.eol == "\r\n" ? std::string_view("\r\n") : std::string_view("\n");
    return "\n";
}

// What ends a last line before a line is added after it: a whole line
// break, or just the "\n" when the file ends in a lone "\r", which would
// otherwise glue the added line onto it.
std::string_view LineBreakAfter(const Line& last, std::string_view nl)
{
    if (last.eol.empty())
        return nl;
    return last.eol == "\r" ? std::string_view("\n") : std::string_view();
}

std::string_view FirstLine(std::string_view value)
{
    return value.substr(0, value.find_first_of("\r\n"));
}

std::runtime_error WriteError(const std::string& path)
{
    return std::runtime_error("Unable to write to " + path);
}

// Closes the descriptor and removes the temporary file unless it was renamed.
class TempFile {
public:
    TempFile(std::string name, int fd) : m_name(std::move(name)), m_fd(fd) {}
    ~TempFile()
    {
        Close();
        if (!m_renamed)
            ::unlink(m_name.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }
    bool Close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }
    void MarkRenamed() { m_renamed = true; }

private:
    std::string m_name;
    int m_fd;
    bool m_renamed = false;
};

ssize_t WriteDirect(int fd, const char* data, std::size_t size)
{
    return ::write(fd, data, size);
}

bool WriteAll(int fd, const std::string& content, const FileWriter& writer)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = writer ? writer(fd, content.data() + done, content.size() - done)
                                 : WriteDirect(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SyncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);   // makes the rename itself durable; nothing to do if it fails
    ::close(fd);
}

} // namespace

std::string IniReadString(std::string_view content, std::string_view section, std::string_view key,
                          const std::string& fallback)
{
    const std::vector<Line> lines = SplitLines(content);
    const auto range = FindSection(lines, section);
    if (!range)
        return fallback;
    const auto at = FindKey(lines, *range, key);
    if (!at)
        return fallback;
    const std::string_view text = lines[*at].text;
    std::string_view value = Trim(text.substr(text.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value.substr(0, kMaxIniValue));
}

void IniWriteString(std::string& content, std::string_view section, std::string_view key, std::string_view value)
{
    value = FirstLine(value);
    const std::vector<Line> lines = SplitLines(content);
    const std::string_view nl = NewLineOf(lines);
    const auto range = FindSection(lines, section);

    if (range) {
        if (const auto at = FindKey(lines, *range, key)) {
            // Keep the key as spelled, and any blanks after its "=".
            const Line& line = lines[*at];
            std::size_t valueStart = line.text.find('=') + 1;
            while (valueStart < line.text.size() && IsBlank(line.text[valueStart]))
                ++valueStart;
            content.replace(line.start + valueStart, line.text.size() - valueStart, value);
            return;
        }
        // A new key goes after the section's last key, ahead of any blank
        // lines or comments that lead to the next section.
        std::size_t after = range->header;
        for (std::size_t i = range->header + 1; i < range->end; ++i)
            if (IsEntry(lines[i].text))
                after = i;
        const Line& prev = lines[after];
        std::string added(LineBreakAfter(prev, nl));
        added.append(key).append("=").append(value).append(nl);
        content.insert(prev.start + prev.text.size() + prev.eol.size(), added);
        return;
    }

    std::string added;
    if (!lines.empty())
        added += LineBreakAfter(lines.back(), nl);
    added.append("[").append(section).append("]").append(nl);
    added.append(key).append("=").append(value).append(nl);
    content += added;
}

IniFile::IniFile(std::string path) : m_path(std::move(path))
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_loaded = errno == ENOENT;
        return;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_content.clear();
            ::close(fd);
            return;
        }
        if (n == 0)
            break;
        m_content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    m_loaded = true;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const
{
    return IniReadString(m_content, section, key, fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    IniWriteString(m_content, section, key, value);
}

void IniFile::Save(const FileWriter& writer) const
{
    namespace fs = std::filesystem;
    // Replacing a file we could not read would lose its other lines.
    if (!m_loaded || !IsWritablePath(m_path))
        throw WriteError(m_path);

    // Write through a link to the file it names, so the link stays a link.
    std::error_code ec;
    fs::path target(m_path);
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec)
            throw WriteError(m_path);
    }
    // The new file is made beside the old one, so its folder must take it.
    if (!IsWritableFolderOf(target.string()))
        throw WriteError(m_path);

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    // A new file gets the usual 0666 less umask; a replacement keeps the
    // old file's permission bits.
    std::optional<TempFile> temp;
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), serial++);
        std::string name = target.string() + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            temp.emplace(std::move(name), fd);
        else if (errno != EEXIST)
            break;
    }
    if (!temp)
        throw WriteError(m_path);
    if (existed && ::fchmod(temp->Fd(), old.st_mode & 07777) != 0)
        throw WriteError(m_path);
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only root can hand the file back to its owner; a failure keeps ours.
        [[maybe_unused]] const int ignored = ::fchown(temp->Fd(), old.st_uid, old.st_gid);
    }

    // Writing in place would leave a truncated file after a crash, a kill or
    // a full disk; the rename swaps in the new file only once it is on disk.
    if (!WriteAll(temp->Fd(), m_content, writer) || ::fsync(temp->Fd()) != 0 || !temp->Close())
        throw WriteError(m_path);
    if (::rename(temp->Name().c_str(), target.c_str()) != 0)
        throw WriteError(m_path);
    temp->MarkRenamed();

    fs::path folder = target.parent_path();
    SyncFolder(folder.empty() ? fs::path(".") : folder);
}
