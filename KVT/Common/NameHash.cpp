#include "Common/NameHash.h"

#include "Host/AsciiText.h"
#include "LowLevel/Crc.h"

#include <bit>
#include <cstring>

std::uint32_t Crc32TableEntry(std::uint32_t index)
{
    if (index <= 0xFFu)
        return CRC_reflected32entry(static_cast<std::uint8_t>(index));
    // Out of range: the eight-step bit loop over the value as given.
    std::uint32_t x = index;
    for (int bit = 0; bit < 8; ++bit)
        x = (x & 1u) != 0 ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    return x;
}

std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t initial)
{
    if (data == nullptr)
        return initial;
    return CRC_reflected32(initial, data, length);
}

std::uint32_t Crc32_Key(const char* text)
{
    if (text == nullptr)
        return 0;
    return CRC_reflected32(0, text, std::strlen(text));
}

std::uint32_t Crc32_KeyWide(const char16_t* text, std::size_t count)
{
    if (text == nullptr)
        return 0;
    // Each code unit as it lies in storage: low byte first.
    if constexpr (std::endian::native == std::endian::little)
        return CRC_reflected32(0, text, count * sizeof(char16_t));
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint8_t unit[2] = {static_cast<std::uint8_t>(text[i] & 0xFFu),
                                      static_cast<std::uint8_t>(text[i] >> 8)};
        c = CRC_reflected32(c, unit, 2);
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
        // The byte counts as signed whatever the platform's char: 0x80 and up add a negative value.
        const auto value = static_cast<std::int8_t>(AsciiLower(*p));
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
