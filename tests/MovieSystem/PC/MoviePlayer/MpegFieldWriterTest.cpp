// The interlace writer's streams decode to the same pictures whatever the decoder's stores held before:
// every macroblock of every picture is written by the stream, none is left to the decoder to fill.
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder_local.h"
#include "datawriters/MovieWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kW = 96, kH = 64, kFrames = 9;

// A still background (a gradient, the same in every frame) with a textured square moving across its
// middle: the still edges give the writer zero-vector macroblocks with nothing to code at the start of
// slices, where skipping is not allowed.
std::vector<std::uint8_t> MovingSquareY4m()
{
    const std::string header =
        "YUV4MPEG2 W" + std::to_string(kW) + " H" + std::to_string(kH) + " F25:1 It C420\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (int k = 0; k < kFrames; ++k)
    {
        const std::string f = "FRAME\n";
        out.insert(out.end(), f.begin(), f.end());
        const int sx = 28 + 3 * k, sy = 20 + (k % 3);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const bool in = x >= sx && x < sx + 24 && y >= sy && y < sy + 20;
                out.push_back(std::uint8_t(in ? 60 + ((x * 37 + y * 11 + k * 5) % 150) : 50 + x + y));
            }
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < kH / 2; ++y)
                for (int x = 0; x < kW / 2; ++x)
                {
                    const bool in = 2 * x >= sx && 2 * x < sx + 24 && 2 * y >= sy && 2 * y < sy + 20;
                    out.push_back(std::uint8_t(in ? (c ? 90 + x : 170 - y) : 128));
                }
    }
    return out;
}

struct Planes
{
    std::vector<std::uint8_t> p[3];
    int width = 0; // of the luma plane
    bool operator==(const Planes&) const = default;
};

// Rows of parity `parity` (0 top, 1 bottom, -1 both) of every plane of a store set to `value`.
void Fill(const MpegState& g, MpegStore& s, int parity, std::uint8_t value)
{
    for (int c = 0; c < 3; ++c)
    {
        const int w = c ? g.chromaWidth : g.info.codedWidth, h = c ? g.chromaHeight : g.info.codedHeight;
        for (int y = 0; y < h; ++y)
            if (parity < 0 || y % 2 == parity)
                std::memset(s.plane[c] + std::size_t(y) * w, value, std::size_t(w));
    }
}

Planes Copy(const MpegState& g, const MpegStore& s)
{
    Planes out;
    out.width = g.info.codedWidth;
    for (int c = 0; c < 3; ++c)
    {
        const std::size_t n = c ? std::size_t(g.chromaWidth) * g.chromaHeight
                                : std::size_t(g.info.codedWidth) * g.info.codedHeight;
        out.p[c].assign(s.plane[c], s.plane[c] + n);
    }
    return out;
}

std::string g_messages;

// Decodes every picture after filling the rows it is to write in its store with `value`, and returns
// the store after each picture.
std::vector<Planes> DecodeOver(const std::vector<MovieBytes>& pictures, std::uint8_t value)
{
    g_messages.clear();
    MOVPLAY_setmessagehook([](const char* t) { g_messages += t; });
    MpegState g;
    MOVMPEG_setlimit(g, 64u << 20);
    MOVMPEG_init(g, std::malloc, std::free);
    std::vector<Planes> out;
    for (const MovieBytes& payload : pictures)
    {
        const MovMpegPeek peek = MOVMPEG_peek(payload);
        const bool b = peek.pictureType == kMpegB;
        const bool second = peek.pictureStructure != kMpegFrame && g.secondField;
        if (g.info.allocated)
        {
            // I and P pictures go to the older reference, which the decode exchanges into place; a
            // second field goes beside its first field.
            MpegStore& target = b ? g.aux : second ? g.backward : g.forward;
            Fill(g, target, peek.pictureStructure == kMpegFrame ? -1 : peek.pictureStructure - 1, value);
        }
        EXPECT_EQ(MOVMPEG_decode(g, 0, payload), kMpegPicture);
        out.push_back(Copy(g, b ? g.aux : g.backward));
    }
    EXPECT_EQ(g_messages, "");
    MOVMPEG_release(g);
    MOVPLAY_setmessagehook(nullptr);
    return out;
}

// Where two stores first differ.
std::string FirstDifference(const Planes& a, const Planes& b)
{
    for (std::size_t i = 0; i < a.p[0].size(); ++i)
        if (a.p[0][i] != b.p[0][i])
        {
            const int w = a.width;
            return "luma x " + std::to_string(int(i) % w) + " of frame row " + std::to_string(int(i) / w);
        }
    return "chroma";
}

TEST(MpegFieldWriter, EveryMacroblockOfEveryPictureIsInTheStream)
{
    struct Case
    {
        const char* name;
        MpegFieldOptions options;
    };
    const Case cases[] = {
        {"fields", {false, 0, false, false, 12}},
        {"fields, dual prime", {false, 0, true, false, 12}},
        {"fields, bottom first, GOP 4", {false, 0, false, true, 4}},
        {"fields, B pictures", {false, 2, false, false, 12}},
        {"frame pictures, dual prime", {true, 0, true, false, 12}},
    };
    const std::vector<std::uint8_t> y4m = MovingSquareY4m();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MovieBytes stream;
        std::string error;
        ASSERT_TRUE(MpegWriteFields(y4m.data(), y4m.size(), c.options, &stream, &error)) << error;
        std::vector<MovieBytes> pictures;
        ASSERT_TRUE(MpegSplitPictures(stream.data(), stream.size(), &pictures, &error)) << error;
        ASSERT_EQ(pictures.size(), std::size_t(c.options.framePictures ? kFrames : 2 * kFrames));
        const std::vector<Planes> dark = DecodeOver(pictures, 0);
        const std::vector<Planes> light = DecodeOver(pictures, 255);
        ASSERT_EQ(dark.size(), light.size());
        for (std::size_t k = 0; k < dark.size(); ++k)
            if (!(dark[k] == light[k]))
            {
                ADD_FAILURE() << "picture " << k << ": " << FirstDifference(dark[k], light[k])
                              << " keeps what the store held";
                break;
            }
    }
}
} // namespace
