/*
 * Encodes sample buffers to WAV bytes and decodes them again, then feeds the decoder broken
 * variants of one good file. The first test reads header fields straight from the encoded bytes,
 * so a format tag or speaker mask that encoder and decoder both get wrong still fails. The second
 * looks for a fragment of the error text, so a file refused for another reason fails too.
 */
#include "datawriters/WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(WavFile, RoundTripsEveryLayout)
{
    for (int channels : {1, 2, 4, 6})
    {
        SCOPED_TRACE(channels);
        std::vector<int16_t> samples(static_cast<size_t>(channels) * 50);
        // 977 is odd, so the values cut to 16 bits do not repeat within 300 samples and a swapped
        // or shifted channel shows.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(i * 977 - 30000);
        const std::vector<uint8_t> bytes = WavEncode(samples.data(), 50, channels, 22050);
        const uint32_t format = bytes[20] | (bytes[21] << 8);
        EXPECT_EQ(format, channels > 2 ? 0xFFFEu : 1u);
        if (channels > 2)
        {
            const uint32_t mask = bytes[40] | (bytes[41] << 8);
            EXPECT_EQ(mask, channels == 4 ? 0x33u : 0x3Fu);
        }
        WavData wav;
        std::string error;
        ASSERT_TRUE(WavDecode(bytes.data(), bytes.size(), &wav, &error)) << error;
        EXPECT_EQ(wav.channels, channels);
        EXPECT_EQ(wav.rate, 22050u);
        EXPECT_EQ(wav.samples, samples);
    }
}

TEST(WavFile, RefusesMalformedFiles)
{
    const int16_t two[4] = {1, 2, 3, 4};
    // Two stereo frames make a 44-byte header and 8 bytes of data. The patches below rely on its
    // offsets: 20 format, 22 channels, 24 rate, 32 block alignment, 34 bits, 40 data size. Cutting
    // at 30 splits the format chunk; cutting at 36 ends right after it.
    const std::vector<uint8_t> good = WavEncode(two, 2, 2, 44100);
    auto with = [&](size_t at, std::vector<uint8_t> patch)
    {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, patch.data(), patch.size());
        return b;
    };
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"not wave", with(8, {'A', 'V', 'I', ' '}), "not a RIFF/WAVE file"},
        {"eight-bit", with(34, {8, 0}), "8-bit samples"},
        {"float format", with(20, {3, 0}), "is not PCM"},
        {"seven channels", with(22, {7, 0}), "7 channels"},
        {"rate zero", with(24, {0, 0, 0, 0}), "rate 0 Hz"},
        {"rate too high", with(24, {0x00, 0x00, 0x01, 0x00}), "rate 65536 Hz"},
        {"alignment", with(32, {2, 0}), "block alignment"},
        {"chunk past the end", with(40, {0xFF, 0xFF, 0, 0}), "runs past the end"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 30), "runs past the end"},
        {"no data", std::vector<uint8_t>(good.begin(), good.begin() + 36), "no data chunk"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WavData wav;
        std::string error;
        EXPECT_FALSE(WavDecode(c.bytes.data(), c.bytes.size(), &wav, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
