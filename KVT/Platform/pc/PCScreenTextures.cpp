/*
 * Turns engine pixel data into device textures and looks after them until release. SetupTexture
 * fills a texture record's size, format and flag fields, then hands any pixels to
 * CreateDeviceTexture. That function first has PlanUpload settle the device format, how levels are
 * filled, which levels are kept and where each one's bytes lie; only a complete plan leads to
 * creating or refilling the texture. Each level is then locked and filled by a plain copy, DXT
 * decoding, 4-bit index expansion or per-channel conversion. For palettised device textures a
 * palette slot is taken too, which UploadPalette rewrites, BindTexture selects and
 * ReleaseTextureObjects gives back.
 */
#include "Platform/pc/PCScreenTextures.h"

#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/DxtDecoder.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/RenderRegion.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace host;

namespace
{

// While true, Convert skips the channel moves and the short 8-bit index loop and takes the table
// paths instead. The pixels come out the same either way, so the two routes can be compared.
bool g_plainConversions = false;

// These bits belong to three different fields of the record: the kFormatBit values to formatWord,
// the kFlag values to flags and kDeviceFlagNoBind to deviceFlags. Testing one against the wrong
// field compiles without complaint.
constexpr std::uint32_t kFormatBitPalette = 1u << 29;
constexpr std::uint32_t kFormatBitDxt = 1u << 30;
constexpr std::uint32_t kFormatBitNonPow2 = 1u << 31;
constexpr std::uint32_t kFlagRegionOwned = 1u << 1;
constexpr std::uint32_t kFlagOwnsPixels = 1u << 20;
constexpr std::uint32_t kDeviceFlagNoBind = 1u << 29;

// Has to list the same codes for which TextureFormatInfo reports index bits, since
// ChooseTextureFormat uses this test to keep indexed images off the direct path.
bool IsPaletteCode(std::uint32_t code)
{
    return code == 10 || code == 11 || code == 19 || code == 20;
}

// Two indices share a byte for these codes, so row sizes are (w + 1) / 2 instead of w; a row of 5
// pixels takes 3 bytes.
bool IsFourBitCode(std::uint32_t code)
{
    return code == 10 || code == 20;
}

// The DXT FourCC of a DXT code, 0 for other codes.
std::uint32_t DxtOf(std::uint32_t code)
{
    switch (code)
    {
        case 12:
        case 0x1000:
            return kFormatDxt1;
        case 0x1001:
            return kFormatDxt2;
        case 14:
        case 0x1002:
            return kFormatDxt3;
        case 0x1003:
            return kFormatDxt4;
        case 15:
        case 0x1004:
            return kFormatDxt5;
        default:
            return 0;
    }
}

// Asks whether the current adapter can make textures of this format while the display runs in
// X8R8G8B8. With no host or a negative adapter index the answer is false, which pushes
// ChooseTextureFormat towards A8R8G8B8.
bool Accepted(std::uint32_t format)
{
    Gfx* gfx = PCPlatform::HostGfx();
    const int adapter = PCScreen::CurrentAdapter();
    return gfx && adapter >= 0 &&
           gfx->checkDeviceFormat(static_cast<std::uint32_t>(adapter), GfxDeviceType::Hal, kFormatX8R8G8B8, 0,
                                  GfxResourceType::Texture, format) == kGfxOk;
}

// Smallest exponent whose power of two is at least v: 640 gives 10 (1024), 256 gives 8, and both 0
// and 1 give 0. The limit of 31 keeps the shift defined for very large values.
int Log2Ceil(std::uint32_t v)
{
    int e = 0;
    while ((1u << e) < v && e < 31)
        ++e;
    return e;
}

// Narrowing drops the low bits; widening shifts left and fills the new low bits with ones. A 5-bit
// 16 becomes 135 in 8 bits, 31 becomes 255 and 0 becomes 7, not 0. A channel of no bits widens to
// all ones, which is how a missing alpha turns opaque.
std::uint32_t Widen(std::uint32_t v, int from, int to)
{
    if (to <= 0)
        return 0;
    if (from >= to)
        return v >> (from - to);
    return (v << (to - from)) | ((1u << (to - from)) - 1);
}

// Everything a level's conversion needs besides its size and addresses. PlanUpload fills it once
// and the same values serve every level, so the size check and the filling can't disagree about
// the format.
struct Fill
{
    // Direct copies rows unchanged, Decode unpacks DXT blocks to A8R8G8B8, Expand spreads 4-bit
    // indices to one byte each for a P8 texture, and Convert rebuilds each pixel channel by
    // channel.
    enum Kind
    {
        Direct,
        Decode,
        Expand,
        Convert
    } kind;
    // The engine's code for the source, while chosen is the device format; src and dst are the bit
    // layouts of these two.
    std::uint32_t code;
    std::uint32_t chosen;
    TextureFormatBits src;
    TextureFormatBits dst;
    // Borrowed from the caller and null for images without indices. PlanUpload has checked its
    // size before Convert reads it.
    const TexturePalette* palette;
    bool palette24;
    std::uint32_t uploadFlags;
};

// Bytes a level's fill reads from its source.
std::uint64_t ReadSize(const Fill& f, std::uint32_t w, std::uint32_t h)
{
    switch (f.kind)
    {
        case Fill::Direct:
        case Fill::Decode:
            return PCScreen::LevelSize(w, f.code, h, 0);
        case Fill::Expand:
        {
            TextureLevelLayout l;
            PCScreen::LevelSize(w, f.code, h, f.uploadFlags, &l);
            // Every row but the last counts with its full stride; the last counts only its index
            // bytes, because ExpandFourBit never reads the padding after it. For 10 x 4 pixels
            // with a stride of 64 that is 3 * 64 + 5 = 197 bytes.
            return static_cast<std::uint64_t>(h - 1) * l.stride + (w + 1) / 2;
        }
        case Fill::Convert:
        default:
        {
            // Must give the same row length as rowBytes in Convert; if the two drift apart, the
            // check in PlanUpload no longer covers what the conversion reads.
            const std::uint64_t row = IsFourBitCode(f.code) ? (w + 1) / 2
                                      : f.src.index         ? static_cast<std::uint64_t>(w) * f.src.index / 8
                                                    : static_cast<std::uint64_t>(w) * f.src.bitsPerPixel / 8;
            return row * h;
        }
    }
}

// Source rows lie back to back, while destination rows start pitch bytes apart. The pitch may
// exceed the row length, so a single copy of the whole level would put later rows in the wrong
// place.
void CopyRows(std::uint8_t* bits, int pitch, const std::uint8_t* src, std::uint32_t rowBytes,
              std::uint32_t rows)
{
    for (std::uint32_t r = 0; r < rows; ++r)
        std::memcpy(bits + static_cast<std::size_t>(r) * pitch, src + static_cast<std::size_t>(r) * rowBytes,
                    rowBytes);
}

// Even pixels take the low four bits of a byte and odd pixels the high four: the byte 0x21 yields
// 1, then 2. The output is still indices, one per byte, to be resolved by the device palette.
void ExpandFourBit(std::uint8_t* bits, int pitch, const std::uint8_t* src, std::uint32_t stride,
                   std::uint32_t w, std::uint32_t h)
{
    for (std::uint32_t y = 0; y < h; ++y)
    {
        const std::uint8_t* in = src + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = bits + static_cast<std::size_t>(y) * pitch;
        for (std::uint32_t x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>(x & 1 ? in[x / 2] >> 4 : in[x / 2] & 15);
    }
}

// Direct-colour rows of SrcBytes-byte pixels into 32-bit pixels: the common case, kept tight.
template <std::uint32_t SrcBytes>
void ConvertTo32(const std::uint32_t (&lut)[4][256], const std::uint32_t (&masks)[4], const int (&pos)[4],
                 const std::uint8_t* in, std::uint8_t* out, std::uint32_t w)
{
    // Pixels are assembled from bytes, lowest first, so the source needs no alignment.
    for (std::uint32_t x = 0; x < w; ++x)
    {
        std::uint32_t v = in[x * SrcBytes];
        if constexpr (SrcBytes > 1)
            v |= static_cast<std::uint32_t>(in[x * SrcBytes + 1]) << 8;
        if constexpr (SrcBytes > 2)
            v |= static_cast<std::uint32_t>(in[x * SrcBytes + 2]) << 16;
        if constexpr (SrcBytes > 3)
            v |= static_cast<std::uint32_t>(in[x * SrcBytes + 3]) << 24;
        // The masks arrive with 0 for channels the source lacks, which makes those read entry 0.
        // The extra 0xFF keeps every index inside the 256-entry tables.
        const std::uint32_t packed =
            lut[0][(v >> pos[0]) & masks[0] & 0xFF] | lut[1][(v >> pos[1]) & masks[1] & 0xFF] |
            lut[2][(v >> pos[2]) & masks[2] & 0xFF] | lut[3][(v >> pos[3]) & masks[3] & 0xFF];
        std::memcpy(out + x * 4, &packed, 4);
    }
}

// A conversion into 32-bit pixels whose channels are 8 bits or absent, from channels of at most 8
// bits, is the tables' result computed straight from the source word: each destination channel is
// its source field moved into place (one shift and one mask), and the ones the widening rule fills
// in, with the channels the source lacks, are one constant.
struct ChannelMoves
{
    // Only channels that really move take a slot, packed from index 0, so a slot number is not a
    // channel number. Channels that are constant or absent in the destination use none.
    int count = 0;
    int shift[4] = {}; // left when positive, right when negative
    std::uint32_t mask[4] = {};
    std::uint32_t constant = 0;
};

// Works out the moves, or returns false and leaves the output untouched when a channel doesn't fit
// the scheme; Convert then uses its tables. For R5G6B5 to A8R8G8B8, red sits at bit 11 and must
// land at 19, so its shift is 8, its mask 0xF80000 and its share of the constant 7 << 16.
bool MovesFor(const int (&srcBits)[4], const int (&srcPos)[4], const int (&dstBits)[4],
              const int (&dstPos)[4], ChannelMoves* moves)
{
    ChannelMoves m;
    for (int c = 0; c < 4; ++c)
    {
        // A channel the destination lacks adds nothing, so the unused byte of X8R8G8B8 stays zero,
        // just as its table would give.
        if (dstBits[c] == 0)
            continue;
        if (dstBits[c] != 8 || srcBits[c] > 8 || dstPos[c] > 24)
            return false;
        const int bits = srcBits[c];
        if (bits == 0)
        {
            // The source has no such channel, so all eight bits are set, matching Widen from zero
            // bits.
            m.constant |= 0xFFu << dstPos[c];
            continue;
        }
        const int to = 8 - bits + dstPos[c]; // where the field's lowest bit lands
        // The ones that Widen puts below the field are the same for every pixel and can go into
        // the constant. An 8-bit field leaves no gap and adds 0.
        m.constant |= ((1u << (8 - bits)) - 1) << dstPos[c];
        m.shift[m.count] = to - srcPos[c];
        m.mask[m.count] = ((1u << bits) - 1) << to;
        ++m.count;
    }
    *moves = m;
    return true;
}

// Scalar form of the move, used for the pixels left over at a row's end. The shift carries
// neighbouring channels along, and the mask removes them.
inline std::uint32_t Moved(const ChannelMoves& m, std::uint32_t v)
{
    std::uint32_t out = m.constant;
    for (int i = 0; i < m.count; ++i)
        out |= (m.shift[i] >= 0 ? v << m.shift[i] : v >> -m.shift[i]) & m.mask[i];
    return out;
}

// Builds the pixel byte by byte, so it touches exactly SrcBytes bytes and works at any alignment.
template <std::uint32_t SrcBytes> std::uint32_t ReadPixel(const std::uint8_t* in)
{
    std::uint32_t v = in[0];
    if constexpr (SrcBytes > 1)
        v |= static_cast<std::uint32_t>(in[1]) << 8;
    if constexpr (SrcBytes > 2)
        v |= static_cast<std::uint32_t>(in[2]) << 16;
    if constexpr (SrcBytes > 3)
        v |= static_cast<std::uint32_t>(in[3]) << 24;
    return v;
}

#if defined(__SSE2__)
// Does what Moved does for four pixels at once. The counts hold only the size of each shift; the
// direction still comes from the sign in m.shift, so both must be built from the same moves.
inline __m128i MovedLanes(const ChannelMoves& m, const __m128i (&count)[4], const __m128i (&mask)[4],
                          __m128i constant, __m128i v)
{
    __m128i out = constant;
    for (int i = 0; i < m.count; ++i)
    {
        const __m128i moved = m.shift[i] >= 0 ? _mm_sll_epi32(v, count[i]) : _mm_srl_epi32(v, count[i]);
        out = _mm_or_si128(out, _mm_and_si128(moved, mask[i]));
    }
    return out;
}
#endif

// One row of SrcBytes-byte pixels through the channel moves, four or eight pixels at a time.
template <std::uint32_t SrcBytes>
void MoveRow(const ChannelMoves& m, const std::uint8_t* in, std::uint8_t* out, std::uint32_t w)
{
    // Shared by the vector loops and the scalar loop after them, which carries on where they stop.
    // For 13 two-byte pixels the vector loop does 8 and the scalar loop 5.
    std::uint32_t x = 0;
#if defined(__SSE2__)
    __m128i count[4], mask[4];
    // Only the first m.count entries are set; MovedLanes reads no further.
    for (int i = 0; i < m.count; ++i)
    {
        count[i] = _mm_cvtsi32_si128(m.shift[i] >= 0 ? m.shift[i] : -m.shift[i]);
        mask[i] = _mm_set1_epi32(static_cast<int>(m.mask[i]));
    }
    const __m128i constant = _mm_set1_epi32(static_cast<int>(m.constant));
    if constexpr (SrcBytes == 2)
    {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= w; x += 8)
        {
            // Sixteen bytes hold eight pixels. Interleaving them with zero widens each to a 32-bit
            // lane, low four first, giving two stores of 16 bytes.
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                             MovedLanes(m, count, mask, constant, _mm_unpacklo_epi16(p, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16),
                             MovedLanes(m, count, mask, constant, _mm_unpackhi_epi16(p, zero)));
        }
    }
    else if constexpr (SrcBytes == 3)
    {
        for (; x + 4 <= w; x += 4)
        {
            const std::uint8_t* p = in + x * 3;
            // Four pixels take just 12 bytes, so they are read one by one; a 16-byte load would
            // run 4 bytes past them and, at the end of the last row, past the source.
            const __m128i lanes =
                _mm_setr_epi32(static_cast<int>(ReadPixel<3>(p)), static_cast<int>(ReadPixel<3>(p + 3)),
                               static_cast<int>(ReadPixel<3>(p + 6)), static_cast<int>(ReadPixel<3>(p + 9)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                             MovedLanes(m, count, mask, constant, lanes));
        }
    }
    else
    {
        for (; x + 4 <= w; x += 4)
        {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                             MovedLanes(m, count, mask, constant, p));
        }
    }
#endif
    // Finishes the last pixels of the row, or does the whole row when built without SSE2.
    for (; x < w; ++x)
    {
        const std::uint32_t packed = Moved(m, ReadPixel<SrcBytes>(in + x * SrcBytes));
        std::memcpy(out + x * 4, &packed, 4);
    }
}

// Per-pixel conversion through tables: each source channel value (or palette entry) maps to its
// widened, packed contribution to the destination pixel.
void Convert(const Fill& f, std::uint8_t* bits, int pitch, const std::uint8_t* src, std::uint32_t w,
             std::uint32_t h)
{
    std::uint32_t srcMasks[4];
    int srcPos[4];
    std::uint32_t dstMasks[4];
    int dstPos[4];
    PCScreen::ChannelMasks(f.src.red, f.src.green, f.src.blue, f.src.alpha, srcMasks, srcPos);
    PCScreen::ChannelMasks(f.dst.red, f.dst.green, f.dst.blue, f.dst.alpha, dstMasks, dstPos);
    // For an indexed image the channels are those of its palette entries, 8 bits each, not those
    // of the index.
    const int srcBits[4] = {f.src.index ? 8 : f.src.red, f.src.index ? 8 : f.src.green,
                            f.src.index ? 8 : f.src.blue, f.src.index ? 8 : f.src.alpha};
    const int dstBits[4] = {f.dst.red, f.dst.green, f.dst.blue, f.dst.alpha};
    std::uint32_t lut[4][256];
    for (int c = 0; c < 4; ++c)
    {
        // A missing source channel still gets one entry, for value 0, which widens to all ones.
        // With a 5-bit channel 32 entries are filled. Tables hold 256 entries, so source channels
        // may have at most 8 bits.
        const std::uint32_t n = srcBits[c] ? 1u << srcBits[c] : 1u;
        for (std::uint32_t v = 0; v < n; ++v)
            lut[c][v] = dstBits[c] ? (Widen(v, srcBits[c], dstBits[c]) & dstMasks[c]) << dstPos[c] : 0;
    }
    const std::uint32_t dstBytes = static_cast<std::uint32_t>(f.dst.bitsPerPixel) / 8;
    const std::uint32_t srcBytes = static_cast<std::uint32_t>(f.src.bitsPerPixel) / 8;
    // The step from one source row to the next. Rows are taken as tightly packed here, and
    // ReadSize counts them the same way.
    const std::uint32_t rowBytes = IsFourBitCode(f.code) ? (w + 1) / 2 : f.src.index ? w : w * srcBytes;
    std::uint32_t palette[256] = {};
    if (f.src.index)
    {
        const std::uint32_t entrySize = f.palette24 ? 3 : 4;
        // The palette is converted once up front, so each indexed pixel costs a single look-up.
        for (std::uint32_t i = 0; i < (1u << f.src.index); ++i)
        {
            const std::uint8_t* e = f.palette->entries + i * entrySize;
            // Three-byte entries are stored red, green, blue and become opaque through
            // lut[3][255]; four-byte entries are stored blue, green, red, alpha. Swapping the two
            // orders would exchange red and blue.
            palette[i] = f.palette24 ? lut[0][e[0]] | lut[1][e[1]] | lut[2][e[2]] | lut[3][255]
                                     : lut[0][e[2]] | lut[1][e[1]] | lut[2][e[0]] | lut[3][e[3]];
        }
    }
    // A channel the source lacks reads entry 0 of its table (all ones, widened from nothing).
    std::uint32_t masks[4];
    for (int c = 0; c < 4; ++c)
        masks[c] = srcBits[c] ? srcMasks[c] : 0;
    // Needs 32-bit output and 2 to 4 source bytes. Indexed and one-byte sources such as code 25 go
    // to the loops further down.
    const bool fast = dstBytes == 4 && !f.src.index && srcBytes >= 2 && srcBytes <= 4;
    ChannelMoves moves;
    // MovesFor runs last, so moves is only filled, and only used, when this comes out true.
    const bool moved = fast && !g_plainConversions && MovesFor(srcBits, srcPos, dstBits, dstPos, &moves);
    for (std::uint32_t y = 0; y < h; ++y)
    {
        const std::uint8_t* in = src + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* out = bits + static_cast<std::size_t>(y) * pitch;
        if (moved)
        {
            if (srcBytes == 2)
                MoveRow<2>(moves, in, out, w);
            else if (srcBytes == 3)
                MoveRow<3>(moves, in, out, w);
            else
                MoveRow<4>(moves, in, out, w);
            continue;
        }
        if (fast)
        {
            if (srcBytes == 2)
                ConvertTo32<2>(lut, masks, srcPos, in, out, w);
            else if (srcBytes == 3)
                ConvertTo32<3>(lut, masks, srcPos, in, out, w);
            else
                ConvertTo32<4>(lut, masks, srcPos, in, out, w);
            continue;
        }
        if (f.src.index == 8 && dstBytes == 4 && !g_plainConversions)
        {
            // Eight-bit indices into 32-bit pixels: one look-up and one store a pixel.
            for (std::uint32_t x = 0; x < w; ++x)
                std::memcpy(out + x * 4, &palette[in[x]], 4);
            continue;
        }
        // General route for any remaining pair, among them 4-bit indices and destinations of fewer
        // than 4 bytes. It gives the same pixels as the quicker loops above and serves as their
        // reference.
        for (std::uint32_t x = 0; x < w; ++x)
        {
            std::uint32_t packed;
            if (f.src.index == 8)
                packed = palette[in[x]];
            else if (f.src.index == 4)
                packed = palette[x & 1 ? in[x / 2] >> 4 : in[x / 2] & 15];
            else
            {
                std::uint32_t v = 0;
                for (std::uint32_t b = 0; b < srcBytes; ++b)
                    v |= static_cast<std::uint32_t>(in[x * srcBytes + b]) << (8 * b);
                packed = lut[0][srcBits[0] ? (v >> srcPos[0]) & srcMasks[0] : 0] |
                         lut[1][srcBits[1] ? (v >> srcPos[1]) & srcMasks[1] : 0] |
                         lut[2][srcBits[2] ? (v >> srcPos[2]) & srcMasks[2] : 0] |
                         lut[3][srcBits[3] ? (v >> srcPos[3]) & srcMasks[3] : 0];
            }
            if (dstBytes == 4)
                std::memcpy(out + x * 4, &packed, 4);
            else
                for (std::uint32_t b = 0; b < dstBytes; ++b)
                    out[x * dstBytes + b] = static_cast<std::uint8_t>(packed >> (8 * b));
        }
    }
}

} // namespace

namespace PCScreen
{

// Applies to the whole process and to every conversion that follows; textures already filled are
// not touched.
void SetPlainConversions(bool plain)
{
    g_plainConversions = plain;
}

// Masks are right-aligned, to be applied after shifting by the position. Blue is lowest, then
// green, red and alpha: 5, 6, 5, 0 gives positions 11 for red, 5 for green, 0 for blue and 16 for
// alpha. Both arrays are indexed red, green, blue, alpha.
void ChannelMasks(int red, int green, int blue, int alpha, std::uint32_t (&masks)[4], int (&positions)[4])
{
    const int bits[4] = {red, green, blue, alpha};
    // Shifting a 32-bit value by 32 is undefined, so a full-width channel gets its mask directly.
    for (int c = 0; c < 4; ++c)
        masks[c] = bits[c] >= 32 ? 0xFFFFFFFFu : (1u << bits[c]) - 1;
    positions[2] = 0;
    positions[1] = blue;
    positions[0] = blue + green;
    positions[3] = blue + green + red;
}

// Describes a source code, in the order index, red, green, blue, alpha, bits per pixel, DXT. For
// indexed codes the colour fields and the 32 bits describe a palette entry, not the stored pixel.
// An unknown code clears the output and returns false; PlanUpload then refuses the image, even for
// codes such as 26 that LevelSize can measure.
bool TextureFormatInfo(std::uint32_t code, TextureFormatBits& out)
{
    out = TextureFormatBits{};
    switch (code)
    {
        case 0:
        case 6:
            out = {0, 8, 8, 8, 8, 32, false};
            return true;
        case 1:
            out = {0, 8, 8, 8, 0, 24, false};
            return true;
        case 2:
            out = {0, 5, 5, 5, 1, 16, false};
            return true;
        case 3:
            out = {0, 5, 5, 5, 0, 16, false};
            return true;
        case 5:
            out = {0, 5, 6, 5, 0, 16, false};
            return true;
        case 10:
        case 20:
            out = {4, 8, 8, 8, 8, 32, false};
            return true;
        case 11:
        case 19:
            out = {8, 8, 8, 8, 8, 32, false};
            return true;
        case 25:
            out = {0, 0, 0, 0, 8, 8, false};
            return true;
        default:
            if (DxtOf(code))
            {
                out.dxt = true;
                return true;
            }
            return false;
    }
}

// The same description for the device side. P8 has index bits and no colour channels, and DXT
// formats only get their mark, since their bits are copied, never converted.
bool D3DFormatInfo(std::uint32_t format, TextureFormatBits& out)
{
    out = TextureFormatBits{};
    switch (format)
    {
        case kFormatA8R8G8B8:
            out = {0, 8, 8, 8, 8, 32, false};
            return true;
        case kFormatX8R8G8B8:
            out = {0, 8, 8, 8, 0, 32, false};
            return true;
        case kFormatR8G8B8:
            out = {0, 8, 8, 8, 0, 24, false};
            return true;
        case kFormatR5G6B5:
            out = {0, 5, 6, 5, 0, 16, false};
            return true;
        case kFormatX1R5G5B5:
            out = {0, 5, 5, 5, 0, 16, false};
            return true;
        case kFormatA1R5G5B5:
            out = {0, 5, 5, 5, 1, 16, false};
            return true;
        case kFormatA8:
            out = {0, 0, 0, 0, 8, 8, false};
            return true;
        case kFormatP8:
            out = {8, 0, 0, 0, 0, 8, false};
            return true;
        default:
            if (GfxIsDxt(format))
            {
                out.dxt = true;
                return true;
            }
            return false;
    }
}

// Gives the format that needs no conversion, or 0 when there is none, as for the indexed codes.
std::uint32_t TextureFormatToD3D(std::uint32_t code)
{
    switch (code)
    {
        case 0:
        case 6:
            return kFormatA8R8G8B8;
        case 1:
            return kFormatR8G8B8;
        case 2:
            return kFormatA1R5G5B5;
        case 3:
            return kFormatX1R5G5B5;
        case 5:
            return kFormatR5G6B5;
        case 25:
            return kFormatA8;
        default:
            return DxtOf(code);
    }
}

// Returns true only when the source can be copied as it is. On false the output still holds a
// usable choice: a fallback the adapter accepts, or A8R8G8B8. Callers must therefore read the
// result as "copy or convert", not as success or failure.
bool ChooseTextureFormat(std::uint32_t code, std::uint32_t& out)
{
    out = kFormatA8R8G8B8;
    const std::uint32_t direct = TextureFormatToD3D(code);
    if (!IsPaletteCode(code) && direct && Accepted(direct))
    {
        out = direct;
        return true;
    }
    // Fallbacks in order; the last, A8R8G8B8, is taken untested.
    switch (code)
    {
        case 1:
            if (Accepted(kFormatX8R8G8B8))
                out = kFormatX8R8G8B8;
            break;
        case 3:
            if (Accepted(kFormatR5G6B5))
                out = kFormatR5G6B5;
            break;
        case 5:
            if (Accepted(kFormatX1R5G5B5))
                out = kFormatX1R5G5B5;
            else if (Accepted(kFormatA1R5G5B5))
                out = kFormatA1R5G5B5;
            break;
        // Both formats tried here lack alpha, so the palette's alpha is dropped for code 19 unless
        // neither is accepted.
        case 19:
            if (Accepted(kFormatR8G8B8))
                out = kFormatR8G8B8;
            else if (Accepted(kFormatX8R8G8B8))
                out = kFormatX8R8G8B8;
            break;
        // The only code that can end in a P8 texture with a device palette; code 10, though also
        // 4-bit, always becomes A8R8G8B8.
        case 20:
            if (Accepted(kFormatP8))
                out = kFormatP8;
            break;
        default:
            break;
    }
    return false;
}

// Returns the packed size of a level; padding shows only in the layout's stride, never in the byte
// count. Codes it doesn't know give 0.
std::uint32_t LevelSize(std::uint32_t width, std::uint32_t code, std::uint32_t height,
                        std::uint32_t uploadFlags, TextureLevelLayout* layout)
{
    TextureLevelLayout l;
    std::uint32_t rows = height;
    switch (code)
    {
        case 0:
        case 6:
            l.rowBytes = 4 * width, l.bytesPerPixel = 4;
            break;
        case 1:
            l.rowBytes = 3 * width, l.bytesPerPixel = 3;
            break;
        case 2:
        case 3:
        case 5:
        case 26:
        case 36:
        case 39:
        case 57:
            l.rowBytes = 2 * width, l.bytesPerPixel = 2;
            break;
        case 10:
        case 20:
            // Rows of 4-bit indices hold ceil(w / 2) bytes, so an odd width keeps its last pixel.
            l.rowBytes = (width + 1) / 2;
            break;
        case 11:
        case 19:
        case 25:
            l.rowBytes = width, l.bytesPerPixel = 1;
            break;
        default:
            if (const std::uint32_t dxt = DxtOf(code))
            {
                // Bytes per row of pixels, a quarter of a block row, with rows rounded up to whole
                // blocks. A 10 x 10 DXT1 level has 3 blocks across, so 6 bytes a row times 12 rows
                // is 72 bytes, or 9 blocks of 8.
                l.rowBytes = (dxt == kFormatDxt1 ? 2 : 4) * ((width + 3) / 4);
                rows = (height + 3) & ~3u;
            }
            break;
    }
    // With the flag, rows are padded to a multiple of 64 bytes, so 5 bytes become 64 and 65 become
    // 128. Without it, the DXT stride covers a whole row of blocks.
    l.stride = (uploadFlags & kUploadStride64) ? (l.rowBytes + 63) & ~63u
                                               : (DxtOf(code) ? l.rowBytes * 4 : l.rowBytes);
    l.bytes = l.rowBytes * rows;
    if (layout)
        *layout = l;
    return l.bytes;
}

} // namespace PCScreen

namespace
{

// A single view can hold a whole chain down to 1 x 1.
constexpr std::uint32_t kMaxLevels = 16;

// What PlanUpload decides and CreateDeviceTexture carries out. It only borrows the source
// pointers, so the pixel data must outlive it.
struct Plan
{
    Fill f{};
    std::uint32_t levels = 0;
    // Number of large levels dropped from the front. Source level first becomes device level 0.
    std::uint32_t first = 0;
    // Indexed by source level, not device level; entries of dropped levels stay null.
    const std::uint8_t* source[kMaxLevels] = {};
};

// Length of a side at level i, halved each time but never below 1: a side of 4 gives 4, 2, 1, 1.
std::uint32_t Side(std::uint32_t v, std::uint32_t i)
{
    return (v >> i) ? (v >> i) : 1u;
}

// The format, the fill, the levels kept and each level's source; false (with a message for a
// short source or palette) when nothing may be created.
bool PlanUpload(const TexturePixels& pixels, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                const TexturePalette* palette, std::uint32_t code, std::uint32_t paletteCode,
                std::uint32_t uploadFlags, Plan& plan)
{
    Fill& f = plan.f;
    f.code = code;
    f.palette = palette;
    f.palette24 = paletteCode == kPaletteCodeRgb24;
    f.uploadFlags = uploadFlags;
    const bool direct = PCScreen::ChooseTextureFormat(code, f.chosen);
    // Stops before any size is computed when there is no data or either format has no known
    // layout.
    if (pixels.count == 0 || !PCScreen::TextureFormatInfo(code, f.src) ||
        !PCScreen::D3DFormatInfo(f.chosen, f.dst))
        return false;
    // The order matters: a DXT image the adapter accepts stays compressed, and only a refused one
    // is decoded.
    f.kind = direct                                      ? Fill::Direct
             : f.src.dxt                                 ? Fill::Decode
             : f.chosen == kFormatP8 && f.src.index == 4 ? Fill::Expand
                                                         : Fill::Convert;
    if (f.kind == Fill::Decode && f.chosen != kFormatA8R8G8B8)
        return false;
    // Zero levels means one. The upper limit is the length of plan.source.
    if (levels == 0)
        levels = 1;
    if (levels > kMaxLevels)
        levels = kMaxLevels;
    plan.levels = levels;

    // Levels above MaxTexture are dropped, a single level never.
    const std::uint32_t maxSide = static_cast<std::uint32_t>(PCDisplay::Screen().maxTexture);
    std::uint32_t first = 0;
    // With 4096 x 4096, 13 levels and a limit of 1024, first ends at 2. The last level is never
    // dropped, so at least one remains even if it is still too large.
    if (levels > 1)
        while (first + 1 < levels && (Side(width, first) > maxSide || Side(height, first) > maxSide))
            ++first;
    plan.first = first;

    // Every kept level's source must hold what its fill reads.
    std::uint64_t offset = 0;
    // Dropped levels are walked too: when one view holds the whole chain, their sizes are needed
    // to find the later ones. Three levels of a 4 x 4 image with code 0 start at 0, 64 and 80.
    // With several views, each level starts at the beginning of its own.
    for (std::uint32_t i = 0; i < levels; ++i)
    {
        const std::uint64_t need = ReadSize(f, Side(width, i), Side(height, i));
        const TextureLevelView* view = pixels.count == 1  ? &pixels.views[0]
                                       : i < pixels.count ? &pixels.views[i]
                                                          : nullptr;
        const std::uint64_t at = pixels.count == 1 ? offset : 0;
        // Dropped levels are never read, so with separate views theirs may be missing or short.
        if (i >= first)
        {
            if (!view || !view->bytes || at + need > view->size)
            {
                DebugPrint("PCScreen::CreateDeviceTexture - level %u of %ux%u needs %llu bytes, the source "
                           "holds %llu\n",
                           i, Side(width, i), Side(height, i), static_cast<unsigned long long>(need),
                           static_cast<unsigned long long>(view && view->size > at ? view->size - at : 0));
                return false;
            }
            plan.source[i] = view->bytes + at;
        }
        offset += need;
    }
    if (f.src.index)
    {
        // 16 entries of 3 bytes need 48 bytes, 256 entries of 4 need 1024. The check applies
        // whether the palette is used for conversion or given to the device.
        const std::uint32_t need = (1u << f.src.index) * (f.palette24 ? 3u : 4u);
        if (!palette || !palette->entries || palette->size < need)
        {
            DebugPrint(
                "PCScreen::CreateDeviceTexture - an indexed image needs a palette of %u bytes, it has %u\n",
                need, palette && palette->entries ? palette->size : 0);
            return false;
        }
    }
    return true;
}

} // namespace

namespace PCScreen
{

// Runs the same plan as CreateDeviceTexture and throws it away, touching neither a record nor a
// texture. It prints the same messages on failure. Creating or locking the texture can still fail
// after a true result.
bool CheckTextureSource(const TexturePixels& pixels, std::uint32_t width, std::uint32_t height,
                        std::uint32_t levels, const TexturePalette* palette, std::uint32_t formatCode,
                        std::uint32_t paletteCode, std::uint32_t uploadFlags)
{
    Plan plan;
    return PlanUpload(pixels, width, height, levels, palette, formatCode, paletteCode, uploadFlags, plan);
}

// Creates the record's texture, or refills the one it already has. It returns false without a
// device, record or pixels, and when the plan, the creation or a lock fails.
bool CreateDeviceTexture(EngineTexture* record, const TexturePixels& pixels, std::uint32_t width,
                         std::uint32_t height, std::uint32_t levels, const TexturePalette* palette,
                         std::uint32_t code, std::uint32_t paletteCode, std::uint32_t uploadFlags)
{
    GfxDevice* device = Device();
    if (!device || !record || pixels.count == 0)
        return false;
    // The record keeps this pointer rather than a copy, and it is set even if the plan then fails.
    // ReleaseTextureObjects frees it only when kFlagOwnsPixels is set, which doesn't happen here.
    record->pixels = const_cast<std::uint8_t*>(pixels.views[0].bytes);
    Plan plan;
    if (!PlanUpload(pixels, width, height, levels, palette, code, paletteCode, uploadFlags, plan))
        return false;
    const Fill& f = plan.f;
    levels = plan.levels;
    const std::uint32_t first = plan.first;
    const auto& source = plan.source;
    const auto side = Side;
    const std::uint32_t w0 = side(width, first);
    const std::uint32_t h0 = side(height, first);
    const std::uint32_t count = levels - first;
    if (record->deviceTexture)
    {
        // A refill writes into the existing levels, so size, format and level count must all match
        // the new plan. On a mismatch the old texture and its contents stay.
        GfxSurfaceDesc desc;
        record->deviceTexture->levelDesc(0, desc);
        if (desc.width != w0 || desc.height != h0 || desc.format != f.chosen ||
            record->deviceTexture->levelCount() != count)
        {
            DebugPrint(
                "PCScreen::CreateDeviceTexture - WARNING refill of %ux%u format %u (%u levels) into a %ux%u "
                "format %u texture (%u levels) refused\n",
                w0, h0, f.chosen, count, desc.width, desc.height, desc.format,
                record->deviceTexture->levelCount());
            return false;
        }
    }
    else
    {
        // Direct3D 9 keeps a system-memory copy of managed textures, so they survive a device
        // reset without being filled again.
        const GfxResult r =
            device->createTexture(w0, h0, count, 0, f.chosen, kPoolManaged, &record->deviceTexture);
        if (r != kGfxOk || !record->deviceTexture)
        {
            if (r == kGfxOutOfMemory)
                DebugPrint("Out of memory\n");
            else if (r == kGfxOutOfVideoMemory)
                DebugPrint("Out of vid memory\n");
            else if (r == kGfxInvalidCall)
                DebugPrint("invalid call\n");
            record->deviceTexture = nullptr;
            return false;
        }
    }
    // Stores what UploadPalette needs to read the entries again and marks the texture as
    // palettised for binding and release.
    if (f.chosen == kFormatP8)
    {
        record->formatWord |= kFormatBitPalette;
        record->paletteSizeLog2 = f.src.index;
        record->paletteEntryBits = f.palette24 ? 24 : 32;
    }
    for (std::uint32_t i = first; i < levels; ++i)
    {
        const std::uint32_t lw = side(width, i);
        const std::uint32_t lh = side(height, i);
        const std::uint32_t level = i - first;
        GfxLockedRect lr;
        // A level that can't be locked gives up the whole texture, including one that existed
        // before a refill, so that no half-filled texture stays in the record. The palette bit is
        // cleared along with it. Earlier levels are already unlocked by then.
        if (record->deviceTexture->lockRect(level, lr, 0) != kGfxOk || !lr.bits)
        {
            record->deviceTexture->release();
            record->deviceTexture = nullptr;
            record->formatWord &= ~kFormatBitPalette;
            return false;
        }
        auto* bits = static_cast<std::uint8_t*>(lr.bits);
        switch (f.kind)
        {
            case Fill::Direct:
                CopyRows(bits, lr.pitch, source[i], GfxLevelRowBytes(f.chosen, lw),
                         GfxLevelRows(f.chosen, lh));
                break;
            case Fill::Decode:
                DecodeDXTImage(DxtOf(code), bits, static_cast<std::size_t>(lr.pitch), source[i], lw, lh);
                break;
            case Fill::Expand:
            {
                TextureLevelLayout l;
                LevelSize(lw, code, lh, uploadFlags, &l);
                ExpandFourBit(bits, lr.pitch, source[i], l.stride, lw, lh);
                break;
            }
            case Fill::Convert:
                Convert(f, bits, lr.pitch, source[i], lw, lh);
                break;
        }
        record->deviceTexture->unlockRect(level);
    }
    if (f.chosen == kFormatP8 && palette)
    {
        // Starts as zeros because the device call gets the full table while only n entries are
        // filled; for code 20 n is 16.
        GfxPaletteEntry entries[kGfxPaletteEntries] = {};
        const std::uint32_t n = 1u << f.src.index;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const std::uint8_t* e = palette->entries + i * (f.palette24 ? 3 : 4);
            entries[i] = f.palette24 ? GfxPaletteEntry{e[0], e[1], e[2], 255}
                                     : GfxPaletteEntry{e[2], e[1], e[0], e[3]};
        }
        record->paletteSlot = EngineTextureManager::AllocatePaletteSlot();
        // Without a free slot the texture is still kept, but no palette is sent; BindTexture and
        // UploadPalette test for -1 as well.
        if (record->paletteSlot != -1)
            device->setPaletteEntries(static_cast<std::uint32_t>(record->paletteSlot), entries);
        // Only the pointer is kept, so the caller's entries must stay in memory as long as
        // UploadPalette may be called for this record.
        record->paletteBuffer = const_cast<std::uint8_t*>(palette->entries);
    }
    // Follows the format on the device, not the source: a DXT image that was decoded has the bit
    // cleared.
    if (GfxIsDxt(f.chosen))
        record->formatWord |= kFormatBitDxt;
    else
        record->formatWord &= ~kFormatBitDxt;
    // Flags are added only on success, and bits from earlier uploads stay set.
    record->deviceFlags |= uploadFlags;
    return true;
}

// Writes the record's description and then, if pixels are given, builds the texture. It returns
// nothing, and the description is written whether or not the creation succeeds.
void SetupTexture(EngineTexture* record, std::uint32_t width, std::uint32_t code, std::uint32_t height,
                  const TexturePixels* pixels, std::uint32_t paletteCode, const TexturePalette* palette,
                  std::uint32_t uploadFlags, std::uint32_t levels)
{
    if (!record)
        return;
    std::uint32_t fw = record->formatWord;
    fw &= ~0xFFFu;
    // The word holds the low six bits of the code twice, in bits 0 to 5 and 6 to 11. Codes such as
    // 0x1001 don't fit, so the full value is kept in formatCode.
    fw |= (code & 0x3F) | ((code & 0x3F) << 6);
    record->formatCode = static_cast<std::uint16_t>(code);
    record->width = record->uploadWidth = static_cast<std::uint16_t>(width);
    record->height = record->uploadHeight = static_cast<std::uint16_t>(height);
    const int we = Log2Ceil(width);
    const int he = Log2Ceil(height);
    // The exponents of the rounded-up sides go to bits 12 to 15 for width and 16 to 19 for height.
    fw = (fw & ~0xFF000u) | (static_cast<std::uint32_t>(we) << 12) | (static_cast<std::uint32_t>(he) << 16);
    // The scales are the part of the rounded-up size the image covers: a width of 640 in 1024
    // gives a uScale of 0.625. Exact powers of two give 1.
    if (width != (1u << we) || height != (1u << he))
    {
        fw |= kFormatBitNonPow2;
        record->uScale = static_cast<float>(width) / static_cast<float>(1u << we);
        record->vScale = static_cast<float>(height) / static_cast<float>(1u << he);
    }
    else
    {
        fw &= ~kFormatBitNonPow2;
        record->uScale = 1.0f;
        record->vScale = 1.0f;
    }
    // Bits 1 to 20 survive, among them the region-owned and owns-pixels marks, while bits 16 to 26
    // of the upload flags land in bits 21 to 31.
    record->flags = (record->flags & 0x001FFFFEu) | (((uploadFlags >> 16) & 0x7FFu) << 21);
    // The DXT bit starts clear; CreateDeviceTexture sets it again if the device format is
    // compressed. This word must be stored before that call, which changes formatWord itself.
    fw &= ~((1u << 28) | kFormatBitDxt);
    fw = (fw & ~(7u << 23)) | ((levels & 7u) << 23);
    record->formatWord = fw;
    record->kindPrefix = 0;
    record->kind = (uploadFlags & kUploadKindByte) ? static_cast<std::uint8_t>(uploadFlags & 0xFF) : 1;
    // The mask passes on only bits 16 to 26, so the kind byte in the low bits never reaches
    // deviceFlags. Neither does bit 29, the one that blocks binding.
    if (pixels)
        CreateDeviceTexture(record, *pixels, width, height, levels & 7u, palette, code, paletteCode,
                            uploadFlags & 0x07FF0000u);
}

// Reads the caller's palette buffer again and sends it to the record's slot, so changed colours
// show without touching the texture's pixels. It does nothing for a record without a palette or
// slot, and the limit of 8 on the size exponent caps the loop at 256 entries.
void UploadPalette(EngineTexture* record)
{
    GfxDevice* device = Device();
    if (!device || !record || !(record->formatWord & kFormatBitPalette) || !record->paletteBuffer ||
        record->paletteSlot == -1 || record->paletteSizeLog2 < 0 || record->paletteSizeLog2 > 8)
        return;
    GfxPaletteEntry entries[kGfxPaletteEntries] = {};
    const bool rgb = record->paletteEntryBits == 24;
    for (int i = 0; i < (1 << record->paletteSizeLog2); ++i)
    {
        const std::uint8_t* e = record->paletteBuffer + i * (rgb ? 3 : 4);
        entries[i] = rgb ? GfxPaletteEntry{e[0], e[1], e[2], 255} : GfxPaletteEntry{e[2], e[1], e[0], e[3]};
    }
    device->setPaletteEntries(static_cast<std::uint32_t>(record->paletteSlot), entries);
}

// Gives back everything the record holds and clears each pointer and mark as it goes, so a second
// call finds nothing left to release. The record itself is not freed.
void ReleaseTextureObjects(EngineTexture* record)
{
    if (!record)
        return;
    // The slot goes back to the manager, but the palette buffer is only forgotten, since it
    // belongs to the caller.
    if (record->formatWord & kFormatBitPalette)
    {
        if (record->paletteSlot != -1)
            EngineTextureManager::FreePaletteSlot(record->paletteSlot);
        record->paletteSlot = -1;
        record->formatWord &= ~kFormatBitPalette;
        record->paletteBuffer = nullptr;
    }
    if (record->flags & kFlagOwnsPixels)
    {
        if (IMemory* heap = EngineTextureManager::Heap())
            heap->Free(record->pixels, "platform\\iMemory", 24);
        record->flags &= ~kFlagOwnsPixels;
        record->pixels = nullptr;
    }
    if (record->deviceTexture)
    {
        PCStateCache* cache = StateCache();
        // One texture can be set on several stages, so all are checked. This comes before the
        // release, or the cache would go on naming a texture that may no longer exist and could
        // take a new one at the same address for already bound.
        for (std::uint32_t s = 0; s < kGfxTextureStages; ++s)
            if (cache->Texture(s) == record->deviceTexture)
                cache->SetTexture(s, nullptr);
        // A texture marked as region-owned is only dropped from the record; releasing it here
        // would take away a reference the record doesn't hold.
        if (!(record->flags & kFlagRegionOwned))
            record->deviceTexture->release();
    }
    // A refresh may have left any pooled target showing through this record.
    RenderRegionManager::ForgetShownBy(record);
    record->deviceTexture = nullptr;
    if (record->deviceSurface)
        record->deviceSurface->release();
    record->deviceSurface = nullptr;
}

// Binds to stage 0 only. A record without a device texture passes null, which clears the stage
// instead of leaving the previous texture there.
void BindTexture(EngineTexture* record)
{
    GfxDevice* device = Device();
    if (!device || !record || (record->deviceFlags & kDeviceFlagNoBind))
        return;
    // The palette is a device setting separate from the texture, so it has to be selected along
    // with each palettised texture; otherwise the indices would be shown in the last palette
    // chosen.
    if ((record->formatWord & kFormatBitPalette) && record->paletteSlot != -1)
        device->setCurrentTexturePalette(static_cast<std::uint32_t>(record->paletteSlot));
    StateCache()->SetTexture(0, record->deviceTexture);
}

} // namespace PCScreen
