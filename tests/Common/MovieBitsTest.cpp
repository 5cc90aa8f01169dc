// The bit readers against a bit-at-a-time reference: every width, every position, seeks back and
// forth, and the zeros and end flag past the last bit, in both byte orders.
#include "Common/MovieBits.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Bit i of the stream: plain bytes most significant first, or 32-bit little-endian words each
// most significant first.
int RefBit(const std::vector<std::uint8_t>& data, bool words, std::size_t i)
{
    const std::size_t bits = words ? data.size() / 4 * 32 : data.size() * 8;
    if (i >= bits)
        return 0;
    std::size_t byte = i >> 3;
    if (words)
        byte = (byte & ~std::size_t{3}) + 3 - (byte & 3);
    return (data[byte] >> (7 - (i & 7))) & 1;
}

template <class Reader> void Check(const std::vector<std::uint8_t>& data, bool words)
{
    std::uint32_t x = 3;
    auto next = [&]
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    };
    Reader r(data);
    std::size_t pos = 0;
    const std::size_t bits = words ? data.size() / 4 * 32 : data.size() * 8;
    for (int step = 0; step < 20000; ++step)
    {
        if (next() % 50 == 0)
        {
            const std::size_t byte = next() % (data.size() + 12);
            r.SeekByte(byte);
            pos = byte * 8;
        }
        const int n = static_cast<int>(next() % 33);
        std::uint32_t want = 0;
        for (int k = 0; k < n; ++k)
            want = (want << 1) |
                   static_cast<std::uint32_t>(RefBit(data, words, pos + static_cast<std::size_t>(k)));
        ASSERT_EQ(r.Show(n), want) << "at " << pos << " n " << n;
        ASSERT_EQ(r.Get(n), want);
        pos += static_cast<std::size_t>(n);
        ASSERT_EQ(r.Position(), pos);
        ASSERT_EQ(r.Ended(), pos > bits);
        ASSERT_EQ(r.Left(), pos >= bits ? 0 : bits - pos);
    }
}
} // namespace

TEST(MovieBits, ReadersGiveTheReferenceBitsAndZerosPastTheEnd)
{
    for (std::size_t size : {0u, 1u, 3u, 7u, 8u, 9u, 13u, 64u, 203u})
    {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        Check<MovieByteBits>(data, false);
        Check<MovieWordBits>(data, true);
    }
}
