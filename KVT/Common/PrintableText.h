// Text read from a file, as it may be printed: control bytes (but tab) and DEL show as '?', so a
// damaged file cannot drive the terminal it is printed on. Other bytes pass unchanged, UTF-8
// included.
#pragma once

#include <string>
#include <string_view>

inline std::string PrintableText(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown)
    {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            c = '?';
    }
    return shown;
}
