#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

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
// umask. Returns the descriptor, or -1 with `error` saying why.
int OpenForWriting(const std::string& path, int flags, std::string& error);

// Writes `size` bytes to `fd`; returns the count written or -1 (errno set).
using FileWriter = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// Writes all `size` bytes to `fd` through `writer` (::write when empty): a
// call interrupted by a signal is made again and a short write goes on with
// the rest. Returns false with errno saying why the writing stopped (EIO when
// a call wrote nothing without an error).
bool WriteAll(int fd, const char* data, std::size_t size, const FileWriter& writer = {});
