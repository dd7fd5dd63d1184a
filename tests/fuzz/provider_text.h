#pragma once

// What the readers of the services' replies hand on, checked by their fuzz targets.

#include <string>

// Well-formed UTF-8: what Qt's readers give is text, never stray bytes.
inline bool WellFormed(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// No line break a list or log line could be split at.
inline bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }
