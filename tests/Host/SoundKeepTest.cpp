// The kept output: samples appended in pieces of every size, across block seams, come back whole
// and in order; blocks already filled are never touched again.
#include "Host/SoundKeep.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(SoundKeep, AppendsAcrossBlocksInOrder)
{
    constexpr std::size_t kBlock = host::SoundKeep::kBlockSamples;
    // The first three pieces add up to exactly one block, so the next single sample opens the
    // second. One round totals four blocks and 11 samples, so the second round, through
    // appendLe16, meets the seams at other offsets.
    const std::size_t pieces[] = {1, 882, kBlock - 883, 1, kBlock, 2 * kBlock + 7, 3};
    host::SoundKeep keep;
    std::vector<std::int16_t> want;
    std::int16_t next = 0;
    for (const bool bytes : {false, true})
    {
        for (const std::size_t n : pieces)
        {
            std::vector<std::int16_t> piece(n);
            for (std::int16_t& s : piece)
                s = next++;
            if (bytes)
            {
                std::vector<std::uint8_t> le(2 * n);
                for (std::size_t i = 0; i < n; ++i)
                {
                    // Going through uint16_t keeps the sign out of the shift: -2 is 0xFFFE and
                    // becomes the bytes FE, FF.
                    le[2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(piece[i]) & 0xFF);
                    le[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(piece[i]) >> 8);
                }
                // The count is in samples, not bytes, although the buffer holds 2 * n bytes.
                keep.appendLe16(le.data(), n);
            }
            else
                keep.append(piece.data(), n);
            want.insert(want.end(), piece.begin(), piece.end());
            ASSERT_EQ(keep.size(), want.size());
        }
    }
    EXPECT_EQ(keep.all(), want);
    keep.clear();
    EXPECT_EQ(keep.size(), 0u);
    EXPECT_TRUE(keep.all().empty());
    // Appending after clear shows that the emptied object can be used again.
    const std::int16_t one = -5;
    keep.append(&one, 1);
    EXPECT_EQ(keep.all(), std::vector<std::int16_t>{-5});
}

} // namespace
