#include "Common/NameHash.h"

std::uint32_t Crc32TableEntry(std::uint32_t index)
{
    std::uint32_t x = index;
    for (int bit = 0; bit < 8; ++bit)
        x = (x & 1u) != 0 ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    return x;
}

std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t initial)
{
    if (data == nullptr)
        return initial;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = initial;
    for (std::uint32_t i = 0; i < length; ++i)
        c = (c >> 8) ^ Crc32TableEntry((c ^ bytes[i]) & 0xFFu);
    return c;
}

std::uint32_t Crc32_Key(const char* text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t c = 0;
    for (const char* p = text; *p != '\0'; ++p)
        c = (c >> 8) ^ Crc32TableEntry((c ^ static_cast<std::uint8_t>(*p)) & 0xFFu);
    return c;
}

std::uint32_t Crc32_KeyWide(const char16_t* text, std::size_t count)
{
    if (text == nullptr)
        return 0;
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // Each code unit as it lies in storage: low byte first.
        const std::uint32_t unit = text[i];
        c = (c >> 8) ^ Crc32TableEntry((c ^ unit) & 0xFFu);
        c = (c >> 8) ^ Crc32TableEntry((c ^ (unit >> 8)) & 0xFFu);
    }
    return c;
}

std::uint32_t Crc32_KeyWide(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    std::size_t count = 0;
    while (text[count] != u'\0')
        ++count;
    return Crc32_KeyWide(text, count);
}

std::uint32_t HashNameNoCase(const char* text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t h = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        std::uint8_t byte = static_cast<std::uint8_t>(*p);
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<std::uint8_t>(byte + 32);
        // The byte counts as signed whatever the platform's char: 0x80 and up add a negative value.
        const auto value = static_cast<std::int8_t>(byte);
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
