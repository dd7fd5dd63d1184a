#include "settings/writable.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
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

}   // namespace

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

int OpenForWriting(const std::string& path, int flags, std::string& error)
{
    // Opening a FIFO for writing waits for a reader, and opening a device may
    // do anything: look before opening, and check again what was opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return -1;
    }
    const int base = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & ~O_CREAT);
    int fd = -1;
    if (flags & O_CREAT) {
        fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, 0600);
        // The umask may have taken bits away; the file must still be usable.
        if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (fd < 0 && errno != EEXIST) {
            error = std::strerror(errno);
            return -1;
        }
    }
    if (fd < 0)
        fd = ::open(path.c_str(), base);
    if (fd < 0) {
        // ELOOP: it became a link after WriteTarget looked; ENXIO: a FIFO
        // without a reader.
        error = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return -1;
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
