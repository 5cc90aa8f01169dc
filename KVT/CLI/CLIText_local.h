// Character rules shared by the command tree's parsers: ASCII only, folded to lower case,
// independent of the locale.
#pragma once

namespace CLIText
{
inline char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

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
    const char l = Lower(c);
    return (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || c == '_';
}

// Compares two texts folded to lower case (null reads as empty).
inline int FoldCompare(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b)
    {
        const unsigned char x = static_cast<unsigned char>(Lower(*a));
        const unsigned char y = static_cast<unsigned char>(Lower(*b));
        if (x != y || x == 0)
            return int(x) - int(y);
    }
}

inline bool EqualNoCase(const char* a, const char* b)
{
    return FoldCompare(a, b) == 0;
}

// True when name begins with the length characters of prefix, ignoring case.
inline bool StartsWithNoCase(const char* name, const char* prefix, int length)
{
    if (!name)
        return length == 0;
    for (int i = 0; i < length; ++i)
        if (name[i] == 0 || Lower(name[i]) != Lower(prefix[i]))
            return false;
    return true;
}

inline const char* SkipSpace(const char* p)
{
    while (IsSpace(*p))
        ++p;
    return p;
}
} // namespace CLIText
