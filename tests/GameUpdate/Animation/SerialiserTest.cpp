/*
 * Checks how a serialiser opens a container held in memory and reads its stream block. Container
 * builds the bytes, OpenBytes accepts them for the right type and copies the stream, and the read
 * calls then walk through that copy in order. Once a read fails, the failure stays and later reads
 * give zero.
 */
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

namespace
{

// A container of the given type with an empty mapped block and `stream` as its stream block.
std::vector<std::uint8_t> Container(std::uint32_t type, std::uint32_t version,
                                    const std::vector<std::uint8_t>& stream)
{
    std::vector<std::uint8_t> b;
    // Appends the value low byte first, whatever the byte order of the host.
    auto u32 = [&b](std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The header is seven words, 28 bytes, with the stream right behind it. The fourth word, 7,
    // comes back as dataVersion.
    for (std::uint32_t v :
         {kSerialiserMagic, type, version, 7u, 0u, static_cast<std::uint32_t>(stream.size()), 0u})
        u32(v);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

class Serialiser : public AnimLibTest
{
};

TEST_F(Serialiser, StreamWithoutMappedBlockIsCopiedWithATerminatingZero)
{
    std::vector<std::uint8_t> stream(100, 'x');
    const std::vector<std::uint8_t> file = Container(kFileTypeAnimSet, 5, stream);
    CSerialiser s;
    std::span<const std::uint8_t> mapped;
    std::string reason;
    ASSERT_TRUE(s.OpenBytes(file, kFileTypeAnimSet, &mapped, &reason)) << reason;
    EXPECT_TRUE(mapped.empty());
    EXPECT_EQ(s.streamSize, 100u);
    EXPECT_EQ(s.dataVersion, 7u);
    ASSERT_EQ(s.m_aStream.count, 101u);
    EXPECT_EQ(s.m_aStream[100], 0);
    // An inline string that runs into the terminating zero has no end inside the stream.
    EXPECT_TRUE(s.ReadInlineString().empty());
    EXPECT_TRUE(s.Failed());
    s.ReleaseStream();
}

TEST_F(Serialiser, TriggerFilesAndBoundedStreamReads)
{
    // Type 0x400 takes format version 1; an animation set request does not accept it.
    const std::vector<std::uint8_t> file = Container(kFileTypeTriggers, 1, {1, 'a', 0, 5, 0, 0, 0});
    CSerialiser s;
    std::string reason;
    EXPECT_FALSE(s.OpenBytes(file, kFileTypeAnimSet, nullptr, &reason));
    ASSERT_TRUE(s.OpenBytes(file, kFileTypeTriggers, nullptr, &reason)) << reason;
    bool present = false;
    EXPECT_EQ(s.ReadOptionalString(&present), "a");
    EXPECT_TRUE(present);
    EXPECT_EQ(s.ReadU32(), 5u);
    EXPECT_FALSE(s.Failed());
    // The two reads above used up all seven bytes of the stream. The copy holds one more, the
    // added zero, but the limit is streamSize.
    EXPECT_EQ(s.ReadU8(), 0);
    EXPECT_TRUE(s.Failed()) << "a read past streamSize fails, and stays failed";
    EXPECT_EQ(s.ReadU32(), 0u);

    ByteReader empty;
    EXPECT_FALSE(s.LoadFromFile(empty, 0));
    const std::uint8_t three[3] = {1, 2, 3};
    ByteReader shortFile(three, 3);
    EXPECT_FALSE(s.LoadFromFile(shortFile, 4));
    EXPECT_EQ(s.m_aStream.data, nullptr) << "nothing reserved for a count the file does not hold";
    // One more byte for the terminating zero would wrap this count to 0 in 32 bits; the load must
    // still be refused.
    EXPECT_FALSE(s.LoadFromFile(shortFile, 0xFFFFFFFFu));
    EXPECT_EQ(s.m_aStream.data, nullptr);
}

} // namespace
