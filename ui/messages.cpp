#include "ui/main.h"
#include "ui/strings.h"
#include "ui/timestamp.h"

#include "settings/writable.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const char* const kActivityLog = "./activity.log";

[[noreturn]] void ThrowIoError(const char* reason)
{
    throw std::runtime_error(std::string("I/O error writing activity.log: ") + reason);
}

// Appends one whole line; the file is opened and closed again for each line,
// so other programs may read, move or delete it between messages.
void AppendLine(const std::string& line)
{
    // A link planted by someone else must not make us append to their choice
    // of file (run as root: a system file).
    const std::optional<std::string> target = WriteTarget(kActivityLog);
    if (!target)
        ThrowIoError("a link Nuvari does not write through");
    // Root ignores permission bits; a file or folder without write bits is
    // read-only all the same.
    if (!IsWritablePath(*target))
        ThrowIoError("the file or its folder is read-only");

    // A FIFO or device in its place is refused, never waited on; a new file
    // is private, since it names the host and its addresses.
    std::string error;
    const int fd = OpenForWriting(*target, O_APPEND | O_CREAT, error);
    if (fd < 0)
        ThrowIoError(error.c_str());
    // Other writers are kept out while the line goes in; one that holds the
    // file already makes this write fail rather than wait (advisory locks).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        ThrowIoError("another program is writing it");
    }

    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            ThrowIoError(std::strerror(error));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
        ThrowIoError(std::strerror(errno));
}

} // namespace

void TfrmMain::Log(const std::string& message)
{
    if (FUseLog) {
        // The date-time text is the program's own; it goes out in the system's
        // 8-bit encoding. The message goes out byte for byte.
        const QByteArray stamp = LogDateTimeText(FEnv.now(), FEnv.locale).toLocal8Bit();
        std::string line(stamp.constData(), static_cast<std::size_t>(stamp.size()));
        line += ' ';
        line += message;
        line += "\r\n";
        AppendLine(line);
    }
    AddMessage(message);
}

void TfrmMain::AddMessage(const std::string& message)
{
    FMessageList.Add(FromQ(ListTimeText(FEnv.now().time(), FEnv.locale)) + ": " + message);
    DrawList();
}

void TfrmMain::ScrollUp()
{
    FMessageList.ScrollUp();
    DrawList();
}

void TfrmMain::ScrollDown()
{
    FMessageList.ScrollDown();
    DrawList();
}

void TfrmMain::lblUpClick() { ScrollUp(); }
void TfrmMain::lblDownClick() { ScrollDown(); }
