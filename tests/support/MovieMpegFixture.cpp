// Bit writer for MPEG video fixtures.
#include "support/MovieMpegFixture.h"

#include <cstdlib>

namespace movietest
{

void MpegBits::Put(std::uint32_t value, int n)
{
    // Writes the low n bits of value, highest first, and ignores those above: Put(5, 3) writes 1,
    // 0, 1. A byte reaches bytes only once eight bits are gathered, so up to seven wait in acc_.
    for (int i = n - 1; i >= 0; --i)
    {
        acc_ = (acc_ << 1) | ((value >> i) & 1);
        if (++count_ == 8)
        {
            bytes.push_back(static_cast<std::uint8_t>(acc_));
            acc_ = 0;
            count_ = 0;
        }
    }
}

void MpegBits::Put(const char* bits)
{
    for (const char* c = bits; *c; ++c)
        Put(*c == '1' ? 1u : 0u, 1);
}

void MpegBits::Align()
{
    // Writes nothing when the position is already on a byte boundary.
    while (count_ != 0)
        Put(0, 1);
}

void MpegBits::StartCode(std::uint8_t code)
{
    // Decoders look for the prefix 00 00 01 at byte boundaries. StartCode(0xB3) therefore appends
    // exactly 00 00 01 B3 after any padding.
    Align();
    Put(0x000001, 24);
    Put(code, 8);
}

std::vector<std::uint8_t> MpegBits::Take()
{
    // Without the alignment the last unfinished byte would be missing from the result and would
    // leak into the next stream.
    Align();
    std::vector<std::uint8_t> out;
    out.swap(bytes);
    return out;
}

void MpegSequenceHeader(MpegBits& b, const MpegSeq& s)
{
    b.StartCode(0xB3);
    // Only the low 12 bits of each size fit here; the MPEG-2 extension below carries two more.
    // Width 4112 (0x1010) is written as 0x010 here and 1 there.
    b.Put(std::uint32_t(s.width) & 0xFFF, 12);
    b.Put(std::uint32_t(s.height) & 0xFFF, 12);
    b.Put(1, 4); // aspect
    b.Put(3, 4); // 25 Hz
    b.Put(0x3FFFF, 18);
    b.Put(1, 1);
    b.Put(112, 10);
    b.Put(0, 1);
    b.Put(s.loadIntra ? 1 : 0, 1);
    // The syntax has room for exactly 64 values and the loop writes as many as the vector holds,
    // so another count would shift the fields that follow.
    if (s.loadIntra)
        for (int v : s.intraZigzag)
            b.Put(std::uint32_t(v), 8);
    b.Put(0, 1);
    // MPEG-1 has no sequence extension, and its presence is what tells a decoder that the stream
    // is MPEG-2.
    if (!s.mpeg2)
        return;
    b.StartCode(0xB5);
    // Extensions share the start code B5 and are told apart by these four bits: 1 for the sequence
    // extension, 8 for the picture coding extension.
    b.Put(1, 4);
    b.Put(0x48, 8); // main profile, main level
    b.Put(s.progressive ? 1 : 0, 1);
    b.Put(std::uint32_t(s.chroma), 2);
    b.Put(std::uint32_t(s.width >> 12) & 3, 2);
    b.Put(std::uint32_t(s.height >> 12) & 3, 2);
    b.Put(0, 12);
    b.Put(1, 1);
    b.Put(0, 8);
    b.Put(0, 1);
    b.Put(0, 2);
    b.Put(0, 5);
}

void MpegPictureHeader(MpegBits& b, const MpegSeq& s, const MpegPic& p)
{
    b.StartCode(0x00);
    b.Put(0, 10);
    b.Put(std::uint32_t(p.type), 3);
    b.Put(0xFFFF, 16);
    // P and B pictures carry a forward vector range, and B pictures a backward one as well. In
    // MPEG-2 these old fields hold the fixed value 7 and the real ranges follow in the extension.
    if (p.type == 2 || p.type == 3)
    {
        b.Put(0, 1);
        b.Put(s.mpeg2 ? 7 : std::uint32_t(p.fcode), 3);
    }
    if (p.type == 3)
    {
        b.Put(0, 1);
        b.Put(s.mpeg2 ? 7 : std::uint32_t(p.fcode), 3);
    }
    b.Put(0, 1);
    if (!s.mpeg2)
        return;
    b.StartCode(0xB5);
    b.Put(8, 4);
    for (int i = 0; i < 4; ++i)
        b.Put(p.type == 1 ? 15 : std::uint32_t(p.fcode), 4);
    b.Put(std::uint32_t(p.intraDcPrecision), 2);
    b.Put(std::uint32_t(p.structure), 2);
    b.Put(p.topFieldFirst ? 1 : 0, 1);
    b.Put(p.framePredFrameDct ? 1 : 0, 1);
    b.Put(0, 1); // concealment
    b.Put(p.qScaleType ? 1 : 0, 1);
    b.Put(p.intraVlc ? 1 : 0, 1);
    b.Put(p.alternateScan ? 1 : 0, 1);
    b.Put(0, 1); // repeat_first_field
    b.Put(1, 1); // chroma_420_type
    b.Put(s.progressive ? 1 : 0, 1);
    b.Put(0, 1); // composite_display_flag
}

void MpegSlice(MpegBits& b, int row, int qcode)
{
    // Slice start codes count rows from 1, because code 0 is the picture start code.
    b.StartCode(static_cast<std::uint8_t>(row + 1));
    b.Put(std::uint32_t(qcode), 5);
    b.Put(0, 1);
}

void MpegAddressIncrement(MpegBits& b, int inc)
{
    // Indexed directly by the increment. Entry 0 only fills the place, as an increment is at least
    // 1.
    static const char* const kCodes[34] = {"",
                                           "1",
                                           "011",
                                           "010",
                                           "0011",
                                           "0010",
                                           "00011",
                                           "00010",
                                           "0000111",
                                           "0000110",
                                           "00001011",
                                           "00001010",
                                           "00001001",
                                           "00001000",
                                           "00000111",
                                           "00000110",
                                           "0000010111",
                                           "0000010110",
                                           "0000010101",
                                           "0000010100",
                                           "0000010011",
                                           "0000010010",
                                           "00000100011",
                                           "00000100010",
                                           "00000100001",
                                           "00000100000",
                                           "00000011111",
                                           "00000011110",
                                           "00000011101",
                                           "00000011100",
                                           "00000011011",
                                           "00000011010",
                                           "00000011001",
                                           "00000011000"};
    // Each escape code adds 33. An increment of 70 writes two escapes and then the code for 4,
    // while 33 itself needs none.
    while (inc > 33)
    {
        b.Put("00000001000");
        inc -= 33;
    }
    b.Put(kCodes[inc]);
}

void MpegDcDiff(MpegBits& b, bool chroma, int diff)
{
    static const char* const kLuma[12] = {"100",   "00",     "01",      "101",      "110",       "1110",
                                          "11110", "111110", "1111110", "11111110", "111111110", "111111111"};
    static const char* const kChroma[12] = {"00",       "01",        "10",         "110",
                                            "1110",     "11110",     "111110",     "1111110",
                                            "11111110", "111111110", "1111111110", "1111111111"};
    int size = 0;
    // Finds the number of bits in the magnitude, 0 for no difference. The tables end at size 11,
    // so diff must lie within -2047 to 2047.
    while ((std::abs(diff) >> size) != 0)
        ++size;
    b.Put(chroma ? kChroma[size] : kLuma[size]);
    // Negative values are stored offset so that their top bit is 0. With size 3, 5 is written as
    // 101, and -5 becomes -5 + 8 - 1 = 2, written as 010.
    if (size > 0)
        b.Put(std::uint32_t(diff < 0 ? diff + (1 << size) - 1 : diff), size);
}

void MpegIntraMacroblock(MpegBits& b, const int dcDiff[6], bool withType)
{
    if (withType)
        b.Put("1"); // macroblock_type of an I picture: intra
    for (int k = 0; k < 6; ++k)
    {
        // The first four blocks are luma and the last two chroma, which use a different size
        // table.
        MpegDcDiff(b, k >= 4, dcDiff[k]);
        b.Put("10"); // end of block
    }
}

std::vector<std::uint8_t> MpegFlatPicture(const MpegSeq& s, const MpegPic& p, int luma, bool withSequence)
{
    MpegBits b;
    // Later pictures can leave the header out and be appended to an earlier result, since each
    // result ends on a byte boundary.
    if (withSequence)
        MpegSequenceHeader(b, s);
    MpegPictureHeader(b, s, p);
    const int mbw = (s.width + 15) / 16;
    // A field holds half the lines, so its macroblock rows cover 32 frame lines: height 48 gives
    // three rows for a frame and two for a field.
    const int rows = p.structure == 3 ? (s.height + 15) / 16 : (s.height + 31) / 32;
    for (int r = 0; r < rows; ++r)
    {
        MpegSlice(b, r, 8);
        for (int m = 0; m < mbw; ++m)
        {
            MpegAddressIncrement(b, 1);
            // The DC predictor starts each slice at 128 shifted by the precision, so only the
            // first macroblock of a row carries a difference and the others repeat its value. Luma
            // 200 gives 200 - 128 = 72 at precision 0 and 400 - 256 = 144 at precision 1. Zero
            // chroma differences keep the picture grey.
            const int dcBase = 128 << p.intraDcPrecision, dcMul = 8 >> p.intraDcPrecision;
            const int d = m == 0 ? luma * 8 / dcMul - dcBase : 0;
            const int diffs[6] = {d, 0, 0, 0, 0, 0};
            if (p.type != 1)
                b.Put("00011"); // intra macroblock of a P or B picture (the "1" below is then skipped)
            MpegIntraMacroblock(b, diffs, p.type == 1);
        }
    }
    return b.Take();
}

} // namespace movietest
