#include "settings/writable.h"

#include <filesystem>
#include <system_error>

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

} // namespace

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
