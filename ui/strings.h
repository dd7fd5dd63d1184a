#pragma once

// The engine and settings hold 8-bit strings; the window shows them one
// byte per character (Latin-1), so every byte survives a round trip.

#include <string>

#include <QString>

inline QString ToQ(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

inline std::string FromQ(const QString& s)
{
    const QByteArray bytes = s.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
