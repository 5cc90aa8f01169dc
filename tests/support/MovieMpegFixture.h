// A bit writer for small MPEG video fixtures: headers, slices and macroblocks written field by field,
// for the syntax cases encoders do not produce (escapes, stuffing, field pictures of flat colour,
// corrupt slices).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace movietest
{

class MpegBits
{
public:
    void Put(std::uint32_t value, int n);
    void Put(const char* bits);        // a string of '0' and '1'
    void StartCode(std::uint8_t code); // byte-aligns with zeros first
    void Align();
    std::vector<std::uint8_t> Take(); // aligned bytes so far, and starts again
    std::vector<std::uint8_t> bytes;

private:
    std::uint32_t acc_ = 0;
    int count_ = 0;
};

struct MpegSeq
{
    int width = 32, height = 32;
    bool mpeg2 = true;
    bool progressive = true;
    int chroma = 1;
    bool loadIntra = false;
    std::vector<int> intraZigzag; // 64 values in zigzag order when loadIntra
};
void MpegSequenceHeader(MpegBits& b, const MpegSeq& s);
// Picture header (+ coding extension for MPEG-2). Structure 3 frame, 1 top, 2 bottom.
struct MpegPic
{
    int type = 1;
    int structure = 3;
    int fcode = 1;
    int intraDcPrecision = 0;
    bool alternateScan = false;
    bool intraVlc = false;
    bool qScaleType = false;
    bool framePredFrameDct = true;
    bool topFieldFirst = true;
};
void MpegPictureHeader(MpegBits& b, const MpegSeq& s, const MpegPic& p);
// Slice start code for macroblock row `row` (0-based) with quantiser_scale_code.
void MpegSlice(MpegBits& b, int row, int qcode);
// macroblock_address_increment (escapes for increments over 33).
void MpegAddressIncrement(MpegBits& b, int increment);
// An intra macroblock of an I picture whose six blocks carry these DC differences and no AC.
void MpegIntraMacroblock(MpegBits& b, const int dcDiff[6], bool withType = true);
// A DC size code and its difference bits.
void MpegDcDiff(MpegBits& b, bool chroma, int diff);

// A whole stream of flat intra pictures: each picture one luma value (DC 8-bit), `structure` per picture.
std::vector<std::uint8_t> MpegFlatPicture(const MpegSeq& s, const MpegPic& p, int luma, bool withSequence);

} // namespace movietest
