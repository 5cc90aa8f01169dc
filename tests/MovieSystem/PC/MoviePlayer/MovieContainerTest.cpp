// The container's audio stream headers and audio data payloads, and the writer's cutting of MPEG
// streams into pictures.
#include "MovieSystem/PC/MoviePlayer/MovieContainer.h"
#include "datawriters/MovieWriter.h"

#include <gtest/gtest.h>

// Each row pairs a four-character tag with the kind the reader must give it. The two Unknown rows
// are near misses: lECS is SCEl spelled backwards, although reversed data, count and loop tags are
// accepted, and scdl differs from SCDl only in case.
TEST(MovieContainer, TagsMapToTheirKinds)
{
    struct Row
    {
        const char* tag;
        MovieChunkKind kind;
    };
    const Row kRows[] = {{"SCHl", MovieChunkKind::AudioHeader}, {"lHCS", MovieChunkKind::AudioHeader},
                         {"1SNh", MovieChunkKind::AudioHeader}, {"SEAD", MovieChunkKind::CountedHeader},
                         {"SCDl", MovieChunkKind::AudioData},   {"lDCS", MovieChunkKind::AudioData},
                         {"1SNd", MovieChunkKind::AudioData},   {"SNDC", MovieChunkKind::AudioData},
                         {"CDNS", MovieChunkKind::AudioData},   {"SCCl", MovieChunkKind::CountLoop},
                         {"lCCS", MovieChunkKind::CountLoop},   {"SCLl", MovieChunkKind::CountLoop},
                         {"lLCS", MovieChunkKind::CountLoop},   {"SCEl", MovieChunkKind::End},
                         {"1SNe", MovieChunkKind::End},         {"SEND", MovieChunkKind::End},
                         {"MPCh", MovieChunkKind::Mpeg},        {"pIQT", MovieChunkKind::Intra},
                         {"UV2f", MovieChunkKind::Intra},       {"pQGT", MovieChunkKind::Kind3},
                         {"MUVf", MovieChunkKind::Kind3},       {"lECS", MovieChunkKind::Unknown},
                         {"scdl", MovieChunkKind::Unknown}};
    for (const Row& r : kRows)
        EXPECT_EQ(MovieTagKind(MovieTagWord(r.tag)), r.kind) << r.tag;
    // The kind does not decide whether a tag counts as a track: lHCS has the kind AudioHeader and
    // still adds none, while SEAD, a CountedHeader, does.
    EXPECT_TRUE(MovieTagCountsTrack(MovieTagWord("SEAD")));
    EXPECT_FALSE(MovieTagCountsTrack(MovieTagWord("lHCS")));
}

TEST(MovieContainer, AudioHeaderItems)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> payload;
        int channels, compression, rate, width;
        bool truncated;
    };
    // An item is an id byte, a length byte and a big-endian signed value. Only items after 0xFD
    // take effect: in the third row 0x82 comes too early, so channels stays 1, and only 0x83 sets
    // the compression to 7. The value is sign-extended from its own length: 0x80 0x00 becomes
    // -32768, while 0x00 0x00 0xAC 0x44 becomes 44100. A length of 0 or 5, or a value past the
    // payload, sets truncated, but items read before it keep their values.
    const Case kCases[] = {
        {"items missing: defaults", {0xFD, 0xFF}, 1, 0, 22050, 16, false},
        {"no sub-header at all", {0x80, 1, 5}, 1, 0, 22050, 16, false},
        {"items before 0xFD skipped",
         {0x82, 1, 2, 0x84, 2, 0x10, 0x00, 0xFD, 0x83, 1, 7, 0xFF},
         1,
         7,
         22050,
         16,
         false},
        {"0x8A ends", {0xFD, 0x82, 1, 2, 0x8A, 0x84, 2, 0x1F, 0x40}, 2, 0, 22050, 16, false},
        {"1-byte value with the top bit", {0xFD, 0x82, 1, 0xFF, 0xFF}, -1, 0, 22050, 16, false},
        {"2-byte value with the top bit", {0xFD, 0x84, 2, 0x80, 0x00, 0xFF}, 1, 0, -32768, 16, false},
        {"3-byte value with the top bit", {0xFD, 0x84, 3, 0xFF, 0xFF, 0xFE, 0xFF}, 1, 0, -2, 16, false},
        {"4-byte value", {0xFD, 0x84, 4, 0x00, 0x00, 0xAC, 0x44, 0x81, 1, 8, 0xFF}, 1, 0, 44100, 8, false},
        {"length 0 ends", {0xFD, 0x82, 1, 2, 0x84, 0, 0x83, 1, 7}, 2, 0, 22050, 16, true},
        {"length 5 ends", {0xFD, 0x84, 5, 1, 2, 3, 4, 5}, 1, 0, 22050, 16, true},
        {"past the payload", {0xFD, 0x82, 1, 2, 0x84, 4, 0x00}, 2, 0, 22050, 16, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const MovieAudioHeader h = MovieReadAudioHeader(ByteReader(c.payload.data(), c.payload.size()));
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.compression, c.compression);
        EXPECT_EQ(h.sampleRate, c.rate);
        EXPECT_EQ(h.sampleWidth, c.width);
        EXPECT_EQ(h.truncated, c.truncated);
    }
    MovieAudioHeader h;
    EXPECT_TRUE(MovieAudioHeaderUsable(h));
    // The unary plus turns each captureless lambda into a plain function pointer, which gives the
    // braced list one element type to deduce. Each entry spoils a single field of a fresh header,
    // so a refusal can come from that field alone.
    for (auto change :
         {+[](MovieAudioHeader& x) { x.channels = 3; }, +[](MovieAudioHeader& x) { x.compression = 4; },
          +[](MovieAudioHeader& x) { x.sampleRate = 0; }, +[](MovieAudioHeader& x) { x.sampleRate = 70000; }})
    {
        MovieAudioHeader bad;
        change(bad);
        EXPECT_FALSE(MovieAudioHeaderUsable(bad));
    }
}

TEST(MovieContainer, AudioDataPayloads)
{
    auto block = [](int channels, int compression, std::vector<std::uint8_t> payload)
    {
        MovieAudioHeader h;
        h.channels = channels;
        h.compression = compression;
        return MovieAudioBlock(h, ByteReader(payload.data(), payload.size()));
    };
    // After 12 leading bytes, a stereo block takes 30 bytes and gives 28 frames: 300 / 30 = 10
    // blocks and 280 frames.
    const MovieAudioBlockInfo adpcm = block(2, 7, std::vector<std::uint8_t>(12 + 30 * 10));
    EXPECT_EQ(adpcm.blocks, 10u);
    EXPECT_EQ(adpcm.frames, 280u);
    // A mono block takes 15 bytes, so 52 bytes hold three whole blocks, 84 frames, and the 7 left
    // over give none.
    EXPECT_EQ(block(1, 7, std::vector<std::uint8_t>(12 + 15 * 3 + 7)).frames, 84u);
    EXPECT_TRUE(block(1, 7, std::vector<std::uint8_t>(11)).bad);
    // PCM: three mono frames give 12 bytes of stereo output.
    const MovieAudioBlockInfo mono = block(1, 0, {3, 0, 0, 0, 1, 0, 2, 0, 3, 0});
    EXPECT_EQ(mono.frames, 3u);
    EXPECT_EQ(mono.outputBytes, 12u);
    EXPECT_FALSE(mono.capped);
    // A frame count beyond the payload is capped.
    const MovieAudioBlockInfo capped = block(2, 0, {100, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0});
    EXPECT_EQ(capped.frames, 2u);
    EXPECT_TRUE(capped.capped);
    EXPECT_TRUE(block(1, 0, {1, 0}).bad);
}

TEST(MovieWriter, PicturesLaidEndToEndGiveTheStreamBack)
{
    auto code = [](std::vector<std::uint8_t>& s, std::uint8_t c, int extra)
    {
        // A start code is 0, 0, 1 and the code byte. The filler counts up from 0x40 and holds no
        // zero, so it cannot form a start code that would add a cut.
        s.insert(s.end(), {0, 0, 1, c});
        for (int i = 0; i < extra; ++i)
            s.push_back(std::uint8_t(0x40 + i));
    };
    std::vector<std::uint8_t> es;
    code(es, 0xB3, 8);  // sequence header
    code(es, 0xB5, 6);  // its extension
    code(es, 0xB8, 4);  // GOP
    code(es, 0x00, 4);  // picture 0
    code(es, 0xB5, 5);  // picture coding extension
    code(es, 0xB2, 3);  // user data
    code(es, 0x01, 20); // slices
    code(es, 0x02, 20);
    code(es, 0x00, 4); // picture 1 (a field)
    code(es, 0x01, 20);
    code(es, 0x00, 4); // picture 2 (the other field)
    code(es, 0x01, 20);
    code(es, 0xB3, 8); // a new sequence
    code(es, 0x00, 4);
    code(es, 0x01, 10);
    code(es, 0xB7, 0); // sequence end
    std::vector<MovieBytes> pics;
    std::string error;
    ASSERT_TRUE(MpegSplitPictures(es.data(), es.size(), &pics, &error)) << error;
    // The headers before a picture belong to it: the first piece runs from the sequence header to
    // the last slice before picture 1, the two fields become pieces of their own, and the last
    // piece starts at the new sequence header and keeps the sequence end code.
    ASSERT_EQ(pics.size(), 4u);
    MovieBytes joined;
    for (const MovieBytes& p : pics)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, es);
    EXPECT_EQ(pics[1][3], 0x00);
    EXPECT_EQ(pics[3][3], 0xB3);
    EXPECT_EQ(pics[3].back(), 0xB7);

    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Bad kBad[] = {
        {"pack header", {0, 0, 1, 0xBA, 0x44, 0, 0, 1, 0xB3}, "system stream"},
        {"picture before any sequence header",
         {0, 0, 1, 0x00, 1, 2, 0, 0, 1, 0xB3},
         "before any sequence header"},
        {"no start code", {1, 2, 3, 4, 5}, "no sequence header"},
    };
    for (const Bad& b : kBad)
    {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(MpegSplitPictures(b.bytes.data(), b.bytes.size(), &pics, &error));
        EXPECT_NE(error.find(b.message), std::string::npos) << error;
    }
}

TEST(MovieWriter, AudioBlocksFollowTheChunkRate)
{
    // 22050 Hz at 25 chunks a second: 882 frames each; at 29.97: 735 or 736, summing exactly.
    EXPECT_EQ(MovieBlockFrames(0, 22050, 25, 1), 882u);
    std::uint64_t sum = 0;
    // 30000 chunks at 30000 / 1001 a second last 1001 seconds, so the sum must be 22050 * 1001 =
    // 22072050 frames. Rounding each chunk on its own would drift, since the exact share is
    // 735.735.
    for (int k = 0; k < 30000; ++k)
        sum += MovieBlockFrames(std::uint64_t(k), 22050, 30000, 1001);
    // The ull suffix keeps the product, about 6.6e11, from overflowing 32 bits.
    EXPECT_EQ(sum, 30000ull * 22050 * 1001 / 30000);
    // A block over 65,536 bytes is refused.
    MovieTrack t;
    // 40000 samples of 16 bits are 80000 bytes.
    t.blocks.push_back(std::vector<std::int16_t>(40000, 0));
    MovieBytes out;
    std::string error;
    EXPECT_FALSE(MovieBuild({MovieVideoChunk{"MPCh", {0}}}, {t}, &out, &error));
    EXPECT_NE(error.find("over 65536"), std::string::npos);
}
