#include "settings/safefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool HasWriteBit(const std::filesystem::path& p)
{
    using std::filesystem::perms;
    std::error_code ec;
    const auto st = std::filesystem::status(p, ec);
    if (ec)
        return false;
    const auto bits = st.permissions();
    return (bits & (perms::owner_write | perms::group_write | perms::others_write)) != perms::none;
}

std::runtime_error WriteError(const std::string& path) { return std::runtime_error("Unable to write to " + path); }

// Removes the temporary file unless it was renamed.
class TempFile {
public:
    TempFile(std::string name, UniqueFd fd) : FName(std::move(name)), FFd(std::move(fd)) {}
    ~TempFile()
    {
        FFd.Close();
        if (!FRenamed)
            ::unlink(FName.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int Fd() const { return FFd.Get(); }
    const std::string& Name() const { return FName; }
    bool Close() { return FFd.Close(); }
    void MarkRenamed() { FRenamed = true; }

private:
    std::string FName;
    UniqueFd FFd;
    bool FRenamed = false;
};

void SyncFolder(const std::filesystem::path& folder)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());   // makes the rename itself durable; nothing to do if it fails
}

void ReplaceInPlace(const std::string& path, const std::string& target, std::string_view content,
                    const FileWriter& writer)
{
    std::string error;
    UniqueFd fd = OpenForWriting(target, 0, error);
    if (!fd.Valid())
        throw WriteError(path);
    // Overwriting first and cutting the rest off after needs no new disk
    // space unless the file grows, where truncating first would give the
    // space away before the new content has it.
    const bool ok = WriteAll(fd.Get(), content.data(), content.size(), writer)
        && ::ftruncate(fd.Get(), off_t(content.size())) == 0 && ::fsync(fd.Get()) == 0;
    if (!fd.Close() || !ok)
        throw WriteError(path);
}

}   // namespace

UniqueFd::~UniqueFd() { Close(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        Close();
        FFd = other.Release();
    }
    return *this;
}

int UniqueFd::Release() { return std::exchange(FFd, -1); }

bool UniqueFd::Close()
{
    if (FFd < 0)
        return true;
    // Linux frees the descriptor even when close fails: never close it twice.
    return ::close(Release()) == 0;
}

bool IsWritablePath(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path p(path);
    std::error_code ec;
    if (fs::exists(p, ec))
        return !fs::is_directory(p, ec) && HasWriteBit(p) && ::access(path.c_str(), W_OK) == 0;
    return IsWritableFolderOf(path);
}

bool IsWritableFolderOf(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    return fs::is_directory(folder, ec) && HasWriteBit(folder) && ::access(folder.c_str(), W_OK) == 0;
}

std::optional<std::string> WriteTarget(const std::string& path)
{
    namespace fs = std::filesystem;
    const uid_t me = ::geteuid();
    fs::path p(path);
    bool viaLink = false;
    // The kernel gives up after 40 links; so do we.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT && !viaLink)
                return path;   // a new file
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (viaLink && st.st_uid != me)
                return std::nullopt;
            return p.string();
        }
        if (st.st_uid != me)
            return std::nullopt;
        std::error_code ec;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec)
            return std::nullopt;
        p = next.is_absolute() ? next : p.parent_path() / next;
        viaLink = true;
    }
    return std::nullopt;
}

UniqueFd OpenForWriting(const std::string& path, int flags, std::string& error)
{
    // Opening a FIFO for writing waits for a reader, and opening a device may
    // do anything: look before opening, and check again what was opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return {};
    }
    const int base = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & ~O_CREAT);
    UniqueFd fd;
    if (flags & O_CREAT) {
        fd = UniqueFd(::open(path.c_str(), base | O_CREAT | O_EXCL, 0600));
        // The umask may have taken bits away; the file must still be usable.
        if (fd.Valid() && ::fchmod(fd.Get(), 0600) != 0) {
            error = std::strerror(errno);
            return {};
        }
        if (!fd.Valid() && errno != EEXIST) {
            error = std::strerror(errno);
            return {};
        }
    }
    if (!fd.Valid())
        fd = UniqueFd(::open(path.c_str(), base));
    if (!fd.Valid()) {
        // ELOOP: it became a link after WriteTarget looked; ENXIO: a FIFO
        // without a reader.
        error = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return {};
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return {};
    }
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size, const FileWriter& writer)
{
    while (size > 0) {
        const ssize_t n = writer ? writer(fd, data, size) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ReplaceFile(const std::string& path, std::string_view content, const FileWriter& writer)
{
    namespace fs = std::filesystem;
    const std::optional<std::string> target = WriteTarget(path);
    if (!target || !IsWritablePath(*target))
        throw WriteError(path);

    struct stat old {};
    const bool existed = ::stat(target->c_str(), &old) == 0;

    // The new file is made beside the old one. A folder that takes no new
    // file leaves only the old way: rewriting the file in place.
    std::optional<TempFile> temp;
    if (IsWritableFolderOf(*target)) {
        static std::atomic<unsigned> serial{0};
        for (int attempt = 0; attempt < 100 && !temp; ++attempt) {
            char suffix[40];
            std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()), serial++);
            std::string name = *target + suffix;
            // Private from the start: it holds the stored password too.
            UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd.Valid())
                temp.emplace(std::move(name), std::move(fd));
            else if (errno != EEXIST)
                break;
        }
        if (!temp && errno != EACCES && errno != EPERM)
            throw WriteError(path);
    }
    if (!temp) {
        if (!existed)
            throw WriteError(path);
        ReplaceInPlace(path, *target, content, writer);
        return;
    }

    // A replacement keeps the old file's permission bits; a new file is 0600
    // whatever the umask.
    if (::fchmod(temp->Fd(), existed ? old.st_mode & 07777 : 0600) != 0)
        throw WriteError(path);
    if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Only root can hand the file back to its owner; a failure keeps ours.
        [[maybe_unused]] const int ignored = ::fchown(temp->Fd(), old.st_uid, old.st_gid);
    }

    // Writing in place would leave a truncated file after a crash, a kill or
    // a full disk; the rename swaps in the new file only once it is on disk.
    if (!WriteAll(temp->Fd(), content.data(), content.size(), writer) || ::fsync(temp->Fd()) != 0 || !temp->Close())
        throw WriteError(path);
    if (::rename(temp->Name().c_str(), target->c_str()) != 0)
        throw WriteError(path);
    temp->MarkRenamed();

    fs::path folder = fs::path(*target).parent_path();
    SyncFolder(folder.empty() ? fs::path(".") : folder);
}

void RemoveStaleTemporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::optional<std::string> target = WriteTarget(path);
    if (!target)
        return;
    const fs::path file(*target);
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string prefix = file.filename().string() + ".";

    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        constexpr std::string_view kSuffix = ".tmp";
        if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix))
            continue;
        // "<pid>.<n>" between the two, both plain decimal numbers.
        const std::string_view middle =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
        const std::size_t dot = middle.find('.');
        const auto digits = [](std::string_view s) {
            return !s.empty() && s.size() <= 10
                && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (dot == std::string_view::npos || !digits(middle.substr(0, dot)) || !digits(middle.substr(dot + 1)))
            continue;
        const long pid = std::stol(std::string(middle.substr(0, dot)));
        // Another instance may be saving right now; our own pid can only be
        // a dead process's, since we have not saved yet.
        if (pid != ::getpid() && pid > 0 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(it->path().c_str());
    }
}
