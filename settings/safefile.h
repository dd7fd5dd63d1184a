#pragma once

// Writing files that hold the user's settings and log: the rules for links
// and read-only files, whole writes, and saves that leave a file wholly old
// or wholly new.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// Owns a file descriptor: closed when the owner goes, unless Close() or
// Release() came first. Close() reports the error a write may show only then.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : FFd(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : FFd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release();
    bool Close();   // true when there was nothing to close or the close succeeded

private:
    int FFd = -1;
};

// Whether the program may write the file at `path` (existing or to be created
// in its folder). A file or folder without any write permission bit counts as
// read-only even for root, the way a read-only attribute works elsewhere.
bool IsWritablePath(const std::string& path);

// Whether files may be created in the folder that holds `path` (the current
// folder for a bare name), by the same rule.
bool IsWritableFolderOf(const std::string& path);

// The file a write to `path` goes to: `path` itself when it is no symbolic
// link; through a link only when every link on the way and the file it leads
// to belong to the user the program runs as (effective uid). A link someone
// else planted, or a link to someone else's file, gives no target, so a
// program run as root cannot be made to write a system file. A link to a
// missing file gives none either.
std::optional<std::string> WriteTarget(const std::string& path);

// Opens the file at `path` (already a WriteTarget) for writing with the extra
// open flags `flags` (O_APPEND, O_CREAT). Never blocks on a FIFO or device and
// accepts only a regular file; a file it creates gets mode 0600 whatever the
// umask. Returns the descriptor, or none with `error` saying why.
UniqueFd OpenForWriting(const std::string& path, int flags, std::string& error);

// Writes `size` bytes to `fd`; returns the count written or -1 (errno set).
using FileWriter = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// Writes all `size` bytes to `fd` through `writer` (::write when empty): a
// call interrupted by a signal is made again and a short write goes on with
// the rest. Returns false with errno saying why the writing stopped (EIO when
// a call wrote nothing without an error).
bool WriteAll(int fd, const char* data, std::size_t size, const FileWriter& writer = {});

// Replaces the file at `path` with `content` through a flushed temporary file
// in the same folder, so the file is always wholly old or wholly new. Where no
// file can be made in that folder but the file itself is writable, the file is
// rewritten in place instead. A new file gets mode 0600, an existing one keeps
// its mode; a symbolic link is written through only under the rule of
// WriteTarget(). Throws std::runtime_error("Unable to write to <path>") when
// the file is not writable or any step fails; the file is then unchanged
// (except a failure half-way through an in-place rewrite). `writer` as for
// WriteAll.
void ReplaceFile(const std::string& path, std::string_view content, const FileWriter& writer = {});

// Removes temporary files that a ReplaceFile of `path` left behind when its
// process was killed ("<name>.<pid>.<n>.tmp", regular files only); files of
// a process that still runs are left alone.
void RemoveStaleTemporaries(const std::string& path);
