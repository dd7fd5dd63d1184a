#pragma once

// Whole-file byte access for tests that compare files exactly.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <QByteArray>

inline void WriteBytes(const std::string& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

inline QByteArray ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The descriptors this process holds open, to see that a failing step closed
// what it opened.
inline std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
