#include "settings/inifile.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/safefile.h"

namespace {

struct Line {
    std::string_view text;   // without its line ending
    std::string_view eol;    // "\r\n", "\n", or "\r"/empty for a last line without "\n"
    std::size_t start = 0;   // offset of the line in the content
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The lines of the content one after the other, without keeping them: a
// file is scanned once, however many lines it has.
class LineCursor {
public:
    explicit LineCursor(std::string_view content)
        : FContent(content)
        // An editor's UTF-8 mark must not hide the first section header.
        , FPos(content.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0)
    {
    }

    bool Next(Line& line)
    {
        if (FPos >= FContent.size())
            return false;
        const std::size_t nl = FContent.find('\n', FPos);
        const std::size_t end = nl == std::string_view::npos ? FContent.size() : nl + 1;
        const std::string_view whole = FContent.substr(FPos, end - FPos);
        std::size_t textLen = whole.size();
        if (textLen > 0 && whole[textLen - 1] == '\n')
            --textLen;
        if (textLen > 0 && whole[textLen - 1] == '\r')
            --textLen;
        line = {whole.substr(0, textLen), whole.substr(textLen), FPos};
        FPos = end;
        return true;
    }

private:
    std::string_view FContent;
    std::size_t FPos;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
bool IsEntry(std::string_view text) { return !Trim(text).empty() && !IsComment(text); }

std::optional<std::string_view> KeyName(std::string_view text)
{
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return Trim(text.substr(0, eq));
}

// The line ending of the content's first line break: added lines use it.
std::string_view NewLineOf(std::string_view content)
{
    const std::size_t pos = content.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
    const std::size_t nl = content.find('\n', pos);
    if (nl != std::string_view::npos && nl > pos && content[nl - 1] == '\r')
        return "\r\n";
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

// The same for the content's last line, whatever it is.
std::string_view LineBreakAtEnd(std::string_view content, std::string_view nl)
{
    if (content.size() <= (content.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0))
        return {};
    if (content.back() == '\n')
        return {};
    return content.back() == '\r' ? std::string_view("\n") : nl;
}

std::string_view FirstLine(std::string_view value) { return value.substr(0, value.find_first_of("\r\n")); }

}   // namespace

std::vector<std::optional<std::string>> IniReadStrings(std::string_view content, std::string_view section,
                                                       std::span<const std::string_view> keys)
{
    std::vector<std::optional<std::string>> values(keys.size());
    std::size_t missing = keys.size();
    bool inSection = false;
    bool seen = false;
    LineCursor lines(content);
    Line line;
    while (missing > 0 && lines.Next(line)) {
        if (const auto name = SectionName(line.text)) {
            // Only the first section of that name counts.
            if (seen)
                break;
            inSection = seen = SameName(*name, section);
            continue;
        }
        if (!inSection || IsComment(line.text))
            continue;
        const auto name = KeyName(line.text);
        if (!name)
            continue;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (values[k] || !SameName(*name, keys[k]))
                continue;
            std::string_view value = Trim(line.text.substr(line.text.find('=') + 1));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            values[k] = std::string(value.substr(0, kMaxIniValue));
            --missing;
        }
    }
    return values;
}

std::string IniReadString(std::string_view content, std::string_view section, std::string_view key,
                          const std::string& fallback)
{
    const std::string_view keys[] = {key};
    auto values = IniReadStrings(content, section, keys);
    return values[0] ? std::move(*values[0]) : fallback;
}

void IniWriteStrings(std::string& content, std::string_view section, std::span<const IniValue> values)
{
    // Each key once, with the last value given for it.
    struct Pending {
        std::string_view key;
        std::string_view value;
        bool found = false;
    };
    std::vector<Pending> pending;
    for (const IniValue& v : values) {
        const auto same =
            std::find_if(pending.begin(), pending.end(), [&](const Pending& p) { return SameName(p.key, v.key); });
        if (same == pending.end())
            pending.push_back({v.key, FirstLine(v.value)});
        else
            same->value = FirstLine(v.value);
    }

    // One pass finds the section, the keys in it, and its last key, after
    // which new keys go (ahead of any blank lines or comments that lead to
    // the next section).
    struct Replacement {
        std::size_t start;
        std::size_t length;
        std::string_view value;
    };
    std::vector<Replacement> replacements;
    std::optional<Line> after;
    bool inSection = false;
    LineCursor lines(content);
    Line line;
    while (lines.Next(line)) {
        if (const auto name = SectionName(line.text)) {
            if (after)
                break;
            if (SameName(*name, section)) {
                inSection = true;
                after = line;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (IsEntry(line.text))
            after = line;
        if (IsComment(line.text))
            continue;
        const auto name = KeyName(line.text);
        if (!name)
            continue;
        for (Pending& p : pending) {
            if (p.found || !SameName(*name, p.key))
                continue;
            // Keep the key as spelled, and any blanks after its "=".
            std::size_t valueStart = line.text.find('=') + 1;
            while (valueStart < line.text.size() && IsBlank(line.text[valueStart]))
                ++valueStart;
            replacements.push_back({line.start + valueStart, line.text.size() - valueStart, p.value});
            p.found = true;
            break;
        }
    }

    const std::string_view nl = NewLineOf(content);
    std::string added;
    if (after) {
        added = LineBreakAfter(*after, nl);
    } else {
        added.append(LineBreakAtEnd(content, nl)).append("[").append(section).append("]").append(nl);
    }
    bool adding = false;
    for (const Pending& p : pending) {
        if (p.found)
            continue;
        added.append(p.key).append("=").append(p.value).append(nl);
        adding = true;
    }
    if (!adding)
        added.clear();
    const std::size_t insertAt = after ? after->start + after->text.size() + after->eol.size() : content.size();

    std::string out;
    out.reserve(content.size() + added.size() + values.size() * 64);
    std::size_t copied = 0;
    for (const Replacement& r : replacements) {
        out.append(content, copied, r.start - copied).append(r.value);
        copied = r.start + r.length;
    }
    out.append(content, copied, insertAt - copied).append(added).append(content, insertAt);
    content = std::move(out);
}

void IniWriteString(std::string& content, std::string_view section, std::string_view key, std::string_view value)
{
    const IniValue values[] = {{key, value}};
    IniWriteStrings(content, section, values);
}

bool IniHasSection(std::string_view content, std::string_view section)
{
    LineCursor lines(content);
    Line line;
    while (lines.Next(line)) {
        const auto name = SectionName(line.text);
        if (name && SameName(*name, section))
            return true;
    }
    return false;
}

void IniRemoveSection(std::string& content, std::string_view section)
{
    std::optional<std::size_t> first;
    std::size_t end = content.size();
    LineCursor lines(content);
    Line line;
    while (lines.Next(line)) {
        const auto name = SectionName(line.text);
        if (!name)
            continue;
        if (first) {
            end = line.start;
            break;
        }
        if (SameName(*name, section))
            first = line.start;
    }
    if (first)
        content.erase(*first, end - *first);
}

IniFile::IniFile(std::string path) : FPath(std::move(path))
{
    // A FIFO would block the open until a writer comes, a device (a link to
    // /dev/zero) never ends: only a regular file of sane size is read, and
    // the reading stops at the limit even if the file grows meanwhile.
    struct stat st {};
    if (::stat(FPath.c_str(), &st) != 0) {
        FLoaded = errno == ENOENT;
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || std::size_t(st.st_size) > kMaxIniFileSize)
        return;
    const UniqueFd fd(::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        FLoaded = errno == ENOENT;
        return;
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    FContent.reserve(std::min(std::size_t(st.st_size), kMaxIniFileSize) + 1);
    char buffer[16384];
    for (;;) {
        const std::size_t room = kMaxIniFileSize + 1 - FContent.size();
        const ssize_t n = ::read(fd.Get(), buffer, std::min(sizeof buffer, room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || FContent.size() + std::size_t(n) > kMaxIniFileSize) {
            FContent.clear();
            FContent.shrink_to_fit();
            return;
        }
        if (n == 0)
            break;
        FContent.append(buffer, static_cast<std::size_t>(n));
    }
    FLoaded = true;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const
{
    return IniReadString(FContent, section, key, fallback);
}

std::vector<std::optional<std::string>> IniFile::ReadStrings(std::string_view section,
                                                             std::span<const std::string_view> keys) const
{
    return IniReadStrings(FContent, section, keys);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    IniWriteString(FContent, section, key, value);
}

void IniFile::WriteStrings(std::string_view section, std::span<const IniValue> values)
{
    IniWriteStrings(FContent, section, values);
}

bool IniFile::HasSection(std::string_view section) const { return IniHasSection(FContent, section); }

void IniFile::RemoveSection(std::string_view section) { IniRemoveSection(FContent, section); }

void IniFile::Save() const
{
    // Replacing a file we could not read would lose its other lines; a file
    // grown past the limit would not be read at the next start.
    if (!FLoaded || FContent.size() > kMaxIniFileSize)
        throw std::runtime_error("Unable to write to " + FPath);
    ReplaceFile(FPath, FContent);
}
