/*
 * Compares the fast CRC engines with plain bit-by-bit loops, then with well-known check values.
 * Every engine takes the running register as its start value and returns it without a final
 * inversion; where a CRC variant needs one, the test applies ~ itself. Since the loops share no
 * tables with the engines, they serve as an independent reference.
 */
#include "LowLevel/Crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

// The eight-step bit loops each engine must match.
std::uint32_t BitsReflected32(std::uint32_t c, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        // The byte enters at the low end and bits leave to the right, so the polynomial is written
        // in its bit-reversed form.
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

std::uint32_t BitsDirect32(std::uint32_t c, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        // Here the highest bit goes first: the byte enters at the top of the register and the
        // shift is to the left.
        c ^= static_cast<std::uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b)
            c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return c;
}

std::uint16_t BitsReflected16(std::uint16_t c, const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        c ^= p[i];
        for (int b = 0; b < 8; ++b)
            c = (c & 1u) != 0 ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001u)
                              : static_cast<std::uint16_t>(c >> 1);
    }
    return c;
}

} // namespace

TEST(Crc, EnginesMatchTheBitLoopsAtEveryLengthAlignmentAndStart)
{
    // A fixed seed repeats the same data and lengths on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    // The 16 spare bytes cover the largest offset: 15 + 4096 = 4111 stays inside the 4112 bytes.
    std::vector<std::uint8_t> buffer(4096 + 16);
    for (std::uint8_t& b : buffer)
        b = static_cast<std::uint8_t>(random());
    const std::uint32_t starts[] = {0u, 0xFFFFFFFFu, 0x12345678u};
    for (std::size_t align = 0; align < 16; ++align)
    {
        // Every short length (the byte tail and the first eight-byte steps), then random ones.
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n <= 33; ++n)
            lengths.push_back(n);
        for (int i = 0; i < 24; ++i)
            lengths.push_back(random() % 4097);
        lengths.push_back(4096);
        for (const std::size_t n : lengths)
            for (const std::uint32_t start : starts)
            {
                const std::uint8_t* p = buffer.data() + align;
                SCOPED_TRACE(testing::Message()
                             << "align " << align << " length " << n << " start " << start);
                const std::uint32_t want = BitsReflected32(start, p, n);
                ASSERT_EQ(CRC_reflected32(start, p, n), want);
                // Each path is also requested by name, so the result does not depend on which one
                // the general call uses.
                for (const CrcPath path : {CrcPath::Bytes, CrcPath::Sliced, CrcPath::Folded})
                    ASSERT_EQ(CRC_reflected32path(path, start, p, n), want) << static_cast<int>(path);
                ASSERT_EQ(CRC_direct32(start, p, n), BitsDirect32(start, p, n));
                // The cast keeps the low half of the start value: 0x12345678 becomes 0x5678.
                const auto start16 = static_cast<std::uint16_t>(start);
                ASSERT_EQ(CRC_reflected16(start16, p, n), BitsReflected16(start16, p, n));
            }
    }
}

TEST(Crc, KnownCheckValues)
{
    const auto* check = reinterpret_cast<const std::uint8_t*>("123456789");
    // The common parametrised CRCs these engines underlie.
    EXPECT_EQ(~CRC_reflected32(0xFFFFFFFFu, check, 9), 0xCBF43926u); // zip
    EXPECT_EQ(~CRC_direct32(0xFFFFFFFFu, check, 9), 0xFC891918u);    // bzip2
    // This is the same register as in the line above, without the inversion: ~0x0376E6E7 is
    // 0xFC891918.
    EXPECT_EQ(CRC_direct32(0xFFFFFFFFu, check, 9), 0x0376E6E7u);     // MPEG-2
    EXPECT_EQ(CRC_reflected16(0, check, 9), 0xBB3Du);                // ARC
    for (const CrcPath path : {CrcPath::Bytes, CrcPath::Sliced, CrcPath::Folded})
        EXPECT_EQ(~CRC_reflected32path(path, 0xFFFFFFFFu, check, 9), 0xCBF43926u);
    // An entry is the register after eight steps on that byte value from a start of 0.
    EXPECT_EQ(CRC_reflected32entry(1), 0x77073096u);
    EXPECT_EQ(CRC_reflected32entry(255), 0x2D02EF8Du);
}
