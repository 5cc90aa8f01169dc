// Character rules shared by the command tree's parsers: ASCII only, folded to lower case,
// independent of the locale (Host/AsciiText.h).
#pragma once

#include "Host/AsciiText.h"

namespace CLIText
{
// Spaces, tabs and line feeds separate path segments and arguments.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

inline bool EndsToken(char c)
{
    return c == 0 || IsSpace(c);
}

// Letters, digits and '_' (bytes 0x80-0xFF are no name characters).
inline bool IsNameChar(char c)
{
    const char l = AsciiLower(c);
    return (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || c == '_';
}

inline const char* SkipSpace(const char* p)
{
    while (IsSpace(*p))
        ++p;
    return p;
}
} // namespace CLIText
