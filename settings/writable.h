#pragma once

#include <string>

// Whether the program may write the file at `path` (existing or to be created
// in its folder). A file or folder without any write permission bit counts as
// read-only even for root, the way a read-only attribute works elsewhere.
bool IsWritablePath(const std::string& path);

// Whether files may be created in the folder that holds `path` (the current
// folder for a bare name), by the same rule.
bool IsWritableFolderOf(const std::string& path);
