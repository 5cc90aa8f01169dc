// ASCII case rules shared by every layer: only 'A'..'Z' and 'a'..'z' change case; every other byte,
// 0x80 and up included, is left as it is, whatever the locale. Names, keywords, paths and command
// words of the game are compared this way.
//
// Compares fold to lower case and order by the folded bytes read as unsigned, so "_" (0x5F) sorts
// before "A" and "a" alike. A null C string reads as empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

inline std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

// Folds a NUL-terminated text to lower case where it stands (null does nothing).
inline void AsciiLowerInPlace(char* text)
{
    for (; text && *text; ++text)
        *text = AsciiLower(*text);
}

inline void AsciiLowerInPlace(std::string& text)
{
    for (char& c : text)
        c = AsciiLower(c);
}

// Negative, 0 or positive as a sorts before, with or after b once both are folded.
inline int AsciiCompareNoCase(const char* a, const char* b)
{
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b)
    {
        const unsigned char x = static_cast<unsigned char>(AsciiLower(*a));
        const unsigned char y = static_cast<unsigned char>(AsciiLower(*b));
        if (x != y || x == 0)
            return int(x) - int(y);
    }
}

inline int AsciiCompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y)
            return int(x) - int(y);
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool AsciiEqualNoCase(const char* a, const char* b)
{
    return AsciiCompareNoCase(a, b) == 0;
}

inline bool AsciiEqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && AsciiCompareNoCase(a, b) == 0;
}

// Whether the NUL-terminated text begins with prefix, ignoring case (a null text holds only "").
inline bool AsciiStartsWithNoCase(const char* text, std::string_view prefix)
{
    if (!text)
        return prefix.empty();
    for (char p : prefix)
    {
        if (*text == 0 || AsciiLower(*text) != AsciiLower(p))
            return false;
        ++text;
    }
    return true;
}
