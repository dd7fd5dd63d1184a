#pragma once

// The activity log file: whole lines appended, one open and close per line.

#include <string>

// Appends `line` (already stamped and ended) to the file at `path`, creating
// it with mode 0600 when missing. The file is opened and closed again for
// each line, so other programs may read, move or delete it between lines.
// Throws std::runtime_error("I/O error writing <file name>: <reason>") when the
// line cannot go in: a link the user does not own, a read-only file or
// folder, anything but a regular file, another program holding a lock on it,
// or a failing write.
void AppendLogLine(const std::string& path, const std::string& line);
