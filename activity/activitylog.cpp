#include "activity/activitylog.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "settings/safefile.h"

namespace {

[[noreturn]] void ThrowIoError(const std::string& path, const char* reason)
{
    throw std::runtime_error("I/O error writing " + std::filesystem::path(path).filename().string() + ": " + reason);
}

}   // namespace

void AppendLogLine(const std::string& path, const std::string& line)
{
    // A link planted by someone else must not make us append to their choice
    // of file (run as root: a system file).
    const std::optional<std::string> target = WriteTarget(path);
    if (!target)
        ThrowIoError(path, "a link Nuvari does not write through");
    // Root ignores permission bits; a file or folder without write bits is
    // read-only all the same.
    if (!IsWritablePath(*target))
        ThrowIoError(path, "the file or its folder is read-only");

    // A FIFO or device in its place is refused, never waited on; a new file
    // is private, since it names the host and its addresses.
    std::string error;
    UniqueFd fd = OpenForWriting(*target, O_APPEND | O_CREAT, error);
    if (!fd.Valid())
        ThrowIoError(path, error.c_str());
    // Other writers are kept out while the line goes in; one that holds the
    // file already makes this write fail rather than wait (advisory locks).
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        ThrowIoError(path, "another program is writing it");

    if (!WriteAll(fd.Get(), line.data(), line.size()))
        ThrowIoError(path, std::strerror(errno));
    if (!fd.Close())
        ThrowIoError(path, std::strerror(errno));
}
